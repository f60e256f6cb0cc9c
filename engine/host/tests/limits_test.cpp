// Processing limits: growth by a fifth up to the maximum, the settings section and -M files.
#include "engine/host/tests/hostfix.h"
#include "engine/values/fstream.h"

class LimTest : public HostTest {
 protected:
  std::string errlog;
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(loadmsgs({{1527, 0, "M1527 `01 `02"}, {1087, 0, "M1087 `01"}, {1088, 0, "M1088 `01 `02"},
                        {1089, 0, "M1089 `01 `02"}, {1090, 0, "M1090 [`01]"},
                        {1092, 0, "M1092 `01 `02 `03"}, {1093, 0, "M1093 `01 `02 `03"},
                        {1094, 0, "M1094 `01 `02"}, {1661, 0, "M1661 `01"}, {1932, 0, "M1932 `01 `02"},
                        {1674, 4, ""}}),
              "");
    errlog = (dir / "err.log").string();
    ctx->run->log = ctx->run->err = fsopen(ctx, ENC_UTF8, u16(errlog).c_str(), "w");
  }
  void TearDown() override {
    fsclose(ctx, ctx->run->log);
    ctx->run->log = ctx->run->err = nullptr;
    HostTest::TearDown();
  }
  // Runs f, which must stop the run; returns what the error stream received.
  template <class F>
  std::string stops(F f) {
    EXPECT_THROW(f(), ZelAbort);
    return readfile(errlog);
  }
  // Reads `text` as a -M file over the built-in limits, with an empty error stream: what the
  // stream received when the file stops the run (`stopping`), else what it received meanwhile.
  std::string loadfile(const std::string& name, const std::string& text, bool stopping) {
    limreset(ctx, RM_FULL);
    std::string p = writefile(name, text);
    fsclose(ctx, ctx->run->log);
    ctx->run->log = ctx->run->err = fsopen(ctx, ENC_UTF8, u16(errlog).c_str(), "w");
    if (stopping) return stops([&] { limload(ctx, u16(p).c_str()); });
    limload(ctx, u16(p).c_str());
    return readfile(errlog);
  }
};

TEST_F(LimTest, GrowthByAFifthToTheMaximum) {
  void* t = nullptr;
  uint16_t cap = 0;
  // First allocation of an empty table.
  limexpand(ctx, &t, &cap, 4, 1, 65535, 10, "X");
  EXPECT_EQ(cap, 10 + 0 + 0);
  static_cast<int*>(t)[10] = 7;  // the spare entry
  cap = 10;
  limexpand(ctx, &t, &cap, 4, 1, 65535, 1, "X");
  EXPECT_EQ(cap, 10 + 1 + 2);
  EXPECT_EQ(static_cast<int*>(t)[10], 7);  // old entries and the spare were copied
  EXPECT_EQ(static_cast<int*>(t)[13], 0);  // new ones zeroed
  void* u = memalloc(ctx, 1024 * 4);
  cap = 1024;
  limexpand(ctx, &u, &cap, 4, 0, 32767, 1, "QUERIES");
  EXPECT_EQ(cap, 1230);
  cap = 32000;
  void* w = memalloc(ctx, 32000);
  limexpand(ctx, &w, &cap, 1, 0, 32767, 1, "PROGLINES");
  EXPECT_EQ(cap, 32767);  // held at the maximum
  std::string e = stops([&] { limexpand(ctx, &w, &cap, 1, 0, 32767, 1, "PROGLINES"); });
  EXPECT_NE(e.find("M1527 PROGLINES 32767"), std::string::npos) << e;
}

// A request that the maximum cannot hold stops instead of returning a table that is too small.
TEST_F(LimTest, RequestBeyondTheMaximumStops) {
  void* t = memalloc(ctx, 100);
  uint16_t cap = 100;
  std::string e = stops([&] { limexpand(ctx, &t, &cap, 1, 0, 200, 150, "WHENS"); });
  EXPECT_NE(e.find("M1527 WHENS 200"), std::string::npos) << e;
  EXPECT_EQ(cap, 100);
  // A kind whose table is not registered stops as an internal error; unknown kinds are ignored.
  limgrow(ctx, 99, 1);
  EXPECT_THROW(limgrow(ctx, LK_WHENS, 1), ZelAbort);
}

