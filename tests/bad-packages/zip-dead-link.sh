# shellcheck shell=sh
# Guides that link to the README by its name in the tree, not the zip's.
expect 'win32\.zip: dead links'
take win32
archive_edit win32 windows 'sed -i "s|](\.\./README\.txt|](../README.md|" docs/*.md'
