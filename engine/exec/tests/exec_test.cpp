// The execute-only engine: its command table against the engine's, row by row, the stub that
// a compile-side slot holds, and its flags from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/exec/exec.h"
#include "engine/lang/langhooks.h"
#include "engine/host/host.h"
#include "engine/host/rundlg.h"
#include "engine/host/tests/hostfix.h"
#include "engine/values/fstream.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/pgmimage.h"
#include "engine/run/driver.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

// The two tables, each filled in a context of its own build.
struct Tables {
  CmdTable eng, x;
  Tables() {
    EngineContext* e = engnew();
    eng = cmdfns(e);
    ctxfree(e);
    EngineContext* c = profnew(&xprofile);
    x = cmdfns(c);
    ctxfree(c);
  }
};

// What the rule says a slot holds: the stub, the empty routine or the engine's own.
SlotKeep expected(int slot, const char* nm) {
  for (const SlotRule* r = xslotrules; r->slot; ++r)
    if (r->slot == slot && strcmp(r->routine, nm) == 0) return r->keep;
  return slot == 2 ? SK_NOP : SK_STUB;
}

TEST(ExecTable, EachSlotHoldsWhatTheRuleSays) {
  Tables t;
  // One stub and one empty routine per slot form serve every row: take them from rows the rule
  // gives them to, then check every row against them.
  auto cmp = [&](int cmd) { return reinterpret_cast<void*>(t.x.row[cmd].cmp.gen); };
  void* stubgen = cmp(CMD_LET);          // glet
  void* stubsec = cmp(CMD_BEGIN_SETUP);  // gcmds
  void* nopgen = cmp(CMD_ADD);           // garith
  void* nopsec = nullptr;
  ChkFn nopchk = t.x.row[CMD_MOVE].chk;  // cmove
  ChkFn stubfix = t.x.row[CMD_IF].fix;   // sifwhl
  ASSERT_NE(stubgen, nopgen);
  ASSERT_NE(nopchk, nullptr);
  ASSERT_NE(stubfix, nullptr);
  for (int cmd = 1; cmd < CMD_ROWS; ++cmd) {
    SCOPED_TRACE(std::string("row ") + std::to_string(cmd));
    const CmdSlots& e = t.eng.row[cmd];
    const CmdSlots& x = t.x.row[cmd];
    bool sec = cmdkind(cmd) == CK_BEGIN || cmdkind(cmd) == CK_PARA;
    // Slot 1.
    if (const char* nm = cmdslotname(cmd, 1)) {
      switch (expected(1, nm)) {
        case SK_STUB: EXPECT_EQ(cmp(cmd), sec ? stubsec : stubgen) << nm; break;
        case SK_NOP:
          if (sec) nopsec = nopsec ? nopsec : cmp(cmd);
          EXPECT_EQ(cmp(cmd), sec ? nopsec : nopgen) << nm;
          break;
        case SK_ENGINE: case SK_OWN: EXPECT_EQ(cmp(cmd), reinterpret_cast<void*>(e.cmp.gen)) << nm; break;
      }
    } else {
      EXPECT_EQ(x.cmp.gen, nullptr);  // no row gains a routine the engine's row lacks
    }
    // Slot 2.
    if (const char* nm = cmdslotname(cmd, 2)) {
      switch (expected(2, nm)) {
        case SK_NOP: case SK_STUB: EXPECT_EQ(x.chk, nopchk) << nm; break;
        case SK_OWN: EXPECT_EQ(x.chk, cpchart_t) << nm; break;
        case SK_ENGINE: EXPECT_EQ(x.chk, e.chk) << nm; break;
      }
    } else {
      EXPECT_EQ(x.chk, nullptr);
    }
    // Slot 3.
    if (const char* nm = cmdslotname(cmd, 3)) {
      switch (expected(3, nm)) {
        case SK_STUB: EXPECT_EQ(x.fix, stubfix) << nm; break;
        case SK_NOP: EXPECT_EQ(x.fix, nopchk) << nm; break;
        case SK_ENGINE: EXPECT_EQ(x.fix, e.fix) << nm; break;
        case SK_OWN: ADD_FAILURE() << nm; break;  // no fix-up of this build's own
      }
    } else {
      EXPECT_EQ(x.fix, nullptr);
    }
    // Slots 4 and 5: the engine's.
    EXPECT_EQ(x.exe, e.exe);
    EXPECT_EQ(x.ld, e.ld);
  }
  // The exceptions the rule names for rows whose routines the engine has.
  EXPECT_EQ(cmp(CMD_NO_FORMFEED), reinterpret_cast<void*>(t.eng.row[CMD_NO_FORMFEED].cmp.gen));
  EXPECT_EQ(t.x.row[CMD_DO].fix, t.eng.row[CMD_DO].fix);
  EXPECT_EQ(t.x.row[CMD_PRINT_BAR_CODE].fix, nopchk);
  EXPECT_EQ(t.x.row[CMD_PRINT_IMAGE].chk, t.eng.row[CMD_PRINT_IMAGE].chk);
}

