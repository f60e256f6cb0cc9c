#!/usr/bin/env bash
# The execute-only library exports the same names as the engine's and carries none of the
# compiler: no compile, final-check or fix-up routine of the command table but the few the
# execute-only table keeps, no source reader or preprocessor, no compile driver, no writer of
# compiled program files. Arguments: the engine library, the execute-only library, the row list.
set -euo pipefail
eng=$1 exe=$2 rows=$3

if ! diff <(nm -D --defined-only "$eng" | awk '{print $3}' | sort) \
          <(nm -D --defined-only "$exe" | awk '{print $3}' | sort); then
  echo "the two libraries export different names" >&2
  exit 1
fi

# What the execute-only table keeps: NO-FORMFEED's compile routine, the fix-ups of DO, LOOKUP and
# LOAD-LOOKUP, PRINT-IMAGE's final check, and the empty routine.
kept='^(gnofeed|cpimage|sdo|slokup|slokld|cmdnop)$'
names=$({
  sed -n 's/^ *CMD(\(.*\)) *$/\1/p' "$rows" | awk -F', *' '{print $(NF-4); print $(NF-3); print $(NF-2)}'
  printf '%s\n' RUNPGM cmpstep cpfsave readln peekln getword gettok rdrstart closeinc subvinit \
    subvdef cmpline secbody
} | grep -v '^0$' | grep -Ev "$kept" | sort -u)

symbols() { nm "$1" | awk '{print $NF}' | c++filt -p | sed 's/.*:://' | sort -u; }
# The engine has them all: the list is read right.
missing=$(comm -23 <(echo "$names") <(symbols "$eng"))
if [ -n "$missing" ]; then
  echo "not found in $eng (is the list read right?):" $missing >&2
  exit 1
fi
found=$(comm -12 <(echo "$names") <(symbols "$exe"))
if [ -n "$found" ]; then
  echo "compiler routines in $exe:" $found >&2
  exit 1
fi
echo "$(echo "$names" | wc -l) compiler routines checked: none in $exe"
