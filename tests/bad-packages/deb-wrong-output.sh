# shellcheck shell=sh
expect '_amd64\.deb: unpacked and run .*, echo5 writes hello'
take linux-x86_64
deb_edit linux-x86_64 misprompt
