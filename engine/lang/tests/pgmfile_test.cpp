// Compiled programs end to end: each fixture program saved with -RS and run with -RT gives the
// log, error file, output and exit status of its run from source, and loads the image it was
// compiled to; one program's file against its golden bytes; damaged files and their messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/expr.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

using launchfix::slurp;
const fs::path kData = "tests/data";

// What a run left: its exit status, the image it dumped and every file it wrote (the log, the
// error file, the report output, the standard streams), by name.
struct Outcome {
  int rc = 0;
  std::string image;
  std::map<std::string, std::string> files;
};

class ZltRun : public ::testing::Test {
 protected:
  fs::path root, bin;

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root, nullptr));
    bin = root / "bin";
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs report `name` in folder `where` (the files `inputs` copied in first), with the settings
  // file of the value fixtures, the environment settings `env` and the image dump into the
  // folder.
  Outcome run(const std::string& where, const std::vector<fs::path>& inputs,
              const std::string& name, const std::vector<std::string>& flags,
              const std::string& env = "") {
    fs::path cwd = root / where;
    fs::create_directories(cwd);
    for (const fs::path& p : inputs)
      fs::copy_file(p, cwd / p.filename(), fs::copy_options::overwrite_existing);
    std::string ini = slurp(kData / "values" / "zel.ini");
    ini = launchfix::envini(bin) + ini.substr(ini.find('\n') + 1);
    ini.insert(ini.find('\n') + 1, "ZEL_IMAGE_DUMP=" + (root / "image.txt").string() + "\n" + env);
    std::ofstream(bin / "zel.ini", std::ios::binary) << ini;
    fs::remove(root / "image.txt");
    std::vector<std::string> args{name, "dsn", "-XL", "-E" + name + ".err"};
    args.insert(args.end(), flags.begin(), flags.end());
    Outcome r;
    r.rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    r.image = slurp(root / "image.txt");
    r.files["(output)"] = slurp(root / "out.txt");
    for (auto& e : fs::directory_iterator(cwd)) {
      std::string f = e.path().filename().string();
      bool input = false;
      for (const fs::path& p : inputs) input = input || p.filename() == f;
      if (!input && e.path().extension() != ".zlt" && e.path().extension() != ".zel")
        r.files[f] = slurp(e.path());
    }
    return r;
  }

  // Runs program `name` from the compiled file `text` alone, in a folder of its own, under
  // `engine` (zelt, or zel with -RT), and checks that it ends as a damaged file before anything
  // of it runs: status 6, message 1524 naming the byte read, the statement or the records its
  // check looked at (`names` when given), never a byte the file does not have, no output, not
  // even the `first` line the program's first statement would show.
  void expectdamaged(const std::string& name, const std::string& text, const std::string& engine,
                     const char* names, const char* first) {
    SCOPED_TRACE("under " + engine);
    fs::remove_all(root / "bad");
    fs::create_directories(root / "bad");
    std::ofstream(root / "bad" / (name + ".zlt"), std::ios::binary) << text;
    launchfix::g_launcher = engine;
    Outcome r = run("bad", {}, name, engine == "zel" ? std::vector<std::string>{"-RT"}
                                                      : std::vector<std::string>{});
    launchfix::g_launcher = "zel";
    const std::string err = r.files[name + ".err"];
    EXPECT_EQ(r.rc, 6) << r.files["(output)"] << err;
    EXPECT_NE(err.find("(ZEL 525)"), std::string::npos) << err;  // 1524
    if (names) {
      EXPECT_NE(err.find(names), std::string::npos) << err;
    } else {
      EXPECT_TRUE(err.find("(at byte ") != std::string::npos ||
                  err.find("(in statement ") != std::string::npos ||
                  err.find(" records)") != std::string::npos)
          << err;
    }
    EXPECT_EQ(err.find("byte -1"), std::string::npos) << err;
    if (first) {
      EXPECT_EQ(r.files["(output)"].find(first), std::string::npos) << r.files["(output)"];
    }
    EXPECT_FALSE(fs::exists(root / "bad" / (name + ".lis")));
  }
};

