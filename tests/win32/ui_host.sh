#!/usr/bin/env bash
# The Windows host's windows under Wine (on the display with_display.sh
# made): a base directory with one mailbox whose server port is closed, the
# driver that clicks through the panel and the configuration dialogs, and
# afterwards what the dialogs saved: the account file, read back by the
# account tool, and the module's section of QUORBIN.INI.
#
#   ui_host.sh SOURCE_DIR BIN_DIR ARTEFACT_DIR
set -euo pipefail
src="$1"
bin="$2"
artefacts="$3"
run="$(mktemp -d /tmp/qb-winui-XXXXXX)"
cleanup() { [ -n "${QB_KEEP_RUN:-}" ] || rm -rf "$run"; }
trap cleanup EXIT
source "$src/tests/win32/script_helpers.sh"

base="$run/base"
mkdir -p "$base/spool" "$artefacts"
rm -f "$artefacts"/*.png
# A port nothing listens on: the poll's connection is refused at once.
port="$(free_port)"
cat >"$base/QUORBIN.INI" <<INI
[GENERAL]
HOSTNAME : mail.demo.test
LOCAL_USERS : alice, bob

[QuorbinD]
Scratch : $(winpath "$base/spool")
Timeout : 5
Poll : 3600
INI
# A file where the session-log directory would go: Save refuses it.
touch "$run/not-a-directory"

wine_base="$(winpath "$base")"
printf 'bob-secret\n' | "$src/cmake/wine-run" "$bin/quorbind-accounts.exe" --base "$wine_base" \
  add 127.0.0.1 bob --port "$port" --local-user bob >/dev/null

QB_UI_BASE="$wine_base" QB_UI_ARTEFACTS="$(winpath "$artefacts")" QB_UI_CLOSED_PORT="$port" \
  QB_UI_FILE="$(winpath "$run/not-a-directory")" \
  "$src/cmake/wine-run" "$bin/ui_host_test.exe" || fail "the driver reported failures"
ls "$artefacts"/*.png >/dev/null 2>&1 || fail "no pictures were saved"
echo "pictures: $(cd "$artefacts" && echo *.png)"

# The definition the editor added, as the account file now holds it; the
# first one is still there.
listed="$("$src/cmake/wine-run" "$bin/quorbind-accounts.exe" --base "$wine_base" list | tr -d '\r')"
echo "$listed"
grep -q "^1	127.0.0.1:$port	user=bob	local=bob	" <<<"$listed" || fail "the first definition is gone"
grep -Eq "^2	pop\.example\.net:995	user=carol	local=alice	default=-	headers=X-Envelope-To	login=[^ ]+ tls headers-only$" \
  <<<"$listed" || fail "the added definition is not in the account file as entered"
