// The message window's text and the Print dialog's tables.
#include <gtest/gtest.h>

#include <string>

#include "print/msgwnd.h"
#include "print/printdlg.h"

namespace {

// The text of a row as painted, runs laid over blanks.
std::string row(const MsgWnd& m, int r) {
  // Runs are laid down in their stored order, so a later run wins where two overlap. The replace
  // takes out as many blanks as it puts in, which keeps later columns in place as long as a run
  // ends within kMsgCols.
  std::string s(kMsgCols, ' ');
  for (const MsgRun& run : m.runs)
    if (run.row == r) s.replace(size_t(run.col), run.text.size(), run.text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(MsgWnd, LongLineWrapsAt80) {
  MsgWnd m;
  MsgWndAppend(&m, (std::string(80, 'a') + std::string(20, 'b')).c_str());
  EXPECT_EQ(row(m, 0), std::string(80, 'a'));
  EXPECT_EQ(row(m, 1), std::string(20, 'b'));
  EXPECT_EQ(m.row, 1);
  EXPECT_EQ(m.col, 20);
}

TEST(MsgWnd, TwentySixthLineScrollsRowZeroAway) {
  MsgWnd m;
  int scrolls = 0;
  // The first member is handed back to the callbacks as their argument; the third slot counts
  // scrolls here, the fourth takes the bell in the test further down.
  m.view = {&scrolls, nullptr, [](void* w) { ++*static_cast<int*>(w); }, nullptr};
  for (int i = 0; i < 26; i++) MsgWndAppend(&m, ("line " + std::to_string(i) + "\n").c_str());
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(row(m, 0), "line 1");
  EXPECT_EQ(row(m, 24), "line 25");
  for (const MsgRun& r : m.runs) EXPECT_NE(r.text, "line 0");
}

TEST(MsgWnd, EscapeSequences) {
  MsgWnd m;
  MsgWndAppend(&m, "\033[1;31mred");
  ASSERT_EQ(m.runs.size(), 1u);
  MsgPaint p = msgpaint(m.runs[0]);
  EXPECT_EQ(p.fg, 0x0000FFu);  // red
  EXPECT_EQ(p.bg, 0xFFFFFFu);
  // Bold without a colour paints red too, and reverse swaps that red with the white ground.
  MsgWndAppend(&m, "\033[0m\033[1mbold");
  EXPECT_EQ(msgpaint(m.runs.back()).fg, 0x0000FFu);
  MsgWndAppend(&m, "\033[0m\033[7;1mrev");
  p = msgpaint(m.runs.back());
  EXPECT_EQ(p.fg, 0xFFFFFFu);
  EXPECT_EQ(p.bg, 0x0000FFu);

  // Sequences count from 1, the cursor from 0. A row or column outside the window becomes 0, and a
  // missing column keeps the old one, so the third move needs the second's column 4: the order
  // matters.
  struct Move {
    const char* seq;
    int row, col;
  } moves[] = {{"\033[5;20H", 4, 19}, {"\033[30;5H", 0, 4}, {"\033[3H", 2, 4}, {"\033[1;99H", 0, 0}};
  for (const Move& mv : moves) {
    MsgWndAppend(&m, mv.seq);
    EXPECT_EQ(m.row, mv.row) << mv.seq + 1;
    EXPECT_EQ(m.col, mv.col) << mv.seq + 1;
  }
  MsgWndAppend(&m, "\033[2J");
  EXPECT_TRUE(m.runs.empty());
  EXPECT_EQ(m.row + m.col, 0);
  // The cursor goes back to column 3 and the rest of the row is erased; it stays there, so the
  // next text follows "abc" directly.
  MsgWndAppend(&m, "abcdefgh\033[1;4H\033[K");
  EXPECT_EQ(row(m, 0), "abc");
  // Not one of ours: the escape goes, the rest is text.
  MsgWndAppend(&m, "\033[Zx\033y");
  EXPECT_EQ(row(m, 0), "abc[Zxy");
}

TEST(MsgWnd, BellCarriageReturnTakeNoColumn) {
  MsgWnd m;
  int beeps = 0;
  m.view = {&beeps, nullptr, nullptr, [](void* w) { ++*static_cast<int*>(w); }};
  // The bell sits between b and c without moving them apart; after the carriage return X
  // overwrites the a.
  MsgWndAppend(&m, "ab\007cd\rX\n");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(row(m, 0), "Xbcd");
  EXPECT_EQ(m.row, 1);
  EXPECT_EQ(m.col, 0);
}

TEST(PrintDialogTables, BothWays) {
  for (const KindRow& k : kindrows) {
    WpModes m;
    kindchosen(&m, k.id, false);
    // kindshown also fills in tofile, so it works on a copy and m keeps what kindchosen set.
    WpModes shown = m;
    EXPECT_EQ(kindshown(&shown), k.id) << k.label;
    EXPECT_EQ(shown.tofile, k.toFile) << k.label;
  }
  // None checked: the kind and the Windows printer stay, the modes clear.
  WpModes m{2, 1, 1, 1, 0};
  kindchosen(&m, 0, true);
  EXPECT_EQ(m.printerkind, 2);
  EXPECT_EQ(m.wpmode, 1);
  EXPECT_EQ(m.pdfmode + m.ehtmlmode, 0);
  EXPECT_EQ(m.tofile, 1);
  // Enhanced HTML, then HTML: plain HTML.
  kindchosen(&m, 1216, true);
  kindchosen(&m, 1215, true);
  EXPECT_EQ(m.ehtmlmode, 0);
  EXPECT_EQ(m.printerkind, 3);
}

TEST(PrintDialogTables, SaveSuggestion) {
  struct Case {
    int id;
    const char* input;
    const char* filter;
    const char* suggestion;
  } cases[] = {
      {1212, "/d/rep.lpf", "Report Files (*.LIS)", "/d/rep.lis"},
      {1217, "/d/rep.lpf", "ADOBE PDF Files (*.PDF)", "/d/rep.pdf"},
      {1218, "/d.x/rep", "ADOBE PDF Files (*.PDF)", "/d.x/rep.pdf"},
      {1213, "/d/a.b.lpf", "Report Files (*.LIS)", "/d/a.b.lis"},
  };
  // Only the file name's last extension is exchanged: a.b.lpf gives a.b.lis, and the dot in the
  // folder d.x is left alone.
  for (const Case& c : cases) {
    WpModes m;
    kindchosen(&m, c.id, true);
    SaveAsk a = savesuggest(m, c.input);
    EXPECT_EQ(a.filter, c.filter) << c.input;
    EXPECT_EQ(a.suggestion, c.suggestion) << c.input;
  }
}

}  // namespace
