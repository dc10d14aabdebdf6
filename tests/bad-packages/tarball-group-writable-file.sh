# shellcheck shell=sh
# A README that the group may write to, as a careless umask leaves it.
expect 'x86_64\.tar\.gz: entries other than tests/contents says: [^ ]*/README\.md is file 664, not file 644;$'
take linux-x86_64
archive_edit linux-x86_64 portable 'chmod g+w share/doc/echo5/README.md'
