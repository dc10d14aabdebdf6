# shellcheck shell=sh
# The tarball's static programs, which lintian takes for the machine's.
expect '_amd64\.deb: echo5 is not linked to libc;'
take linux-x86_64
programs_of linux-x86_64 portable
deb_edit linux-x86_64 'cp "$work/from/echo5" "$work/from/PAUSE" usr/bin/'
