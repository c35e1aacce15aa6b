#!/usr/bin/env bash
# The systemd units as systemd reads them: no warning from systemd-analyze
# verify (which reports unknown keys and bad values but still exits 0), the
# service confined and under its own user.
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze"; exit 77; }

units=("$build/dist/quorbin-host.service" "$build/dist/quorbin-host-once.service"
       "$build/dist/quorbin-host-once.timer")
out=$(systemd-analyze verify --man=no "${units[@]}" 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"
for unit in quorbin-host.service quorbin-host-once.service; do
    for line in "User=quorbin" "StateDirectory=quorbin" "NoNewPrivileges=yes" \
                "ProtectSystem=strict" "PrivateTmp=yes" "ProtectHome=yes" "UMask=0077" \
                "LimitCORE=0" "ExecStart=$build/bin/quorbin-host --base /var/lib/quorbin"; do
        grep -q "^$line" "$build/dist/$unit" || fail "$unit lacks $line"
    done
done
grep -q "^ExecStart=.* --once$" "$build/dist/quorbin-host-once.service" || fail "the timer's service is not --once"
grep -q "^Conflicts=quorbin-host.service" "$build/dist/quorbin-host-once.service" || fail "once and service may run together"
echo "units hold"
