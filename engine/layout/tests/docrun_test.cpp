// Programs with tables of contents, ALTER-REPORT and SECURITY run through zel: where the table's
// pages and the document records stand in the LPF file, how the table looks in the listing, the
// errors of the three commands at compile and run time, the key sets SECURITY stores, and the
// PDF a report with passwords, permissions and information entries writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

fs::path data(const std::string& name) { return fs::path(ZEL_LAYOUT_DATA) / "doc" / name; }

class DocRun : public runfix::ZelRun {
 protected:
  std::string output;
  // Runs t.zel holding the program; its exit status. Standard output and error land in output.
  int zel(const std::string& program, std::vector<std::string> flags = {}) {
    std::ofstream(cwd / "t.zel") << program;
    std::vector<std::string> args{"t.zel", "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    output = launchfix::slurp(root / "out.txt") + launchfix::slurp(cwd / "t.err");
    return rc;
  }
  int fixture(const std::string& name, std::vector<std::string> flags = {}) {
    return zel(launchfix::slurp(data(name)), flags);
  }
  // lpfdump's lines of the kept file.
  std::vector<std::string> lines(const std::string& lpf = "t.lpf") {
    std::vector<std::string> out;
    EXPECT_EQ(dump({lpf}, &out), 0);
    return out;
  }
  // The lines of one record code.
  static std::vector<std::string> of(const std::vector<std::string>& l, const std::string& code) {
    std::vector<std::string> out;
    for (const auto& s : l)
      if (s.rfind(code + " ", 0) == 0) out.push_back(s);
    return out;
  }
  // A shell command's exit status; its output in *text.
  int sh(const std::string& cmd, std::string* text) {
    fs::path o = root / "sh.txt";
    int st = std::system(("cd '" + cwd.string() + "' && " + cmd + " > '" + o.string() +
                          "' 2>&1 < /dev/null").c_str());
    *text = launchfix::slurp(o);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
  // What a reader meets of a PDF's navigation, object numbers left out: the outline tree (titles,
  // open, destination pages and tops), the catalog's page mode and open action, and each page's
  // transition and display time.
  std::string navigation(const std::string& pdf) {
    auto strip = [](const std::string& s) {
      return std::regex_replace(std::regex_replace(s, std::regex("\\d+ ?0 ?R"), "R"),
                                std::regex("[ \n]+"), " ");
    };
    std::string text, out;
    sh("qpdf --json --json-key=outlines " + pdf, &text);
    text = std::regex_replace(text, std::regex("\\s+"), "");
    size_t at = text.find("\"outlines\":");
    out = strip(at == std::string::npos ? text : text.substr(at)) + "\n";
    sh("qpdf --show-object=1 " + pdf, &text);
    std::smatch m;
    for (const char* key : {"/PageMode /\\w+", "/OpenAction"})
      if (std::regex_search(text, m, std::regex(key))) out += m.str() + "\n";
    if (std::regex_search(text, m, std::regex("/OpenAction (\\d+) 0 R"))) {
      sh("qpdf --show-object=" + m[1].str() + " " + pdf, &text);
      out += "open " + strip(text) + "\n";
    }
    sh("qpdf --show-pages " + pdf, &text);
    const std::string pages = text;
    const std::regex page("page (\\d+): (\\d+) 0 R");
    for (std::sregex_iterator i(pages.begin(), pages.end(), page), e; i != e; ++i) {
      sh("qpdf --show-object=" + (*i)[2].str() + " " + pdf, &text);
      out += "page " + (*i)[1].str();
      for (const char* key : {"/Trans << [^>]* >>", "/Dur [0-9.]+"})
        if (std::regex_search(text, m, std::regex(key))) out += " " + m.str();
      out += "\n";
    }
    return out;
  }
};

std::string setup(const std::string& decls) {
  return "begin-setup\n" + decls + "end-setup\n";
}

// The table of contents stands behind the header with the document records, before the first
// page: header, 1024, the 1025 records, the key-set records, 33, the table's pages, the report's
// own pages, 34; the totals count both.
TEST_F(DocRun, TableOfContentsStandsInFrontOfThePages) {
  ASSERT_EQ(fixture("toc.zel", {"-KEEP"}), 0) << output;
  std::vector<std::string> l = lines();
  std::vector<std::string> codes;
  for (const auto& s : l) codes.push_back(s.substr(0, 4));
  auto first = [&](const std::string& c) {
    return std::find(codes.begin(), codes.end(), c) - codes.begin();
  };
  auto last = [&](const std::string& c) {
    return codes.rend() - std::find(codes.rbegin(), codes.rend(), c) - 1;
  };
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "0021"), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "0401"), 8);
  EXPECT_LT(first("0025"), first("0400"));
  EXPECT_LT(first("0400"), first("0401"));
  EXPECT_LT(last("0401"), first("0451"));
  EXPECT_LT(first("0451"), first("0452"));
  EXPECT_LT(last("0452"), first("0021"));
  EXPECT_LT(first("0021"), first("0402"));
  EXPECT_LT(first("0402"), first("0405"));
  // The report's own pages follow the table's: their first TOC mark and security mark.
  EXPECT_LT(first("0405"), first("0406"));
  EXPECT_LT(first("0405"), first("0450"));
  EXPECT_EQ(codes.back(), "0022");
  // The last page of the report is 3; with the table's two the file holds 5.
  EXPECT_EQ(of(l, "0025"), std::vector<std::string>{"0025 LPF_PAGE_TOTALS 3 5"});
  std::vector<std::string> items = of(l, "0401");
  EXPECT_EQ(items[0], "0401 LPF_TOC_ITEM 1 1 1 0 0 \"Introduction\"");
  EXPECT_EQ(items[3], "0401 LPF_TOC_ITEM 2 3 3 0 0 \"South\"");
  EXPECT_EQ(of(l, "0400"), std::vector<std::string>{"0400 LPF_TOC_HEADER 8 3 'T' 'F'"});

  std::string lis = launchfix::slurp(cwd / "t.lis");
  EXPECT_EQ(lis, launchfix::slurp(data("toc.lis")));
  // Dots of the leaders on odd columns only, page numbers ending in the same column.
  std::istringstream in(lis.substr(0, lis.find('\f', lis.find('\f') + 1)));
  int entries = 0;
  for (std::string line; std::getline(in, line);) {
    size_t dots = line.find(". .");
    if (dots == std::string::npos) continue;
    ++entries;
    for (size_t c = dots; c < line.size() && (line[c] == '.' || line[c] == ' '); ++c)
      if (line[c] == '.') {
        EXPECT_EQ((c + 1) % 2, 1u) << line;
      }
    EXPECT_EQ(line.size(), 49u) << line;
    EXPECT_TRUE(isdigit(uint8_t(line.back()))) << line;
  }
  EXPECT_EQ(entries, 8);
}

