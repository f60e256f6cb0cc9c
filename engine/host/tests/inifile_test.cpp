// The settings file: lookups with the profile-file rules, environment-style settings, paths.
#include <sys/stat.h>
#include <climits>

#include "engine/host/cmdline.h"
#include "engine/host/tests/hostfix.h"

class IniTest : public HostTest {
 protected:
  void useini(const std::string& text) {
    std::string p = writefile("zel.ini", text);
    ctx->run->inipath = memwcsdup(ctx, u16(p).c_str());
    ctx->run->inifound = 0;
  }
  std::u16string get(const char16_t* sec, const char16_t* key, const char16_t* def = u"dflt",
                     int size = 256) {
    char16_t buf[256];
    iniget(ctx, sec, key, def, buf, size);
    return buf;
  }
};

TEST_F(IniTest, LookupRules) {
  useini("; comment\n"
         "[Default-Settings]\n"
         "  Key1 = value one  \n"
         "Quoted=\"  kept blanks \"\n"
         "Single='x'\n"
         "Half=\"open\n"
         "Empty=\n"
         "dup=first\n"
         "dup=second\n"
         "Utf=caf\xc3\xa9\r\n"
         "[other]\n"
         "key1=other\n"
         "[default-settings]\n"
         "late=never read\n");
  struct Case {
    const char16_t* sec;
    const char16_t* key;
    const char16_t* want;
  } cases[] = {
      {u"Default-Settings", u"Key1", u"value one"},
      {u"DEFAULT-settings", u"KEY1", u"value one"},
      {u"Default-Settings", u"Quoted", u"  kept blanks "},
      {u"Default-Settings", u"Single", u"x"},
      {u"Default-Settings", u"Half", u"\"open"},
      {u"Default-Settings", u"Empty", u""},
      {u"Default-Settings", u"dup", u"first"},
      {u"Default-Settings", u"utf", u"caf\u00e9"},
      {u"Default-Settings", u"late", u"dflt"},
      {u"Default-Settings", u"missing", u"dflt"},
      {u"Other", u"key1", u"other"},
      {u"Nosuch", u"key1", u"dflt"},
  };
  for (auto& c : cases) EXPECT_EQ(get(c.sec, c.key), c.want);
  // Values are cut to the buffer; the default loses trailing blanks.
  char16_t buf[5];
  EXPECT_EQ(iniget(ctx, u"Default-Settings", u"Key1", u"", buf, 5), 4);
  EXPECT_EQ(std::u16string(buf), u"valu");
  EXPECT_EQ(get(u"other", u"none", u"d  "), u"d");
}

// Every section that starts again further down is named with its line (names compared without
// regard to case), among many sections as among few; the first appearance holds the keys.
TEST_F(IniTest, SectionsStartedAgainAreNamedAmongMany) {
  ASSERT_EQ(loadmsgs({{1363, 0, "M1363 `01"}, {1661, 0, "M1661 `01"}}), "");
  std::string text;
  for (int i = 0; i < 50000; i++) text += "[s" + std::to_string(i) + "]\nk=v\n";
  text += "[S7]\nk=w\n[other]\n[s49999]\n";
  useini(text);
  EXPECT_EQ(iniagainlist(ctx), "(ZEL 662) M1661 S7\n   (ZEL 364) M1363 100001\n"
                               "(ZEL 662) M1661 s49999\n   (ZEL 364) M1363 100004\n");
  EXPECT_EQ(get(u"s7", u"k"), u"v");
}

