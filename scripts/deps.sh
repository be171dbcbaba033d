# Installs the Debian packages the project needs when they are missing (as root), or says which.
# Sourced by scripts/test and scripts/demo. The last two lines of the first list build the desktop
# backend (GTK 4) and run its tests on a virtual screen (Xvfb, the accessibility bus, pyatspi,
# xdotool, xwd and ImageMagick for the screenshots); the second list is the Windows tier's.
teloq_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev libssl-dev minisign tmux curl
  iproute2 util-linux clang clang-format libclang-rt-14-dev atftp tftp-hpa busybox nftables
  help2man lintian desktop-file-utils libcap2-bin netbase strace man-db ansible-core
  libgtk-4-dev libx11-dev fonts-dejavu-core
  xvfb dbus-daemon at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 xdotool x11-apps imagemagick)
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