// A stub reached anyway names the routine of its own row and slot and ends the run as an
// internal error.
class ExecStub : public HostTest {
 protected:
  EngineContext* makectx() override { return profnew(&xprofile); }
};

TEST_F(ExecStub, NamesItsRoutine) {
  ASSERT_EQ(loadmsgs({{1071, 0, "[1071]`01\n"}, {1675, 0, "[1675]`01\n"},
                      {1674, 0, "[1674]`01\n"}}), "");
  std::string p = (dir / "x.log").string();
  ctx->run->err = ctx->run->log = fsopen(ctx, 6, u16(p).c_str(), "w");
  struct Case {
    int cmd;
    const char* routine;
  } cases[] = {
      {CMD_DECLARE_TABLE, "gdcltab"}, {CMD_ALTER_TABLE, "galttab"},
      {CMD_BEGIN_PROCEDURE, "gproc"}, {CMD_PRINT, "gprint"},
  };
  for (const Case& c : cases) {
    bool stopped = false;
    ctx->run->exitcode = -1;
    ctx->drv->abortguard = 0;
    try {
      if (cmdkind(c.cmd) == CK_BEGIN || cmdkind(c.cmd) == CK_PARA)
        seccmpslot(ctx, c.cmd)(ctx, c.cmd, nullptr, u"", 1);
      else
        cmpslot(ctx, c.cmd)(ctx, c.cmd, nullptr, nullptr, nullptr, u"");
    } catch (const ZelAbort&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped) << c.routine;
    EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_INTERNAL]) << c.routine;
  }
  FileStream* log = ctx->run->log;
  if (log) {
    ctx->run->log = ctx->run->err = nullptr;
    fsclose(ctx, log);
  }
  std::string text = readfile(p);
  for (const Case& c : cases)
    EXPECT_NE(text.find(std::string("[1071]") + c.routine), std::string::npos) << text;
  EXPECT_NE(text.find("[1674]ZELT"), std::string::npos) << text;
}

// An SQL text of a loaded program turns the variables the program holds into bind markers; one
// it lacks, plain or in a dynamic part, ends the run as an internal error naming it.
TEST_F(ExecStub, SqlTextNamesOnlyLoadedVariables) {
  ASSERT_EQ(loadmsgs({{1072, 0, "[1072]`01\n"}, {1675, 0, "[1675]`01\n"}}), "");
  std::string p = (dir / "x.log").string();
  ctx->run->err = ctx->run->log = fsopen(ctx, 6, u16(p).c_str(), "w");
  alcsyms(ctx);
  alcqargs(ctx);
  defvar(ctx, u"$known", VT_TXTVAR, 0);
  defvar(ctx, u"#n", VT_FLTVAR, 0);
  const int cur = curnew(ctx);
  EXPECT_EQ(sqlscan(ctx, u"select a from t where b = $known and c > #n and d = '##x'", cur), 1);
  struct Case {
    const char16_t* sql;
    const char* name;
  } cases[] = {
      {u"select a from t where b = $Missing", "$missing"},
      {u"select a from t where c > #gone", "#gone"},
      {u"select a from t where [$nodyn]", "$nodyn"},
  };
  for (const Case& c : cases) {
    bool stopped = false;
    ctx->run->exitcode = -1;
    ctx->drv->abortguard = 0;
    try {
      sqlscan(ctx, c.sql, cur);
    } catch (const ZelAbort&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped) << c.name;
    EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_INTERNAL]) << c.name;
  }
  FileStream* log = ctx->run->log;
  ctx->run->log = ctx->run->err = nullptr;
  fsclose(ctx, log);
  std::string text = readfile(p);
  for (const Case& c : cases)
    EXPECT_NE(text.find(std::string("[1072]") + c.name), std::string::npos) << text;
}

