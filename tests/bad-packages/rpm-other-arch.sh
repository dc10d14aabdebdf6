# shellcheck shell=sh
# An i686 package under the x86_64 name.
expect 'x86_64\.rpm: name, version and Arch are .echo5 [^ ]+-1 i686., not'
take linux-x86_64
rpm_edit linux-x86_64 i686 :
