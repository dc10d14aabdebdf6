# shellcheck shell=sh
# The tarball packed in plain name order, PAUSE before its links, as tar's
# --sort=name packs it: where case is ignored, the links unpacked last
# replace the program with a link to itself.
expect 'x86_64\.tar\.gz: unpacked where case is ignored, PAUSE is l'
take linux-x86_64
beside "tar -xzf $(file linux-x86_64 portable) -C '$work' && rm $(file linux-x86_64 portable) && tar --sort=name -czf $(file linux-x86_64 portable) -C '$work' $(file linux-x86_64 portable | sed 's/[.]tar[.]gz$//')"
