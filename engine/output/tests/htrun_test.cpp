// HTML output of whole runs: the files a report gives (pages, frameset, contents), bursting by
// pages and by contents level, the page ranges, the navigation bar, every link between the
// files leading to a file and an anchor, the page texts escaped and read back as printed, HTML
// the parsers take, and the same pages through the kept LPF file and in UCS-2.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/giffix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

const char* const kIni =
    "ENCODING-REPORT-OUTPUT=%s\n"
    "[Default-Settings]\nPrinterHT=%s\n";

// Five pages, an entry of the contents a page (levels 1, 2, 1, 2, 1), texts HTML must escape.
const char* const kFive =
    "begin-program\n"
    "  let #i = 1\n"
    "  while #i <= 5\n"
    "    if mod(#i, 2) = 0\n      let #l = 2\n    else\n      let #l = 1\n    end-if\n"
    "    let $n = to_char(#i)\n"
    "    let $t = 'Part <' || $n || '> & \"more\"'\n"
    "    toc-entry text = $t level = #l\n"
    "    print 'Page' (1,1)\n"
    "    print $n (,+1)\n"
    "    print 'a < b & c > \"d\"' (3,5)\n"
    "    new-page\n"
    "    add 1 to #i\n"
    "  end-while\n"
    "end-program\n";

const char* const kOne =
    "begin-program\n  print 'One <page> & \"only\"' (2,3)\nend-program\n";

