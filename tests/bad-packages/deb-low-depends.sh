# shellcheck shell=sh
expect '_amd64\.deb: Depends is .libc6 \(>= 2\.2\)., but its programs ask for'
take linux-x86_64
deb_edit linux-x86_64 'sed -i "s/^Depends: .*/Depends: libc6 (>= 2.2)/" DEBIAN/control'
