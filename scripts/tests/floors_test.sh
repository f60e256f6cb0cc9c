#!/usr/bin/env bash
# The floor guard on a scratch copy of the tracked tree: the copy as it stands passes, and each
# planted fault (an include up a floor, a forbidden pair, a folder in no row, an include the
# libraries do not link, an include of nothing) makes it fail and name the fault.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fails=0; passes=0

copy() {
  rm -rf "$work/t"; mkdir "$work/t"
  (cd "$top" && git ls-files -z | xargs -0 cp --parents -t "$work/t" 2>/dev/null) ||
    { echo "cannot copy the tree"; exit 1; }
}

# case NAME EXPECTED-TEXT COMMAND...: plants with COMMAND in a fresh copy; the guard must fail
# and say EXPECTED-TEXT (or pass when EXPECTED-TEXT is empty).
case_() {
  local name=$1 want=$2; shift 2
  copy
  (cd "$work/t" && eval "$*")
  out=$(python3 "$work/t/scripts/floors" 2>&1); rc=$?
  if [ -z "$want" ]; then
    [ $rc -eq 0 ] && { passes=$((passes+1)); echo "ok   $name"; return; }
  else
    [ $rc -ne 0 ] && grep -qF -- "$want" <<<"$out" && { passes=$((passes+1)); echo "ok   $name"; return; }
  fi
  fails=$((fails+1)); echo "FAIL $name (status $rc)"; printf '%s\n' "$out" | tail -5
}

case_ "the tree as it stands"      ""  true
case_ "engine includes the viewer" "FORBIDDEN (the engine never includes the viewer)" \
  'echo "#include \"viewer/lpfdoc.h\"" >> engine/lang/cmdtab.cpp'
case_ "platform includes engine"   "FORBIDDEN (the platform layer never includes the engine)" \
  'echo "#include \"engine/host/host.h\"" >> platform/os/os.cpp'
case_ "queries include pages"      "engine/db -> engine/output  FORBIDDEN (queries know no pages)" \
  'echo "#include \"engine/output/htout.h\"" >> engine/db/dbstmt.cpp'
case_ "the container reads a subsystem" "engine/run/pgmfile.cpp -> engine/layout/report.h  FORBIDDEN" \
  'echo "#include \"engine/layout/report.h\"" >> engine/run/pgmfile.cpp'
case_ "an include up a floor"      "engine/lang -> engine/layout  UP" \
  'echo "#include \"engine/layout/rptdecl.h\"" >> engine/lang/cmdtab.cpp'
case_ "up the order on floor 3"    "engine/output -> engine/charts  UP" \
  'echo "#include \"engine/charts/chart.h\"" >> engine/output/lpfcat.cpp'
case_ "a relative include up"      "engine/host -> engine/lang  UP" \
  'echo "#include \"../lang/cmdtab.h\"" >> engine/host/cmdline.cpp'
case_ "a folder in no row"         "folder engine/newroom holds sources and is in no row" \
  'mkdir engine/newroom && echo "int x;" > engine/newroom/a.cpp'
case_ "an include of nothing"      "which is no tracked file" \
  'echo "#include \"engine/lang/nosuch.h\"" >> engine/lang/cmdtab.cpp'
case_ "a test header included"     "INCLUDES A TEST OR TOOL" \
  'echo "#include \"engine/lang/tests/langfix.h\"" >> engine/lang/cmdtab.cpp'
case_ "an include not linked"      "but no library of installer" \
  'echo "#include \"platform/pdfkit/pdfkit.h\"" >> installer/inf.cpp'
case_ "a link without an include"  "links zel_chartkit" \
  'sed -i "s/target_link_libraries(zel_lang PUBLIC zel_host)/target_link_libraries(zel_lang PUBLIC zel_host zel_chartkit)/" engine/lang/CMakeLists.txt'

echo "$passes passed, $fails failed"
[ $fails -eq 0 ]