TEST_F(LimTest, SettingsSection) {
  std::string ini = writefile("zel.ini", "[Processing-Limits]\nvariables=20000\nqueries=1000\n");
  ctx->run->inipath = memwcsdup(ctx, u16(ini).c_str());
  limload(ctx, nullptr);
  EXPECT_EQ(ctx->run->lim[LW_VARIABLES], 20000);
  EXPECT_EQ(ctx->run->lim[LW_QUERIES], 1024);  // not above the default: ignored
  EXPECT_EQ(readfile(errlog), "");
  limreset(ctx, RM_RERUN);
  EXPECT_EQ(ctx->run->lim[LW_VARIABLES], 20000);
  limreset(ctx, RM_FULL);
  EXPECT_EQ(ctx->run->lim[LW_VARIABLES], 16384);
}

TEST_F(LimTest, SettingsSectionListsEveryFault) {
  std::string ini = writefile("zel.ini", "[Processing-Limits]\nVariables=40000\nqueries=0\n"
                                         "proglines=12x\nbogus=5\nsubvars=5000\n");
  memfree(ctx, ctx->run->inipath);
  ctx->run->inipath = memwcsdup(ctx, u16(ini).c_str());
  std::string e = stops([&] { limload(ctx, nullptr); });
  EXPECT_EQ(e, "(ZEL 662) M1661 Processing-Limits\n   (ZEL 933) M1932 bogus 5"
               "\n   (ZEL 93) M1092 queries 0 1\n   (ZEL 94) M1093 variables 40000 32767"
               "\n   (ZEL 95) M1094 proglines 12x\n");
  EXPECT_EQ(ctx->run->lim[LW_SUBVARS], 5000);
}

TEST_F(LimTest, LimitsFile) {
  struct Case {
    const char* text;
    const char* error;  // null: accepted
  } cases[] = {
      {"! remark\n\n  PROGLINES = 20000 ! more\nqueries=\t+2000\r\n", nullptr},
      {"QUERIES=2000x\n", "M1090 [QUERIES=2000x]"},
      {"queries 2000\n", "M1090 [queries 2000]"},
      {"nosuch=5\n", "M1090 [nosuch=5]"},
      {"whens=0\n", "M1088 whens 1"},
      {"whens=70000\n", "M1089 whens 65535"},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string e = loadfile("lim" + std::to_string(i++), c.text, c.error);
    if (!c.error) {
      EXPECT_EQ(ctx->run->lim[LW_PROGLINES], 20000);
      EXPECT_EQ(ctx->run->lim[LW_QUERIES], 2000);
    } else {
      EXPECT_NE(e.find(c.error), std::string::npos) << e;
    }
  }
  const std::string gone = (dir / "none" / "limits").string();
  std::string e = stops([&] { limload(ctx, u16(gone).c_str()); });
  EXPECT_NE(e.find("M1087 " + gone), std::string::npos) << e;
  limload(ctx, u"");  // -M alone: nothing read
}

// A line of the limits file is read whole, however long: a long remark is one remark, whose tail
// is never read as a setting, and a long setting line is one setting (or one bad line).
TEST_F(LimTest, ALongLineOfTheLimitsFileIsOneLine) {
  const std::string xs(510, 'x');
  struct Case {
    std::string text;
    int variables;      // VARIABLES afterwards
    const char* error;  // null: accepted
  } cases[] = {
      {"!" + xs + "variables=0\n", 16384, nullptr},
      {"!" + xs + "variables=20000\n", 16384, nullptr},
      {"  ! " + std::string(5000, 'y') + "\nvariables=20000\n", 20000, nullptr},
      {"variables=20000 !" + std::string(5000, 'z') + "variables=0\n", 20000, nullptr},
      {"variables=20000" + xs + "\n", 16384, "M1090 [variables=20000xxx"},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + "... " + std::to_string(c.text.size()) + " bytes");
    std::string e = loadfile("long" + std::to_string(i++), c.text, c.error);
    if (!c.error)
      EXPECT_EQ(e, "");
    else
      EXPECT_NE(e.find(c.error), std::string::npos) << e;
    EXPECT_EQ(ctx->run->lim[LW_VARIABLES], c.variables);
  }
}