// The files of a run with the self-names of both engines made alike: the closing line, $zel-ver
// and the build record of an LPF file (whose text field's length goes with it).
std::map<std::string, std::string> selfname(std::map<std::string, std::string> files) {
  static const std::regex lpf("[0-9A-F]{4}AZELT?/"), word("\\bZELT\\b");
  for (auto& [name, text] : files) {
    // The LPF file's line ends (ETX, LF) fall one character later after a longer name.
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\x03' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      else joined += text[i];
    }
    text = std::regex_replace(std::regex_replace(joined, lpf, "####AZEL/"), word, "ZEL");
  }
  return files;
}

// The forward references are the compiler's bookkeeping: a compiled program file has none.
std::string nofrefs(const std::string& dump) { return dump.substr(0, dump.find("forward references")); }

struct Fixture {
  const char* dir;
  const char* name;
  std::vector<std::string> args;
  std::vector<const char*> more;  // further files the program reads
  std::string env = "";           // settings of the environment section
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.dir << "/" << f.name; }

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> f = {
      {"control", "loops", {}, {}},        {"control", "evaluate", {}, {}},
      {"control", "goto", {}, {}},         {"control", "recursion", {}, {}},
      {"control", "byref", {}, {}},        {"control", "evalrec", {}, {}},
      {"control", "argtypes", {}, {}},
      {"values", "display", {}, {}},       {"values", "locale", {}, {}},
      {"values", "arith", {}, {}},         {"values", "show", {}, {}},
      {"values", "append", {}, {}},        {"values", "strings", {}, {}},
      {"values", "intext", {}, {}},
      {"values",
       "input",
       {"Ann Lee", "12.5", "3000000000", "4.2", "", "abcdef", "12/31/2003", "2004-02-30"},
       {}},
      {"arrays", "grow", {}, {}},          {"declare", "typing", {}, {}},
      {".", "sections", {"-DEBUGX", "north"}, {"sections_inc.zel"}},
      {"../../../layout/tests/data", "grid", {"-KEEP"}, {}},
      {"../../../layout/tests/data", "carry", {"-KEEP"}, {}},
      {"../../../layout/tests/data", "overflow", {"-KEEP"}, {}},
      {"../../../layout/tests/data", "types", {"-KEEP"}, {}},
      {"../../../layout/tests/data", "colors", {"-KEEP"}, {}},
      // Columns, listings, page N of M, headings and footings, delayed fields (through the
      // report's file without -KEEP too), two reports with their own layouts.
      {"../../../layout/tests/data/page", "columns", {}, {}},
      {"../../../layout/tests/data/page", "listing", {}, {}},
      {"../../../layout/tests/data/page", "pageofm", {"-KEEP"}, {}},
      {"../../../layout/tests/data/page", "heading", {}, {}},
      {"../../../layout/tests/data/page", "delay", {}, {}},
      {"../../../layout/tests/data/page", "tworeports", {"-KEEP"}, {}},
      // Listings: overlaps with bold and underline, pages, Latin-1 and UTF-8 output, the PDF
      // fixture's texts and fonts.
      {"../../../output/tests/data", "texts", {"-KEEP"}, {}},
      {"../../../output/tests/data", "pages", {}, {}},
      {"../../../output/tests/data", "latin1", {}, {}, "ENCODING-REPORT-OUTPUT=ISO-8859-1\n"},
      {"../../../output/tests/data", "utf8", {"-KEEP"}, {}, "ENCODING-REPORT-OUTPUT=UTF-8\n"},
      {"../../../output/tests/data", "fixture", {"-KEEP"}, {}},
      // Boxes, rules, fonts, declared and printed images, bar codes, a printer's named font.
      {"pgmfile", "figures", {"-KEEP"}, {}},
      // A delayed field and the last page's number without declared reports.
      {"pgmfile", "late", {}, {}},
  };
  return f;
}

class ZltFixture : public ZltRun, public ::testing::WithParamInterface<Fixture> {};

