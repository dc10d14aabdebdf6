# shellcheck shell=sh
expect 'x86_64\.tar\.gz: echo5 is for ELF64 AArch64;'
take linux-x86_64
programs_of linux-aarch64 portable
archive_edit linux-x86_64 portable 'cp "$work/from/echo5" "$work/from/PAUSE" bin/'
