#!/usr/bin/env bash
# ZEL_JOBS bounds the threads of a link's optimisation and nothing else: a Release build
# configured with and without it compiles every file with the same command (a build with another
# bound reuses the objects), and each link asks for the bound's half, or for every processor.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0
for jobs in none 4; do
  arg=""; [ "$jobs" = none ] || arg=$jobs
  if ! cmake -S "$top" -B "$work/$jobs" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_SANITIZE=OFF \
       -DZEL_TESTS=OFF -DZEL_JOBS="$arg" >"$work/cfg-$jobs.log" 2>&1; then
    tail -n 30 "$work/cfg-$jobs.log"
    echo "FAIL the Release build with ZEL_JOBS=$arg cannot be configured"
    exit 1
  fi
  ninja -C "$work/$jobs" -t commands all >"$work/cmds-$jobs"
  # The build folder's own name is the one difference two configurations may show.
  grep -E -- ' -c ' "$work/cmds-$jobs" | sed "s|$work/$jobs|BUILD|g" >"$work/compile-$jobs"
  grep -E -- ' -o [^ ]+ ' "$work/cmds-$jobs" | grep -v -E -- ' -c ' >"$work/link-$jobs"
done
if ! cmp -s "$work/compile-none" "$work/compile-4"; then
  echo "FAIL ZEL_JOBS=4 changes compile commands:"
  diff "$work/compile-none" "$work/compile-4" | head -n 4 | cut -c1-240
  fail=1
fi
if grep -q -E -- '-flto=' "$work/compile-none"; then
  echo "FAIL a compile command carries a thread count: $(grep -m1 -o -E -- '-flto=[^ ]+' "$work/compile-none")"
  fail=1
fi
# case: ZEL_JOBS, the thread count every optimised link must end on
for row in "none auto" "4 2"; do
  set -- $row
  links=$(grep -c -E -- '-flto' "$work/link-$1")
  bound=$(grep -c -E -- "-flto=$2( |\$)" "$work/link-$1")
  if [ "$links" -eq 0 ] || [ "$links" != "$bound" ]; then
    echo "FAIL with ZEL_JOBS=$1 only $bound of $links optimised links ask for -flto=$2"
    fail=1
  fi
done
[ "$fail" = 0 ] && echo "ok   ZEL_JOBS bounds the links alone"
exit "$fail"