// A loaded program's statement registered again keeps the connection the program gave it; of
// the connection texts only "-xc" (EXECUTE's own connection) changes anything.
TEST_F(ExecStub, SqlRegistryKeepsTheLoadedConnection) {
  alcsyms(ctx);
  alcqargs(ctx);
  struct Case {
    const char16_t* conn;
    int execid;
  } cases[] = {{nullptr, 0}, {u"-xc", -1}, {u"-XC", -1}, {u"$conn", 0}, {u"&col", 0}, {u"dsn2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conn ? std::string(c.conn, c.conn + std::char_traits<char16_t>::length(c.conn))
                        : std::string("none"));
    const int cur = curnew(ctx);
    curget(ctx, cur).convar = 5;
    curget(ctx, cur).conlit = memwcsdup(ctx, u"dsn1");
    curget(ctx, cur).execid = 3;
    // A direct statement is only scanned: no connection is needed to register it.
    ASSERT_EQ(sqlreg_t(ctx, cur, u"create table t (a int)", 0, 0, 1, 1, c.conn), 1);
    const QueryCursor& q = curget(ctx, cur);
    EXPECT_EQ(q.kind, SK_DIRECT);
    EXPECT_EQ(std::u16string(q.sql), u"create table t (a int)");
    EXPECT_EQ(q.convar, 5);
    ASSERT_NE(q.conlit, nullptr);
    EXPECT_EQ(std::u16string(q.conlit), u"dsn1");
    EXPECT_EQ(q.connect, nullptr);
    EXPECT_EQ(q.execid, c.execid);
  }
  EXPECT_EQ(langhook(ctx, &LangHooks::sqlreg), &sqlreg_t);
}

// The reset steps of BEGIN-SELECT and BEGIN-SQL: the select state and the SQL error mode are
// cleared at the end of every run; the cached heading of the failure listing only by a full
// reset, so that the next listing formats it again.
TEST_F(ExecStub, SelectAndSqlStateReset) {
  for (ResetMode mode : {RM_RERUN, RM_FULL}) {
    SCOPED_TRACE(mode);
    DbState* db = dbstate(ctx);
    db->exprcols = 7;
    db->usectr = 9;
    db->sqlerrmode = 2;
    db->sqlregfail = 1;
    db->sqlhead = static_cast<char*>(memalloc(ctx, 8));
    std::strcpy(db->sqlhead, "heading");
    img(ctx).selmode = 1;
    resetall(ctx, mode);
    EXPECT_EQ(db->exprcols, 1);
    EXPECT_EQ(db->usectr, 1);
    EXPECT_EQ(db->sqlerrmode, 0);
    EXPECT_EQ(db->sqlregfail, 0);
    EXPECT_EQ(img(ctx).selmode, 0);
    EXPECT_STREQ(db->sqlhead, mode == RM_FULL ? nullptr : "heading");
  }
}

// A compile error met while running is written without a source place, cut to 895 characters,
// and leaves the compile error count alone; a warning likewise.
TEST_F(ExecStub, CompileMessagesWithoutPlace) {
  ASSERT_EQ(loadmsgs({{1510, 0, "[1510]`01"}, {1519, 0, "[1519]`01"}}), "");
  std::string p = (dir / "x.log").string();
  ctx->run->err = ctx->run->log = fsopen(ctx, 6, u16(p).c_str(), "w");
  const int16_t before = ctx->copts->cmperrs;
  const std::string longtext(1000, 'e');
  cmperr(ctx, longtext.c_str(), u"let #a = 1");
  cmperr(ctx, "second", u"let #a = 1");
  cmpwarn(ctx, "careful", u"let #a = 1");
  EXPECT_EQ(ctx->copts->cmperrs, before);
  FileStream* log = ctx->run->log;
  ctx->run->log = ctx->run->err = nullptr;
  fsclose(ctx, log);
  // The formatter holds what it was given of the cut text.
  const std::string cut = ZEL_Msg(ctx, 1510, MA_STR, std::string(895, 'e').c_str(), MA_END);
  EXPECT_EQ(readfile(p), cut + "\n(ZEL 511) [1510]second\n(ZEL 520) [1519]careful\n");
}

// The run dialog's check of typed arguments: the compiler's default numeric type and lookup sort
// defaults pass only in the engine; the flags the run itself refuses pass the dialog in both.
TEST(ExecDialog, TypedArgumentsByBuild) {
  struct Case {
    const char16_t* args;
    int eng, x;
  } cases[] = {
      {u"p x -DNT:float", 1, 0}, {u"p x -LLSC", 1, 0},   {u"p x -LLDI", 1, 0},
      {u"p x -ZZZ -LLSC", 1, 1}, {u"p x -DEBUG", 1, 1},  {u"p x -RS", 1, 1},
      {u"p x -D5", 1, 1},        {u"p x -DNT:bogus", 0, 0},
  };
  EngineContext* e = engnew();
  EngineContext* c = profnew(&xprofile);
  e->run->noerrbox = c->run->noerrbox = 1;
  for (const Case& k : cases) {
    std::u16string a(k.args), b(k.args);
    EXPECT_EQ(rundlgcheck(e, a.data()), k.eng) << std::string(a.begin(), a.end());
    EXPECT_EQ(rundlgcheck(c, b.data()), k.x) << std::string(b.begin(), b.end());
  }
  ctxfree(c);
  ctxfree(e);
}

