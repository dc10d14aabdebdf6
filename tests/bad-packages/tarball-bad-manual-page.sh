# shellcheck shell=sh
expect 'x86_64\.tar\.gz: .*NOSUCHMACRO'
take linux-x86_64
archive_edit linux-x86_64 portable 'printf ".NOSUCHMACRO\n" >>share/man/man1/PAUSE.1'
