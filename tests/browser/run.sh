#!/usr/bin/env bash
# Browser tests of quorbin-host's web front end: starts the host on a fresh
# base directory with --http on a free loopback port, runs the Playwright
# scripts against it with the system's Chromium, stops the host by its PID and
# ends with the line "N passed, N failed".
#   QB_BIN_DIR     the build's bin directory (quorbin-host, libquorbind.so)
#   QB_ARTEFACTS   where screenshots go (default: QB_BIN_DIR/../browser-artefacts)
#   CHROMIUM       the browser (default: chromium on the PATH)
set -u

here=$(cd "$(dirname "$0")" && pwd)
bin=${QB_BIN_DIR:-}
artefacts=${QB_ARTEFACTS:-${bin:+$bin/../browser-artefacts}}
host_pid=""
work=""

finish() {
    local passed=$1 failed=$2
    if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
        kill -TERM "$host_pid" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$host_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$host_pid" 2>/dev/null
        wait "$host_pid" 2>/dev/null
    fi
    if [ -n "$work" ]; then
        if [ -n "$artefacts" ]; then
            mkdir -p "$artefacts" && cp "$work"/host.out "$work"/host.err "$artefacts"/ 2>/dev/null
        fi
        rm -rf "$work"
    fi
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
}

fail_setup() {
    echo "browser tests: $1" >&2
    finish 0 1
}

[ -n "$bin" ] && [ -x "$bin/quorbin-host" ] || fail_setup "QB_BIN_DIR must name the directory of quorbin-host"
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] && [ -x "$browser" ] || fail_setup "no Chromium found (apt-get install chromium)"
command -v node >/dev/null || fail_setup "node is not installed"

# The committed package-lock names the one package the scripts use; it is
# installed (again) when missing or of another version.  playwright-core
# brings no browser of its own and downloads none: the system's Chromium runs.
wanted=$(node -p "require('$here/package-lock.json').packages['node_modules/playwright-core'].version")
installed=$(node -p "try { require('$here/node_modules/playwright-core/package.json').version } catch (e) { '' }")
if [ "$installed" != "$wanted" ]; then
    command -v npm >/dev/null || fail_setup "npm is not installed (it comes with nodejs)"
    (cd "$here" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) >&2 ||
        fail_setup "npm ci failed"
fi

work=$(mktemp -d /tmp/qb-browser-XXXXXX)
mkdir -p "$work/base/scratch"
# A port nobody listens on: the mailbox's connection fails at once, and every
# poll writes its lines to the console.
dead_port=$(node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
port=$(node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
# The comments and the section after [QuorbinD] are there to be kept when the
# configuration's Save writes the module's section anew.
cat >"$work/base/QUORBIN.INI" <<INI
; browser test set-up
[GENERAL]
MYNAME : browser.test
LOCAL_DOMAINS : browser.test
* alice gets the mail of the mailbox the browser adds
LOCAL_USERS : anna, alice

[QuorbinD]
Scratch : $work/base/scratch
Timeout : 5
Poll : 3600

[Unrelated]
; not the module's
Colour : green
INI
printf '127.0.0.1,anna,not-a-real-password,anna,-,%s\n' "$dead_port" >"$work/base/QUORBIND.DAT"
chmod 600 "$work/base/QUORBIND.DAT"

"$bin/quorbin-host" --base "$work/base" --http "127.0.0.1:$port" \
    >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 100); do
    [ -s "$work/base/http.token" ] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/base/http.token" ]; then
    cat "$work/host.err" >&2
    fail_setup "quorbin-host did not start its web front end"
fi

export QB_URL="http://127.0.0.1:$port"
export QB_TOKEN=$(tr -d '\n' <"$work/base/http.token")
export QB_CHROMIUM="$browser"
export QB_ARTEFACTS="${artefacts:-$work/artefacts}"
export QB_HOST_OUT="$work/host.out"
export QB_SCRATCH="$work/base/scratch"
export QB_BASE="$work/base"

node --test --test-reporter=tap --test-concurrency=1 "$here"/*.test.mjs >"$work/tap.log" 2>&1
cat "$work/tap.log"
passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$work/tap.log" | tail -1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$work/tap.log" | tail -1)
finish "${passed:-0}" "${failed:-1}"
