# shellcheck shell=sh
expect 'x86_64\.rpm holds other entries.*; missing: usr/share/licenses/echo5/LICENSE; not expected: none$'
take linux-x86_64
rpm_edit linux-x86_64 x86_64 'rm usr/share/licenses/echo5/LICENSE'
