# The Debian packages of each tier of the build, and their installation when missing (as root), or
# the advice which. Sourced by scripts/test and scripts/demo, which install every tier.
# The product: a compiler, CMake, ncurses and the crypto library; the desktop backend adds GTK 4.
teloq_packages_build=(cmake g++ make pkg-config libncurses-dev libssl-dev)
teloq_packages_desktop=(libgtk-4-dev libx11-dev fonts-dejavu-core)
# The tests (-DTELOQ_TESTS=ON): GoogleTest, the signing tool, the terminal, real TFTP peers, HTTP,
# network namespaces and their filters, strace; clang and its sanitizer runtime, clang-format.
teloq_packages_tests=(libgtest-dev libgmock-dev minisign tmux curl iproute2 util-linux strace atftp tftp-hpa
  busybox nftables python3 clang clang-format libclang-rt-14-dev)
# The install tier (TELOQ_TEST_INSTALL): the Debian package built, checked, installed and used (the
# port helper reads /etc/services).
teloq_packages_install=(help2man lintian desktop-file-utils libcap2-bin netbase man-db binutils)
# The Ansible tier (TELOQ_TEST_ANSIBLE).
teloq_packages_ansible=(ansible-core)
# The desktop tests (TELOQ_TEST_DESKTOP): a virtual screen, the accessibility bus and pyatspi, xdotool,
# xwd and ImageMagick for the screenshots.
teloq_packages_desktop_tests=(xvfb dbus-daemon at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 xdotool
  x11-apps imagemagick)
teloq_packages=("${teloq_packages_build[@]}" "${teloq_packages_desktop[@]}" "${teloq_packages_tests[@]}"
  "${teloq_packages_install[@]}" "${teloq_packages_ansible[@]}" "${teloq_packages_desktop_tests[@]}")
# The Windows tier (TELOQ_WINE_TESTS): the mingw-w64 cross-compilers of the posix thread model and
# libgcrypt for them, Wine 8 (64-bit only: a 32-bit Wine would need the i386 architecture), and the
# Authenticode signer with openssl for the tests' throwaway certificate.
teloq_windows_packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  wine wine64 osslsigncode openssl)

teloq_install_packages() {
  local missing=()
  for p in "${teloq_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
