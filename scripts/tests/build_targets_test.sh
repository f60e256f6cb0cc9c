#!/usr/bin/env bash
# What a build of the programs alone (scripts/build: Release, tests off) links: the programs and
# libraries it leaves, and the two tools that make the message file and the language reference;
# nothing that only the tests or the fuzzers run (the fuzz replay programs link the whole engine
# and would hold the build up for minutes).
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
if ! cmake -S "$top" -B "$work/b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_SANITIZE=OFF \
     -DZEL_TESTS=OFF >"$work/cfg.log" 2>&1; then
  tail -n 30 "$work/cfg.log"
  echo "FAIL the programs' build cannot be configured"
  exit 1
fi
got=$(ninja -C "$work/b" -t targets all | grep -E 'EXECUTABLE_LINKER|SHARED_LIBRARY_LINKER' |
      awk -F: '{print $1}' | sed 's|.*/||' | sort | tr '\n' ' ')
want=$(printf '%s\n' cmdref installer libsetuplib.so libzelw.so libzelwpaint.so libzelwpwin.so \
       libzelwqt.so libzelwt.so lpfdump lpfrender msgcat zel zelt zelwp zelwv | sort | tr '\n' ' ')
if [ "$got" != "$want" ]; then
  echo "FAIL the programs' build links: $got"
  echo "     it should link only:        $want"
  exit 1
fi
echo "ok   the programs' build links only the programs"
