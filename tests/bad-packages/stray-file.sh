# shellcheck shell=sh
# A file beside the packages that the manifest does not list.
expect 'holds other files than the manifest'
take linux-x86_64
beside ': >echo5-notes.txt'
