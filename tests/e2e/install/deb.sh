#!/bin/sh
# The Debian package of this build on this machine, for the install tests (run as root).
#   deb.sh install BUILD   builds the package with cpack in the build folder and installs it with dpkg
#   deb.sh remove BUILD    purges it and checks that none of its files is left
set -eu
action=$1
build=$2
case "$action" in
install)
    cd "$build"
    rm -f teloq-upgrade_*.deb
    cpack -G DEB > cpack.log 2>&1 || { cat cpack.log; exit 1; }
    dpkg -i teloq-upgrade_*.deb
    ;;
remove)
    dpkg -P teloq-upgrade
    for left in /usr/bin/teloq-upgrade /usr/bin/teloq-package /usr/bin/teloq-sample-image /usr/bin/teloq-device \
        /usr/libexec/teloq-upgrade \
        /usr/share/man/man1/teloq-upgrade.1.gz /usr/share/applications/teloq-upgrade.desktop \
        /usr/share/doc/teloq-upgrade /etc/teloq-upgrade; do
        if [ -e "$left" ]; then
            echo "still there after the removal: $left" >&2
            exit 1
        fi
    done
    ;;
*)
    echo "usage: deb.sh install|remove BUILD" >&2
    exit 2
    ;;
esac
