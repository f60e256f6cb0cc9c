// Command lookup over every row, the first-letter index against the table, row data, and each
// context's own routine slots.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/db/dbstate.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/langstate.h"
#include "engine/run/driver.h"

namespace {

class CmdTest : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  void SetUp() override { ctx = engnew(); }
  void TearDown() override { ctxfree(ctx); }
  int find(const std::u16string& w) { return findcmd(ctx, w.c_str()); }
};

std::u16string cased(const char16_t* name, int mode) {
  std::u16string s(name);
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    bool up = mode == 1 || (mode == 2 && i % 2 == 0);
    if (c < 128) s[i] = static_cast<char16_t>(up ? std::toupper(c) : std::tolower(c));
  }
  return s;
}

bool internalrow(int r) {
  return r == 0 || r == CMD_FINAL || std::u16string(cmdtab[r].name) == u"X";
}

}  // namespace

// Every command word is found in lower, upper and mixed case, the five report-table commands
// stored with a capital letter included.
TEST_F(CmdTest, EveryRowFoundInAnyCase) {
  int found = 0;
  for (int r = 1; r < CMD_FINAL; ++r) {
    if (internalrow(r)) continue;
    for (int mode = 0; mode < 3; ++mode)
      EXPECT_EQ(find(cased(cmdtab[r].name, mode)), r) << "row " << r << " mode " << mode;
    ++found;
  }
  EXPECT_EQ(found, 125);  // 146 rows less the two bounds and the 19 rows named "X"
  for (int r : {138, 139, 140, 141, 142}) EXPECT_EQ(find(cased(cmdtab[r].name, 0)), r);
}

TEST_F(CmdTest, WordsThatAreNoCommandOrAreCut) {
  std::u16string longlabel(2046, u'a');
  longlabel += u':';  // 2047 units: the colon is still seen
  std::u16string cutlabel(2047, u'a');
  cutlabel += u':';   // 2048 units: compared on the first 2047, the colon is lost
  const std::vector<std::pair<std::u16string, int>> cases = {
      {u"While(#i", 24}, {u"while(", 24}, {u"IF(", 21}, {u"if(#a>1)", 21}, {u"when<>5", 63},
      {u"when=abc", 63}, {u"WHEN!=3", 63}, {u"when>5", 63}, {u"end-if", 23}, {u"END-IF", 23},
      {u"x", 0}, {u"X", 0}, {u"xxnocommandxx", 0}, {u"XXnocommandXX", 0}, {u"xxxfinalxxx", 0},
      {u"XXXFINALXXX", 0}, {u"xxlabel:xx", 20}, {u"abc:", 20}, {u"9:", 20}, {u"loop1:", 20},
      {u":abc", 0}, {u"#x", 0}, {u"$x", 0}, {u"", 0}, {u"9", 0}, {u"prin", 0}, {u"printx", 0},
      {u"print:", 20}, {u"Print-Table", 142}, {u"declare-TABLE", 138}, {u"wx<y:", 0},
      {u"\u00e9:", 0}, {longlabel, 20}, {cutlabel, 0}};
  for (const auto& [w, want] : cases)
    EXPECT_EQ(find(w), want) << std::string(w.begin(), w.begin() + std::min<size_t>(w.size(), 20));
  EXPECT_EQ(findcmd(ctx, nullptr), 0);
}

