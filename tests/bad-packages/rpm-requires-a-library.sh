# shellcheck shell=sh
expect 'x86_64\.rpm: it requires more than rpm.s own features'
take linux-x86_64
rpm_edit linux-x86_64 x86_64 : 'Requires: libc.so.6()(64bit)'
