# shellcheck shell=sh
expect 'x86_64\.tar\.gz: unpacked and run .*, echo5 writes hello'
take linux-x86_64
archive_edit linux-x86_64 portable misprompt
