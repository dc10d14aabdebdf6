# shellcheck shell=sh
expect 'win32\.zip: LF line ends in README\.txt$'
take win32
archive_edit win32 windows 'tr -d "\r" <README.txt >r && mv r README.txt'
