# shellcheck shell=sh
expect '_amd64\.deb: Architecture is i386, not amd64'
take linux-x86_64
deb_edit linux-x86_64 'sed -i "s/^Architecture: .*/Architecture: i386/" DEBIAN/control'
