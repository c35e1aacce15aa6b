#!/usr/bin/env bash
# One POP3 poll by the Windows host under Wine, against a private dovecot on
# loopback: a single-user mailbox and a distributing one, plain, upgraded by
# STLS or over TLS from the start (the server's certificate trusted through
# TLS_CA_FILE, named by address for one mailbox and by name for the other).  Every
# job the host stored must hold the module's trace line and then the message
# exactly as the server had it; jobs go to the users QUORBIN.INI makes local,
# a message naming nobody local makes no job, and the server and the spool
# directories are left without files.
#
#   poll_e2e.sh SOURCE_DIR BIN_DIR [plain|stls|tls]
set -euo pipefail
src="$1"
bin="$2"
mode="${3:-plain}"
case "$mode" in plain | stls | tls) ;; *)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
run="$(mktemp -d /tmp/qb-winpoll-XXXXXX)"
# Run as root, dovecot serves the mailboxes as its own unprivileged users.
chmod 711 "$run"
pop3="$run/pop3"
base="$run/base"
cleanup() {
  "$src/scripts/dovecot-private" stop "$pop3" >/dev/null 2>&1 || true
  [ -n "${QB_KEEP_RUN:-}" ] || rm -rf "$run"
}
trap cleanup EXIT
source "$src/tests/win32/script_helpers.sh"
# Wine's certificate chain engine cannot check ECDSA signatures.
export DOVECOT_PRIVATE_KEY_TYPE=rsa

# A free port may be taken by another test between the look and the start.
started=0
for attempt in 1 2 3; do
  plain_port="$(free_port)"
  tls_port="$(free_port)"
  rm -rf "$pop3"
  if "$src/scripts/dovecot-private" start "$pop3" "$plain_port" "$tls_port" >"$run/start.log" 2>&1; then
    started=1
    break
  fi
done
[ "$started" = 1 ] || fail "the private dovecot did not start: $(cat "$run/start.log")"
case "$mode" in
plain) account_options=(--port "$plain_port") ;;
stls) account_options=(--port "$plain_port" --stls) ;;
tls) account_options=(--port "$tls_port" --tls) ;;
esac

# Messages as a POP3 server keeps them: CRLF line ends.  They hold what the
# transfer must not change: a line that begins with a dot (dot-stuffed on the
# wire), a blank line inside the body, eight-bit bytes, a long line.
mkdir -p "$run/mail"
crlf() { sed 's/$/\r/' >"$1"; }
long_line="$(printf 'x%.0s' $(seq 1 900))"
crlf "$run/mail/bob-1.eml" <<MSG
From: Remote Admin <admin@isp.example>
To: Bob <bob@isp.example>
Subject: First
Message-ID: <first@isp.example>

.a line that begins with a dot
..and one with two

$(printf 'caf\xe9 8-bit')
MSG
crlf "$run/mail/bob-2.eml" <<MSG
From: billing@isp.example
To: bob@isp.example
Subject: Second
Message-ID: <second@isp.example>

$long_line
.
end
MSG
crlf "$run/mail/team.eml" <<MSG
From: Lead <lead@elsewhere.example>
To: alice@demo.test
Cc: Bob <BOB@demo.test>, stranger@elsewhere.example
Subject: Team
Message-ID: <team@elsewhere.example>

For the team.
MSG
crlf "$run/mail/nobody.eml" <<MSG
From: spam@elsewhere.example
To: someone@elsewhere.example
Subject: Nobody here
Message-ID: <nobody@elsewhere.example>

Not for us.
MSG
"$src/scripts/dovecot-private" seed "$pop3" bob "$run/mail/bob-1.eml" "$run/mail/bob-2.eml"
"$src/scripts/dovecot-private" seed "$pop3" carol "$run/mail/team.eml" "$run/mail/nobody.eml"

mkdir -p "$base/spool"
cat >"$base/QUORBIN.INI" <<INI
[GENERAL]
HOSTNAME : mail.demo.test
LOCAL_DOMAINS : demo.test
LOCAL_USERS : alice, bob
$([ "$mode" = plain ] || echo "TLS_CA_FILE : $(winpath "$pop3/tls/ca.pem")")