// zelt over a compiled program: the compiler's flags are unknown to it (message 1635, exit kind
// 3), also when the file they name exists; after -ZZZ they are passed over and the program runs.
class ExecRun : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;
  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    cwd = root / "run";
    fs::create_directories(cwd);
    std::ofstream(cwd / "p.zel") << "begin-program\n  display $zel-ver\nend-program\n";
    std::ofstream(cwd / "limits.ini") << "[Processing-Limits]\n";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"p", "x", "-XL", "-RS"}, root / "out.txt"), 0)
        << launchfix::slurp(root / "out.txt");
    launchfix::g_launcher = "zelt";
  }
  void TearDown() override {
    launchfix::g_launcher = "zel";
    fs::remove_all(root);
  }
  int zelt(const std::vector<std::string>& extra, std::string* out) {
    std::vector<std::string> args{"p", "x", "-XL"};
    args.insert(args.end(), extra.begin(), extra.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    *out = launchfix::slurp(root / "out.txt");
    return rc;
  }
};

TEST_F(ExecRun, CompilerFlagsAreUnknown) {
  std::string out;
  ASSERT_EQ(zelt({}, &out), 0) << out;
  EXPECT_NE(out.find("ZELT/8.2/"), std::string::npos) << out;
  EXPECT_NE(out.find("ZELT run finished."), std::string::npos) << out;
  for (const char* flag : {"-RS", "-RT", "-Mlimits.ini", "-DEBUG", "-DEBUGX", "-DNT:float",
                           "-Iinc", "-LLDC", "-LLDI", "-LLSC", "-LLSI"}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(zelt({flag}, &out), 3);
    EXPECT_NE(out.find("(ZEL 636)"), std::string::npos) << out;  // 1635
    EXPECT_NE(out.find(flag), std::string::npos) << out;
    EXPECT_EQ(zelt({"-ZZZ", flag}, &out), 0) << out;
    EXPECT_NE(out.find("ZELT run finished."), std::string::npos) << out;
  }
  // No run of this build writes a compiled program.
  EXPECT_EQ(zelt({"-ZZZ", "-RS"}, &out), 0);
  EXPECT_FALSE(fs::exists(cwd / "p.zlt.tmp"));
}

// Each launcher's --help lists the flags its engine takes: zelt's are zel's less those that
// only feed the compiler, which zelt refuses.
TEST_F(ExecRun, HelpListsTheFlagsItTakes) {
  auto flags = [&](const char* prog, std::string* text) {
    launchfix::g_launcher = prog;
    EXPECT_EQ(launchfix::runzel(bin, cwd, {"--help"}, root / "out.txt"), 0) << prog;
    *text = launchfix::slurp(root / "out.txt");
    std::vector<std::string> words;
    for (size_t at = text->find("\n  -"); at != std::string::npos; at = text->find("\n  -", at + 1))
      words.push_back(text->substr(at + 3, text->find(' ', at + 3) - at - 3));
    return words;
  };
  std::string zeltext, zelttext;
  std::vector<std::string> zel = flags("zel", &zeltext), zelt = flags("zelt", &zelttext);
  EXPECT_NE(zelttext.find("usage: zelt "), std::string::npos) << zelttext;
  EXPECT_NE(zelttext.find("Runs the compiled program (.zlt) of a report"), std::string::npos);
  const std::vector<std::string> compiler = {"-LLDC", "-LLDI", "-LLSC", "-LLSI", "-RT", "-RS",
                                             "-M<file>", "-DEBUG<letters>", "-DNT:<type>",
                                             "-I<dirs>"};
  std::vector<std::string> rest;
  for (const std::string& f : zel)
    if (std::find(compiler.begin(), compiler.end(), f) == compiler.end()) rest.push_back(f);
  EXPECT_EQ(zel.size(), rest.size() + compiler.size()) << zeltext;
  EXPECT_EQ(zelt, rest) << zelttext;
}

