# shellcheck shell=sh
# The amd64 package under another machine's and another version's name.
expect 'linux-x86_64: its deb package is echo5_0_i386\.deb, not echo5_'
take linux-x86_64
misname linux-x86_64 deb echo5_0_i386.deb
