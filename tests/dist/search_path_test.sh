#!/usr/bin/env bash
# No program or library, built or installed, looks for libraries in the
# current directory: an empty entry of its search path means just that, and
# whoever runs it from a directory that others can write to would load their
# libraries.  Nor does an installed one keep a path of the build tree.
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/qb-search-path-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

checked=0
check() { # FILE INSTALLED(0|1)
    local paths entry
    paths=$(readelf -d "$1" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
    checked=$((checked + 1))
    [ -n "$paths" ] || return 0
    IFS=: read -r -a entries <<<"$paths:"
    [[ $paths != *: && $paths != :* && $paths != *::* ]] || fail "$1: empty search path entry in '$paths'"
    for entry in "${entries[@]}"; do
        [[ $entry == '$ORIGIN'* || $2 == 0 ]] || fail "$1: installed with the search path '$paths'"
    done
}
for f in "$build"/bin/*; do
    [ -f "$f" ] && head -c4 "$f" | grep -q 'ELF' && check "$f" 0
done
while IFS= read -r f; do
    head -c4 "$f" | grep -q 'ELF' && check "$f" 1
done < <(find "$work/prefix" -type f)
[ "$checked" -gt 5 ] || fail "only $checked programs and libraries found"
echo "search paths hold ($checked files)"
