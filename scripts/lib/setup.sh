# Shared by scripts/test and scripts/demo: installs what is missing, builds.
# Sourced, not run.

QB_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
QB_JOBS="${QB_JOBS:-$(nproc 2>/dev/null || echo 2)}"

say() { printf '\n==> %s\n' "$*"; }

# Debian packages the build, the tests and the demo need.
QB_PACKAGES=(
  build-essential cmake ninja-build pkg-config g++-multilib
  libssl-dev openssl ca-certificates libgtest-dev libgmock-dev libcrypt-dev
  nlohmann-json3-dev libcpp-httplib-dev
  dovecot-pop3d clang-format clang-tidy
  # Delivery to a mail server: dovecot's LMTP server and an SMTP peer (Python's
  # aiosmtpd) for the tests; systemd-analyze for the unit files.  Postfix is
  # added below, only where it replaces no other mail server.
  dovecot-lmtpd python3-aiosmtpd systemd
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-dev
  # The browser tests.  npm is added below only where nodejs does not bring
  # its own (Debian's npm package conflicts with a nodejs that bundles one).
  chromium nodejs
)

# The Windows build: the mingw-w64 cross compiler (its posix thread model, for
# std::thread and std::mutex) and 32-bit Wine to run what it builds.  Wine's
# TLS needs the 32-bit GnuTLS, which Wine only recommends, so it is named.
QB_WINDOWS_PACKAGES=(
  mingw-w64 g++-mingw-w64-i686-posix wine wine32 xvfb xauth libgnutls30:i386
)

# Installs the packages above, and npm where the installed nodejs lacks it.
qb_install_all() {
  qb_install_packages "${QB_PACKAGES[@]}"
  if ! command -v npm >/dev/null 2>&1; then
    qb_install_packages npm
  fi
  qb_install_postfix
  qb_install_windows_toolchain
}

# The SMTP tests also run against a private Postfix instance.  Postfix is a
# mail transport agent: on a machine with another one (exim4...) installing it
# would remove that, so it is installed only when nothing has to go
# (--no-remove), unconfigured (the system's instance neither gets a main.cf
# nor is started); otherwise those tests are skipped.
qb_install_postfix() {
  if dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q "install ok installed"; then
    return 0
  fi
  [ "$(id -u)" -eq 0 ] || return 0
  say "Installing postfix for the SMTP tests, if it replaces nothing"
  export DEBIAN_FRONTEND=noninteractive
  echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
  local policy=/usr/sbin/policy-rc.d created_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && created_policy=1
  fi
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --no-remove postfix ||
    echo "postfix not installed (another mail server is here): its SMTP tests are skipped"
  [ "$created_policy" = 1 ] && rm -f "$policy"
  return 0
}

# The 32-bit packages need the i386 architecture; adding it is done once.
qb_install_windows_toolchain() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "error: the Windows build needs the i386 architecture (run as root)" >&2
      return 1
    fi
    say "Adding the i386 architecture for 32-bit Wine"
    dpkg --add-architecture i386
  fi
  qb_install_packages "${QB_WINDOWS_PACKAGES[@]}"
}

# qb_configure_windows DIR: the 32-bit Windows build with the mingw-w64
# toolchain; its tests run under Wine.
qb_configure_windows() {
  local dir="$1"
  say "Configuring $dir for 32-bit Windows"
  cmake -S "$QB_ROOT" -B "$QB_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$QB_ROOT/cmake/mingw-i686.cmake" -DQB_TESTS=ON -DQB_BENCH=OFF >/dev/null
}

qb_install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "All required packages are installed"
    return 0
  fi
  say "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: installing packages needs root (run as root or install: ${missing[*]})" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Another installer may hold the package lock for a while: wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  # The POP3 server's package tries to start a system service; a policy that
  # forbids it keeps the machine's own services untouched.
  local policy=/usr/sbin/policy-rc.d created_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && created_policy=1
  fi
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
  [ "$created_policy" = 1 ] && rm -f "$policy"
  return 0
}

# qb_configure DIR [cmake options...]: every option the build depends on is
# given each time, so the demo and the tests can share a build directory.
qb_configure() {
  local dir="$1"
  shift
  say "Configuring $dir $*"
  cmake -S "$QB_ROOT" -B "$QB_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQB_TESTS=ON -DQB_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
}

# qb_build DIR [targets...]
qb_build() {
  local dir="$1"
  shift
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  say "Building $dir ${*:-(everything)}"
  cmake --build "$QB_ROOT/$dir" -j "$QB_JOBS" "${targets[@]}"
}
