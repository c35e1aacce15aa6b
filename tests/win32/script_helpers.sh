# What the Wine test scripts share; sourced, not run.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Windows side names the same files through drive Z:, the root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A loopback port nothing listens on at the time of the look.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
}
