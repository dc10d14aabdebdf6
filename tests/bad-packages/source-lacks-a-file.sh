# shellcheck shell=sh
expect 'Source\.tar\.gz differs from the tree'
take linux-x86_64
archive_edit source source 'rm README.md'
