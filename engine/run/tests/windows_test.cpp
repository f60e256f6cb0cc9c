// The engine's windows seen from the engine: error boxes as the window shows them, the run
// dialog's fields and the command line its answers make, the recent-entries file, the
// data-source list, and the password prompt. A recording host stands in for the windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/hostwin.h"
#include "engine/host/rundlg.h"
#include "engine/host/tests/hostfix.h"
#include "engine/run/driver.h"
#include "platform/ui/ui.h"

namespace {

std::string narrow(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) o += c < 0x80 ? char(c) : '?';
  return o;
}

// What the recording host saw, and what its run dialog answers.
struct Seen {
  std::vector<std::string> boxes;
  std::string start[RD_FIELDS];  // the run dialog's fields as it opened
  std::vector<std::string> sources;
  std::string answer[RD_FIELDS];
  int save = 0;
  std::vector<std::pair<std::string, bool>> prompts;  // label, secret
  std::vector<std::string> answers;                   // one per prompt, in order
} seen;

const UiHost recorder = {
    [] { return true; },
    [] {},
    [](UiWindow*, const char*, const char* text, UiBoxKind) {
      seen.boxes.push_back(text);
      return 0;
    },
    [](UiWindow*, const char*, const char*) { return 1; },
    [](UiWindow*, const char*, char*, int, const char*) { return 0; },
    [](UiWindow*, const char*, UiField* f, int n) {
      for (int i = 0; i < n; i++) {
        seen.prompts.emplace_back(f[i].label, f[i].secret);
        std::string a = seen.answers.empty() ? "" : seen.answers.front();
        if (!seen.answers.empty()) seen.answers.erase(seen.answers.begin());
        snprintf(f[i].buf, (size_t)f[i].size, "%s", a.c_str());
      }
      return 1;
    },
    [](const char*, const char*, void (*)()) -> UiWindow* { return nullptr; },
    [](UiWindow*) { return false; },
    [](const char*, UiRunDlg* d) {
      for (int k = 0; k < RD_FIELDS; k++) seen.start[k] = d->field[k];
      seen.sources.clear();
      for (const char* const* s = d->sources; s && *s; s++) seen.sources.push_back(*s);
      for (int k = 0; k < RD_FIELDS; k++)
        snprintf(d->field[k], (size_t)d->size[k], "%s", seen.answer[k].c_str());
      d->save = seen.save;
      return d->ok(d->arg) < 0 ? 1 : 0;  // one answer: a refused one cancels
    },
    nullptr, nullptr, nullptr};

class WindowsTest : public HostTest {
 protected:
  EngineContext* makectx() override { return engnew(); }
  std::string zmf;
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(loadmsgs({}), "");
    zmf = (dir / "zelerr.dat").string();
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    seen = Seen{};
    uisethost(&recorder);
    ctx->run->srvwin = uisrvcreate("t", false);
    ctx->run->noerrbox = 0;  // the dialog's warnings are what the tests look at
  }
  void TearDown() override {
    uisethost(nullptr);
    if (ctx->run->srvwin) uiwindestroy(ctx->run->srvwin);
    ctx->run->srvwin = nullptr;
    unsetenv("XDG_CONFIG_HOME");
    HostTest::TearDown();
  }
  // The run dialog over line with the recording host's answers; its result and the new line.
  int dialog(std::u16string& line) { return rundlg(ctx, line); }
};

// The box shows the text without BEL characters and the line feeds around it, cut to what the
// box buffer takes (1,023 bytes), never inside a character.
TEST_F(WindowsTest, ErrorBoxText) {
  ctx->run->noerrbox = 0;
  ctx->run->conecho = 0;
  std::string longtext(1500, 'x');
  std::string utf = std::string(1022, 'a') + "\xc3\xa9" + "tail";
  struct {
    std::string text, shown;
  } cases[] = {
      {"\n\nBad\a value\a\n\n", "Bad value"},
      {"\n\n\n", ""},
      {"\a\a", ""},
      {"line one\nline two\n", "line one\nline two"},
      {longtext, std::string(1023, 'x')},
      {"\a" + longtext, std::string(1023, 'x')},  // the BEL takes no room
      {utf, std::string(1022, 'a')},              // the two-byte character does not fit
  };
  for (auto& c : cases) {
    seen.boxes.clear();
    errbox(ctx, c.text.c_str());
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0], c.shown) << c.text.substr(0, 40);
  }
  // With the console echo on the text has reached the console: no box.
  ctx->run->conecho = 1;
  seen.boxes.clear();
  errbox(ctx, "echoed");
  EXPECT_TRUE(seen.boxes.empty());
}

