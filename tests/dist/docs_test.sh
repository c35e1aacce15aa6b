#!/usr/bin/env bash
# The README's tables are the tables the man pages are made from; every man
# page formats without a warning; the options quorbin-host --help names are
# the ones its man page documents.
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 "$src/doc/make_docs.py" check "$src/README.md" ||
    fail "run doc/make_docs.py update README.md after changing doc/tables"
for page in quorbin-host.8 quorbind-accounts.8 QUORBIN.INI.5; do
    [ -s "$build/man/$page" ] || fail "no man page $page"
    out=$(groff -man -ww -z "$build/man/$page" 2>&1) || fail "groff failed on $page"
    [ -z "$out" ] || fail "$page: $out"
done
help_options=$("$build/bin/quorbin-host" --help | grep -o -- '--[a-z-]*' | sort -u)
table_options=$(grep -o -- '`--[a-z-]*' "$src/doc/tables/options.md" | tr -d '`' | sort -u)
[ "$help_options" = "$table_options" ] ||
    fail "--help and the options table differ: $(diff <(echo "$help_options") <(echo "$table_options") | tr '\n' ' ')"
for program in quorbin-host quorbind-accounts; do
    v=$("$build/bin/$program" --version) || fail "$program --version failed"
    grep -qE "^$program [0-9]+\.[0-9]+\.[0-9]+$" <<<"$v" || fail "$program --version: $v"
    "$build/bin/$program" --help | grep -q "usage: $program" || fail "$program --help"
done
echo "documents hold"