TEST_P(ZltFixture, RunsTheSameFromItsCompiledFile) {
  const Fixture& f = GetParam();
  fs::path dir = kData / f.dir;
  std::vector<fs::path> inputs{dir / (std::string(f.name) + ".zel")};
  for (const char* m : f.more) inputs.push_back(dir / m);
  Outcome src = run("src", inputs, f.name, f.args, f.env);

  std::vector<std::string> save{"-RS"}, load{"-RT"};
  save.insert(save.end(), f.args.begin(), f.args.end());
  load.insert(load.end(), f.args.begin(), f.args.end());
  Outcome s = run("zlt", inputs, f.name, save, f.env);
  EXPECT_EQ(s.rc, 0) << s.files["zel.log"];
  EXPECT_NE(s.files["zel.log"].find("(ZEL 508)"), std::string::npos);  // 1507: written
  ASSERT_TRUE(fs::exists(root / "zlt" / (std::string(f.name) + ".zlt")));
  EXPECT_FALSE(s.image.empty());

  // The run from the file alone: the source and what the save wrote are gone.
  for (auto& e : fs::directory_iterator(root / "zlt"))
    if (e.path().extension() != ".zlt") fs::remove(e.path());
  Outcome t = run("zlt", {}, f.name, load, f.env);
  EXPECT_EQ(t.rc, src.rc);
  EXPECT_EQ(t.files, src.files);
  EXPECT_EQ(nofrefs(t.image), nofrefs(s.image));

  // The execute-only engine runs the same file by its source's name, without -RT and the
  // compiler's flags, and leaves the same files but for its self-name.
  std::vector<std::string> xargs;
  for (const std::string& a : f.args)
    if (a.rfind("-DEBUG", 0) != 0) xargs.push_back(a);
  for (auto& e : fs::directory_iterator(root / "zlt"))
    if (e.path().extension() != ".zlt") fs::remove(e.path());
  launchfix::g_launcher = "zelt";
  Outcome x = run("zlt", {}, f.name, xargs, f.env);
  launchfix::g_launcher = "zel";
  EXPECT_EQ(x.rc, src.rc);
  EXPECT_EQ(selfname(x.files), selfname(t.files));
  EXPECT_FALSE(fs::exists(root / "zlt" / (std::string(f.name) + ".zel")));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZltFixture, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace

namespace {

const fs::path kSmall = kData / "pgmfile" / "small.zel";

// The golden file pins the format byte for byte: the header and settings, the kinds of string
// ("A" plain, "H" with control characters, "W" wide), a text crossing a line end, the tables.
TEST_F(ZltRun, SmallProgramMatchesItsGoldenFile) {
  Outcome s = run("zlt", {kSmall}, "small", {"-RS"});
  EXPECT_EQ(s.rc, 0) << s.files["zel.log"];
  std::string zlt = slurp(root / "zlt" / "small.zlt");
  EXPECT_EQ(zlt, slurp(kData / "pgmfile" / "small.zlt"));
  // Lines of 255 characters and a line feed; the last one shorter.
  size_t at = 0, lines = 0;
  for (size_t nl; (nl = zlt.find('\n', at)) != std::string::npos; at = nl + 1, ++lines)
    if (nl + 1 < zlt.size()) {
      EXPECT_EQ(nl - at, 255u) << "line " << lines;
    }
  EXPECT_EQ(at, zlt.size());
}

// A program without charts or images writes both their records with a count of 0 (the golden
// file holds them, and the ON-BREAK limit as the program's count); a file without them, as an
// older writer made it, reads as none. Both run as the source does.
TEST_F(ZltRun, EmptyChartAndImageRecordsAndTheirAbsenceReadAlike) {
  std::string zlt;
  for (char c : slurp(kData / "pgmfile" / "small.zlt"))
    if (c != '\n') zlt += c;
  const std::string empty = "0042000000410000";
  const size_t at = zlt.find(empty);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(zlt.find(empty, at + 1), std::string::npos);
  EXPECT_NE(zlt.find("000800120001"), std::string::npos) << "ONBREAKS: the one empty entry";
  Outcome src = run("src", {kSmall}, "small", {});
  for (bool absent : {false, true}) {
    SCOPED_TRACE(absent ? "absent" : "count 0");
    fs::remove_all(root / "old");
    fs::create_directories(root / "old");
    std::string text = zlt;
    if (absent) text.erase(at, empty.size());
    std::ofstream(root / "old" / "small.zlt", std::ios::binary) << text;
    Outcome t = run("old", {}, "small", {"-RT"});
    EXPECT_EQ(t.rc, src.rc);
    EXPECT_EQ(t.files, src.files);
  }
}

// A file damaged in one way or another ends the run with its own message and exit status;
// a file whose lines were broken elsewhere reads the same.
TEST_F(ZltRun, DamagedFilesEndWithTheirMessage) {
  const std::string good = slurp(kData / "pgmfile" / "small.zlt");
  ASSERT_FALSE(good.empty());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    return p == std::string::npos ? s : s.replace(p, from.size(), to);
  };
  std::string flat;
  for (char c : good)
    if (c != '\n') flat += c;
  std::string rewrapped;
  for (size_t i = 0; i < flat.size(); i += 97) rewrapped += flat.substr(i, 97) + "\r\n";
  std::string ctl = good, hex = good;
  ctl[good.size() / 2] = '\x01';
  hex[good.find("0008", 200)] = 'G';  // a number with a digit that is none
  struct Case {
    const char* what;
    std::string text;  // empty: no file at all
    int rc;
    int msg;  // 0: the run goes as from the source
  };
  const Case cases[] = {
      {"missing", "", 4, 1498},
      {"creator", replaced("AZEL/", "AXYZ/"), 6, 1501},
      {"few parts", replaced("AZEL/8.2/PC/Windows 2000/ODBC Level 2/Jan 26 2004",
                             "AZEL/8.2 PC Windows 2000 ODBC Level 2/Jan 26 2004"), 6, 1501},
      {"level 1", replaced("0008001B0003", "0008001B0001"), 6, 1524},
      {"level 4", replaced("0008001B0003", "0008001B0004"), 6, 1524},
      {"setting 28", replaced("0008001B0003", "0008001C0003"), 6, 1512},
      {"interface", replaced("AODBC", "AXDBC"), 6, 1514},
      {"truncated", good.substr(0, good.size() / 2), 6, 1513},
      {"control byte", ctl, 6, 1524},
      {"not a digit", hex, 6, 1524},
      {"unknown record", replaced("001E\n", "0099001E\n"), 6, 1524},
      {"rewrapped", rewrapped, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = root / "bad";
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!c.text.empty()) std::ofstream(dir / "small.zlt", std::ios::binary) << c.text;
    Outcome r = run("bad", {}, "small", {"-RT"});
    EXPECT_EQ(r.rc, c.rc) << r.files["small.err"];
    std::string msg = r.files["small.err"] + r.files["zel.log"];
    if (c.msg) {
      EXPECT_NE(msg.find("(ZEL " + std::to_string(c.msg - 999) + ")"), std::string::npos) << msg;
    } else {
      EXPECT_NE(r.files["(output)"].find("three"), std::string::npos) << msg;
    }
  }
}

// The fields of a compiled file, walked from its start.
struct HexWalk {
  std::string s;
  size_t at = 0;
  uint32_t num(int digits) {
    uint32_t v = uint32_t(std::stoul(s.substr(at, size_t(digits)), nullptr, 16));
    at += size_t(digits);
    return v;
  }
  std::string str() {
    uint32_t n = num(4);
    if (n == 0) return "";
    char kind = s[at++];
    size_t width = kind == 'A' ? 1 : kind == 'H' ? 2 : 4;
    std::string t = s.substr(at, n * width);
    at += n * width;
    return t;
  }
};

// A compiled file laid open up to its statements: its text without line ends, the names of its
// symbols, its statements (command and first code word) and where each code word stands.
struct Opened {
  std::string s;
  std::vector<std::string> names{""};
  std::vector<std::pair<uint32_t, uint32_t>> stmts;
  std::vector<size_t> stmtat;  // where each statement's record of four numbers starts
  size_t words = 0;
  size_t word(uint32_t w) const { return words + (w - 1) * 4; }
};

Opened lay(const std::string& zlt) {
  HexWalk w;
  for (char c : zlt)
    if (c != '\n') w.s += c;
  Opened o;
  w.num(4);
  w.str();
  for (bool done = false; !done;) {
    switch (w.num(4)) {
      case 0x0001: {  // a setting: its value by its type
        uint32_t type = w.num(8) >> 16;
        if (type == 2 || type == 64) w.str();
        else w.at += type == 1 ? 1 : type == 128 ? 2 : type == 8 ? 4 : type == 32 ? 2 : 8;
        break;
      }
      case 0x0002: break;
      case 0x002B:
        for (uint32_t n = w.num(4), k = 1; k < n; ++k) {
          o.names.push_back(w.str());
          w.at += 2 + 4 + 4 + 4 + 2;
        }
        break;
      case 0x0043: w.at += w.num(4) * 6; break;
      case 0x0006: {
        uint32_t n = w.num(4);
        o.words = w.at;
        w.at += (n - 1) * 4;
        break;
      }
      case 0x0007:
        for (uint32_t n = w.num(4), k = 0; k < n; ++k) w.str();
        break;
      case 0x0008:
        for (uint32_t n = w.num(4), k = 0; k < n; ++k) {
          o.stmtat.push_back(w.at);
          uint32_t cmd = w.num(4), a1 = w.num(4);
          w.at += 8;
          o.stmts.emplace_back(cmd, a1);
        }
        done = true;
        break;
      default: ADD_FAILURE() << "record kind at " << w.at; return o;
    }
  }
  o.s = w.s;
  return o;
}

// The first word of the first statement of a command, as it stands in the file.
size_t firstword(const Opened& o, int cmd) {
  for (const auto& [c, a1] : o.stmts)
    if (c == uint32_t(cmd)) return o.word(a1);
  ADD_FAILURE() << "no statement of command " << cmd;
  return 0;
}

// A level-2 file made from a level-3 one: the file numbers themselves in the words of OPEN, READ
// and WRITE.
std::string level2(const std::string& level3) {
  Opened o = lay(level3);
  for (const auto& [cmd, a1] : o.stmts) {
    int fw = cmd == CMD_OPEN ? 2 : cmd == CMD_READ || cmd == CMD_WRITE ? 0 : -1;
    if (fw < 0) continue;
    size_t p = o.word(a1 + uint32_t(fw));
    uint32_t sym = uint32_t(std::stoul(o.s.substr(p, 4), nullptr, 16));
    char no[8];
    snprintf(no, sizeof no, "%04X", unsigned(std::stoi(o.names.at(sym))));
    o.s.replace(p, 4, no);
  }
  size_t lv = o.s.find("0008001B0003");
  if (lv == std::string::npos) return "";
  return o.s.replace(lv, 12, "0008001B0002");
}

// Damage that the file's framing cannot show stops the load before the program runs: a
// statement's symbol past the table or of a kind its command does not take, an array the
// program does not have, an expression item that is neither operator nor symbol, a block's jump
// that turns it into a loop, a report naming a layout the file does not hold.
TEST_F(ZltRun, DamagedReferencesStopTheLoad) {
  fs::path prog = root / "refs.zel";
  std::ofstream(prog) << "begin-setup\n"
                         "  declare-layout page max-lines=20 end-declare\n"
                         "  declare-report one layout=page end-declare\n"
                         "end-setup\n"
                         "begin-program\n"
                         "  print 'x' (1,1)\n"
                         "  let $d = 'y'\n"
                         "  print $d (2,1,3) delay\n"
                         "  set-delay-print $d with $d\n"
                         "  create-array name=a size=2 field=v:number\n"
                         "  add 1 to #n\n"
                         "  put #n into a(0)\n"
                         "  display $d\n"
                         "  while #n < 3\n"
                         "    add 1 to #n\n"
                         "  end-while\n"
                         "end-program\n";
  ASSERT_EQ(run("zlt", {prog}, "refs", {"-RS"}).rc, 0);
  const Opened o = lay(slurp(root / "zlt" / "refs.zlt"));
  auto at = [&](size_t p, const std::string& to) { return std::string(o.s).replace(p, 4, to); };
  // The symbol of that name with another type: its name is followed by its type.
  auto retyped = [&](const std::string& name, const std::string& type) {
    char len[8];
    snprintf(len, sizeof len, "%04XA", unsigned(name.size()));
    size_t p = o.s.find(len + name);
    EXPECT_NE(p, std::string::npos) << name;
    return p == std::string::npos ? o.s : std::string(o.s).replace(p + 5 + name.size(), 2, type);
  };
  size_t rpt = o.s.find("0004Apage", o.s.find("0003Aone"));
  ASSERT_NE(rpt, std::string::npos);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"printed symbol", at(firstword(o, CMD_PRINT), "FFF0")},
      {"delayed value", at(firstword(o, CMD_SET_DELAY_PRINT) + 4, "FFF0")},
      {"report's layout", std::string(o.s).replace(rpt, 9, "0004Apagf")},
      {"display's mask", at(firstword(o, CMD_DISPLAY) + 4, "FFF0")},
      {"sum into a text", at(firstword(o, CMD_ADD) + 4, o.s.substr(firstword(o, CMD_PRINT), 4))},
      {"array number", at(firstword(o, CMD_PUT), "0050")},
      {"expression item", at(firstword(o, CMD_LET) + 4 * XW_ITEMS, "FFF0")},
      {"loop's exit leads back", at(firstword(o, CMD_WHILE) + 4 * XW_JUMP, "0001")},
      // A symbol retyped out of the family its name gives: a text handed to code that reads a
      // number, or none to code that reads a text.
      {"text literal as a number", retyped("'x'", "04")},
      {"text variable as a number", retyped("$d", "04")},
      {"number variable as a text", retyped("#n", "03")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectdamaged("refs", c.text, "zel", nullptr, nullptr);
  }
}