[QuorbinD]
Scratch : $(winpath "$base/spool")
Timeout : 30
Poll : 3600
INI

wine_base="$(winpath "$base")"
printf 'bob-secret\n' | "$src/cmake/wine-run" "$bin/quorbind-accounts.exe" --base "$wine_base" \
  add 127.0.0.1 bob "${account_options[@]}" --local-user bob >/dev/null
printf 'carol-secret\n' | "$src/cmake/wine-run" "$bin/quorbind-accounts.exe" --base "$wine_base" \
  add localhost carol "${account_options[@]}" >/dev/null

"$src/cmake/wine-run" "$bin/quorbin-host.exe" --base "$wine_base" --once --once-timeout 120 ||
  fail "quorbin-host ended with status $?"

# Each stored job: its envelope, and its data after the trace line.
declare -A envelope_of
for env in "$base"/queue/*.env; do
  [ -f "$env" ] || fail "no job was stored"
  data="${env%.env}.eml"
  [ -f "$data" ] || fail "$(basename "$env") has no data file"
  first="$(head -n 1 "$data")"
  [[ "$first" =~ ^Received:\ from\ POP3D\ by\ mail\.demo\.test\ with\ QuorbinD\ \(v4\.90\.215\)\;\ .+$'\r'$ ]] ||
    fail "$(basename "$data") begins with '$first'"
  tail -n +2 "$data" >"$data.body"
  matched=""
  for m in "$run"/mail/*.eml; do
    if cmp -s "$data.body" "$m"; then matched="$(basename "$m") crlf"; fi
    tr -d '\r' <"$m" >"$m.lf"
    if cmp -s "$data.body" "$m.lf"; then matched="$(basename "$m") lf"; fi
  done
  [ -n "$matched" ] || fail "$(basename "$data") matches no message byte for byte"
  envelope_of[$matched]="$(tr '\n' ' ' <"$env")"
done

expect_job() {
  [ "${envelope_of[$1]-}" = "$2" ] || fail "$1: envelope '${envelope_of[$1]-none}', expected '$2'"
}
expect_job "bob-1.eml crlf" "MAIL FROM:<> RCPT TO:<bob> "
expect_job "bob-2.eml crlf" "MAIL FROM:<> RCPT TO:<bob> "
# Both modes hand over the same job: the message's own CR LF lines.
expect_job "team.eml crlf" "MAIL FROM:<lead@elsewhere.example> RCPT TO:<alice@demo.test> RCPT TO:<BOB@demo.test> "
for form in crlf lf; do
  [ -z "${envelope_of[nobody.eml $form]-}" ] || fail "a message naming nobody local was queued"
done
[ "${#envelope_of[@]}" -eq 3 ] || fail "${#envelope_of[@]} jobs, expected 3"

for user in bob carol; do
  left="$("$src/scripts/dovecot-private" count "$pop3" "$user")"
  [ "$left" -eq 0 ] || fail "$left message(s) left in $user's mailbox"
done
# Each mailbox keeps its own directory there; no file may stay in any but the
# delivered ones emptied for later messages, which hold nothing.
left_files="$(find "$base/spool" -type f ! \( -name '*.QDE' -empty \))"
[ -z "$left_files" ] || fail "the spool directory still holds $left_files"
# Both logins went over TLS when it was asked for, never in the clear.
if [ "$mode" != plain ]; then
  logins="$(grep -c 'pop3-login: Info: Login: ' "$pop3/log/dovecot.log" || true)"
  secured="$(grep 'pop3-login: Info: Login: ' "$pop3/log/dovecot.log" | grep -c ', TLS, ' || true)"
  [ "$logins" -eq 2 ] && [ "$secured" -eq 2 ] || fail "$secured of $logins logins went over TLS"
fi
echo "$mode poll under Wine: 3 jobs stored byte for byte"