class HtRun : public runfix::ZelRun {
 protected:
  void ini(const char* enc = "ISO-8859-1", const char* ht = "STANDARD") {
    char b[512];
    snprintf(b, sizeof b, kIni, enc, ht);
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << b;
  }
  // The settings of ini in the short naming mode.
  void shortini() {
    ini();
    std::ofstream(bin / "zel.ini", std::ios::app) << "Output-File-Mode=SHORT\n";
  }
  int run(const char* program, std::vector<std::string> flags) {
    fs::remove_all(cwd / "d");
    fs::create_directories(cwd / "d");
    std::ofstream(cwd / "r.zel") << program;
    std::vector<std::string> args{"r.zel", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  // Runs the program in the folder as it stands (run starts from an empty one).
  int again(const char* program, std::vector<std::string> flags) {
    std::ofstream(cwd / "r.zel") << program;
    std::vector<std::string> args{"r.zel", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  std::set<std::string> files() {
    std::set<std::string> f;
    for (const auto& e : fs::directory_iterator(cwd / "d")) f.insert(e.path().filename().string());
    return f;
  }
  std::string file(const std::string& n) { return launchfix::slurp(cwd / "d" / n); }

  // A picture d/<pic> that the two pages of a program link, tried against an output or OPEN: the
  // user's picture there (there) or none, the program that OPENs it (by a name made as it runs
  // or a literal one) or not, the flag, and the status and text the run ends with. The user's
  // picture stays as it was; else the picture is own once the run succeeds, and none otherwise.
  enum { PLAIN, MADE, LITERAL };
  struct Linked {
    const char* name;
    bool there;
    int program;
    const char* flag;
    int status;
    const char* says;
  };
  void linked(const std::string& pic, const std::vector<Linked>& rows, const std::string& own) {
    const std::string dot = pic.substr(0, 2) + "' || '" + pic.substr(2);
    const std::string programs[] = {
        "", "  let $n = 'd/" + dot + "'\n  open $n as 1 for-writing record=20 status=#s\n  display #s\n",
        "  open 'd/" + pic + "' as 1 for-writing record=20 status=#s\n"};
    for (const Linked& r : rows) {
      SCOPED_TRACE(r.name);
      fs::remove_all(cwd / "d");
      fs::create_directories(cwd / "d");
      if (r.there) std::ofstream(cwd / "d" / pic) << "mine";
      const std::string program = "begin-program\n  print 'one' (1,1)\n  new-page\n  print 'two' (1,1)\n" +
                                  programs[r.program] + "end-program\n";
      EXPECT_EQ(again(program.c_str(), {"-printer:ht", "-Fd/out.htm", r.flag}), r.status) << out();
      EXPECT_NE(out().find(r.says), std::string::npos) << out();
      if (r.there) EXPECT_EQ(file(pic), "mine");
      else if (r.status == 0) EXPECT_EQ(file(pic), own);
      else EXPECT_FALSE(fs::exists(cwd / "d" / pic));
    }
  }
};

// The file a URL's path names: its %-escapes read.
std::string urlpath(const std::string& u) {
  std::string f;
  for (size_t i = 0; i < u.size(); i++)
    if (u[i] == '%' && i + 2 < u.size()) {
      f += char(std::stoi(u.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      f += u[i];
    }
  return f;
}

// Every A HREF and FRAME SRC of the files (.htm, or .h00 and on in the short naming mode) leads to a file of the folder and an A NAME in it.
std::string dangling(const fs::path& dir) {
  std::map<std::string, std::set<std::string>> anchors;
  std::map<std::string, std::vector<std::string>> links;
  const std::regex name("<A NAME=\"([^\"]*)\">"),
      href("<(?:A HREF|FRAME SRC)=\"([^\"]*)\"", std::regex::icase),
      html(".*\\.(htm|h[0-9][0-9])");
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string f = e.path().filename().string(), t = launchfix::slurp(e.path());
    if (!std::regex_match(f, html)) continue;
    anchors[f];
    for (std::sregex_iterator m(t.begin(), t.end(), name), end; m != end; ++m)
      anchors[f].insert((*m)[1]);
    for (std::sregex_iterator m(t.begin(), t.end(), href), end; m != end; ++m)
      links[f].push_back((*m)[1]);
  }
  std::string bad;
  for (const auto& [f, ls] : links)
    for (const std::string& l : ls) {
      size_t hash = l.find('#');
      std::string target = urlpath(hash == std::string::npos ? l : l.substr(0, hash));
      if (target.empty()) target = f;
      auto a = anchors.find(target);
      if (a == anchors.end() ||
          (hash != std::string::npos && !a->second.count(l.substr(hash + 1))))
        bad += f + " -> " + l + "\n";
    }
  return bad;
}

// The text a browser shows: tags dropped, entities read.
std::string shown(std::string t) {
  t = std::regex_replace(t, std::regex("<[^>]*>"), "");
  for (auto [e, c] : {std::pair{"&LT;", "<"}, {"&GT;", ">"}, {"&QUOT;", "\""}, {"&AMP;", "&"}})
    for (size_t p; (p = t.find(e)) != std::string::npos;) t.replace(p, strlen(e), c);
  return t;
}

// Page n of a file: from its anchor to the form feed that ends it, the navigation bar left out.
std::string page(const std::string& t, int n) {
  std::string a = "<A NAME=\"PAGE" + std::to_string(n) + "\"></A>";
  size_t at = t.find(a);
  if (at == std::string::npos) return "(no page " + std::to_string(n) + ")";
  size_t from = t.find("<FONT SIZE=", at), to = t.find('\f', at);
  return shown(t.substr(from, to - from));
}

std::string fivepage(int n) {
  return "Page " + std::to_string(n) + "\n\n    a < b & c > \"d\"\n";
}

// The five-page fixture, whole and burst: which file holds which pages, and no link dangling.
TEST_F(HtRun, FivePagesGoIntoTheirFilesWithEveryLinkLeadingToAnAnchor) {
  ini();
  const struct {
    const char* burst;  // or null
    std::vector<std::pair<std::string, std::vector<int>>> pages;
  } cases[] = {
      {nullptr, {{"out.htm", {1, 2, 3, 4, 5}}}},
      {"-BURST:P2", {{"out_1.htm", {1, 2}}, {"out_2.htm", {3, 4}}, {"out_3.htm", {5}}}},
      {"-BURST:S1", {{"out_1.htm", {1, 2}}, {"out_2.htm", {3, 4}}, {"out_3.htm", {5}}}},
      {"-BURST:P0,2-3", {{"out.htm", {2, 3}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.burst ? c.burst : "whole");
    std::vector<std::string> flags{"-printer:ht", "-Fd/out.htm"};
    if (c.burst) flags.push_back(c.burst);
    ASSERT_EQ(run(kFive, flags), 0) << out();
    std::set<std::string> want{"out_frm.htm", "out_toc.htm"};
    for (const auto& [f, ps] : c.pages) {
      want.insert(f);
      std::string t = file(f);
      for (int p = 1; p <= 5; p++) {
        bool in = std::find(ps.begin(), ps.end(), p) != ps.end();
        EXPECT_EQ(t.find("NAME=\"PAGE" + std::to_string(p) + "\"") != std::string::npos, in)
            << f << " page " << p;
        if (in) {
          EXPECT_EQ(page(t, p), fivepage(p)) << f;
        }
      }
      EXPECT_EQ(t.rfind("<HTML><HEAD><META", 0), 0u) << t;
      EXPECT_NE(t.find("</PRE>\n</BODY></HTML>"), std::string::npos);
    }
    EXPECT_EQ(files(), want);
    EXPECT_EQ(dangling(cwd / "d"), "");
    EXPECT_NE(file("out_frm.htm").find("<FRAMESET COLS=\"40%,*\">"), std::string::npos);
    // The contents: each entry's text escaped, linked where its page is written.
    std::string toc = file("out_toc.htm");
    EXPECT_NE(toc.find("<BASE TARGET=\"report\">"), std::string::npos);
    for (int e = 1; e <= 5; e++)
      EXPECT_NE(shown(toc).find("Part <" + std::to_string(e) + "> & \"more\""), std::string::npos);
    EXPECT_EQ(toc.find("#TOC1\"") != std::string::npos, !c.burst || c.burst[8] != '0');
  }
  // The page range: page 2's previous page is page 3, the last selected one.
  std::string t = file("out.htm");
  size_t p2 = t.find("NAME=\"PAGE2\""), prev = t.find("prevpg.gif", p2);
  EXPECT_EQ(t.substr(t.rfind("HREF=", prev), 16), "HREF=\"#PAGE3\"><I");
}

// What parsers say of the five pages: xmllint only of the form feeds that end the pages, tidy
// of no error; a browser shows the contents beside the first page.
TEST_F(HtRun, TheFilesAreHtmlTheParsersTake) {
  ini();
  ASSERT_EQ(run(kFive, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  for (const char* f : {"out.htm", "out_toc.htm", "out_frm.htm"}) {
    SCOPED_TRACE(f);
    std::string p = (cwd / "d" / f).string();
    std::string x = pdfix::sh("xmllint --html --noout '" + p + "' 2>&1 | grep 'parser error'");
    std::string ff = pdfix::sh("xmllint --html --noout '" + p + "' 2>&1 | grep -c 'CDATA 0xC'");
    EXPECT_EQ(std::count(x.begin(), x.end(), '\n'), std::stoi(ff)) << x;
    EXPECT_EQ(pdfix::sh("tidy -e -q '" + p + "' 2>&1 | grep -c ' - Error'"), "0\n");
  }
  if (pdfix::sh("command -v chromium").empty()) GTEST_SKIP() << "no chromium to look with";
  fs::path png = cwd / "shot.png";
  pdfix::sh("cd '" + cwd.string() + "' && timeout 60 chromium --headless --no-sandbox " +
            "--disable-gpu --screenshot='" + png.string() + "' --window-size=800,600 'file://" +
            (cwd / "d" / "out_frm.htm").string() + "' >/dev/null 2>&1");
  EXPECT_TRUE(fs::exists(png) && fs::file_size(png) > 1000);
}

// One page: no navigation bar, a 25% frameset and contents of page links; the kept LPF file
// replayed by lpfdump gives the same files, and UCS-2 files (CR LF) read as the single-byte ones.
// UTF-8 is refused at the command line, of the run and of the replay: no file is written.
TEST_F(HtRun, OnePageMatchesItsGoldenFilesInLatin1AndUcs2) {
  const std::string gold = std::string(ZEL_OUTPUT_DATA) + "/html1/";
  ini("UTF-8");
  ASSERT_EQ(run(kOne, {"-printer:ht", "-Fd/out.htm", "-KEEP"}), 3) << out();
  EXPECT_NE(out().find("(ZEL 670)"), std::string::npos) << out();
  EXPECT_TRUE(files().empty());
  ini();
  ASSERT_EQ(run(kOne, {"-printer:ht", "-Fd/out.htm", "-KEEP"}), 0) << out();
  EXPECT_EQ(files(), (std::set<std::string>{"out.htm", "out_frm.htm", "out_toc.htm", "out.lpf"}));
  std::map<std::string, std::string> latin;
  for (const char* f : {"out.htm", "out_frm.htm", "out_toc.htm"}) {
    latin[f] = file(f);
    EXPECT_EQ(latin[f], launchfix::slurp(gold + f)) << f;
  }
  EXPECT_EQ(latin["out.htm"].find("prevpg"), std::string::npos);
  // The same pages through the kept file.
  fs::copy_file(cwd / "d" / "out.lpf", cwd / "one.lpf");
  fs::remove_all(cwd / "d");
  fs::create_directories(cwd / "d");
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"--replay", "ht", "d/out.htm", "one.lpf"}, &lines), 0);
  for (const auto& [f, t] : latin) EXPECT_EQ(file(f), t) << f;
  // A replay with settings that ask for UTF-8 is refused as the run is, and writes nothing.
  ini("UTF-8");
  fs::remove_all(cwd / "d");
  fs::create_directories(cwd / "d");
  EXPECT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "ht", "d/out.htm", "one.lpf"},
                 &lines),
            2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(ZEL 670)"), std::string::npos) << lines[0];
  EXPECT_TRUE(files().empty());
  ini();
  // UCS-2: a byte-order mark, little-endian units, CR LF, the same text but the character set
  // named.
  ini("UCS-2");
  ASSERT_EQ(run(kOne, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  for (const auto& [f, t] : latin) {
    std::string u = file(f), back;
    ASSERT_EQ(u.substr(0, 2), "\xFF\xFE") << f;  // the little-endian byte-order mark
    u.erase(0, 2);
    ASSERT_EQ(u.size() % 2, 0u) << f;
    for (size_t i = 0; i < u.size(); i += 2) {
      ASSERT_EQ(u[i + 1], 0) << f;
      back += u[i];
    }
    std::string want = std::regex_replace(t, std::regex("\n"), "\r\n");
    want = std::regex_replace(want, std::regex("charset=ISO-8859-1"), "charset=UTF-16LE");
    EXPECT_EQ(back, want) << f;
  }
}

// Font sizes changing within a page and between pages: the single-byte pages (written as bytes)
// read as the UCS-2 ones (written as text), line ends and character set aside.
TEST_F(HtRun, FontSizesReadTheSameInUtf8AndUcs2) {
  const char* const program =
      "begin-program\n"
      "  print 'Plain <a> & \"b\"' (1,1)\n"
      "  alter-printer point-size=20\n"
      "  print 'Big' (2,1)\n"
      "  alter-printer point-size=8\n"
      "  print 'small' (2,10)\n"
      "  new-page\n"
      "  print 'Next' (1,1)\n"
      "  alter-printer point-size=12\n"
      "  print 'page' (1,8)\n"
      "end-program\n";
  ini();
  ASSERT_EQ(run(program, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  const std::string latin = file("out.htm");
  EXPECT_NE(latin.find("<FONT SIZE=6>Big"), std::string::npos) << latin;
  ini("UCS-2");
  ASSERT_EQ(run(program, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  std::string u = file("out.htm"), back;
  ASSERT_EQ(u.substr(0, 2), "\xFF\xFE");
  for (size_t i = 2; i + 1 < u.size(); i += 2) back += u[i];
  std::string want = std::regex_replace(latin, std::regex("\n"), "\r\n");
  EXPECT_EQ(back, std::regex_replace(want, std::regex("charset=ISO-8859-1"), "charset=UTF-16LE"));
}

// The program's printer type html writes HTML under PrinterHT=ENHANCED too: only a kind named on
// the command line goes to the converter (engine/output/tests/ehrun_test.cpp).
TEST_F(HtRun, HtmlIsWrittenForTheProgramsTypeUnderEnhancedHtml) {
  ini("ISO-8859-1", "ENHANCED");
  std::string prog = std::string("begin-program\n  use-printer-type html\n") +
                     "  print 'x' (1,1)\nend-program\n";
  ASSERT_EQ(run(prog.c_str(), {"-Fd/out.htm"}), 0) << out();
  EXPECT_EQ(shown(page(file("out.htm"), 1)), "x\n");
}

// A range that selects no page of the report stops the run with 1668.
TEST_F(HtRun, ARangeWithoutAPageIsRefused) {
  ini();
  EXPECT_NE(run(kFive, {"-printer:ht", "-Fd/out.htm", "-BURST:P0,7-9"}), 0);
  EXPECT_NE(out().find("(ZEL 669)"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(cwd / "d" / "out.htm"));
}

// -XNAV drops the navigation bar only when every page is in the file written; -BURST:T writes
// the contents file alone, its entries not linked to pages that are not written.
TEST_F(HtRun, TheNavigationBarAndTheContentsOnlyModeFollowTheirFlags) {
  ini();
  const struct {
    std::vector<std::string> flags;
    std::set<std::string> files;
    std::set<std::string> nav;  // the files that have the bar
  } cases[] = {
      {{}, {"out.htm", "out_frm.htm", "out_toc.htm"}, {"out.htm"}},
      {{"-XNAV"}, {"out.htm", "out_frm.htm", "out_toc.htm"}, {}},
      // The pages lie in three files: the bar stays.
      {{"-XNAV", "-BURST:P2"},
       {"out_1.htm", "out_2.htm", "out_3.htm", "out_frm.htm", "out_toc.htm"},
       {"out_1.htm", "out_2.htm", "out_3.htm"}},
      {{"-BURST:T"}, {"out_toc.htm"}, {}},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& f : c.flags) name += f + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> flags{"-printer:ht", "-Fd/out.htm"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(run(kFive, flags), 0) << out();
    EXPECT_EQ(files(), c.files);
    for (const std::string& f : c.files)
      EXPECT_EQ(file(f).find("prevpg.gif") != std::string::npos, c.nav.count(f) > 0) << f;
    EXPECT_EQ(dangling(cwd / "d"), "");
    std::string toc = shown(file("out_toc.htm"));
    for (int e = 1; e <= 5; e++)
      EXPECT_NE(toc.find("Part <" + std::to_string(e) + "> & \"more\""), std::string::npos);
  }
  // Contents only, without entries: a line for each page.
  ASSERT_EQ(run(kOne, {"-printer:ht", "-Fd/out.htm", "-BURST:T"}), 0) << out();
  EXPECT_EQ(files(), std::set<std::string>{"out_toc.htm"});
  EXPECT_NE(file("out_toc.htm").find("<CENTER>Page 1</CENTER>"), std::string::npos)
      << file("out_toc.htm");
}

// Pages a program numbers itself are told by their places in the file: every one is written,
// into the file its place gives, and every link leads to one; a contents file without entries
// lists the pages there are.
TEST_F(HtRun, PagesTheProgramRenumbersAreAllWritten) {
  ini();
  // Five pages with entries, numbered 1 again from the fourth; three without, numbered from 10
  // and then 1 again, so that the last page's number is below the pages written.
  std::string five = kFive;
  five.insert(five.find("    print 'Page' (1,1)\n"), "    if #i = 4\n      let #page-count = 1\n    end-if\n");
  const std::string three =
      "begin-program\n  let #page-count = 10\n  print 'one' (1,1)\n  new-page\n"
      "  print 'two' (1,1)\n  new-page\n  let #page-count = 1\n  print 'three' (1,1)\n"
      "end-program\n";
  const struct {
    const std::string* program;
    int pages;
    const char* burst;  // or null
    std::vector<std::string> files;  // the page files, in the order of their pages
  } cases[] = {
      {&five, 5, nullptr, {"out.htm"}},
      {&five, 5, "-BURST:P2", {"out_1.htm", "out_1.htm", "out_2.htm", "out_2.htm", "out_3.htm"}},
      {&three, 3, nullptr, {"out.htm"}},
      {&three, 3, "-BURST:P2", {"out_1.htm", "out_1.htm", "out_2.htm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + (c.burst ? c.burst : ""));
    std::vector<std::string> flags{"-printer:ht", "-Fd/out.htm"};
    if (c.burst) flags.push_back(c.burst);
    ASSERT_EQ(run(c.program->c_str(), flags), 0) << out();
    for (int p = 1; p <= c.pages + 1; p++) {
      std::string anchor = "NAME=\"PAGE" + std::to_string(p) + "\"";
      for (const std::string& f : files()) {
        if (f.find("_toc.") != std::string::npos || f.find("_frm.") != std::string::npos) continue;
        bool want = p <= c.pages && f == c.files[c.files.size() == 1 ? 0 : size_t(p - 1)];
        EXPECT_EQ(file(f).find(anchor) != std::string::npos, want) << f << " page " << p;
      }
    }
    EXPECT_EQ(dangling(cwd / "d"), "");
  }
  ASSERT_EQ(run(three.c_str(), {"-printer:ht", "-Fd/out.htm", "-BURST:T"}), 0) << out();
  std::string toc = file("out_toc.htm");
  EXPECT_NE(toc.find("<CENTER>Page 3</CENTER>"), std::string::npos) << toc;
  EXPECT_EQ(toc.find("<CENTER>Page 4</CENTER>"), std::string::npos) << toc;
}

// The program's settings of the page head: %%HEADTAGS= and %%BODYATTRIB= reach the head of the
// pages, %%TARGETDIR= the pictures; after %%HTMLON the program's own <HTML> is left out, and a
// </BODY> never gets into a page.
TEST_F(HtRun, TheProgramsHeadSettingsReachThePages) {
  ini();
  const char* prog =
      "begin-program\n"
      "  print '%%HEADTAGS=<TITLE>Orders</TITLE>' (1,1) code-printer=ht\n"
      "  print '%%BODYATTRIB=BGCOLOR=white' () code-printer=ht\n"
      "  print '%%TARGETDIR=pics/' () code-printer=ht\n"
      "  print '<HTML><B>mine</B>' () code-printer=ht\n"
      "  print '</BODY>' () code-printer=ht\n"
      "  print '%%HTMLON' () code-printer=ht\n"
      "  print '<HTML><I>dropped</I>' () code-printer=ht\n"
      "  print-image (3, 5) type='gif-file' source='a.gif' image-size=(4, 2)\n"
      "  print 'x' (1,1)\n"
      "end-program\n";
  ASSERT_EQ(run(prog, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  std::string t = file("out.htm");
  EXPECT_NE(t.find("<BASE TARGET=\"_self\"><TITLE>Orders</TITLE></HEAD><BODY BGCOLOR=white>"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("<IMG SRC=\"pics/a.gif\""), std::string::npos) << t;
  EXPECT_NE(t.find("<HTML><B>mine</B>"), std::string::npos) << t;
  EXPECT_EQ(t.find("dropped"), std::string::npos) << t;
  EXPECT_EQ(t.find("</BODY>"), t.rfind("</BODY>")) << t;
}

// A page written into another folder names the report's pictures by where they are from that
// folder, directly and through a kept file replayed from elsewhere (found beside it); a picture
// found nowhere and an absolute name stay as written.
TEST_F(HtRun, APageInAnotherFolderFindsThePictures) {
  ini();
  fs::create_directories(cwd / "img");
  for (const fs::path& p : {cwd / "logo.gif", cwd / "img" / "b.gif"}) std::ofstream(p) << "GIF89a";
  const std::string abs = (cwd / "img" / "b.gif").string();
  const std::string prog =
      "begin-program\n"
      "  print-image (1, 1) type='gif-file' source='logo.gif' image-size=(4, 2)\n"
      "  print-image (3, 1) type='gif-file' source='img/b.gif' image-size=(4, 2)\n"
      "  print-image (5, 1) type='gif-file' source='none.gif' image-size=(4, 2)\n"
      "  print-image (7, 1) type='gif-file' source='" + abs + "' image-size=(4, 2)\n"
      "end-program\n";
  auto srcs = [&](const fs::path& page) {
    std::vector<std::string> v;
    const std::string t = launchfix::slurp(page);
    static const std::regex img("<IMG SRC=\"([^\"]*)\" ALT");
    for (auto m = std::sregex_iterator(t.begin(), t.end(), img); m != std::sregex_iterator(); ++m)
      v.push_back((*m)[1]);
    return v;
  };
  const std::vector<std::string> fromd{"../logo.gif", "../img/b.gif", "none.gif", abs};
  ASSERT_EQ(run(prog.c_str(), {"-printer:ht", "-Fd/out.htm", "-KEEP"}), 0) << out();
  EXPECT_EQ(srcs(cwd / "d" / "out.htm"), fromd);
  ASSERT_EQ(again(prog.c_str(), {"-printer:ht", "-Fhere.htm"}), 0) << out();
  EXPECT_EQ(srcs(cwd / "here.htm"),
            (std::vector<std::string>{"logo.gif", "img/b.gif", "none.gif", abs}));
  // The kept file and its pictures moved to another folder, replayed from the first.
  fs::create_directories(cwd / "k" / "img");
  fs::rename(cwd / "d" / "out.lpf", cwd / "k" / "r.lpf");
  fs::rename(cwd / "logo.gif", cwd / "k" / "logo.gif");
  fs::rename(cwd / "img" / "b.gif", cwd / "k" / "img" / "b.gif");
  std::ofstream(cwd / "img" / "b.gif") << "GIF89a";  // the absolute name's
  fs::create_directories(cwd / "e");
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"--replay", "ht", "e/out.htm", "k/r.lpf"}, &lines), 0);
  EXPECT_EQ(srcs(cwd / "e" / "out.htm"),
            (std::vector<std::string>{"../k/logo.gif", "../img/b.gif", "none.gif", abs}));
}

// A picture whose name the program makes as it runs, which a page, log or error file of the run
// was given as its own name: the page names it as it is, and that output never replaces it; the
// run ends with the output's status. The PDF, which cannot draw the picture, leaves it alone too.
TEST_F(HtRun, AnOutputNeverReplacesAPictureThePageNames) {
  ini();
  const std::string prog =
      "begin-program\n"
      "  let $s = 'logo.gif'\n"
      "  print-image (1,1) type='gif-file' source=$s image-size=(10,5)\n"
      "  print 'after the picture' (7,1)\n"
      "end-program\n";
  const struct {
    const char* printer;
    const char* flag;
    int status;
    const char* says;
  } rows[] = {
      {"ht", "-Flogo.gif", 7, "(ZEL 960) Warning: the page names the picture logo.gif"},
      {"ht", "-Ologo.gif", 9, "(ZEL 960) Warning: the page names the picture logo.gif"},
      {"ht", "-Elogo.gif", 8, "(ZEL 960) Warning: the page names the picture logo.gif"},
      {"pd", "-Flogo.gif", 7, "(ZEL 885) The image logo.gif cannot be drawn"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.printer) + " " + r.flag);
    std::ofstream(cwd / "logo.gif") << "GIF89a the user's picture";
    EXPECT_EQ(again(prog.c_str(), {std::string("-printer:") + r.printer, r.flag}), r.status) << out();
    EXPECT_NE(out().find(r.says), std::string::npos) << out();
    EXPECT_NE(out().find("File exists"), std::string::npos) << out();
    EXPECT_EQ(launchfix::slurp(cwd / "logo.gif"), "GIF89a the user's picture");
    for (const auto& e : fs::directory_iterator(cwd))
      EXPECT_EQ(e.path().filename().string().rfind("logo.gif.", 0), std::string::npos) << e.path();
    // Nor do the frameset and contents of a page that is not written appear without it.
    EXPECT_FALSE(fs::exists(cwd / "logo_frm.htm"));
    EXPECT_FALSE(fs::exists(cwd / "logo_toc.htm"));
  }
  // Named by the log of a report written to its own file, the picture is shown from that file.
  EXPECT_NE(launchfix::slurp(cwd / "r.htm").find("<IMG SRC=\"logo.gif\""), std::string::npos);
}

// The short naming mode: the reports' files (.h00, .h01) get no frameset or contents file of
// their own; when the last report ends, each file gets the list of every report's pages behind
// the anchor TOC, and one frameset beside the first file shows it at 25%.
TEST_F(HtRun, TheShortNamingModeWritesOneFramesetForAllReports) {
  const std::string two =
      "begin-setup\n  declare-report a end-declare\n  declare-report b end-declare\nend-setup\n"
      "begin-program\n"
      "  use-report a\n  print 'a one' (1,1)\n  new-page\n  print 'a two' (1,1)\n"
      "  use-report b\n  print 'b one' (1,1)\n"
      "end-program\n";
  const struct {
    const char* prog;
    std::set<std::string> files;
    std::vector<std::string> pages;  // the list's page links, as the first file has them
  } cases[] = {
      {kOne, {"r.h00", "r.htm"}, {"#PAGE1"}},
      {two.c_str(), {"r.h00", "r.h01", "r.htm"}, {"#PAGE1", "#PAGE2", "r.h01#PAGE1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog);
    ini();
    std::ofstream(bin / "zel.ini", std::ios::app) << "Output-File-Mode=SHORT\n";
    ASSERT_EQ(run(c.prog, {"-printer:ht", "-Fd/"}), 0) << out();
    EXPECT_EQ(files(), c.files);
    EXPECT_EQ(dangling(cwd / "d"), "");
    const std::string frm = file("r.htm");
    EXPECT_NE(frm.find("<frameset cols=\"25%,*\">\n<frame src=\"r.h00#TOC\">\n"
                       "<frame src=\"r.h00#PAGE1\" name=\"report\">"),
              std::string::npos)
        << frm;
    const std::string first = file("r.h00");
    size_t toc = first.find("<A NAME=\"TOC\"></A>");
    ASSERT_NE(toc, std::string::npos) << first;
    std::vector<std::string> links;
    const std::regex page("<CENTER><A HREF=\"([^\"]*)\">Page [0-9]+</A></CENTER>");
    for (std::sregex_iterator m(first.begin() + long(toc), first.end(), page), end; m != end; ++m)
      links.push_back((*m)[1]);
    EXPECT_EQ(links, c.pages);
    // One trailer a file, at its end.
    for (const std::string& f : c.files) {
      const std::string t = file(f);
      EXPECT_EQ(t.find("</HTML>"), t.rfind("</HTML>")) << f;
      EXPECT_EQ(t.substr(t.size() - 7), "</HTML>") << f;
    }
  }
}

// The short naming mode's frameset and list are the HTML reports' own: a listing and a PDF
// written before the HTML report in the same run keep their contents, and the frameset shows
// the HTML report's pages.
TEST_F(HtRun, TheShortNamingModesFramesetListsOnlyTheHtmlReports) {
  shortini();
  const char* prog =
      "begin-setup\n"
      "  declare-report a printer-type=lineprinter end-declare\n"
      "  declare-report b printer-type=pdf end-declare\n"
      "  declare-report c printer-type=html end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  use-report a\n  print 'listing' (1,1)\n"
      "  use-report b\n  print 'document' (1,1)\n"
      "  use-report c\n  print 'page' (1,1)\n"
      "end-program\n";
  ASSERT_EQ(run(prog, {"-Fd/"}), 0) << out();
  EXPECT_EQ(files(), (std::set<std::string>{"r.lis", "r.p01", "r.h02", "r.htm"}));
  EXPECT_EQ(file("r.lis").find('<'), std::string::npos) << file("r.lis");
  const std::string pdf = file("r.p01");
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  EXPECT_NE(file("r.htm").find("<frame src=\"r.h02#TOC\">\n<frame src=\"r.h02#PAGE1\" "
                               "name=\"report\">"),
            std::string::npos)
      << file("r.htm");
  EXPECT_EQ(file("r.h02").find("r.lis"), std::string::npos);
  EXPECT_EQ(file("r.h02").find("r.p01"), std::string::npos);
  EXPECT_EQ(dangling(cwd / "d"), "");
}

// In the short naming mode the one frameset takes the first report's name with .htm: a -F that
// names that file is refused before anything is written, the page, its chart's picture and the
// earlier file alike.
TEST_F(HtRun, AFramesetClashOfTheShortNamingModeWritesNothing) {
  shortini();
  const char* prog =
      "begin-setup\n  create-array name=shares size=10 field=region:char field=part:number\n"
      "end-setup\n"
      "begin-program\n  put 'North' 10 into shares(0)\n  put 'South' 20 into shares(1)\n"
      "  print 'x' (1,1)\n"
      "  print-chart (3,1) chart-size=(60,20) type=pie data-array=shares data-array-row-count=2\n"
      "    data-array-column-count=2\nend-program\n";
  std::ofstream(cwd / "rep.htm") << "earlier\n";
  EXPECT_EQ(run(prog, {"-printer:ht", "-Frep.htm"}), 3) << out();
  EXPECT_NE(out().find("(ZEL 639) -F and the HTML frameset name one file rep.htm"), std::string::npos)
      << out();
  EXPECT_EQ(launchfix::slurp(cwd / "rep.htm"), "earlier\n");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(cwd)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"d", "r.zel", "rep.htm", "zel.log"}));
}

using giffix::Gif;
using giffix::readgif;

// The charts fixture for an HTML colour printer: a bar chart of two series by four regions and a
// pie of four shares, with text above, between and below them.
std::string htcharts() {
  std::string t = launchfix::slurp(fs::path(ZEL_OUTPUT_DATA) / "charts.zel");
  return std::regex_replace(t, std::regex("type=pd color=yes"), "type=html color=yes");
}

// Charts are GIF pictures beside the page, drawn by the chart kit in the exact colours, named by
// the output file and a number, each tag on the page where its chart stands; the kept LPF file
// replayed gives the same page and the same pictures.
TEST_F(HtRun, ChartsArePicturesBesideThePageDirectlyAndThroughReplay) {
  ini();
  const std::string prog = htcharts();
  ASSERT_EQ(run(prog.c_str(), {"-printer:ht", "-Fd/out.htm", "-KEEP"}), 0) << out();
  EXPECT_EQ(files(), (std::set<std::string>{"out.htm", "out_frm.htm", "out_toc.htm", "out.lpf",
                                            "out_0.gif", "out_1.gif"}));
  const std::string t = file("out.htm");
  EXPECT_NE(t.find("Charts\n\n<IMG SRC=\"out_0.gif\" ALT=\"[IMAGE]\">\n\nBetween\n\n"
                   "<IMG SRC=\"out_1.gif\" ALT=\"[IMAGE]\">\n\n\nAfter\n"),
            std::string::npos)
      << t;
  // The bar chart: 600 x 333 pixels; along a row near the base the bars alternate blue and red
  // by region, and their heights follow the data.
  Gif bar = readgif(cwd / "d" / "out_0.gif");
  ASSERT_EQ(bar.w, 600);
  ASSERT_EQ(bar.h, 333);
  int base = 0;  // the lowest row with blue in it
  for (int y = 0; y < bar.h; y++)
    for (int x = 0; x < bar.w; x++)
      if (bar.px[size_t(y * bar.w + x)] == 0x0000FF) base = y;
  std::vector<std::pair<uint32_t, int>> runs;  // colour and height of each bar
  for (int x = 0; x < bar.w; x++) {
    uint32_t c = bar.px[size_t(base * bar.w + x)];
    if (c != 0x0000FF && c != 0xFF0000) continue;
    int hgt = 0;
    for (int y = base; y >= 0 && bar.px[size_t(y * bar.w + x)] == c; y--) hgt++;
    if (runs.empty() || runs.back().first != c || (x > 0 && bar.px[size_t(base * bar.w + x - 1)] != c))
      runs.push_back({c, hgt});
  }
  const int data[] = {10, 20, 30, 5, 15, 25, 40, 10};
  ASSERT_EQ(runs.size(), 8u);
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(runs[i].first, i % 2 ? 0xFF0000u : 0x0000FFu) << i;
    EXPECT_NEAR(double(runs[i].second) / runs[6].second, data[i] / 40.0, 0.03) << i;
  }
  // The pie: 600 x 500 pixels, its four colours in the data's shares.
  Gif pie = readgif(cwd / "d" / "out_1.gif");
  ASSERT_EQ(pie.w, 600);
  ASSERT_EQ(pie.h, 500);
  std::map<uint32_t, int> n;
  for (int y = 0; y < pie.h; y++)
    for (int x = 0; x < pie.w * 7 / 10; x++) n[pie.px[size_t(y * pie.w + x)]]++;
  const double all = n[0x0000FF] + n[0xFF0000] + n[0x00A000] + n[0xFFA000];
  ASSERT_GT(all, 1000);
  EXPECT_NEAR(n[0x0000FF] / all, 0.1, 0.01);
  EXPECT_NEAR(n[0xFF0000] / all, 0.2, 0.01);
  EXPECT_NEAR(n[0x00A000] / all, 0.3, 0.01);
  EXPECT_NEAR(n[0xFFA000] / all, 0.4, 0.01);
  // Through the kept file.
  std::map<std::string, std::string> direct;
  for (const std::string& f : files())
    if (f != "out.lpf") direct[f] = file(f);
  fs::copy_file(cwd / "d" / "out.lpf", cwd / "charts.lpf");
  fs::remove_all(cwd / "d");
  fs::create_directories(cwd / "d");
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"--replay", "ht", "d/out.htm", "charts.lpf"}, &lines), 0);
  for (const auto& [f, text] : direct) EXPECT_TRUE(file(f) == text) << f;
  // A chart on a page the ranges leave out names no picture: the pie of page 2 is the first.
  const std::string two = std::regex_replace(prog, std::regex("  print 'Between'"),
                                             "  new-page\n  print 'Between'");
  ASSERT_EQ(run(two.c_str(), {"-printer:ht", "-Fd/out.htm", "-BURST:P0,2-2"}), 0) << out();
  EXPECT_EQ(files(), (std::set<std::string>{"out.htm", "out_frm.htm", "out_toc.htm", "out_0.gif"}));
  EXPECT_EQ(readgif(cwd / "d" / "out_0.gif").h, 500);
  EXPECT_NE(file("out.htm").find("<IMG SRC=\"out_0.gif\""), std::string::npos) << file("out.htm");
}

// A chart the kit does not draw (a bubble chart) takes its number and no picture, without a
// message; the next chart is drawn and numbered on, and the run ends as it would without the
// first. In the short naming mode the pictures are named .g00, .g01.
TEST_F(HtRun, AChartTheKitDoesNotDrawIsLeftOutAndTheNextIsDrawn) {
  const char* prog =
      "begin-setup\n"
      "  declare-printer colour type=html color=yes end-declare\n"
      "  create-array name=pts size=10 field=x:number field=y:number field=z:number\n"
      "  create-array name=shares size=10 field=region:char field=part:number\n"
      "end-setup\n"
      "begin-program\n"
      "  put 1 2 3 into pts(0)\n  put 2 3 4 into pts(1)\n"
      "  put 'North' 10 into shares(0)\n  put 'South' 20 into shares(1)\n"
      "  print-chart (3,1) chart-size=(60,20) type=bubble data-array=pts data-array-row-count=2\n"
      "    data-array-column-count=3\n"
      "  print-chart (26,1) chart-size=(60,30) type=pie data-array=shares data-array-row-count=2\n"
      "    data-array-column-count=2\n"
      "end-program\n";
  for (bool shortmode : {false, true}) {
    SCOPED_TRACE(shortmode);
    ini();
    if (shortmode) std::ofstream(bin / "zel.ini", std::ios::app) << "Output-File-Mode=SHORT\n";
    EXPECT_EQ(run(prog, {"-printer:ht", shortmode ? "-Fd/" : "-Fd/out.htm"}), 0) << out();
    EXPECT_EQ(out().find("(ZEL"), std::string::npos) << out();
    const std::string page = shortmode ? "r.h00" : "out.htm", pic = shortmode ? "r.g01" : "out_1.gif";
    EXPECT_EQ(files(), shortmode ? (std::set<std::string>{"r.h00", "r.htm", "r.g01"})
                                 : (std::set<std::string>{"out.htm", "out_frm.htm", "out_toc.htm",
                                                          "out_1.gif"}));
    const std::string t = file(page);
    EXPECT_EQ(t.find("<IMG"), t.rfind("<IMG")) << t;
    EXPECT_NE(t.find("<IMG SRC=\"" + pic + "\""), std::string::npos) << t;
    EXPECT_EQ(readgif(cwd / "d" / pic).w, 600);
  }
}

// A file of the report's set that cannot be written ends the run with the output's status and
// (ZEL 608), or (ZEL 497) where it cannot even be made, naming that file and the system's reason, and leaves no file of the set: a chart's
// picture past the size the run's files may have (as on a full disk; the pages and the page file
// are smaller), and a frameset whose name is longer than the system takes (a name of 252
// characters with "_frm.htm" for its ".htm").
TEST_F(HtRun, AFileOfTheReportThatCannotBeWrittenIsNamedWithTheReason) {
  const std::string longname(248, 'c');
  const struct {
    const char* what;
    std::string prog, file;
    rlim_t limit;
    int e;
    const char* said;  // the message, up to the file's name
  } cases[] = {
      {"a chart picture on a full disk", htcharts(), "d/out_0.gif", 4096, EFBIG,
       "(ZEL 608) Error writing the output file "},
      {"a frameset name too long", kOne, "d/" + longname + "_frm.htm", RLIM_INFINITY, ENAMETOOLONG,
       "(ZEL 497) Cannot open the output file "},
  };
  ini();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cwd / "d");
    fs::create_directories(cwd / "d");
    std::ofstream(cwd / "r.zel") << c.prog;
    const std::string f = c.limit == RLIM_INFINITY ? "-Fd/" + longname + ".htm" : "-Fd/out.htm";
    pid_t pid = fork();
    if (pid == 0) {
      launchfix::childsession(60);
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      getrlimit(RLIMIT_FSIZE, &lim);
      lim.rlim_cur = c.limit;
      setrlimit(RLIMIT_FSIZE, &lim);
      launchfix::redirect(root / "out.txt", {});
      launchfix::execzel(bin, cwd, {"r.zel", "-XL", "-printer:ht", f});
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(launchfix::runstatus(st), 7) << out();
    const std::string said = c.said + c.file + " (error " +
                             std::to_string(c.e) + ": " + strerror(c.e) + ").";
    EXPECT_NE(out().find(said), std::string::npos) << out();
    EXPECT_EQ(files(), std::set<std::string>{});
  }
}

// Burst by contents level, a text broken at a line's end (an underlined word past the last
// column) and the entry after it go into the entry's file together: the text's first line with
// the anchor, in mid-page and on the page's last body line, whose rest falls on the footing line
// (which every file gets, and whose text replaces it as in the listing). Every file closes the
// tags it opens, and every link leads to its anchor.
TEST_F(HtRun, ABrokenTextAndTheEntryAfterItGoIntoTheEntrysFile) {
  const struct {
    const char* what;
    const char* line;  // of 'Second'
    const char* second;  // the second file's lines between the heading and the footing
  } cases[] = {
      {"in mid-page", "+1",
       "Second           <U>Und</U><A NAME=\"TOC2\"></A>\n<U>er</U>\n\n\n\nConfidential\n"},
      {"on the last body line", "6",
       "Second           <U>Und</U><A NAME=\"TOC2\"></A>\nConfidential\n"},
  };
  ini();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prog = std::string(
        "begin-setup\n  declare-layout default max-columns=20 max-lines=8 end-declare\nend-setup\n"
        "begin-heading 1\n  print 'Head' (1,1)\nend-heading\n"
        "begin-footing 1\n  print 'Confidential' (1,1)\nend-footing\n"
        "begin-program\n"
        "  toc-entry text='First' level=1\n  print 'First' (1,1)\n"
        "  print 'Second' (") + c.line + ",1)\n  print 'Under' (,18) underline\n"
        "  toc-entry text='Second' level=1\n"
        "end-program\n";
    ASSERT_EQ(run(prog.c_str(), {"-printer:ht", "-Fd/out.htm", "-BURST:S1"}), 0) << out();
    EXPECT_EQ(dangling(cwd / "d"), "");
    EXPECT_NE(file("out_toc.htm").find("<A HREF=\"out_2.htm#TOC2\">Second</A>"), std::string::npos);
    for (const std::string& f : files()) {
      const std::string t = file(f);
      for (const char* tag : {"U>", "STRONG>"}) {
        size_t open = 0, close = 0;
        for (size_t p = 0; (p = t.find(std::string("<") + tag, p)) != std::string::npos; p++) open++;
        for (size_t p = 0; (p = t.find(std::string("</") + tag, p)) != std::string::npos; p++) close++;
        EXPECT_EQ(open, close) << f << ": " << tag << "\n" << t;
      }
    }
    const std::string first = file("out_1.htm"), second = file("out_2.htm");
    EXPECT_EQ(first.find("Second"), std::string::npos) << first;
    EXPECT_EQ(first.find("TOC2"), std::string::npos) << first;
    EXPECT_NE(first.find("\nConfidential\n"), std::string::npos) << first;
    const size_t head = second.find("Head\n");
    ASSERT_NE(head, std::string::npos) << second;
    EXPECT_EQ(second.substr(head + 5, second.find("</FONT>", head) - head - 5), c.second);
  }
}

// The report's files take their names together once the report is complete: a run that fails
// part of the way (a page's file cannot be made) leaves every file of the earlier run as it was,
// the contents and frameset among them, and none of its own, not even under a temporary name.
TEST_F(HtRun, AFailedRunLeavesTheEarlierSetOfFiles) {
  ini();
  for (const char* burst : {"-BURST:P1", "-BURST:P2"}) {
    SCOPED_TRACE(burst);
    ASSERT_EQ(run(kFive, {"-printer:ht", "-Fd/out.htm", burst}), 0) << out();
    std::map<std::string, std::string> earlier;
    for (const std::string& f : files()) earlier[f] = file(f);
    // The file of the pages from 3 on cannot be made: the run stops there.
    const std::string blocked = burst[8] == '1' ? "out_3.htm" : "out_2.htm";
    fs::remove(cwd / "d" / blocked);
    fs::create_directory(cwd / "d" / blocked);
    const std::string changed = std::regex_replace(kFive, std::regex("'Page'"), "'Seite'");
    EXPECT_EQ(again(changed.c_str(), {"-printer:ht", "-Fd/out.htm", burst}),
              7)
        << out();
    EXPECT_NE(out().find("(ZEL 497)"), std::string::npos) << out();
    EXPECT_EQ(files(), [&] {
      std::set<std::string> f;
      for (const auto& [n, t] : earlier) f.insert(n);
      return f;
    }());
    for (const auto& [n, t] : earlier) {
      if (n == blocked) continue;
      EXPECT_EQ(file(n), t) << n;
    }
  }
}

// A page of the largest layout, 32,767 lines of 32,767 columns, with a few texts: the run ends at
// once in a few megabytes (holding every cell would take some 3 GB), and each text stands on its
// line after the blanks of its column.
TEST_F(HtRun, APageOfTheLargestLayoutHoldsOnlyTheLinesItUses) {
  ini();
  const char* prog =
      "begin-setup\n"
      "  declare-layout default max-lines=32767 max-columns=32767 left-margin=0 top-margin=0\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  print 'First' (1,1)\n"
      "  print 'Middle <b>' (16000,20000)\n"
      "  print 'Corner' (32767,32762)\n"
      "  new-page\n"
      "  print 'Second' (2,3)\n"
      "end-program\n";
  ASSERT_EQ(run(prog, {"-printer:ht", "-Fd/big.htm"}), 0) << out();
  struct rusage ru {};
  getrusage(RUSAGE_CHILDREN, &ru);
  EXPECT_LT(ru.ru_maxrss, 512 * 1024) << "KB";
  const std::string t = file("big.htm");
  std::vector<std::string> lines;
  std::istringstream in(page(t, 1));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 32767u);
  EXPECT_EQ(lines[0], "First");
  EXPECT_EQ(lines[15999], std::string(19999, ' ') + "Middle <b>");
  EXPECT_EQ(lines[32766], std::string(32761, ' ') + "Corner");
  size_t blank = 0;
  for (const std::string& l : lines) blank += l.empty();
  EXPECT_EQ(blank, 32764u);
  // An empty first line under a form feed is a blank.
  EXPECT_EQ(page(t, 2), " \n  Second\n");
}

// The settings with the navigation bar's pictures beside the engine (ZELDIR).
void navini(const fs::path& bin) {
  std::ofstream(bin / "zel.ini") << "[Environment:Common]\nVINDLE_HOME=" << bin.string() << "\nZELDIR="
                                 << getenv("ZEL_BUILD_DIR") << "\n[Default-Settings]\n"
                                 << "PrinterHT=STANDARD\n";
}

// Every picture the pages name stands beside them: the bar's four pictures are the engine's own,
// 40 by 40 as the bar says, copied beside the pages of a report that has the bar; a one-page
// report has none; a picture of that name already there is the user's and stays.
TEST_F(HtRun, TheNavigationBarsPicturesStandBesideThePages) {
  navini(bin);
  const char* const pics[] = {"firstpg.gif", "prevpg.gif", "nextpg.gif", "lastpg.gif"};
  ASSERT_EQ(run(kFive, {"-printer:ht", "-Fd/out.htm", "-BURST:P2"}), 0) << out();
  for (const char* p : pics) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(fs::exists(cwd / "d" / p));
    EXPECT_EQ(file(p), launchfix::slurp(fs::path(getenv("ZEL_BUILD_DIR")) / p));
    Gif g = readgif(cwd / "d" / p);
    EXPECT_EQ(g.w, 40);
    EXPECT_EQ(g.h, 40);
  }
  const std::regex img("<IMG SRC=\"([^\"]*)\"");
  for (const std::string& f : files()) {
    if (f.size() < 4 || f.substr(f.size() - 4) != ".htm") continue;
    const std::string t = file(f);
    for (std::sregex_iterator m(t.begin(), t.end(), img), end; m != end; ++m)
      EXPECT_TRUE(fs::exists(cwd / "d" / (*m)[1].str())) << f << " names " << (*m)[1];
  }
  ASSERT_EQ(run(kOne, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  EXPECT_EQ(files(), (std::set<std::string>{"out.htm", "out_frm.htm", "out_toc.htm"}));
  std::ofstream(cwd / "d" / "prevpg.gif") << "mine";
  ASSERT_EQ(again(kFive, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  EXPECT_EQ(file("prevpg.gif"), "mine");
  EXPECT_TRUE(fs::exists(cwd / "d" / "nextpg.gif"));
}

// Settings that name the current folder as ZELDIR, as the example settings do: the bar's pictures
// are then found beside the program, the engine or lpfdump replaying its kept file. Where they
// are nowhere, the pages are written all the same and a warning names the pictures.
TEST_F(HtRun, TheNavigationBarsPicturesAreFoundBesideTheProgram) {
  std::ofstream(bin / "zel.ini") << "[Environment:Common]\nVINDLE_HOME=.\nZELDIR=.\n"
                                 << "[Default-Settings]\nPrinterHT=STANDARD\n";
  const char* const pics[] = {"firstpg.gif", "prevpg.gif", "nextpg.gif", "lastpg.gif"};
  for (bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "beside the program" : "nowhere");
    for (const char* p : pics) {
      fs::remove(bin / p);
      if (beside) fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / p, bin / p);
    }
    ASSERT_EQ(run(kFive, {"-printer:ht", "-Fd/out.htm", "-KEEP"}), 0) << out();
    fs::create_directories(cwd / "e");
    std::vector<std::string> lines;
    ASSERT_EQ(dump({"--replay", "ht", "e/out.htm", "d/out.lpf"}, &lines), 0);
    // The run's warnings go to its log unless it has an error file.
    const std::string runerr = launchfix::slurp(cwd / "zel.log") + launchfix::slurp(cwd / "r.err");
    std::string dumperr;
    for (const std::string& l : lines) dumperr += l + "\n";
    for (const fs::path& d : {cwd / "d", cwd / "e"}) {
      SCOPED_TRACE(d.filename().string());
      EXPECT_TRUE(fs::exists(d / "out.htm"));
      for (const char* p : pics) {
        EXPECT_EQ(fs::exists(d / p), beside) << p;
        if (beside) {
          EXPECT_EQ(launchfix::slurp(d / p), launchfix::slurp(bin / p)) << p;
        }
      }
    }
    for (const std::string* e : std::vector<const std::string*>{&runerr, &dumperr}) {
      if (beside) {
        EXPECT_EQ(e->find("(ZEL 959)"), std::string::npos) << *e;
      } else {
        EXPECT_NE(e->find("(ZEL 959)"), std::string::npos) << *e;
        EXPECT_NE(e->find("firstpg.gif, prevpg.gif, nextpg.gif, lastpg.gif"), std::string::npos) << *e;
      }
    }
    fs::remove_all(cwd / "e");
  }
}

// The bar's pictures are names the pages link, as a picture a page names is: the user's picture
// there is one the run reads (ZEL 637) and a picture the run is to copy there one of its outputs
// (ZEL 639), so that the log or the error file naming one is refused with status 3, and OPEN
// writing one fails with status -1 by a name it makes as it runs, or stops the run with status
// 3 by a literal name. The picture stays as it was, or is the engine's own copied there.
TEST_F(HtRun, TheNavigationBarsPicturesAreNamesThePagesLink) {
  navini(bin);
  linked("lastpg.gif",
         {
             {"the log over the user's picture", true, PLAIN, "-Od/lastpg.gif", 3, "(ZEL 637)"},
             {"the log over a picture copied", false, PLAIN, "-Od/lastpg.gif", 3, "(ZEL 639)"},
             {"the error file over the user's picture", true, PLAIN, "-Ed/lastpg.gif", 3, "(ZEL 637)"},
             {"OPEN by a name made, the user's picture", true, MADE, "-XB", 0, "-1"},
             {"OPEN by a name made, a picture copied", false, MADE, "-XB", 0, "-1"},
             {"OPEN by a literal name, the user's picture", true, LITERAL, "-XB", 3, "(ZEL 637)"},
             {"OPEN by a literal name, a picture copied", false, LITERAL, "-XB", 3, "(ZEL 639)"},
         },
         launchfix::slurp(fs::path(getenv("ZEL_BUILD_DIR")) / "lastpg.gif"));
}

// The pages' wallpaper ([HTML:Images] Wallpaper) is such a name too: the user's picture there
// is refused to the log, the error file and OPEN as one the run reads, and one not there yet as
// a name the pages link; the picture stays as it was.
TEST_F(HtRun, TheWallpaperIsANameThePagesLink) {
  navini(bin);
  std::ofstream(bin / "zel.ini", std::ios::app) << "[HTML:Images]\nWallpaper=wall.gif\n";
  linked("wall.gif",
         {
             {"the log over the user's wallpaper", true, PLAIN, "-Od/wall.gif", 3, "(ZEL 637)"},
             {"the error file over the user's wallpaper", true, PLAIN, "-Ed/wall.gif", 3, "(ZEL 637)"},
             {"the log over a wallpaper not there yet", false, PLAIN, "-Od/wall.gif", 3, "(ZEL 639)"},
             {"OPEN by a name made", true, MADE, "-XB", 0, "-1"},
             {"OPEN by a literal name", true, LITERAL, "-XB", 3, "(ZEL 637)"},
         },
         "");
}

// A contents page with a heading of its own lists every entry below the heading, each linked to
// its place, as the PDF's contents do.
TEST_F(HtRun, TheContentsPageListsItsEntriesUnderItsHeading) {
  ini();
  const char* prog =
      "begin-setup\n"
      "  declare-toc contents dot-leader=yes indentation=3 end-declare\n"
      "  declare-report parts toc=contents end-declare\n"
      "end-setup\n"
      "begin-heading 3 for-tocs=(contents)\n  print 'Contents' (1,1) bold\nend-heading\n"
      "begin-heading 3 for-reports=(parts)\n  print 'Parts' (1,1) bold\nend-heading\n"
      "begin-program\n"
      "  let #i = 1\n"
      "  while #i <= 3\n"
      "    let $t = 'Part ' || to_char(#i)\n"
      "    toc-entry text=$t level=1\n"
      "    print $t (+1,1)\n"
      "    new-page\n"
      "    add 1 to #i\n"
      "  end-while\n"
      "end-program\n";
  ASSERT_EQ(run(prog, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  const std::string toc = file("out_toc.htm");
  size_t at = toc.find("<STRONG>Contents</STRONG>");
  ASSERT_NE(at, std::string::npos) << toc;
  for (int e = 1; e <= 3; e++) {
    const std::string link = "<A HREF=\"out.htm#TOC" + std::to_string(e) + "\">Part " +
                             std::to_string(e) + "</A>";
    size_t p = toc.find(link);
    EXPECT_NE(p, std::string::npos) << link << "\n" << toc;
    EXPECT_GT(p, at) << toc;
    at = p;
  }
  EXPECT_EQ(dangling(cwd / "d"), "");
}

// The contents file holds no <PRE> block: no form feed ends its pages (a browser shows it as a
// box there), and each entry keeps its level's indentation, in no-break spaces, whole and with a
// file for every group of entries.
TEST_F(HtRun, TheContentsFileKeepsItsLevelsIndentationWithoutAFormFeed) {
  ini();
  const char* prog =
      "begin-setup\n"
      "  declare-toc contents indentation=3 end-declare\n"
      "  declare-report parts toc=contents end-declare\n"
      "end-setup\n"
      "begin-heading 2 for-tocs=(contents)\n  print 'Contents' (1,1)\nend-heading\n"
      "begin-program\n"
      "  toc-entry text='One' level=1\n  print 'a' (1,1)\n"
      "  toc-entry text='One.a' level=2\n  print 'b' (2,1)\n"
      "  toc-entry text='One.a.i' level=3\n  print 'c' (3,1)\n"
      "  new-page\n"
      "  toc-entry text='Two' level=1\n  print 'd' (1,1)\n"
      "end-program\n";
  for (const char* burst : {"", "-BURST:S1"}) {
    SCOPED_TRACE(burst);
    std::vector<std::string> flags{"-printer:ht", "-Fd/out.htm"};
    if (*burst) flags.push_back(burst);
    ASSERT_EQ(run(prog, flags), 0) << out();
    const std::string toc = file("out_toc.htm");
    EXPECT_EQ(toc.find('\f'), std::string::npos) << toc;
    EXPECT_EQ(toc.find("<PRE>"), std::string::npos) << toc;
    std::vector<std::string> entries;
    std::istringstream in(toc);
    for (std::string l; std::getline(in, l);)
      if (l.find("#TOC") != std::string::npos)
        entries.push_back(std::regex_replace(l, std::regex("<A HREF=[^>]*>|</A>|<BR>"), ""));
    const std::string sp = "&#160;&#160;&#160;";
    EXPECT_EQ(entries, (std::vector<std::string>{"One", sp + "One.a", sp + sp + "One.a.i", "Two"}))
        << toc;
  }
  // The report's own pages keep their form feeds in their <PRE> block.
  EXPECT_NE(file("out_1.htm").find("</FONT>\f"), std::string::npos);
}

// The last page's number stands whole on the line it begins on, as in the listing, also where it
// passes the line's last column; where its column lies past the line's end it begins the next
// line, as there.
TEST_F(HtRun, TheLastPagesNumberStandsWholeWhereTheListingHasIt) {
  ini();
  const char* prog =
      "begin-setup\n"
      "  declare-layout default paper-size=(a4) left-margin=0.5 end-declare\n"
      "end-setup\n"
      "begin-heading 2\n  page-number (1,60) 'Seite '\n  last-page () ' von '\nend-heading\n"
      "begin-program\n"
      "  let #i = 1\n"
      "  while #i <= 10\n    print 'Body' (1,1)\n    new-page\n    add 1 to #i\n  end-while\n"
      "end-program\n";
  // The listing's pages as far as the body, without the margins and the blanks that end lines.
  ASSERT_EQ(run(prog, {"-Fd/out.lis"}), 0) << out();
  std::vector<std::string> lis;
  std::istringstream in(file("out.lis"));
  for (std::string l; std::getline(in, l, '\f');) {
    l = std::regex_replace(l, std::regex(" +\n"), "\n");
    l = std::regex_replace(l, std::regex("(^|\n)     "), "$1");
    l.erase(0, l.find_first_not_of('\n'));
    lis.push_back(l.substr(0, l.find("Body")));
  }
  ASSERT_GE(lis.size(), 10u);
  EXPECT_EQ(lis[0], std::string(59, ' ') + "Seite 1 von 10\n\n");
  EXPECT_EQ(lis[9], std::string(59, ' ') + "Seite 10 von\n10\n");
  ASSERT_EQ(run(prog, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  const std::string t = file("out.htm");
  for (int p = 1; p <= 10; p++) {
    SCOPED_TRACE(p);
    std::string html = page(t, p);
    html = std::regex_replace(html, std::regex(" +\n"), "\n");
    EXPECT_EQ(html.substr(0, html.find("Body")), lis[size_t(p - 1)]);
  }
}

// Contents longer than a page: every page of the contents file has its heading on top, on a
// line of its own, above its entries, as the listing and the PDF have them; also with a file
// for every page and for each of two reports.
TEST_F(HtRun, EveryContentsPageHasItsHeadingOnTop) {
  auto report = [](const char* name) {
    return std::string("  use-report ") + name +
           "\n"
           "  let #i = 1\n"
           "  while #i <= 9\n"
           "    let $t = 'Entry ' || to_char(#i)\n"
           "    toc-entry text=$t\n"
           "    print $t (1,1)\n"
           "    new-page\n"
           "    add 1 to #i\n"
           "  end-while\n";
  };
  const std::string head =
      "begin-setup\n"
      "  declare-layout small max-lines=6 end-declare\n"
      "  declare-toc ta dot-leader=yes end-declare\n"
      "  declare-report a layout=small toc=ta end-declare\n"
      "  declare-report b layout=small toc=ta end-declare\n"
      "end-setup\n"
      "begin-heading 1 for-tocs=(ta)\n  print 'CONTENTS' (1,1)\n  page-number (1,20) 'tp'\n"
      "end-heading\n"
      "begin-program\n";
  const struct {
    std::string prog;
    std::vector<std::string> flags;
    std::vector<std::string> tocs;  // the contents files written
  } cases[] = {
      {head + report("a") + "end-program\n", {"-Fd/out.htm"}, {"out_toc.htm"}},
      {head + report("a") + "end-program\n", {"-Fd/out.htm", "-BURST:S1"}, {"out_toc.htm"}},
      {head + report("a") + report("b") + "end-program\n", {"-Fd/"}, {"r_toc.htm", "r_01_toc.htm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog + c.flags.back());
    ini();
    std::vector<std::string> flags{"-printer:ht"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(run(c.prog.c_str(), flags), 0) << out();
    for (const std::string& name : c.tocs) {
      SCOPED_TRACE(name);
      const std::string toc = file(name);
      ASSERT_FALSE(toc.empty()) << out() << testing::PrintToString(files());
      // Each page's first line is its heading, ended as a line of its own.
      int pages = 0;
      for (size_t at = toc.find("<A NAME=\"PAGE"); at != std::string::npos;
           at = toc.find("<A NAME=\"PAGE", at + 1)) {
        pages++;
        const std::string page = toc.substr(at, toc.find("<A NAME=\"PAGE", at + 1) - at);
        const std::regex top("^<A NAME=\"PAGE" + std::to_string(pages) +
                             "\"></A>\\s*(<[^>]*>)*CONTENTS +tp" + std::to_string(pages) +
                             "<BR>\n");
        EXPECT_TRUE(std::regex_search(page, top)) << page;
        EXPECT_EQ(page.find("CONTENTS"), page.rfind("CONTENTS")) << page;
      }
      EXPECT_GE(pages, 2) << toc;
      // The entries in order, each on a line of its own.
      size_t at = 0;
      for (int e = 1; e <= 9; e++) {
        const std::string entry =
            "#TOC" + std::to_string(e) + "\">Entry " + std::to_string(e) + "</A><BR>\n";
        size_t p = toc.find(entry, at);
        ASSERT_NE(p, std::string::npos) << entry << "\n" << toc;
        at = p + entry.size();
      }
    }
  }
}

// A bold or underlined text that fills the last cell of its page closes behind itself, on that
// page: the pages after it are plain. The same through the kept file.
TEST_F(HtRun, ATextEndingInThePagesLastCellClosesOnItsPage) {
  const char* const program =
      "begin-setup\n  declare-layout default max-columns=10 max-lines=2 end-declare\nend-setup\n"
      "begin-program\n"
      "  print 'abc' (2,8) bold\n  new-page\n"
      "  print 'def' (2,8) underline\n  new-page\n"
      "  print 'ghi' (1,1)\n"
      "end-program\n";
  ini();
  ASSERT_EQ(run(program, {"-printer:ht", "-Fd/out.htm", "-KEEP"}), 0) << out();
  const std::string html = file("out.htm");
  auto body = [&](int n) {
    const std::string a = "<A NAME=\"PAGE" + std::to_string(n) + "\"></A>";
    size_t from = html.find(a), to = html.find("<A NAME=\"PAGE" + std::to_string(n + 1), from);
    return from == std::string::npos ? std::string() : html.substr(from, to - from);
  };
  EXPECT_NE(body(1).find("<STRONG>abc</STRONG>"), std::string::npos) << html;
  EXPECT_NE(body(2).find("<U>def</U>"), std::string::npos) << html;
  const std::string last = body(3);
  EXPECT_NE(last.find("ghi"), std::string::npos) << html;
  for (const char* tag : {"STRONG>", "<U>", "</U>"}) EXPECT_EQ(last.find(tag), std::string::npos) << tag;
  fs::copy_file(cwd / "d" / "out.lpf", cwd / "small.lpf");
  fs::remove_all(cwd / "d");
  fs::create_directories(cwd / "d");
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"--replay", "ht", "d/out.htm", "small.lpf"}, &lines), 0);
  EXPECT_EQ(file("out.htm"), html);
}

// The starting settings the build leaves beside the engine write the engine's own HTML: no
// converter is asked for, no LPF file is left.
TEST_F(HtRun, TheStartingSettingsWriteTheEnginesOwnHtml) {
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "zel.ini", bin / "zel.ini",
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(run(kOne, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
  EXPECT_EQ(files(), (std::set<std::string>{"out.htm", "out_frm.htm", "out_toc.htm"}));
  EXPECT_NE(shown(file("out.htm")).find("One <page> & \"only\""), std::string::npos);
}

// Each text starts at its column and its characters stand side by side in the cells of their
// glyphs: a Greek or Cyrillic letter, a curly quote and the euro sign one, an ideograph two (in a
// box of both for the browser); the rest of the text's columns are blanks
// before the next text, so that the page reads as the listing does, in both modes, printed
// directly, through the LPF file and replayed from the kept one, in UTF-8 and in UCS-2. A wide
// character that does not fit on its line goes on the next, as in the listing, and the text after
// it follows it there.
TEST_F(HtRun, ATextsCharactersTakeTheirGlyphsCellsAsInTheListing) {
  const char* const body =
      "  print '\u03b1\u03b2\u03b3' (1,1)\n  print 'X' ()\n"
      "  print '\u0416\u0443\u043a' (2,1)\n  print 'Y' (2,7)\n"
      "  print '\u6f22\u5b57' (3,1)\n  print 'X' ()\n"
      "  print 'a\u20ac\u2019c' (4,1)\n  print '|' (,10)\n"
      "  print 'O\u2019Brien' (5,1) bold\n  print '|' (,10)\n";
  const std::vector<std::string> want = {
      "\u03b1\u03b2\u03b3   X", "\u0416\u0443\u043a   Y", "\u6f22\u5b57X",
      "a\u20ac\u2019c     |", "O\u2019Brien  |"};
  const char* const narrow =
      "begin-setup\n  declare-layout default max-columns=10 end-declare\nend-setup\n"
      "begin-program\n  print '\u65e5\u672c\u8a9e' (2,6)\n  print 'X' ()\nend-program\n";
  // The position after the text counts the column its break leaves: X follows the ideograph.
  const std::vector<std::string> wrapped = {"", "     \u65e5\u672c", "\u8a9eX"};
  // The lines of page 1 of a file, in UTF-8, without the blanks that end them.
  auto lines = [&](const fs::path& f, bool ucs2) {
    std::string t = launchfix::slurp(f);
    if (ucs2) {
      int st = -1;
      t = pdfix::sh("iconv -f UTF-16LE -t UTF-8 '" + f.string() + "'", &st);
      EXPECT_EQ(st, 0);
    }
    std::istringstream in(page(t, 1));
    std::vector<std::string> l;
    for (std::string s; std::getline(in, s);)
      l.push_back(std::regex_replace(s, std::regex("[ \r]+$"), ""));
    while (!l.empty() && l.back().empty()) l.pop_back();
    return l;
  };
  for (const bool unicode : {false, true}) {
    for (const char* enc : {"UTF-8", "UCS-2"}) {
      SCOPED_TRACE(std::string(enc) + (unicode ? ", Unicode mode" : ""));
      const bool ucs2 = !strcmp(enc, "UCS-2");
      std::ofstream(bin / "zel.ini")
          << launchfix::envini(bin) << (ucs2 ? "ENCODING-REPORT-OUTPUT=UCS-2\n" : "")
          << "[Default-Settings]\nPrinterHT=STANDARD\nUseUnicodeInternal="
          << (unicode ? "TRUE" : "FALSE") << "\n";
      // The listing is the measure.
      ASSERT_EQ(run(("begin-program\n" + std::string(body) + "end-program\n").c_str(),
                    {"-Fd/out.lis"}),
                0)
          << out();
      std::vector<std::string> lis;
      int st = -1;
      const std::string u = pdfix::sh((ucs2 ? "iconv -f UTF-16LE -t UTF-8 '" : "cat '") +
                                          (cwd / "d" / "out.lis").string() + "'",
                                      &st);
      std::istringstream in(std::regex_replace(u, std::regex("\xEF\xBB\xBF|\r|\f"), ""));
      for (std::string s; std::getline(in, s);) lis.push_back(s);
      EXPECT_EQ(lis, want);
      const std::string direct = "begin-program\n  use-printer-type html\n" + std::string(body) +
                                 "end-program\n";
      ASSERT_EQ(run(direct.c_str(), {"-Fd/out.htm"}), 0) << out();
      EXPECT_EQ(lines(cwd / "d" / "out.htm", ucs2), want) << "direct";
      if (!ucs2) {
        EXPECT_NE(file("out.htm").find("<STRONG>O\u2019Brien</STRONG>  |"), std::string::npos)
            << file("out.htm");
      }
      ASSERT_EQ(run(("begin-program\n" + std::string(body) + "end-program\n").c_str(),
                    {"-printer:ht", "-Fd/out.htm", "-KEEP"}),
                0)
          << out();
      EXPECT_EQ(lines(cwd / "d" / "out.htm", ucs2), want) << "through the LPF file";
      fs::copy_file(cwd / "d" / "out.lpf", cwd / "kept.lpf", fs::copy_options::overwrite_existing);
      std::vector<std::string> dumped;
      ASSERT_EQ(dump({"--replay", "ht", "d/again.htm", "kept.lpf"}, &dumped), 0);
      EXPECT_EQ(lines(cwd / "d" / "again.htm", ucs2), want) << "replayed";
      // A wide character past the line's end.
      ASSERT_EQ(run(narrow, {"-printer:ht", "-Fd/out.htm"}), 0) << out();
      EXPECT_EQ(lines(cwd / "d" / "out.htm", ucs2), wrapped);
    }
  }
}

// Files whose names hold the characters a URL gives a meaning ('#', '%', '?'): every link,
// frame and picture names its file, whole and burst by pages and by level.
TEST_F(HtRun, NamesWithUrlCharactersAreEscapedInEveryLink) {
  ini();
  for (const char* burst : {"", "-BURST:P2", "-BURST:S1"}) {
    SCOPED_TRACE(burst);
    std::vector<std::string> flags{"-printer:ht", "-Fd/r#1%.htm"};
    if (*burst) flags.push_back(burst);
    ASSERT_EQ(run(kFive, flags), 0) << out();
    EXPECT_EQ(dangling(cwd / "d"), "");
    EXPECT_NE(file("r#1%_frm.htm").find("<FRAME SRC=\"r%231%25_toc.htm\">"), std::string::npos)
        << file("r#1%_frm.htm");
  }
  // The pictures: a chart's, named after the output, and the program's own.
  std::string prog = std::regex_replace(htcharts(), std::regex("end-program"),
                                        "  print-image (1,1) type='gif-file' "
                                        "source='p?#%.gif' image-size=(2,2)\nend-program");
  ASSERT_EQ(run(prog.c_str(), {"-printer:ht", "-Fd/r#1%.htm"}), 0) << out();
  const std::string t = file("r#1%.htm");
  const std::regex img("<IMG SRC=\"([^\"]*)\"");
  std::set<std::string> srcs;
  for (std::sregex_iterator m(t.begin(), t.end(), img), end; m != end; ++m) srcs.insert((*m)[1]);
  EXPECT_EQ(srcs, (std::set<std::string>{"r%231%25_0.gif", "r%231%25_1.gif", "p%3F%23%25.gif"}));
  for (const std::string& s : srcs)
    if (s[0] == 'r') {
      EXPECT_TRUE(fs::exists(cwd / "d" / urlpath(s))) << s;
    }
}

// In a browser too every text stands at its column: the '|' after texts of ideographs, kana,
// halfwidth kana, Hangul, an emoji, Latin letters and signs stands at the x of the one after
// plain ASCII, as the page's own script measures them in Chromium; in both modes, in the HTML
// asked for on the command line and in the program's own type under enhanced HTML.
TEST_F(HtRun, EveryColumnStandsAtOneXInABrowser) {
  if (pdfix::sh("command -v chromium").empty()) GTEST_SKIP() << "no chromium to measure with";
  const char* const texts[] = {"abcdefgh", "\u6771\u4eac\u30e9\u30fc\u30e1\u30f3\u91a4\u6cb9",
                               "\uff76\uff80\uff76\uff85\u5546\u54c1 \uff8a\uff9d\uff76\uff78",
                               "\uae40\ubbfc\uc900 \uc815\uc2dd", "\U0001F600 ok",
                               "\u0141ukasz \u201c\u20ac5\u201d \u2013 \u0151"};
  std::string body;
  for (size_t n = 0; n < std::size(texts); n++) {
    const std::string line = std::to_string(n + 1);
    body += "  print '" + std::string(texts[n]) + "' (" + line + ",1)\n";
    body += "  print '|' (" + line + ",25)\n";
  }
  // Each '|' of the page, its left edge in whole pixels, written into the page for --dump-dom.
  const std::string measure =
      "<SCRIPT>var xs = [], w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
      "for (var t; (t = w.nextNode());) for (var i = 0; i < t.data.length; i++)"
      " if (t.data[i] == '|' && t.parentNode.nodeName != 'SCRIPT') { var r = document.createRange(); r.setStart(t, i);"
      " r.setEnd(t, i + 1); xs.push(Math.round(r.getBoundingClientRect().left)); }"
      "var d = document.createElement('DIV'); d.textContent = 'XS:' + xs.join(',') + ':XS';"
      "document.body.appendChild(d);</SCRIPT>";
  for (const bool unicode : {false, true})
    for (const bool enhanced : {false, true}) {
      SCOPED_TRACE(std::string(enhanced ? "enhanced" : "standard") + (unicode ? ", Unicode" : ""));
      std::ofstream(bin / "zel.ini")
          << launchfix::envini(bin) << "[Default-Settings]\nPrinterHT="
          << (enhanced ? "ENHANCED" : "STANDARD")
          << "\nUseUnicodeInternal=" << (unicode ? "TRUE" : "FALSE") << "\n";
      const std::string prog = "begin-program\n" +
                               std::string(enhanced ? "  use-printer-type html\n" : "") + body +
                               "end-program\n";
      std::vector<std::string> flags{"-Fd/out.htm"};
      if (!enhanced) flags.push_back("-printer:ht");
      ASSERT_EQ(run(prog.c_str(), flags), 0) << out();
      std::string t = file("out.htm");
      const size_t end = t.rfind("</BODY>");
      ASSERT_NE(end, std::string::npos) << t;
      std::ofstream(cwd / "d" / "look.htm") << t.insert(end, measure);
      const std::string dom = pdfix::sh(
          "cd '" + cwd.string() + "' && timeout 300 chromium --headless --no-sandbox " +
          "--disable-gpu --user-data-dir='" + (cwd / "profile").string() + "' --dump-dom 'file://" +
          (cwd / "d" / "look.htm").string() + "' 2>/dev/null");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(dom, m, std::regex("XS:([0-9,]*):XS"))) << dom;
      std::vector<std::string> xs;
      std::istringstream in(m[1].str());
      for (std::string x; std::getline(in, x, ',');) xs.push_back(x);
      EXPECT_EQ(xs, std::vector<std::string>(std::size(texts), xs.empty() ? "" : xs[0]));
    }
}

}  // namespace

namespace {

// A character the page's encoding lacks never becomes another one nor a NUL that loses the rest
// of the line: in the Unicode mode it is a character reference, which a browser shows; outside it,
// where the kept file holds the page's own bytes, the encoding's substitution character, as in
// the listing. A lone half of a surrogate pair (a substring that parts one outside the Unicode
// mode, its code in it) is the substitution character, in UTF-8 too. Each page names its encoding
// by the registered name a browser knows. The same on both roads, direct and through the LPF file.
TEST_F(HtRun, ACharacterThePagesEncodingLacksIsAReferenceOrTheSubstitute) {
  auto body = [](bool unicode) {
    return std::string("  print 'A\u0100B \u20acx' (1,1)\n  print '|' (1,20)\n") +
           (unicode ? "  let $s = '\U0001F600' || unicode('D83C')\n"
                    : "  let $s = substr('\U0001F600\U0001F35Cx', 1, 3)\n") +
           "  print $s (2,1)\n  print '\u65e5\u672c\u8a9e' (3,1)\n";
  };
  const struct {
    const char* enc;  // ENCODING-REPORT-OUTPUT, or null: the machine's UTF-8
    bool unicode;
    const char* line1;  // the first line's bytes
    const char* line2;  // the second's, up to its blanks
    const char* charset;
  } cases[] = {
      {"ISO-8859-1", false, "A\x1A" "B \x1Ax             |", "\x1A\x1A", "ISO-8859-1"},
      {"ISO-8859-1", true, "A&#256;B &#8364;x             |", "&#128512;\x1A", "ISO-8859-1"},
      {"CP1252", true, "A&#256;B \x80x             |", "&#128512;\x1A", "windows-1252"},
      {nullptr, false, "A\xC4\x80" "B \xE2\x82\xAC" "x             |", "\xF0\x9F\x98\x80\x1A",
       "UTF-8"},
      {"EUC-J", true, nullptr, nullptr, "EUC-JP"},
      {"CP932", true, nullptr, nullptr, "Windows-31J"},
      {"CP1250", true, nullptr, nullptr, "windows-1250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.enc ? c.enc : "machine's") + (c.unicode ? ", Unicode mode" : ""));
    std::ofstream(bin / "zel.ini")
        << launchfix::envini(bin)
        << (c.enc ? "ENCODING-REPORT-OUTPUT=" + std::string(c.enc) + "\n" : std::string())
        << "[Default-Settings]\nPrinterHT=STANDARD\nUseUnicodeInternal="
        << (c.unicode ? "TRUE" : "FALSE")
        << "\n[Locale:DBCS-JEUC]\ndecimal-separator=.\n[Locale:DBCS-SJIS]\ndecimal-separator=.\n";
    const std::string program = "begin-program\n" + body(c.unicode) + "end-program\n";
    ASSERT_EQ(run(program.c_str(), {"-printer:ht", "-Fd/out.htm"}), 0) << out();
    const std::string kept = file("out.htm");
    const std::string direct =
        "begin-program\n  use-printer-type html\n" + body(c.unicode) + "end-program\n";
    ASSERT_EQ(run(direct.c_str(), {"-Fd/out.htm"}), 0) << out();
    EXPECT_EQ(file("out.htm"), kept) << "direct";
    EXPECT_NE(kept.find("charset=" + std::string(c.charset) + "\""), std::string::npos) << kept;
    EXPECT_EQ(kept.find('\0'), std::string::npos);
    EXPECT_EQ(kept.find('\xED'), std::string::npos);  // no surrogate in three bytes
    // The boxes that hold a character to its cells in a browser aside.
    const std::string unboxed = std::regex_replace(kept, std::regex("<SPAN [^>]*>|</SPAN>"), "");
    if (c.line1) {
      EXPECT_NE(unboxed.find(std::string("<FONT SIZE=4>") + c.line1 + "\n" + c.line2 + "\n"),
                std::string::npos)
          << kept;
    }
    // The ideographs read back whole in a page whose encoding holds them.
    if (c.enc && (!strcmp(c.enc, "EUC-J") || !strcmp(c.enc, "CP932"))) {
      int st = -1;
      const std::string u = pdfix::sh(std::string("iconv -f ") +
                                           (!strcmp(c.enc, "EUC-J") ? "EUC-JP" : "CP932") +
                                           " -t UTF-8 '" + (cwd / "d" / "out.htm").string() + "'",
                                       &st);
      EXPECT_EQ(st, 0);
      const std::string text = std::regex_replace(u, std::regex("<SPAN [^>]*>|</SPAN>"), "");
      EXPECT_NE(text.find("\u65e5\u672c\u8a9e"), std::string::npos) << u;
    }
  }
}

}  // namespace
