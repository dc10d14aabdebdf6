# shellcheck shell=sh
expect '_amd64\.deb holds other entries.*; missing: usr/share/man/man1/PAUSE\.1\.gz; not expected: none$'
take linux-x86_64
deb_edit linux-x86_64 'rm usr/share/man/man1/PAUSE.1.gz'