// In a folder whose name is not ASCII, a report with a table of contents leaves only its outputs
// (the body copied behind the table never stays under a name of its own), with or without
// -KEEP; a run that fails while the table prints leaves the earlier outputs as they were.
TEST_F(DocRun, TableOfContentsInANonAsciiFolderLeavesOnlyItsOutputs) {
  cwd = root / "run-M\xC3\xA4rz";
  fs::create_directories(cwd);
  auto names = [&] {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(cwd)) out.insert(e.path().filename().string());
    return out;
  };
  const std::set<std::string> kept{"t.zel", "zel.log", "t.lis", "t.lpf"};
  ASSERT_EQ(fixture("toc.zel", {"-KEEP"}), 0) << output;
  EXPECT_EQ(names(), kept);
  const std::string lis = launchfix::slurp(cwd / "t.lis"), lpf = launchfix::slurp(cwd / "t.lpf");
  EXPECT_NE(lis.find("Introduction"), std::string::npos);
  // Without -KEEP the page file in between is private: the kept one stays as it was.
  ASSERT_EQ(fixture("toc.zel"), 0) << output;
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(launchfix::slurp(cwd / "t.lpf"), lpf);
  EXPECT_EQ(launchfix::slurp(cwd / "t.lis"), lis);

  ASSERT_EQ(fixture("toc.zel", {"-KEEP"}), 0) << output;
  ASSERT_EQ(zel("begin-setup\n  declare-toc t for-reports=(all) entry=e end-declare\nend-setup\n"
                "begin-program\n  print 'body' (1,1)\n  toc-entry text='a'\nend-program\n"
                "begin-procedure e\n  let #z = 5 % 0\nend-procedure\n",
                {"-KEEP"}),
            1)
      << output;
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(launchfix::slurp(cwd / "t.lis"), lis);
  EXPECT_EQ(launchfix::slurp(cwd / "t.lpf"), lpf);
}

