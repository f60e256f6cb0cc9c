// Console writer: escape sequences against a small virtual screen, the output filter of the
// terminal, line input from a console, and the echo's banner and silence.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/host/console.h"
#include "engine/host/host.h"
#include "engine/host/tests/hostfix.h"
#include "platform/ui/ui.h"

namespace {

// A console of W x H cells that records text and colour the way a terminal shows them.
struct Screen final : ConDev {
  static constexpr int W = 20, H = 6;
  char cell[H][W];
  uint16_t attrs[H][W];
  int col = 0, row = 0;
  bool wrap = false;
  uint16_t attr = 0x07;
  std::string title;
  Screen() {
    memset(cell, ' ', sizeof cell);
    for (auto& r : attrs)
      for (auto& a : r) a = 0x07;
  }
  void info(ConInfo* ci) override { *ci = ConInfo{W, H, col, row, attr}; }
  void setpos(int c, int r) override {
    col = c < 0 ? 0 : c >= W ? W - 1 : c;
    row = r < 0 ? 0 : r >= H ? H - 1 : r;
    wrap = false;
  }
  void setattr(uint16_t a) override { attr = a; }
  void newline() {
    col = 0;
    wrap = false;
    if (row < H - 1) { row++; return; }
    memmove(cell[0], cell[1], sizeof cell - W);
    memset(cell[H - 1], ' ', W);
  }
  void write(const char* t, size_t n) override {
    for (size_t i = 0; i < n; i++) {
      if (t[i] == '\n') { newline(); continue; }
      if (wrap) newline();
      cell[row][col] = t[i];
      attrs[row][col] = attr;
      if (col == W - 1) wrap = true;
      else col++;
    }
  }
  void settitle(const char* t) override { title = t; }
  void grow(int) override {}
  int readline(char*, int, bool) override { return -1; }
  bool caninput() override { return false; }
  std::string line(int r) const {
    std::string s(cell[r], W);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

class ConsoleTest : public HostTest {
 protected:
  Screen* scr = nullptr;
  void SetUp() override {
    HostTest::SetUp();
    scr = new Screen;
    ctx->drv->condev = scr;
  }
  void TearDown() override {
    uiconfree(ctx->drv->condev);
    ctx->drv->condev = nullptr;
    HostTest::TearDown();
  }
};

struct EscCase {
  const char* text;
  int row, col;            // where the marked character 'X' lands (-1: nowhere)
  uint16_t attr;           // its colour
  const char* row0;        // the top row afterwards
};

TEST_F(ConsoleTest, EscapeSequencesDriveTheScreen) {
  const EscCase cases[] = {
      {"\033[3;5HX", 2, 4, 0x07, ""},                       // absolute, counted from 1
      {"\033[3;5fX", 2, 4, 0x07, ""},
      {"\033[3HX", 0, 0, 0x07, "X"},                        // one number: dropped
      {"ab\033[2JX", 0, 0, 0x07, "X"},                      // clear screen, cursor home
      {"ab\033[1JX", 0, 2, 0x07, "abX"},                    // other J: dropped
      {"\033[3;1H\033[99AX", 0, 0, 0x07, "X"},              // up stops at the top row
      {"\033[999CX", 0, 19, 0x07, "                   X"},  // right stops at the last column
      {"\033[4;4H\033[2D\033[1BX", 4, 1, 0x07, ""},
      {"\033[0;31mX", 0, 0, 0x04, "X"},                     // numbers in order: red wins
      {"\033[31;0mX", 0, 0, 0x07, "X"},                     // reset wins
      {"\033[1mX", 0, 0, 0x04, "X"},                        // bold shows as red
      {"\033[44mX", 0, 0, 0x17, "X"},                       // background only
      {"\033[7m\033[32mX", 0, 0, 0x72, "X"},
      {"\033[1;2;3;4;5;6;7;8;9;31;44mX", 0, 0, 0x70, "X"},  // numbers past the ninth unused
      {"\033[5;5;5AX", 0, 0, 0x07, "X"},                    // wrong count: dropped
      {"\033[5ZX", 0, 0, 0x07, "X"},                        // unknown final: dropped
      {"\033Xy", 0, 0, 0x07, "Xy"},                         // ESC x writes the x
      {"\033[Xy", 0, 0, 0x07, "Xy"},                        // ESC [ x writes the x
      {"X\033", 0, 0, 0x07, "X"},                           // lone ESC at the end
      {"X\033[12", 0, 0, 0x07, "X"},                        // sequence cut by the end
      {"abcdef\033[4D\033[KX", 0, 2, 0x07, "abX"},          // clear to end of line
      {"ab\033[s\033[4;4Hz\033[uX", 0, 2, 0x07, "abX"},     // save and restore
  };
  for (const EscCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    delete scr;
    scr = new Screen;
    ctx->drv->condev = scr;
    conwrite(ctx, c.text);
    EXPECT_EQ(scr->cell[c.row][c.col], 'X');
    EXPECT_EQ(scr->attrs[c.row][c.col], c.attr);
    EXPECT_EQ(scr->line(0), c.row0);
  }
}

// Only the banner names the console: a line of the report that reads the same as the report's
// name is shown like any other line and leaves the title alone.
TEST_F(ConsoleTest, LineEqualToTheReportNameIsWritten) {
  memcpy(ctx->drv->rptname, u"rpt.zel", 16);
  conwrite(ctx, "rpt.zel");
  EXPECT_EQ(scr->title, "");
  EXPECT_EQ(scr->line(0), "rpt.zel");
}

TEST_F(ConsoleTest, EchoIsSilentWithoutErrorBoxes) {
  uiconfree(ctx->drv->condev);
  ctx->drv->condev = nullptr;
  ctx->run->srvwin = uisrvcreate("t", false);
  ctx->run->noerrbox = 1;
  ctx->run->conecho = 1;
  logprintf(ctx, "hello\n");
  EXPECT_EQ(ctx->drv->condev, nullptr);
  EXPECT_EQ(ctx->run->conopen, 0);
  uiwindestroy(ctx->run->srvwin);
  ctx->run->srvwin = nullptr;
}

TEST_F(ConsoleTest, FirstEchoWritesTitleAndBanner) {
  ASSERT_EQ(loadmsgs({{1644, 4, "B1 `01 `02\n"}, {1645, 4, "B2\n"}}), "");
  memcpy(ctx->drv->rptname, u"r.zel", 12);
  ctx->run->srvwin = uisrvcreate("t", false);
  ctx->run->noerrbox = 0;
  ctx->run->nobanner = 0;
  ctx->run->conecho = 1;
  logprintf(ctx, "line\n");
  EXPECT_EQ(ctx->run->conopen, 1);
  EXPECT_EQ(scr->title, "ZEL - r.zel");
  EXPECT_EQ(scr->line(0), "B1 Tarvel ZEL Server");
  EXPECT_EQ(scr->attrs[0][0], 0x16);  // yellow on blue
  EXPECT_EQ(scr->line(1), " 8.2");
  EXPECT_EQ(scr->line(3), "line");
  EXPECT_EQ(scr->attrs[3][0], 0x07);
  ctx->run->conopen = 0;  // no closing pause in the test
  uiwindestroy(ctx->run->srvwin);
  ctx->run->srvwin = nullptr;
}

TEST(ConsoleFilter, DataCannotSteerTheTerminal) {
  struct {
    std::string in, out;
    UiConBytes form = UCB_UTF8;
  } cases[] = {
      {"plain text\n", "plain text\n"},
      {"a\033]0;owned\007b", "a?]0;owned?b"},
      {"\x9b" "31m", "?31m"},                  // a raw C1 byte
      {"\xc2\x9b" "2J", "?2J"},                // C1 control as UTF-8
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"\xe2\x82", "??"},                      // cut sequence
      {"\xc0\xaf", "??"},                      // overlong
      {"tab\tcr\rbs\b", "tab\tcr\rbs\b"},
      {std::string("nul\0x", 5), "nul?x"},
      // Text in another encoding keeps its own bytes; only the controls go.
      {"caf\xe9 \xa4\xff", "caf\xe9 \xa4\xff", UCB_ISO},
      {"a\033[2Jb\x9b" "31m\x85", "a?[2Jb?31m?", UCB_ISO},  // ESC and the C1 controls
      {"\x82\xa0\x83\x41 \x95\x5c", "\x82\xa0\x83\x41 \x95\x5c", UCB_OTHER},  // Shift-JIS
      {"\x8e\xb1\xa4\xa2", "\x8e\xb1\xa4\xa2", UCB_OTHER},  // EUC-J
      {"x\033]0;t\007\x7f", "x?]0;t??", UCB_OTHER},
  };
  for (auto& c : cases) {
    std::vector<char> out(c.in.size() * 3 + 1);
    size_t n = uifilter(c.in.data(), c.in.size(), out.data(), c.form);
    EXPECT_EQ(std::string(out.data(), n), c.out) << c.in << " form " << c.form;
  }
}

// Standard output that is no terminal (a file, a pipe) gets plain text: moves forward become line
// feeds and blanks, moves back, clearing, colours and the title nothing.
TEST_F(ConsoleTest, PlainStreamGetsTextWithoutSequences) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  uiconfree(ctx->drv->condev);
  ctx->drv->condev = uiconfromfd(-1, p[1], false);
  conwrite(ctx, "ab\033[2;5Hx\033[31my\033[1A\033[Kz\033[2Jw\033[3;3Hv\n");
  uiconfree(ctx->drv->condev);
  ctx->drv->condev = nullptr;
  close(p[1]);
  char buf[256];
  ssize_t n = read(p[0], buf, sizeof buf);
  close(p[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "ab\n    xyzw\n  v\n");
}

// A console fed through a pipe: the typed text arrives line by line.
TEST_F(ConsoleTest, LongLineIsCutAndTerminated) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int devnull = open("/dev/null", O_WRONLY);
  uiconfree(ctx->drv->condev);
  ctx->drv->condev = uiconfromfd(p[0], devnull, false);
  const char typed[] = "hello world\nnext\n";
  ASSERT_EQ(write(p[1], typed, sizeof typed - 1), (ssize_t)(sizeof typed - 1));
  close(p[1]);
  char buf[6];
  memset(buf, 'z', sizeof buf);
  ASSERT_EQ(coninput(ctx, nullptr, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "hello");  // five bytes and the terminator; the rest of the line is gone
  char buf2[16];
  ASSERT_EQ(coninput(ctx, nullptr, buf2, sizeof buf2), 1);
  EXPECT_STREQ(buf2, "next");  // the line feed became the end of the text
  EXPECT_EQ(coninput(ctx, nullptr, buf2, sizeof buf2), 0);  // end of input: no console input
  uiconfree(ctx->drv->condev);
  ctx->drv->condev = nullptr;
  close(p[0]);
  close(devnull);
}

}  // namespace
