#!/usr/bin/env bash
# What scripts/build says, with cmake and the package query stood in for: the path of the zel
# command alone on standard output, and steps on standard error that each say all they mean
# (the demo reads standard output, so no step may end in a colon that waits for it).
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$*" >>"%s/cmake.args"\nexit 0\n' "$work" >"$work/bin/cmake"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"
build="$work/out"
out=$(PATH="$work/bin:$PATH" ZEL_BUILD_DIR="$build" ZEL_JOBS=1 sh "$top/scripts/build" 2>"$work/err")
rc=$?
fails=0
fail() { echo "FAIL $1"; fails=$((fails+1)); }
[ $rc -eq 0 ] || fail "status $rc"
[ "$out" = "$build/zel" ] || fail "standard output is '$out', not '$build/zel'"
grep -q ':$' "$work/err" && fail "a step ends in a colon: $(grep ':$' "$work/err")"
grep -qF "$build" "$work/err" || fail "no step names the build folder"
# The bound reaches the configuration, where the link-time optimisation's threads are set by it.
grep -q -- '-DZEL_JOBS=1' "$work/cmake.args" || fail "ZEL_JOBS is not handed to cmake"
[ $fails -eq 0 ] && echo "ok   scripts/build words" || { cat "$work/err"; exit 1; }