// The index built from the names equals the listing the language is defined by, list by list,
// and ends with the label row.
TEST(CmdIndex, MatchesTheListing) {
  const std::map<char, std::vector<int>> listing = {
      {'a', {27, 44, 69, 70, 71, 72, 110, 119, 132, 137, 141}},
      {'b', {2, 4, 6, 8, 10, 12, 14, 16, 47, 101}},
      {'c', {53, 59, 66, 73, 75, 88, 99, 103, 136, 139, 143, 144}},
      {'d', {18, 30, 40, 51, 90, 98, 105, 106, 107, 108, 115, 117, 120, 123, 131, 138, 140}},
      {'e', {3, 5, 7, 9, 11, 13, 15, 17, 22, 23, 25, 56, 62, 65, 78, 82, 84, 102}},
      {'f', {83}}, {'g', {19, 68, 93, 134}}, {'i', {21, 52}}, {'l', {57, 58, 61, 86, 113}},
      {'m', {26, 29, 104, 122}}, {'n', {36, 42, 49, 54, 79}}, {'o', {74}},
      {'p', {35, 37, 38, 43, 67, 89, 91, 114, 116, 118, 135, 142}}, {'r', {76, 100}},
      {'s', {28, 48, 80, 87, 121, 129, 130, 133}}, {'t', {124}},
      {'u', {50, 55, 60, 81, 109, 111, 112}}, {'w', {24, 63, 64, 77}},
      {'x', {1, 20, 31, 32, 33, 34, 39, 41, 45, 46, 85, 92, 94, 95, 96, 97, 125, 126, 127, 128,
             145}}};
  size_t end = 26;
  for (char c = 'a'; c <= 'z'; ++c) {
    uint8_t off = cmdindex[c - 'a'];
    auto it = listing.find(c);
    if (it == listing.end()) {
      EXPECT_EQ(off, 0) << c;
      continue;
    }
    ASSERT_NE(off, 0) << c;
    std::vector<int> got;
    for (const uint8_t* p = cmdindex + off; *p; ++p) got.push_back(*p);
    EXPECT_EQ(got, it->second) << c;
    end = std::max<size_t>(end, off + got.size() + 1);
  }
  ASSERT_EQ(end + 1, cmdindexlen);
  EXPECT_EQ(cmdindex[end], CMD_LABEL);
}

// Kinds, sections and templates of rows that other modules rely on by number.
TEST(CmdRows, FixedRowsAndData) {
  struct Row { int idx; const char16_t* name; int kind; uint32_t mask; const char* tmpl; };
  const Row rows[] = {
      {0, u"XXnocommandXX", 0, 0, ""},
      {1, u"X", 0, 0, ""},
      {4, u"begin-select", 9, SEC_L | SEC_R, ""},
      {12, u"begin-sql", 9, SEC_S | SEC_R | SEC_Q, ""},
      {14, u"begin-procedure", 5, SEC_P, "a"},
      {16, u"begin-document", 9, SEC_D, "y"},
      {18, u"do", 3, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, "ax"},
      {20, u"xxlabel:xx", 3, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, ""},
      {26, u"move", 7, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, "D/TO/Fxt"},
      {40, u"date-time", 8, SEC_R | SEC_H | SEC_F | SEC_P, "xxxybb"},
      // Every qualifier optional to the parser: the fix-up names the one that is missing.
      {57, u"load-lookup", 1, SEC_S | SEC_L | SEC_R | SEC_H | SEC_F | SEC_P,
       "wwwwwwwwxwxqBBBBBBBBBB"},
      {58, u"lookup", 3, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, "xaDJ"},
      {102, u"end-program", 6, SEC_R, ""},
      {119, u"alter-locale", 3, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, ""},
      {120, u"declare-variable", 7, 0xFF & ~SEC_Q, ""},
      {128, u"X", 3, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, "e"},
      {142, u"Print-table", 7, SEC_L | SEC_R | SEC_H | SEC_F | SEC_P, ""},
      {145, u"XXXFINALXXX", 1, SEC_S, "a"},
  };
  for (const Row& r : rows) {
    const cmdent& c = cmdtab[r.idx];
    EXPECT_EQ(c.index, r.idx);
    EXPECT_EQ(std::u16string(c.name), std::u16string(r.name)) << r.idx;
    EXPECT_EQ(cmdkind(r.idx), r.kind) << r.idx;
    EXPECT_EQ(cmdmask(r.idx), r.mask) << r.idx;
    EXPECT_STREQ(c.tmpl, r.tmpl) << r.idx;
  }
  for (int i = 0; i < CMD_ROWS; ++i) {
    EXPECT_EQ(cmdtab[i].index, i);
    EXPECT_EQ(cmdtab[i].flags & 0xFF00u, 0u) << i;  // only the kind byte and the mask bits
  }
}

namespace {

void xfake(EngineContext*, uint16_t, uint16_t, int) {}
const CmdReg fakecmds[] = {{CMD_SHOW, CmpSlot{}, nullptr, nullptr, xfake},
                           {0, CmpSlot{}, nullptr, nullptr, nullptr}};
const ModRow fakemod = {.name = "fake", .cmds = fakecmds};

}  // namespace

