#!/usr/bin/env bash
# A later scripts/build of unchanged sources redoes nothing whatever ZEL_JOBS says: the bound the
# folder was configured with stays until another is given, so the configuration (and with it
# every link command) is the same, and the build that follows has nothing to do. The build step
# itself is stood in for; the configuration is cmake's own.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
real=$(command -v cmake)
mkdir -p "$work/bin"
printf '#!/bin/sh\n[ "$1" = --build ] && exit 0\nexec "%s" "$@"\n' "$real" >"$work/bin/cmake"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"
build="$work/out"
fails=0
fail() { echo "FAIL $1"; fails=$((fails+1)); }
# build <ZEL_JOBS or "unset">: scripts/build with that setting; the configuration's fingerprint
build() {
  if [ "$1" = unset ]; then
    (unset ZEL_JOBS; PATH="$work/bin:$PATH" ZEL_BUILD_DIR="$build" sh "$top/scripts/build") \
      >/dev/null 2>"$work/err" || { cat "$work/err"; fail "scripts/build with ZEL_JOBS $1"; }
  else
    PATH="$work/bin:$PATH" ZEL_BUILD_DIR="$build" ZEL_JOBS="$1" sh "$top/scripts/build" \
      >/dev/null 2>"$work/err" || { cat "$work/err"; fail "scripts/build with ZEL_JOBS=$1"; }
  fi
  ninja -C "$build" -t commands all | md5sum | cut -d' ' -f1
}
four=$(build 4)
# case: the next build's ZEL_JOBS, and whether the links stay as ZEL_JOBS=4 made them
for row in "unset same" "4 same" "2 other" "unset same-as-2" "'' other"; do
  set -- $row
  jobs=$1; [ "$jobs" = "''" ] && jobs=""
  got=$(build "$jobs")
  case $2 in
    same) [ "$got" = "$four" ] || fail "a build with ZEL_JOBS $1 after ZEL_JOBS=4 is configured anew" ;;
    other) [ "$got" != "$four" ] || fail "ZEL_JOBS=$1 after ZEL_JOBS=4 keeps the old bound"; two=$got ;;
    same-as-2) [ "$got" = "$two" ] || fail "a build without ZEL_JOBS after ZEL_JOBS=2 is configured anew" ;;
  esac
done
grep -q 'flto=auto' "$build/build.ninja" || fail "ZEL_JOBS= empty does not give the links every processor"
[ $fails -eq 0 ] && echo "ok   a later build keeps the configured bound" || exit 1
