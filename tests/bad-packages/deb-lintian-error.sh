# shellcheck shell=sh
# A file in /usr/local, which no package may ship.
expect '_amd64\.deb: lintian'
take linux-x86_64
deb_edit linux-x86_64 'mkdir -p usr/local/share && echo x >usr/local/share/echo5'