TEST_F(IniTest, KeyList) {
  useini("[S]\na=1\nbb=2\n;c=3\nccc=\n");
  char16_t buf[64];
  int n = iniget(ctx, u"S", nullptr, u"", buf, 64);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(std::u16string(buf, 10), std::u16string(u"a\0bb\0ccc\0\0", 10));
  // A list that does not fit ends with two terminators.
  char16_t small[6];
  n = iniget(ctx, u"S", nullptr, u"", small, 6);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::u16string(small, 6), std::u16string(u"a\0bb\0\0", 6));
  EXPECT_EQ(iniget(ctx, u"none", nullptr, u"", buf, 64), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(IniTest, EnvironmentSections) {
  useini("[Environment:Common]\nBOTH=common\nEMPTYDB=common\nONLY=c\nBLANK=\n"
         "[Environment:ODBC]\nBOTH=odbc\nEMPTYDB=\nDBBLANK=\n"
         "[Environment:ORACLE]\nBOTH=oracle\n");
  EXPECT_EQ(std::u16string(getenvini(ctx, u"both")), u"odbc");
  EXPECT_EQ(std::u16string(getenvini(ctx, u"EMPTYDB")), u"common");
  EXPECT_EQ(std::u16string(getenvini(ctx, u"ONLY")), u"c");
  EXPECT_EQ(getenvini(ctx, u"PATH"), nullptr);  // never the process environment
  // getenvset tells a key set empty (in either section) from a key that is not there.
  const struct {
    const char16_t* key;
    const char16_t* set;  // null: absent
  } sets[] = {{u"BOTH", u"odbc"}, {u"EMPTYDB", u"common"}, {u"BLANK", u""}, {u"DBBLANK", u""},
              {u"NONE", nullptr}};
  for (const auto& c : sets) {
    const char16_t* v = getenvset(ctx, c.key);
    if (!c.set) EXPECT_EQ(v, nullptr);
    else EXPECT_EQ(std::u16string(v ? v : u"(null)"), c.set);
  }
  EXPECT_EQ(getenvini(ctx, u"BLANK"), nullptr);  // an empty value is no value there
  char16_t saved[64];
  std::copy(g_dbname, g_dbname + 64, saved);
  std::u16string ora = u"ORACLE";
  std::copy(ora.c_str(), ora.c_str() + ora.size() + 1, g_dbname);
  EXPECT_EQ(std::u16string(getenvini(ctx, u"BOTH")), u"oracle");
  std::copy(saved, saved + 64, g_dbname);
  ctx->mem->envguard = 1;  // a lookup inside a lookup sees nothing
  EXPECT_EQ(getenvini(ctx, u"ONLY"), nullptr);
  ctx->mem->envguard = 0;
}

TEST_F(IniTest, MissingFileGivesDefaultsAndSearchIsRedoneAfterReset) {
  char16_t buf[16];
  // No -ZIF: the search settles on a file and remembers it for the run.
  iniget(ctx, u"S", u"k", u"d", buf, 16);
  EXPECT_EQ(std::u16string(buf), u"d");
  ASSERT_NE(ctx->run->inipath, nullptr);
  EXPECT_EQ(ctx->run->inifound, 1);
  resetall(ctx, RM_RERUN);
  EXPECT_EQ(ctx->run->inipath, nullptr);
  // A -ZIF file stays across a re-run.
  useini("[S]\nk=v\n");
  resetall(ctx, RM_RERUN);
  EXPECT_EQ(get(u"S", u"k"), u"v");
}

TEST_F(IniTest, PathsAndTempNames) {
  char16_t d[PATH_MAX], n[PATH_MAX], e[PATH_MAX];
  struct Case {
    const char16_t* path;
    const char16_t *dir, *name, *ext;
  } cases[] = {
      {u"/out/r.lis", u"/out/", u"r", u".lis"},
      {u"r", u"", u"r", u""},
      {u"a.b/c", u"a.b/", u"c", u""},
      {u"/x/y.tar.gz", u"/x/", u"y.tar", u".gz"},
  };
  for (auto& c : cases) {
    splitwpath(ctx, c.path, d, n, e);
    EXPECT_EQ(std::u16string(d), c.dir);
    EXPECT_EQ(std::u16string(n), c.name);
    EXPECT_EQ(std::u16string(e), c.ext);
  }
  // Any name the system takes; a longer one is refused, not cut.
  std::u16string longp(300, u'a');
  splitwpath(ctx, longp.c_str(), d, n, e);
  EXPECT_EQ(std::u16string(n), longp);
  longp.assign(PATH_MAX, u'a');
  splitwpath(ctx, longp.c_str(), d, n, e);
  EXPECT_EQ(n[0], 0);

  // The temporary file exists, is new and empty, and lies beside the given path.
  std::u16string base = u16((dir / "r.lis").string());
  char16_t* t1 = tempname(ctx, base.c_str(), u".jsl");
  char16_t* t2 = tempname(ctx, base.c_str(), u".jsl");
  ASSERT_TRUE(t1 && t2);
  std::string s1(t1, t1 + std::u16string(t1).size()), s2(t2, t2 + std::u16string(t2).size());
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1.rfind((dir / "zl").string(), 0), 0u) << s1;
  EXPECT_EQ(s1.substr(s1.size() - 4), ".jsl");
  EXPECT_TRUE(std::filesystem::exists(s1));
  EXPECT_EQ(std::filesystem::file_size(s1), 0u);
  EXPECT_EQ(tempname(ctx, u16((dir / "none" / "r.lis").string()).c_str(), u".x"), nullptr);
}

TEST_F(IniTest, InstallationPath) {
  useini("[Environment:Common]\nZELDIR=/opt/zel\n");
  char buf[PATH_MAX];
  EXPECT_STREQ(instpath(ctx, "prolog.ps", buf), "/opt/zel/prolog.ps");
  // Any folder the system takes, however long a Windows path may be.
  useini("[Environment:Common]\nZELDIR=/" + std::string(250, 'd') + "\n");
  EXPECT_EQ(std::string(instpath(ctx, "prolog.ps", buf)), "/" + std::string(250, 'd') + "/prolog.ps");
  useini("[S]\n");
  EXPECT_THROW(instpath(ctx, "prolog.ps", buf), ZelAbort);
}