// Damage that only running the statement would meet stops the load, before the first statement
// runs, under both engines: a document's field that is no symbol, a chart's array that the
// program does not have, a report's name that is none, a PRINT's position entry that does not
// exist (one digit changed). The message names the statement, or the records, it found.
TEST_F(ZltRun, DamageFoundOnlyByRunningStopsTheLoad) {
  fs::path prog = root / "dmg.zel";
  std::ofstream(prog) << "begin-setup\n"
                         "  declare-layout page max-lines=40 max-columns=80 end-declare\n"
                         "  declare-report main layout=page end-declare\n"
                         "  declare-report second layout=page end-declare\n"
                         "  create-array name=sales size=3 field=region:char field=q1:number\n"
                         "  declare-chart base chart-size=(40,15) data-array=sales\n"
                         "    data-array-row-count=2 data-array-column-count=2 end-declare\n"
                         "end-setup\n"
                         "begin-program\n"
                         "  display 'started'\n"
                         "  let $name = 'Ann'\n"
                         "  do doc\n"
                         "  print 'x' (12,1)\n"
                         "  use-report second\n"
                         "  print 'y' (1,1)\n"
                         "  use-report main\n"
                         "  print-chart base (20,1)\n"
                         "end-program\n"
                         "begin-procedure doc\n"
                         "  begin-document (1,1)\n"
                         "Dear $name\n"
                         "  end-document\n"
                         "end-procedure\n";
  ASSERT_EQ(run("zlt", {prog}, "dmg", {"-RS"}).rc, 0);
  const Opened o = lay(slurp(root / "zlt" / "dmg.zlt"));
  auto at = [&](size_t p, const std::string& to) { return std::string(o.s).replace(p, to.size(), to); };
  auto stmt = [&](int cmd) {
    for (size_t i = 0; i < o.stmts.size(); ++i)
      if (o.stmts[i].first == uint32_t(cmd)) return o.stmtat[i];
    ADD_FAILURE() << "no statement of command " << cmd;
    return size_t(0);
  };
  // The document's words: its number, its line's text, then the field's symbol and column.
  const size_t field = firstword(o, CMD_BEGIN_DOCUMENT) + 2 * 4;
  // The chart node's array name; the array's own record holds the name first.
  const size_t array = o.s.find("0005Asales", o.s.find("0005Asales") + 1);
  ASSERT_NE(array, std::string::npos);
  const size_t pos = stmt(CMD_PRINT) + 8;  // the first PRINT's position entry, 0001
  ASSERT_EQ(o.s.substr(pos, 4), "0001");
  const struct {
    const char* what;
    std::string text;
    const char* names;  // what the message names
  } cases[] = {
      {"document field FFFF", at(field, "FFFF"), "in statement"},
      {"document field 8000", at(field, "8000"), "in statement"},
      {"chart array renamed", at(array, "0005A5ales"), "records"},
      {"report name 0000", at(firstword(o, CMD_USE_REPORT), "0000"), "in statement"},
      {"position entry 0", at(pos + 3, "0"), "in statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* engine : {"zelt", "zel"}) expectdamaged("dmg", c.text, engine, c.names, "started");
  }
}

// Files of level 2 hold the number of a file command itself where level 3 holds the symbol of
// its literal: read as level 2 they run as the program did; the same words read as numbers
// would name files never opened.
TEST_F(ZltRun, LevelTwoFilesHoldTheFileNumbersThemselves) {
  fs::path prog = root / "files.zel";
  std::ofstream(prog) << "begin-program\n"
                         "  open 'two.dat' as 3 for-writing record=20\n"
                         "  write 3 from 'first'\n"
                         "  close 3\n"
                         "  open 'two.dat' as 3 for-reading record=20\n"
                         "  read 3 into $a:20\n"
                         "  display $a\n"
                         "  close 3\n"
                         "end-program\n";
  Outcome src = run("src", {prog}, "files", {});
  ASSERT_EQ(src.rc, 0) << src.files["files.err"];
  ASSERT_NE(src.files["(output)"].find("first"), std::string::npos);
  ASSERT_EQ(run("zlt", {prog}, "files", {"-RS"}).rc, 0);
  const std::string three = slurp(root / "zlt" / "files.zlt");
  const std::string two = level2(three);
  ASSERT_FALSE(two.empty());
  fs::remove_all(root / "zlt");
  fs::create_directories(root / "l2");
  std::ofstream(root / "l2" / "files.zlt", std::ios::binary) << two;
  Outcome t = run("l2", {}, "files", {"-RT"});
  fs::remove(root / "l2" / "two.dat");
  EXPECT_EQ(t.rc, src.rc);
  EXPECT_EQ(t.files, src.files);
  // Unchanged words read as level 2: symbol numbers taken for file numbers.
  std::string wrong = three;
  wrong.replace(wrong.find("0008001B0003"), 12, "0008001B0002");
  std::ofstream(root / "l2" / "files.zlt", std::ios::binary) << wrong;
  EXPECT_NE(run("l2", {}, "files", {"-RT"}).files, src.files);
}

// A program that calls extension functions runs from its file only where the same functions
// are registered: else each one missing is named in the error file and the run stops.
TEST_F(ZltRun, ExtensionFunctionsMustBeRegisteredAsCompiled) {
  fs::path ext = fs::path(getenv("ZEL_BUILD_DIR")) / "testext" / "libzeltestext.so";
  const std::string withext = launchfix::envini(bin) + "[ZEL Extension]\n" +
                              ext.string() + "=1\n";
  fs::path cwd = root / "ext";
  fs::create_directories(cwd);
  std::ofstream(cwd / "p.zel") << "begin-program\n  let #f = 2\n  let #r = zt_twice(#f)\n"
                                  "  display #f\nend-program\n";
  auto zel = [&](const std::string& ini, const std::string& mode) {
    std::ofstream(bin / "zel.ini", std::ios::binary) << ini;
    return launchfix::runzel(bin, cwd, {"p", "x", "-XL", mode, "-Ep.err"}, root / "out.txt");
  };
  ASSERT_EQ(zel(withext, "-RS"), 0) << slurp(cwd / "zel.log");
  fs::remove(cwd / "p.zel");
  EXPECT_EQ(zel(withext, "-RT"), 0) << slurp(cwd / "p.err");
  EXPECT_NE(slurp(cwd / "zel.log").find("4.000000"), std::string::npos);
  EXPECT_EQ(zel(launchfix::envini(bin), "-RT"), 6);
  std::string err = slurp(cwd / "p.err");
  EXPECT_NE(err.find("(ZEL 526)"), std::string::npos) << err;  // 1525
  EXPECT_NE(err.find("zt_twice"), std::string::npos) << err;
}

}  // namespace
