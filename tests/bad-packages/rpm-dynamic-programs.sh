# shellcheck shell=sh
expect 'x86_64\.rpm: echo5 asks for a loader;'
take linux-x86_64
programs_of linux-x86_64 deb
rpm_edit linux-x86_64 x86_64 'cp "$work/from/echo5" "$work/from/PAUSE" usr/bin/'
