# shellcheck shell=sh
# A package gone from the folder and the manifest alike.
expect 'the manifest lists other packages'
take linux-x86_64
unlist linux-x86_64 deb
