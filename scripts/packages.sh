# Sourced by scripts/build, scripts/test and scripts/demo: the Debian packages the project needs
# and the step that installs those missing. POSIX sh, so that every script can share it.

# What the engine needs to build and to run with every back-end, bar codes, pictures and SQLite.
zel_build_pkgs="cmake g++ ninja-build pkg-config libicu-dev nettle-dev
  unixodbc-dev libsqliteodbc sqlite3
  libhpdf-dev zlib1g-dev libfontconfig-dev fontconfig fonts-dejavu-core
  libzint-dev libpng-dev libjpeg-dev libgif-dev libtiff-dev libcairo2-dev libpango1.0-dev qt6-base-dev
  libcups2-dev fonts-liberation default-jdk-headless"
# What the tests need on top: GoogleTest, a PostgreSQL server and driver, the CJK fonts, the
# tools that look at PDF and PostScript files and read bar codes back, a display server for the
# windows, the HTML checker and headless browser that look at HTML output, and a printer server
# with a PDF queue (the tests start a cupsd of their own).
zel_test_pkgs="libgtest-dev odbc-postgresql postgresql
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-droid-fallback fonts-nanum
  poppler-utils qpdf zbar-tools ghostscript xvfb xauth xdotool x11-apps xclip tidy chromium
  cups printer-driver-cups-pdf"
# What the benchmarks need on top: their peers.
zel_bench_pkgs="python3-reportlab python3-cairo time"

# zel_install PACKAGE...: installs those not installed yet with apt-get (as root or through
# sudo); says which on standard error. Other installs on the machine may hold the package lock
# for a while: it waits for it, up to ten minutes.
zel_install() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    $missing </dev/null
}