// The page the Help button opens (Help/ZEL_Execute/help.htm) says every flag zelt --help lists,
// each in an entry of its own written as --help writes it (<var>n</var> for <n>), and shows
// command lines to copy.
TEST_F(ExecRun, HelpPageSaysEveryFlag) {
  launchfix::g_launcher = "zelt";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"--help"}, root / "out.txt"), 0);
  const std::string help = launchfix::slurp(root / "out.txt");
  const std::string page =
      launchfix::slurp(fs::path(getenv("ZEL_BUILD_DIR")) / "Help" / "ZEL_Execute" / "help.htm");
  ASSERT_FALSE(page.empty());
  std::set<std::string> entries;
  for (size_t at = page.find("<dt>"); at != std::string::npos; at = page.find("<dt>", at + 1)) {
    std::string dt = page.substr(at + 4, page.find("</dt>", at) - at - 4);
    for (auto [from, to] : {std::pair{"<code>", ""}, {"</code>", ""}, {"<var>", "<"}, {"</var>", ">"}})
      for (size_t q = dt.find(from); q != std::string::npos; q = dt.find(from))
        dt.replace(q, strlen(from), to);
    entries.insert(dt);
  }
  int flags = 0;
  for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
    std::string flag = help.substr(at + 3, help.find(' ', at + 3) - at - 3);
    EXPECT_TRUE(entries.count(flag)) << flag << " is not on the help page";
    ++flags;
  }
  EXPECT_GT(flags, 50) << help;
  EXPECT_NE(page.find("<pre>zelt sales orders/report/secret"), std::string::npos);
}

// A compiled program names the database interface it was made for. This build runs programs of
// ODBC alone, whatever -ZDB names (that flag only chooses its settings section); the engine
// runs those of the interface it was started for.
TEST_F(ExecRun, ProgramsOfTheOdbcInterfaceOnly) {
  struct Case {
    const char* engine;
    const char* made;  // -ZDB of the compile, "" for none
    const char* run;   // -ZDB of the run
    bool runs;
    const char* named;  // the refusal's names, in their order
  };
  const char* refused = "FOO database interface; ZELT runs programs of the ODBC";
  const Case cases[] = {
      {"zelt", "", "", true, nullptr},
      {"zelt", "", "-ZDBfoo", true, nullptr},
      {"zelt", "-ZDBfoo", "", false, refused},
      {"zelt", "-ZDBfoo", "-ZDBfoo", false, refused},
      {"zel", "-ZDBfoo", "-ZDBfoo", true, nullptr},
      {"zel", "", "-ZDBfoo", false, "ODBC database interface; ZEL runs programs of the FOO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.made + " " + c.run);
    launchfix::g_launcher = "zel";
    std::vector<std::string> make{"p", "x", "-XL", "-RS"};
    if (*c.made) make.push_back(c.made);
    ASSERT_EQ(launchfix::runzel(bin, cwd, make, root / "out.txt"), 0)
        << launchfix::slurp(root / "out.txt");
    launchfix::g_launcher = c.engine;
    std::vector<std::string> extra;
    if (std::string(c.engine) == "zel") extra.push_back("-RT");
    if (*c.run) extra.push_back(c.run);
    std::string out;
    int rc = zelt(extra, &out);
    launchfix::g_launcher = "zelt";
    if (c.runs) {
      EXPECT_EQ(rc, 0) << out;
      EXPECT_NE(out.find("run finished."), std::string::npos) << out;
      EXPECT_EQ(out.find("(ZEL 515)"), std::string::npos) << out;
    } else {
      EXPECT_NE(rc, 0) << out;
      EXPECT_NE(out.find(std::string("(ZEL 515) The program was compiled for the ") + c.named +
                         " interface."),
                std::string::npos)
          << out;  // 1514
      EXPECT_EQ(out.find("/8.2/"), std::string::npos) << out;  // nothing of the program ran
    }
  }
}

// A second run of the same report in one process runs the program already loaded; a compiled
// program made by this build's own name is refused.
TEST_F(ExecRun, MissingAndForeignFiles) {
  std::string out;
  EXPECT_EQ(zelt({}, &out), 0);
  fs::remove(cwd / "p.zlt");
  EXPECT_EQ(zelt({}, &out), 4);
  EXPECT_NE(out.find("(ZEL 499)"), std::string::npos) << out;  // 1498
  EXPECT_EQ(out.find("(ZEL 647)"), std::string::npos) << out;  // never 1646
  // The header with this build's own self-name in place of the engine's.
  std::ofstream(cwd / "p.zlt") << "00120031AZELT/8.2/PC/Windows 2000/ODBC Level 2/Jan 26 2004\n";
  EXPECT_EQ(zelt({}, &out), 6);
  EXPECT_NE(out.find("(ZEL 502)"), std::string::npos) << out;  // 1501
}

}  // namespace