// The long entry without blanks is cut at the width of its line and goes on below; -XTOC
// prints the report without the table.
TEST_F(DocRun, LongEntryWrapsAndXtocLeavesTheTableOut) {
  ASSERT_EQ(fixture("toc.zel"), 0) << output;
  std::istringstream in(launchfix::slurp(cwd / "t.lis"));
  std::vector<std::string> l;
  for (std::string line; std::getline(in, line);) l.push_back(line);
  size_t at = 0;
  while (at < l.size() && l[at].find("AVery") == std::string::npos) ++at;
  ASSERT_LT(at + 4, l.size());
  // 50 columns and a field of 2: four lines of 46 characters, then the rest with the leader
  // and the page number.
  // The entry begins the table's second page, after the form feed.
  EXPECT_EQ(l[at].rfind("\fAVery", 0), 0u) << l[at];
  l[at].erase(0, 1);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(l[at + i].size(), 46u) << l[at + i];
  EXPECT_EQ(l[at + 4].rfind("dsXXXXXXXXXXXXXX  . .", 0), 0u) << l[at + 4];
  // -XTOC leaves the table's pages out.
  ASSERT_EQ(fixture("toc.zel", {"-XTOC"}), 0) << output;
  EXPECT_EQ(launchfix::slurp(cwd / "t.lis").rfind(" \nline   1\n", 0), 0u);
}

// An entry taller than a contents page begins where the table stands and goes on at the top of
// the next page, with its leader and page number on its last line: a long word, and an ordinary
// title at a level that leaves it a narrow line.
TEST_F(DocRun, EntryTallerThanAPageGoesOnOverTheNext) {
  const std::string word(150, 'W');
  auto rep = [](const char8_t* s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += reinterpret_cast<const char*>(s);
    return r;
  };
  struct Case {
    std::string entries;
    std::vector<std::string> toc;  // the listing's contents pages, form feeds at the page ends
  } cases[] = {
      // 26 columns a line (30, less the page number's field of 2 and a blank on each side):
      // five lines fill the first page, the sixth begins the second.
      {"  toc-entry text='" + word + "'\n",
       {std::string(26, 'W'), std::string(26, 'W'), std::string(26, 'W'), std::string(26, 'W'),
        std::string(26, 'W'), "\f" + std::string(20, 'W') + "  . . . 1"}},
      // Level 4 leaves 14 columns: the second entry does not fit under the first, so it begins
      // the next page, and its seven lines go on to the one after.
      {"  toc-entry text='Sales' level=4\n"
       "  toc-entry text='Sales of the north by month and by region of the year before with the "
       "costs of each office'\n",
       {"            Sales . . . .   1", "\f            Sales of the", "            north by month",
        "            and by region", "            of the year", "            before with",
        "\f            the costs of", "            each office .   1"}},
      // Ideographs take two columns each: 13 of them fill a line of 26.
      {"  toc-entry text='" + rep(u8"\u6f22", 20) + "'\n",
       {rep(u8"\u6f22", 13), rep(u8"\u6f22", 7) + "  . . . . . . 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    ASSERT_EQ(zel("begin-setup\n"
                  "  declare-layout small max-columns=30 max-lines=5 left-margin=0 top-margin=0\n"
                  "  end-declare\n"
                  "  declare-report r layout=small toc=t end-declare\n"
                  "  declare-toc t dot-leader=yes end-declare\n"
                  "end-setup\n"
                  "begin-program\n  print 'body' (1,1)\n" +
                      c.entries + "end-program\n"),
              0)
        << output;
    std::istringstream in(launchfix::slurp(cwd / "t.lis"));
    std::vector<std::string> got;
    for (std::string line; got.size() < c.toc.size() && std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, c.toc);
  }
}