// Contexts built with different subsystems live side by side, each with the routines of its own
// subsystems: making or freeing one leaves the others' commands as they were. A later subsystem
// replaces only the slots it names.
TEST(CmdSlots, EachContextHasItsOwn) {
  const ModRow* const core[] = {&langmod, &langcmpmod};
  const ModRow* const faked[] = {&langmod, &langcmpmod, &fakemod};
  EngineContext* full = engnew();
  EngineContext* lone = ctxnew(core, 2);
  EngineContext* fake = ctxnew(faked, 3);
  ASSERT_TRUE(full && lone && fake);
  const CmdTable &f = cmdfns(full), &l = cmdfns(lone), &k = cmdfns(fake);
  ASSERT_NE(&f, &l);

  // A database command: the full engine has it, the language core alone refuses it by the
  // routine its compile slot names.
  const char* miss = nullptr;
  EXPECT_EQ(cmdavail(full, CMD_BEGIN_SELECT, &miss), 0);
  EXPECT_NE(seccmpslot(full, CMD_BEGIN_SELECT), nullptr);
  EXPECT_EQ(cmdavail(lone, CMD_BEGIN_SELECT, &miss), 1);
  EXPECT_STREQ(miss, "gselc");
  EXPECT_EQ(seccmpslot(lone, CMD_BEGIN_SELECT), nullptr);
  EXPECT_EQ(l.row[CMD_BEGIN_SELECT].exe, nullptr);

  // A language command: the same routines in both; the third context's own execute routine
  // beside the language core's compile routine.
  EXPECT_NE(f.row[CMD_SHOW].exe, nullptr);
  EXPECT_EQ(l.row[CMD_SHOW].exe, f.row[CMD_SHOW].exe);
  EXPECT_EQ(cmpslot(lone, CMD_SHOW), cmpslot(full, CMD_SHOW));
  EXPECT_EQ(k.row[CMD_SHOW].exe, &xfake);
  EXPECT_EQ(cmpslot(fake, CMD_SHOW), cmpslot(full, CMD_SHOW));
  EXPECT_EQ(k.row[CMD_SHOW].chk, f.row[CMD_SHOW].chk);

  // Refilling one context, or freeing the others, changes nothing in the first.
  cmdfill(lone);
  ctxfree(fake);
  ctxfree(lone);
  EXPECT_EQ(cmdavail(full, CMD_BEGIN_SELECT, nullptr), 0);
  EXPECT_NE(f.row[CMD_SHOW].exe, &xfake);
  EXPECT_NE(f.row[CMD_BEGIN_SELECT].exe, nullptr);
  ctxfree(full);
}

// Every routine a subsystem of the engine registers is in the engine's table, unless a later
// subsystem registers one for the same slot.
TEST(CmdSlots, EngineTableHoldsEveryRegistration) {
  const ModRow* const* rows;
  int n = engmods(&rows);
  EngineContext* ctx = engnew();
  const CmdTable& t = cmdfns(ctx);
  // The four slots as addresses, so that one loop checks them all.
  auto addr = [](const CmdSlots& s) {
    return std::array<uintptr_t, 4>{reinterpret_cast<uintptr_t>(s.cmp.gen),
                                    reinterpret_cast<uintptr_t>(s.chk),
                                    reinterpret_cast<uintptr_t>(s.fix),
                                    reinterpret_cast<uintptr_t>(s.exe)};
  };
  for (int i = 0; i < n; ++i)
    for (const CmdReg* c = rows[i]->cmds; c && c->row > 0; ++c)
      for (int k = 0; k < 4; ++k) {
        bool later = false;
        for (int j = i + 1; j < n; ++j)
          for (const CmdReg* d = rows[j]->cmds; d && d->row > 0; ++d)
            later |= d->row == c->row && addr(d->fn)[k] != 0;
        if (addr(c->fn)[k] && !later) {
          EXPECT_EQ(addr(t.row[c->row])[k], addr(c->fn)[k])
              << rows[i]->name << " row " << c->row << " slot " << k + 1;
        }
      }
  ctxfree(ctx);
}
