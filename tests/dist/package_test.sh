#!/usr/bin/env bash
# The install tree and the Debian package: cmake --install lays out the usual
# directories; the package holds the same, with its maintainer scripts; its
# programs, unpacked anywhere, find their libraries and the module's check
# program and poll a private dovecot.  As root the package is also installed
# for real (apt-get, serialised with other test runs on this machine by a
# lock), run from /usr/sbin, and purged again.
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/qb-package-XXXXXX)
chmod 755 "$work" # dovecot's own users must reach its files
dovecot_dir=$work/dovecot
cleanup() {
    [ -f "$dovecot_dir/dovecot.pid" ] && bash "$src/scripts/dovecot-private" stop "$dovecot_dir" || true
    rm -rf "$work"
}
trap cleanup EXIT

# cmake --install into a prefix of its own.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in sbin/quorbin-host sbin/quorbind-accounts lib/quorbin/libquorbind.so lib/quorbin/libqbase.so \
         lib/quorbin/libqtcpip.so lib/quorbin/libqui.so lib/quorbin/quorbind-check \
         lib/systemd/system/quorbin-host.service lib/systemd/system/quorbin-host-once.service \
         lib/systemd/system/quorbin-host-once.timer lib/sysusers.d/quorbin.conf \
         share/man/man8/quorbin-host.8 share/man/man8/quorbind-accounts.8 share/man/man5/QUORBIN.INI.5 \
         share/doc/quorbin/QUORBIN.INI.example; do
    [ -e "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
grep -q "^ExecStart=$work/prefix/sbin/quorbin-host " "$work/prefix/lib/systemd/system/quorbin-host.service" ||
    fail "the installed unit does not name the installed program"
"$work/prefix/sbin/quorbin-host" --version | grep -q "^quorbin-host " || fail "installed quorbin-host does not run"

# The package.
(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/cpack/quorbin_*.deb)
info=$(dpkg-deb -I "$deb")
grep -q "Package: quorbin" <<<"$info" || fail "package name: $info"
grep -q "Depends: .*libssl3" <<<"$info" || fail "package depends: $info"
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm; do
    [ -x "$work/control/$s" ] || fail "no $s in the package"
    sh -n "$work/control/$s" || fail "$s is not a shell script"
done
root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/sbin/quorbin-host usr/sbin/quorbind-accounts usr/share/man/man5/QUORBIN.INI.5 \
         lib/systemd/system/quorbin-host.service lib/systemd/system/quorbin-host-once.timer; do
    [ -e "$root/$f" ] || [ -e "$root/usr/$f" ] || fail "the package lacks $f"
done
unit=$root/usr/lib/systemd/system/quorbin-host.service
[ -e "$unit" ] || unit=$root/lib/systemd/system/quorbin-host.service
grep -q "^ExecStart=/usr/sbin/quorbin-host --base /var/lib/quorbin$" "$unit" ||
    fail "the packaged unit does not run /usr/sbin/quorbin-host"

# A poll with the package's programs against a private dovecot.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
run_poll() { # SBIN_DIR
    local sbin=$1 base=$work/base-$RANDOM port tls_port
    port=$(free_port) tls_port=$(free_port)
    mkdir -p "$base/scratch"
    bash "$src/scripts/dovecot-private" start "$dovecot_dir" "$port" "$tls_port" >/dev/null
    printf 'Subject: from the package\n\nhello\n' >"$work/m1"
    bash "$src/scripts/dovecot-private" seed "$dovecot_dir" alice "$work/m1"
    printf '[GENERAL]\nLOCAL_USERS: alice\nTLS_CA_FILE: %s\n[QuorbinD]\nScratch: %s\n' \
        "$dovecot_dir/tls/ca.pem" "$base/scratch" >"$base/QUORBIN.INI"
    echo alice-secret | "$sbin/quorbind-accounts" --base "$base" add localhost alice \
        --local-user alice --port "$port" --stls >/dev/null || fail "$sbin/quorbind-accounts add"
    "$sbin/quorbin-host" --base "$base" --check >"$work/check.out" 2>&1 ||
        fail "--check with $sbin: $(cat "$work/check.out")"
    grep -q "^ok *mailbox alice@localhost:$port (STLS): 1 message" "$work/check.out" ||
        fail "--check with $sbin: $(cat "$work/check.out")"
    "$sbin/quorbin-host" --base "$base" --once --once-timeout 60 >"$work/once.out" 2>&1 ||
        fail "--once with $sbin: $(cat "$work/once.out")"
    [ "$(ls "$base/mail/alice/new" | wc -l)" = 1 ] || fail "--once with $sbin delivered nothing"
    [ "$(bash "$src/scripts/dovecot-private" count "$dovecot_dir" alice)" = 0 ] || fail "mail left on the server"
    bash "$src/scripts/dovecot-private" stop "$dovecot_dir"
    rm -rf "$dovecot_dir"
}
run_poll "$root/usr/sbin"

if [ "$(id -u)" -ne 0 ]; then
    echo "package unpacked and run; not root, so not installed"
    exit 0
fi
# Installed for real, one test run at a time on this machine.
exec 9>/tmp/quorbin-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' quorbin 2>/dev/null | grep -q "install ok installed"; then
    echo "a quorbin package is already installed here; leaving it alone"
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$work/apt.out" 2>&1 || fail "apt-get install: $(cat "$work/apt.out")"
purge() { apt-get -o DPkg::Lock::Timeout=600 purge -y -qq quorbin >/dev/null 2>&1 || true; }
trap 'purge; cleanup' EXIT
getent passwd quorbin >/dev/null || fail "the package made no user quorbin"
[ -d /var/lib/quorbin ] || fail "the package made no /var/lib/quorbin"
[ "$(stat -c %a /var/lib/quorbin)" = 700 ] || fail "/var/lib/quorbin is not owner-only"
man -w quorbin-host >/dev/null 2>&1 || fail "man quorbin-host finds no page"
run_poll /usr/sbin
echo "package installed, run from /usr/sbin and purged"