TEST_F(DocRun, AlterReportChangesTheHeading) {
  ASSERT_EQ(fixture("heading.zel"), 0) << output;
  EXPECT_EQ(launchfix::slurp(cwd / "t.lis"),
            "BIG HEADING\n===\nfirst\nstill big\n\fsmall heading\nsmall now\n\fno heading\n\f");
}

// Errors of DECLARE-TOC, TOC-ENTRY and ALTER-REPORT: each program fails with its message, at
// compile time or when the statement runs.
TEST_F(DocRun, ErrorsOfTheCommands) {
  const std::string lyt = "  declare-layout page max-columns=60 max-lines=20 end-declare\n"
                          "  declare-report r layout=page toc=t end-declare\n";
  struct Case {
    const char* what;
    std::string program;
    const char* message;
  } cases[] = {
      {"toc declared twice",
       setup(lyt + "  declare-toc t end-declare\n  declare-toc t end-declare\n") +
           "begin-program\nend-program\n",
       "table of contents t is declared already"},
      {"indentation 0", setup(lyt + "  declare-toc t indentation=0 end-declare\n") +
                            "begin-program\nend-program\n",
       "indentation must be > 0"},
      {"two tables for all",
       setup(lyt + "  declare-toc t for-reports=(all) end-declare\n"
                   "  declare-toc u for-reports=(all) end-declare\n") +
           "begin-program\nend-program\n",
       "Table of contents t is for every report already"},
      {"entry without text", setup(lyt + "  declare-toc t end-declare\n") +
                                 "begin-program\n  toc-entry level=1\nend-program\n",
       "text is required"},
      {"level 0 literal", setup(lyt + "  declare-toc t end-declare\n") +
                              "begin-program\n  toc-entry text='a' level=0\nend-program\n",
       "level must be > 0"},
      {"level from a text", setup(lyt + "  declare-toc t end-declare\n") +
                                "begin-program\n  toc-entry text='a' level=$x\nend-program\n",
       "level operand must be a number"},
      {"level 0 at run time",
       setup(lyt + "  declare-toc t end-declare\n") +
           "begin-program\n  let #z = 0\n  toc-entry text='a' level=#z\nend-program\n",
       "level must be > 0"},
      {"level too deep", setup(lyt + "  declare-toc t end-declare\n") +
                             "begin-program\n  toc-entry text='a' level=15\nend-program\n",
       "level 15 with an indentation of 4 leaves no room"},
      // An indentation beyond 16 bits is kept whole: the room it leaves is measured, not wrapped.
      {"indentation beyond 16 bits",
       setup(lyt + "  declare-toc t indentation=1073741824 end-declare\n") +
           "begin-program\n  toc-entry text='A' level=3\nend-program\n",
       "level 3 with an indentation of 1073741824 leaves no room"},
      {"indentation at the 32-bit end",
       setup(lyt + "  declare-toc t indentation=2147483647 end-declare\n") +
           "begin-program\n  toc-entry text='A' level=2\nend-program\n",
       "level 2 with an indentation of 2147483647 leaves no room"},
      {"indentation 65536",
       setup(lyt + "  declare-toc t indentation=65536 end-declare\n") +
           "begin-program\n  toc-entry text='A' level=2\nend-program\n",
       "level 2 with an indentation of 65536 leaves no room"},
      {"level beyond 32 bits",
       setup(lyt + "  declare-toc t end-declare\n") +
           "begin-program\n  let #l = 3000000000\n  toc-entry text='A' level=#l\nend-program\n",
       "3000000000 does not fit 32 bits"},
      {"table too narrow for its page numbers",
       setup("  declare-layout page max-columns=7 max-lines=3 end-declare\n"
             "  declare-report r layout=page toc=t end-declare\n  declare-toc t end-declare\n") +
           "begin-program\n  toc-entry text='a'\n  let #i = 0\n  while #i < 1000\n"
           "    print 'x' (1,1)\n    new-page\n    let #i = #i + 1\n  end-while\nend-program\n",
       "level 1 with an indentation of 4 leaves no room"},
      {"entries out of line order",
       setup(lyt + "  declare-toc t end-declare\n") +
           "begin-program\n  print 'x' (5,1)\n  toc-entry text='five'\n  print 'y' (2,1)\n"
           "  toc-entry text='two'\nend-program\n",
       "entry on line 2 (level 1, two) comes after the entry on line 5 (level 1, five)"},
      {"entry while the table prints",
       setup(lyt + "  declare-toc t entry=e end-declare\n") +
           "begin-program\n  toc-entry text='a'\nend-program\n"
           "begin-procedure e\n  toc-entry text='b'\nend-procedure\n",
       "Toc-Entry cannot run while the table of contents is printed"},
      {"alter-report without options", "begin-program\n  alter-report\nend-program\n",
       "needs at least one setting"},
      {"heading size 0", "begin-program\n  alter-report heading-size=0\nend-program\n",
       "heading-size must be > 0"},
      {"heading size 0 at run time",
       "begin-program\n  let #n = 0\n  alter-report heading-size=#n\nend-program\n",
       "heading-size must be > 0"},
      {"bad heading name", "begin-program\n  alter-report heading=a.b\nend-program\n",
       "The name a.b may hold only"},
      {"unknown heading",
       "begin-program\n  let $h = 'nope'\n  alter-report heading=$h\nend-program\n",
       "The heading nope is not declared"},
      {"odd information list",
       "begin-program\n  alter-report pdf-information=('Title')\nend-program\n",
       "pdf-information has a wrong number of elements"},
      {"reserved information key",
       "begin-program\n  alter-report pdf-information=('Producer','x')\nend-program\n",
       "pdf-information cannot set the key Producer"},
      {"unknown page mode",
       "begin-program\n  alter-report pdf-appearance=('sideways')\nend-program\n",
       "pdf-appearance does not know the word sideways"},
      {"viewer value", "begin-program\n  alter-report pdf-viewer-preference=('toolbar','maybe')\n"
                       "end-program\n",
       "pdf-viewer-preference does not take maybe for toolbar"},
      {"zoom 150", "begin-program\n  alter-report pdf-open-action=('fixed','zoom',150)\n"
                   "end-program\n",
       "pdf-open-action: zoom 150 is out of range"},
      {"duration from a text",
       "begin-program\n  alter-report pdf-page-transition=('wipe','x')\nend-program\n",
       "pdf-page-transition needs a number, not x"},
      {"user password alone",
       "begin-program\n  alter-report pdf-security=('user-password','a')\nend-program\n",
       "pdf-security: user-password needs a master-password"},
      {"equal passwords",
       "begin-program\n  alter-report pdf-security=('user-password','a','master-password','a')\n"
       "end-program\n",
       "the user and master passwords must differ"},
      {"long password",
       "begin-program\n  alter-report pdf-security=('master-password','" + std::string(33, 'p') +
           "')\nend-program\n",
       "The master-password of pdf-security must have 1 to 32 characters"},
      {"unknown permission",
       "begin-program\n  alter-report pdf-security=('master-password','m',"
       "'permissions','noprint Bogus')\nend-program\n",
       "pdf-security does not know the word Bogus. It takes:\n  noprint  nomodify"},
      {"unknown permission from a variable",
       "begin-program\n  let $p = 'nocopy,bogus'\n  alter-report pdf-security=("
       "'master-password','m','permissions',$p)\nend-program\n",
       "pdf-security does not know the word bogus"},
      {"security without options", "begin-program\n  security\nend-program\n",
       "SECURITY needs at least one of"},
      {"security key from a number", "begin-program\n  security set=(#n)\nend-program\n",
       "The set list takes quoted texts and $ text variables only"},
      {"security mode yes", "begin-program\n  security set=('a') mode='yes'\nend-program\n",
       "SECURITY MODE takes ON or OFF, not yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(zel(c.program), 0) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

// SECURITY scenarios: the numbers its marks carry and the key sets stored at the end.
TEST_F(DocRun, SecurityKeySets) {
  struct Case {
    const char* what;
    const char* body;
    std::vector<std::string> marks, sets;
  } cases[] = {
      {"same keys in another order reuse the set",
       "security set=('a','b') mode=on\n  security set=('b','a') mode=on\n  security mode=off\n",
       {"1", "1", "0"}, {"\\x02a\\x02b\\x02"}},
      {"a repeated key is not the set of two keys",
       "security set=('a','b') mode=on\n  security set=('a','a') mode=on\n",
       {"1", "2"}, {"\\x02a\\x02b\\x02", "\\x02a\\x02a\\x02"}},
      {"append of a key held already changes nothing",
       "security set=('a') append=('a') mode=on\n", {"1"}, {"\\x02a\\x02"}},
      {"append and remove",
       "let $k = 'c'\n  security append=('a','b') mode=On\n  security remove=('a') append=($k)"
       " mode=on\n",
       {"1", "2"}, {"\\x02a\\x02b\\x02", "\\x02b\\x02c\\x02"}},
      {"removing every key leaves the opening mark",
       "security set=('a') mode=on\n  security remove=('a') mode=on\n", {"1", "2"},
       {"\\x02a\\x02", "\\x02"}},
      {"mode without a set writes nothing", "security mode=on\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(zel(std::string("begin-program\n  print 'x' (1,1)\n  ") + c.body + "end-program\n",
                  {"-KEEP"}),
              0)
        << output;
    std::vector<std::string> l = lines();
    std::vector<std::string> marks, sets;
    for (const auto& s : of(l, "0450")) marks.push_back(s.substr(s.rfind(' ') + 1));
    for (const auto& s : of(l, "0452")) {
      size_t q = s.find('"');
      sets.push_back(s.substr(q + 1, s.size() - q - 2));
    }
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(sets, c.sets);
    EXPECT_EQ(of(l, "0451").size(), c.sets.empty() ? 0u : 1u);
  }
}

// Table-of-contents marks at levels 1, 2, 2, 1 become two top-level bookmarks, the middle two
// under the first, each on its body page behind the contents page at the top of its line; the
// page mode and open action of ALTER-REPORT stand in the catalog; a transition acts from the
// page that asked for it, in a kept file's replay and in direct output alike; with Bookmarks off
// there are none.
TEST_F(DocRun, BookmarksPageModeAndTransition) {
  const std::string program =
      setup("  declare-layout page max-columns=50 max-lines=12 left-margin=0 top-margin=0 "
            "end-declare\n"
            "  declare-report body layout=page toc=contents end-declare\n"
            "  declare-toc contents end-declare\n") +
      "begin-program\n"
      "  alter-report pdf-appearance=('bookmarks') pdf-open-action=('window')\n"
      "  print 'One' (1,1)\n  toc-entry text='Sales' level=1\n"
      "  print 'Two' (3,1)\n  toc-entry text='North' level=2\n"
      "  new-page\n"
      "  alter-report pdf-page-transition=('wipe',3)\n"
      "  print 'Three' (5,1)\n  toc-entry text='South' level=2\n"
      "  new-page\n"
      "  print 'Four' (7,1)\n  toc-entry text='Costs' level=1\n"
      "end-program\n";
  std::ofstream(bin / "zel.ini", std::ios::app) << "[PDF Settings]\nBookmarks=TRUE\n";
  ASSERT_EQ(zel(program, {"-printer:pd", "-KEEP"}), 0) << output;
  auto mark = [](const char* title, int page, int top, const std::string& kids) {
    return std::string("{\"dest\":[\"R\",\"/XYZ\",null,") + std::to_string(top) +
           ",null],\"destpageposfrom1\":" + std::to_string(page) + ",\"kids\":[" + kids +
           "],\"object\":\"R\",\"open\":true,\"title\":\"" + title + "\"}";
  };
  const std::string want =
      "\"outlines\":[" + mark("Sales", 2, 804, mark("North", 2, 780, "") + "," +
                                                  mark("South", 3, 756, "")) +
      "," + mark("Costs", 4, 732, "") + "]}\n" +
      "/PageMode /UseOutlines\n/OpenAction\nopen [ R /Fit ] \n"
      "page 1\npage 2\n"
      "page 3 /Trans << /S /Wipe /Type /Trans >> /Dur 3\n"
      "page 4 /Trans << /S /Wipe /Type /Trans >> /Dur 3\n";
  const std::string direct = navigation("t.pdf");
  EXPECT_EQ(direct, want);
  std::string text;
  sh("'" + (bin / "lpfdump").string() + "' -ZIF" + (bin / "zel.ini").string() +
         " --replay pd r.pdf t.lpf",
     &text);
  EXPECT_EQ(navigation("r.pdf"), direct) << text;

  std::ofstream(bin / "zel.ini") << launchfix::envini(bin);
  ASSERT_EQ(zel(program, {"-printer:pd"}), 0) << output;
  EXPECT_NE(navigation("t.pdf").find("\"outlines\":[]"), std::string::npos);

  // Without table or options the run writes directly: the first transition acts on the first
  // page, the second from the second page on.
  fs::remove(cwd / "t.lpf");
  ASSERT_EQ(zel("begin-program\n"
                "  alter-report pdf-page-transition=('dissolve',0)\n"
                "  print 'One' (1,1)\n  new-page\n"
                "  alter-report pdf-page-transition=('split',2.5)\n"
                "  print 'Two' (1,1)\n  new-page\n  print 'Three' (1,1)\n"
                "end-program\n",
                {"-printer:pd"}),
            0)
      << output;
  EXPECT_FALSE(fs::exists(cwd / "t.lpf"));
  EXPECT_EQ(navigation("t.pdf"),
            "\"outlines\":[]}\n"
            "page 1 /Trans << /S /Dissolve /Type /Trans >>\n"
            "page 2 /Trans << /S /Split /Type /Trans >> /Dur 2.5\n"
            "page 3 /Trans << /S /Split /Type /Trans >> /Dur 2.5\n");
}

// ALTER-REPORT with passwords, permissions and information: the PDF is encrypted with exactly
// those permissions, unreadable without a password, and carries the entries; the passwords
// appear in no log, error file or dump.
TEST_F(DocRun, PdfSecurityAndInformation) {
  const std::string program =
      "begin-program\n"
      "  alter-report pdf-security=('user-password','reader1','master-password','owner2',"
      "'permissions','noprint nocopy')\n"
      "  alter-report pdf-information=('Title','Quarterly','Author','Finance',"
      "'Department','North')\n"
      "  alter-report pdf-information=('Title','Quarterly figures')\n"
      "  alter-report pdf-viewer-preference=('displaydoctitle','true') "
      "pdf-open-action=('fixed','zoom',50)\n"
      "  print 'Secret figures' (1,1)\n"
      "end-program\n";
  ASSERT_EQ(zel(program, {"-printer:pd", "-KEEP"}), 0) << output;
  std::string text;
  ASSERT_EQ(sh("qpdf --show-encryption --password=owner2 t.pdf", &text), 0) << text;
  EXPECT_NE(text.find("R = 3"), std::string::npos) << text;
  EXPECT_NE(text.find("print low resolution: not allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("print high resolution: not allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("extract for any purpose: not allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("modify other: allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("modify annotations: allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("extract for accessibility: allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("modify forms: allowed"), std::string::npos) << text;
  EXPECT_NE(text.find("modify document assembly: allowed"), std::string::npos) << text;
  EXPECT_NE(sh("pdftotext t.pdf -", &text), 0) << text;
  ASSERT_EQ(sh("pdftotext -upw reader1 t.pdf -", &text), 0) << text;
  EXPECT_NE(text.find("Secret figures"), std::string::npos) << text;
  ASSERT_EQ(sh("pdfinfo -custom -upw reader1 t.pdf", &text), 0) << text;
  EXPECT_NE(text.find("Title:           Quarterly figures"), std::string::npos) << text;
  EXPECT_NE(text.find("Author:          Finance"), std::string::npos) << text;
  EXPECT_NE(text.find("Department:      North"), std::string::npos) << text;
  // The passwords stand enciphered in the LPF file and as *** in its dump, nowhere else.
  std::vector<std::string> l = lines();
  ASSERT_EQ(of(l, "0600").size(), 1u);
  std::string dumped;
  for (const auto& s : l) dumped += s + "\n";
  std::string lpf = launchfix::slurp(cwd / "t.lpf");
  std::string log = launchfix::slurp(cwd / "zel.log");
  for (const char* pw : {"reader1", "owner2"}) {
    EXPECT_EQ(dumped.find(pw), std::string::npos) << dumped;
    EXPECT_EQ(lpf.find(pw), std::string::npos);
    EXPECT_EQ(output.find(pw), std::string::npos) << output;
    EXPECT_EQ(log.find(pw), std::string::npos) << log;
  }
}

// The passwords of pdf-security may be literals, variables or one of each, in either order: the
// PDF is encrypted all the same.
TEST_F(DocRun, PdfSecurityFromALiteralBesideAVariable) {
  for (const char* list : {"'user-password','UsrSecretAA','master-password',$m",
                           "'master-password',$m,'user-password','UsrSecretAA'",
                           "'user-password',$u,'master-password','MstSecretBB'"}) {
    SCOPED_TRACE(list);
    ASSERT_EQ(zel(std::string("begin-program\n  let $m = 'MstSecretBB'\n  let $u = 'UsrSecretAA'\n"
                              "  alter-report pdf-security=(") +
                      list + ")\n  print 'Secret figures' (1,1)\nend-program\n",
                  {"-printer:pd"}),
              0)
        << output;
    std::string text;
    ASSERT_EQ(sh("qpdf --show-encryption --password=MstSecretBB t.pdf", &text), 0) << text;
    EXPECT_NE(text.find("R = 3"), std::string::npos) << text;
    EXPECT_NE(sh("pdftotext t.pdf -", &text), 0) << text;
    ASSERT_EQ(sh("pdftotext -upw UsrSecretAA t.pdf -", &text), 0) << text;
    EXPECT_NE(text.find("Secret figures"), std::string::npos) << text;
  }
}

// A compile error on a pdf-security line shows the line with its passwords as '***', on the
// console, in the error file and in the log, also when the list goes on over the next lines; the
// keys stay readable.
TEST_F(DocRun, ACompileErrorShowsThePasswordsAsStars) {
  const struct {
    const char* what;
    std::string stmt;
    const char* shown;
  } cases[] = {
      {"equal passwords",
       "alter-report heading=none pdf-security=('user-password','UsrSecretAA','master-password',"
       "'UsrSecretAA')",
       "  alter-report heading=none pdf-security=('user-password','***','master-password','***')"},
      {"the list on two lines",
       "alter-report pdf-security=('user-password','UsrSecretAA',\n"
       "      'master-password','MstSecretBB','permissions','noprint bogus')",
       "      'master-password','***','permissions','***')"},
      {"a password too long", "alter-report pdf-security=('master-password','MstSecretBB" +
                                  std::string(30, 'x') + "')",
       "  alter-report pdf-security=('master-password','***')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zel("begin-program\n  " + c.stmt + "\nend-program\n"), 5) << output;
    EXPECT_NE(output.find(std::string(c.shown) + "\n"), std::string::npos) << output;
    const std::string log = launchfix::slurp(cwd / "zel.log");
    EXPECT_NE(log.find(c.shown), std::string::npos) << log;
    for (const char* pw : {"UsrSecretAA", "MstSecretBB"}) {
      EXPECT_EQ(output.find(pw), std::string::npos) << output;
      EXPECT_EQ(log.find(pw), std::string::npos) << log;
    }
  }
}

}  // namespace
