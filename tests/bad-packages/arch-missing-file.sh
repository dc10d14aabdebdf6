# shellcheck shell=sh
expect 'x86_64\.pkg\.tar\.zst holds other entries.*; missing: usr/share/licenses/echo5/LICENSE; not expected: none$'
take linux-x86_64
arch_edit linux-x86_64 'rm usr/share/licenses/echo5/LICENSE'
