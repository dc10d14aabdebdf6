# shellcheck shell=sh
# The 64-bit exe in the 32-bit zip.
expect 'win32\.zip: echo5\.exe is for PE32\+ x86-64 console;'
take win32
programs_of win64 windows
archive_edit win32 windows 'cp "$work/from/echo5.exe" echo5.exe'
