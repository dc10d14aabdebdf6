# shellcheck shell=sh
expect '_amd64\.deb: echo5 is for ELF32 Intel 80386;'
take linux-x86_64
programs_of linux-i686 deb
deb_edit linux-x86_64 'cp "$work/from/echo5" "$work/from/PAUSE" usr/bin/'
