// Array elements in expressions: reading and storing each field type, growth by extents, the
// subscript checks of the run and the fix-up's refusals.
#include <string>
#include <vector>

#include "engine/lang/tests/datafix.h"

namespace {

// Array a has no extent, so its rows stop at 0 to 2, while g starts with rows 0 and 1 and may grow
// by two at a time. Field n holds two occurrences per row, and t, n and m have start values that
// the tests read back from elements never stored to.
constexpr const char* kSetup =
    "begin-setup\n"
    "  create-array name=a size=3 field=t:char='init' field=n:number:2=1.5 field=d:date\n"
    "    field=i:integer field=m:decimal(10)=1.5\n"
    "  create-array name=g size=2 extent=2 field=t:char='start'\n"
    "end-setup\n";

// Each line of the body must end in a newline, or its last statement would run into end-program.
std::string prog(const std::string& body) {
  return std::string(kSetup) + "begin-program\n" + body + "end-program\n";
}

// Unstored elements show their start values: a.n(0) * 3 is 1.5 * 3 = 4.5. Leaving out the second
// subscript means occurrence 0, so a.n(2) and a.n(2, 0) are the same element. The integer field
// cuts 2.9 to 2, which is why the sum with '7' is 9 and not 9.9.
TEST_F(DataRun, ElementsReadAndStoredByFieldType) {
  EXPECT_EQ(run("elems", prog("  let a.t(0) = 'abc'\n"
                              "  let $t = a.t(0) || a.t(1)\n"
                              "  display $t\n"
                              "  let a.n(1, 1) = a.n(0) * 3\n"
                              "  let #n = a.n(1, 1)\n"
                              "  display #n\n"
                              "  let a.n(2) = '2.25'\n"
                              "  let #n = a.n(2, 0)\n"
                              "  display #n\n"
                              "  let a.i(0) = 2.9\n"
                              "  let a.i(1) = '7'\n"
                              "  let #n = a.i(0) + a.i(1)\n"
                              "  display #n\n"
                              "  let a.t(2) = 1.5\n"
                              "  let $t = a.t(2)\n"
                              "  display $t\n"
                              "  let a.m(0) = 2\n"
                              "  let $t = to_char(a.m(0)) || ' ' || to_char(a.m(1))\n"
                              "  display $t\n"
                              "  let a.d(1) = '20030131'\n"
                              "  let $t = datetostr(a.d(1), 'DD/MM/YYYY')\n"
                              "  display $t\n"
                              "  let $w = datenow()\n"
                              "  let a.t(1) = strtodate('2004-02-03', 'YYYY-MM-DD')\n"
                              "  let $t = a.t(1)\n"
                              "  display $t\n"
                              "  let $t = g.t(3)\n"  // grows the array by one extent
                              "  display $t\n")),
            0)
      << log;
  // One search for the whole block checks the order of the lines too, and that nothing is logged
  // between them.
  EXPECT_NE(log.find("abcinit\n4.500000\n2.250000\n9.000000\n1.5\n2 1.5\n31/01/2003\n"
                     "Feb 03 2004 12:00AM\nstart\n"),
            std::string::npos)
      << log;
}

// The subscripts are the first ones past each end: row 3 of three, occurrence 2 of two, and -1.
// Both reads and stores are tried.
TEST_F(DataRun, SubscriptsOutsideStopTheRun) {
  const struct {
    const char* stmt;
    // The logged number is the last three digits of the message code plus one, so 1110 shows as
    // 111.
    const char* msg;
  } cases[] = {
      {"  let $t = a.t(3)\n", "(ZEL 111)"},      // 1110: no extent to grow by
      {"  let $t = a.t(-1)\n", "(ZEL 111)"},
      {"  let #n = a.n(0, 2)\n", "(ZEL 112)"},   // 1111: two occurrences
      {"  let a.n(0, -1) = 1\n", "(ZEL 112)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stmt);
    EXPECT_NE(run("sub", prog(c.stmt)), 0) << log;
    EXPECT_NE(log.find(c.msg), std::string::npos) << log;
  }
}

// The refusals depend on the pair of types: a date field takes the text '20030131' in the test
// above but not the number 12.
TEST_F(DataRun, FixupRefusesBadElements) {
  const struct {
    const char* stmt;
    const char* msg;
  } cases[] = {
      {"  let $t = b.t(0)\n", "(ZEL 429)"},      // 1428 unknown array
      {"  let $t = a.x(0)\n", "(ZEL 430)"},      // 1429 unknown field
      {"  let $t = a.t('0')\n", "(ZEL 432)"},    // 1431 subscripts
      {"  let a.d(0) = 12\n", "(ZEL 434)"},      // 1433 a number into a date
      {"  let a.n(0) = datenow()\n", "(ZEL 434)"},
  };
  for (const auto& c : cases) {
    // The cases share one report name, so the trace is what tells which statement failed.
    SCOPED_TRACE(c.stmt);
    EXPECT_NE(run("fix", prog(c.stmt)), 0) << log;
    EXPECT_NE(log.find(c.msg), std::string::npos) << log;
  }
}

}  // namespace