// "?rpt ds/u/p" opens the dialog with its fields split; OK makes the command line from the
// answers, each of report and connection in quotes with inner quotes doubled, the data
// source's blanks as character 2.
TEST_F(WindowsTest, RunDialogFieldsAndCommandLine) {
  std::string rpt = (dir / "my rpt.zel").string();
  writefile("my rpt.zel", "begin-program\nend-program\n");
  // Files named in the flags are looked for as typed: a folder with capitals is found.
  std::filesystem::create_directories(dir / "Logs");
  std::string flags = "-XL -ZMF" + zmf + " -O" + (dir / "Logs/run.log").string();
  struct {
    std::string ds, user, pw, expect;
  } cases[] = {
      {"ds", "u", "p", "\"" + rpt + "\" \"ds/u/p\" " + flags},
      {"my ds", "o\"brien", "pa ss", "\"" + rpt + "\" \"my\x02" "ds/o\"\"brien/pa ss\" " + flags},
      {"ds", "", "it's\"", "\"" + rpt + "\" \"ds//it's\"\"\" " + flags},
  };
  for (auto& c : cases) {
    std::u16string line = u"?rpt ds/u/p -XL";
    seen.answer[RD_REPORT] = (dir / "my rpt").string();  // ".zel" is added
    seen.answer[RD_SOURCE] = c.ds, seen.answer[RD_USER] = c.user, seen.answer[RD_PASSWORD] = c.pw;
    seen.answer[RD_ARGS] = flags;
    ASSERT_EQ(dialog(line), 1) << (seen.boxes.empty() ? "" : seen.boxes.back());
    EXPECT_EQ(seen.start[RD_REPORT], "rpt");
    EXPECT_EQ(seen.start[RD_SOURCE], "ds");
    EXPECT_EQ(seen.start[RD_USER], "u");
    EXPECT_EQ(seen.start[RD_PASSWORD], "p");
    EXPECT_EQ(seen.start[RD_ARGS], "-XL");
    EXPECT_EQ(narrow(line), c.expect);
  }
  // A report that is not there keeps the dialog open (here: one answer, so it ends as cancelled).
  std::u16string line = u"?rpt ds/u/p";
  seen.answer[RD_REPORT] = (dir / "missing.zel").string();
  EXPECT_EQ(dialog(line), 0);
  ASSERT_FALSE(seen.boxes.empty());
  EXPECT_NE(seen.boxes.back().find("(ZEL 682)"), std::string::npos);  // 1681
}

// Six saves keep the five most recent entries, the one run again at the top without a
// duplicate; no password is ever written; without "Save Parameters" only the flag changes.
// A flag the dialog refuses is named as it was typed: an unknown flag whole with its dash, a
// bad value alone, a bad letter in its case.
TEST_F(WindowsTest, RefusedFlagsNameTheirValue) {
  const struct {
    const char16_t* args;
    const char* shown;
  } cases[] = {
      {u"p x -printer:zz", "Unknown -PRINTER: value: zz"},
      {u"p x -PRINTER:Qq", "Unknown -PRINTER: value: Qq"},
      {u"p x -Gx", "Unknown flag: -Gx"},
      {u"p x -XL -NoLis2", "Unknown flag: -NoLis2"},
      {u"p x -printer:eh -BURST:Pq", "Bad -BURST: value: Pq"},
      {u"p x -EH_FULLHTML:Yes", "Bad -EH_FULLHTML: value: Yes"},
      {u"p x -eh_browser:Lynx", "Bad -EH_BROWSER: value: Lynx"},
      {u"p x -T0", "Bad value for the -T flag."},
  };
  // The set-up's message file is closed first: a loaded file is read where its offsets were.
  msgclose(ctx, 0);
  const std::string msgs = writefile("flagmsgs.dat", msgimage({{1635, 0, "Unknown flag: `01\n"},
                      {1654, 0, "Unknown -PRINTER: value: `01\n"},
                      {1664, 0, "Bad -BURST: value: `01\n"},
                      {1670, 0, "Bad -EH_FULLHTML: value: `01\n"},
                      {1671, 0, "Bad -EH_BROWSER: value: `01\n"},
                      {1676, 0, "Bad value for the -`01 flag.\n"}}));
  ASSERT_EQ(msgfileload(ctx, u16(msgs).c_str()), nullptr);
  for (const auto& c : cases) {
    seen.boxes.clear();
    std::u16string a(c.args);
    EXPECT_EQ(rundlgcheck(ctx, a.data()), 0) << narrow(c.args);
    ASSERT_EQ(seen.boxes.size(), 1u) << narrow(c.args);
    const std::string& box = seen.boxes[0];
    EXPECT_EQ(box.substr(box.find(')') + 2), c.shown) << box;
  }
}

