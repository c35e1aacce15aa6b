#!/usr/bin/env bash
# Runs the Windows TLS tests under Wine against openssl s_server instances on
# loopback, one per certificate: a test CA's valid, expired and wrong-host
# certificates, a self-signed one, and the valid one on a server that speaks
# only protocols older than TLS 1.2 or on one that hangs up after one answer.
# RSA keys: Wine's certificate chain
# engine cannot check ECDSA signatures.
#
#   tls_cases.sh SOURCE_DIR TEST_PROGRAM
set -euo pipefail
src="$1"
program="$2"
run="$(mktemp -d /tmp/qb-wintls-XXXXXX)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${QB_KEEP_RUN:-}" ] || rm -rf "$run"
}
trap cleanup EXIT
source "$src/tests/win32/script_helpers.sh"

cd "$run"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=qb test CA" \
  -keyout ca-key.pem -out ca.pem 2>/dev/null
# issue NAME SAN DAYS [self]: NAME.pem and NAME-key.pem.
issue() {
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1-key.pem" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\n' "$2" >"$1.ext"
  if [ "${4:-}" = self ]; then
    openssl x509 -req -in "$1.csr" -signkey "$1-key.pem" -days "$3" -extfile "$1.ext" \
      -out "$1.pem" 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days "$3" \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
}
issue valid "DNS:localhost,IP:127.0.0.1" 30
issue self "DNS:localhost,IP:127.0.0.1" 30 self
# Valid until yesterday.
issue expired "DNS:localhost,IP:127.0.0.1" -1
issue wrong "DNS:wrong.example" 30

# serve NAME CERT [s_server options...]: started in the background, its port
# exported as QB_TLS_PORT_NAME once it answers.  Without options the server
# sends back each line reversed.
serve() {
  local name="$1" cert="$2" port attempt
  shift 2
  [ $# -gt 0 ] || set -- -rev
  for attempt in 1 2 3; do
    port="$(free_port)"
    openssl s_server -accept "127.0.0.1:$port" -cert "$cert.pem" -key "$cert-key.pem" -quiet "$@" </dev/null >"$name.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    for _ in $(seq 1 50); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        export "QB_TLS_PORT_$name=$port"
        return
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  fail "s_server for $name did not start: $(cat "$name.log")"
}
serve VALID valid
serve SELF self
serve EXPIRED expired
serve WRONG wrong
serve OLD valid -rev -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0'
# Answers one HTTP request, then sends close_notify and hangs up.
serve WWW valid -www

export QB_TLS_CA="$(winpath "$run/ca.pem")"
for name in valid self expired wrong; do
  fingerprint="$(openssl x509 -in "$name.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' |
    tr 'A-F' 'a-f')"
  export "QB_TLS_SHA256_${name^^}=$fingerprint"
done

"$src/cmake/wine-run" "$program"
