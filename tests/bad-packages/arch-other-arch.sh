# shellcheck shell=sh
# An i686 package under the x86_64 name.
expect 'x86_64\.pkg\.tar\.zst: \.PKGINFO.s name, version and arch are .echo5 [^ ]+-1 i686., not'
take linux-x86_64
arch_edit linux-x86_64 'sed -i "s/^arch = .*/arch = i686/" .PKGINFO'
