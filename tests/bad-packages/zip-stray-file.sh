# shellcheck shell=sh
expect 'win32\.zip holds other entries.*; missing: none; not expected: [^ ]*/notes\.txt$'
take win32
archive_edit win32 windows ': >notes.txt'
