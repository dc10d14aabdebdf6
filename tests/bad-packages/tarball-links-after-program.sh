# shellcheck shell=sh
# The tarball packed in plain name order, PAUSE before its links, as tar's
# --sort=name packs it: where case is ignored, the links unpacked last
# replace the program with a link to itself.
expect 'x86_64\.tar\.gz: unpacked where case is ignored, PAUSE is l'
take linux-x86_64
tarball=$(file linux-x86_64 portable)
beside "mkdir t && tar -xzf $tarball -C t && rm $tarball && tar --sort=name -czf $tarball -C t ${tarball%.tar.gz} && rm -r t"
