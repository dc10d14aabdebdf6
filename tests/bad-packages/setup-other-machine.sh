# shellcheck shell=sh
# The 64-bit installer under the 32-bit one's name.
expect 'win32-setup\.exe: echo5-[^ ]*-win32-setup\.exe is for PE32\+ x86-64 not-console;'
take win32
beside 'cp "$good/echo5-$version-win64-setup.exe" "echo5-$version-win32-setup.exe"'
