# shellcheck shell=sh
expect 'x86_64\.tar\.gz holds other entries.*; missing: [^ ]*/share/doc/echo5/LICENSE; not expected: none$'
take linux-x86_64
archive_edit linux-x86_64 portable 'rm share/doc/echo5/LICENSE'
