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
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-dev
  # The browser tests.  npm is added below only where nodejs does not bring
  # its own (Debian's npm package conflicts with a nodejs that bundles one).
  chromium nodejs
)

# Installs the packages above, and npm where the installed nodejs lacks it.
qb_install_all() {
  qb_install_packages "${QB_PACKAGES[@]}"
  if ! command -v npm >/dev/null 2>&1; then
    qb_install_packages npm
  fi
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