TEST_F(WindowsTest, RecentEntries) {
  for (int i = 0; i < 6; i++) writefile("r" + std::to_string(i) + ".zel", "");
  auto save = [&](int i, int flag) {
    std::u16string line = u"?";
    seen.answer[RD_REPORT] = (dir / ("r" + std::to_string(i) + ".zel")).string();
    seen.answer[RD_SOURCE] = "ds" + std::to_string(i);
    seen.answer[RD_USER] = "user" + std::to_string(i);
    seen.answer[RD_PASSWORD] = "secret" + std::to_string(i);
    seen.answer[RD_ARGS] = "-ZMF" + zmf;
    seen.save = flag;
    ASSERT_EQ(dialog(line), 1);
  };
  for (int i = 0; i < 6; i++) save(i, 1);
  save(2, 1);  // run again: moves to the top
  MruRows rows;
  mruread(ctx, rows);
  EXPECT_EQ(rows.save, 1);
  const int order[5] = {2, 5, 4, 3, 1};
  for (int r = 0; r < 5; r++) {
    std::string n = std::to_string(order[r]);
    EXPECT_EQ(rows.v[r][0], (dir / ("r" + n + ".zel")).string()) << r;
    EXPECT_EQ(rows.v[r][1], "user" + n);
    EXPECT_EQ(rows.v[r][2], "ds" + n);
  }
  std::string file = readfile(mrupath());
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_EQ(file.find("report_name6"), std::string::npos);
  EXPECT_EQ(mrupath(), (dir / "config/zel/zelw_mru.ini").string());
  // Without the flag the entries stay as they were.
  save(0, 0);
  MruRows after;
  mruread(ctx, after);
  EXPECT_EQ(after.save, 0);
  EXPECT_EQ(after.v[0][0], rows.v[0][0]);
  EXPECT_EQ(readfile(mrupath()).find("secret"), std::string::npos);
}

// The data-source list comes from the driver manager: the two SQLite sources of the odbc.ini
// the test names.
TEST_F(WindowsTest, DataSourceList) {
  std::string ini = writefile("odbc.ini",
                              "[alpha]\nDriver=SQLite3\nDatabase=" + (dir / "a.db").string() +
                                  "\n\n[beta]\nDriver=SQLite3\nDatabase=" +
                                  (dir / "b.db").string() + "\n");
  std::filesystem::create_directories(dir / "sys");
  std::ofstream(dir / "sys/odbc.ini") << "";
  setenv("ODBCINI", ini.c_str(), 1);
  setenv("ODBCSYSINI", (dir / "sys").c_str(), 1);
  std::vector<std::string> names = rundlgsources();
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
}

// The password asked for a missing connection is typed unseen; the data source and the user
// are not.
TEST_F(WindowsTest, PasswordPromptIsSecret) {
  seen.answers = {"ds", "me", "hidden"};
  char16_t report[CMD_NAMELEN + 1] = u"r.zel", connect[CMD_NAMELEN + 1] = {};
  std::u16string line = u"r.zel";
  int argc = 0;
  char16_t** argv = splitcmd(ctx, &argc, line.data());
  ASSERT_EQ(parsecmd(ctx, argc, argv, report, connect), 1);
  ASSERT_EQ(seen.prompts.size(), 3u);
  EXPECT_FALSE(seen.prompts[0].second);
  EXPECT_FALSE(seen.prompts[1].second);
  EXPECT_TRUE(seen.prompts[2].second);
  EXPECT_EQ(narrow(connect), "ds/me/hidden");
}

}  // namespace
