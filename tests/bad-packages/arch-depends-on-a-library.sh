# shellcheck shell=sh
expect 'x86_64\.pkg\.tar\.zst: \.PKGINFO.s fields are .*: depend = glibc$'
take linux-x86_64
arch_edit linux-x86_64 'echo "depend = glibc" >>.PKGINFO'
