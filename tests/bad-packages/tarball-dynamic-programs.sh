# shellcheck shell=sh
# The Debian package's programs, which need its loader and C library.
expect 'x86_64\.tar\.gz: echo5 asks for a loader;'
take linux-x86_64
programs_of linux-x86_64 deb
archive_edit linux-x86_64 portable 'cp "$work/from/echo5" "$work/from/PAUSE" bin/'
