// The end of the reports when a program stops: STOP QUIET ends every report as the normal end
// does, STOP keeps the pages written so far in every output kind, on each road to the output
// (direct, through the LPF file, the execute-only engine, the printer back-end into a file);
// the page limit counts the page that NEW-REPORT's end begins.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

// How a test reads the text of an output file.
enum Reader { AS_IS, PDFTEXT, PSTEXT };

class RunEnd : public runfix::ZelRun {
 protected:
  std::string output;

  void SetUp() override {
    runfix::ZelRun::SetUp();
    if (HasFatalFailure()) return;
    // PostScript begins with its prolog from the engine's folder; -printer:ht is the engine's
    // own HTML.
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "[Default-Settings]\nPrinterHT=STANDARD\n";
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
  }
  void TearDown() override {
    launchfix::g_launcher = "zel";
    runfix::ZelRun::TearDown();
  }

  int run(const std::string& launcher, std::vector<std::string> flags,
          const std::vector<std::string>& env = {}) {
    std::vector<std::string> args{"t.zel", "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    launchfix::g_launcher = launcher;
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt", {}, env);
    launchfix::g_launcher = "zel";
    output = launchfix::slurp(root / "out.txt");
    return rc;
  }

  // The text a reader sees in an output file: PDF and PostScript through their text
  // extractors, the other kinds as they stand. Empty when there is no such file.
  std::string text(const std::string& file, Reader how) {
    fs::path f = cwd / file;
    if (!fs::exists(f)) return "";
    if (how == AS_IS) return launchfix::slurp(f);
    fs::path t = root / "text.txt";
    fs::remove(t);
    std::string cmd = how == PDFTEXT
                          ? "pdftotext -layout '" + f.string() + "' '" + t.string() + "'"
                          : "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile='" +
                                t.string() + "' '" + f.string() + "'";
    cmd += " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return launchfix::slurp(t);
  }

  std::vector<std::string> lpfs() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(cwd))
      if (e.path().extension() == ".lpf") out.push_back(e.path().filename().string());
    return out;
  }
};

bool has(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// Two declared reports with a heading, a footing and after-page and after-report procedures.
// The first goes on into a file of its own after NEW-REPORT; the program then stops with
// #return-status 3.7 (STOP QUIET) or 4 (STOP).
std::string program(const std::string& ext, bool quiet) {
  return "begin-setup\n"
         "  declare-report one end-declare\n"
         "  declare-report two end-declare\n"
         "  declare-procedure after-page=ap after-report=ar end-declare\n"
         "end-setup\n"
         "begin-heading 2\n  print 'headtext' (1,1)\nend-heading\n"
         "begin-footing 2\n  print 'foottext' (1,1)\nend-footing\n"
         "begin-program\n"
         "  use-report one\n"
         "  print 'firstfile' (1,1)\n"
         "  new-report 'renewed" + ext + "'\n"
         "  print 'renewedfile' (1,1)\n"
         "  use-report two\n"
         "  print 'secondreport' (1,1)\n" +
         (quiet ? "  let #return-status = 3.7\n  stop quiet\n"
                : "  let #return-status = 4\n  stop\n") +
         "  print 'notreached' (+1,1)\n"
         "end-program\n"
         "begin-procedure ap\n  print 'afterpage' (+1,1)\nend-procedure\n"
         "begin-procedure ar\n  print 'afterreport' (+1,1)\nend-procedure\n";
}

struct Road {
  const char* what;
  const char* launcher;
  std::vector<std::string> flags;
  const char* ext;     // of the files the reports write
  const char* second;  // the second report's output file
  Reader how;
  bool qt = false;  // the program loads Qt (ZelRun::qtenv)
};

const Road kRoads[] = {
    {"listing", "zel", {}, ".lis", "t_01.lis", AS_IS},
    {"listing, kept LPF file", "zel", {"-KEEP"}, ".lis", "t_01.lis", AS_IS},
    {"PDF", "zel", {"-printer:pd"}, ".pdf", "t_01.pdf", PDFTEXT},
    {"HTML", "zel", {"-printer:ht"}, ".htm", "t_01.htm", AS_IS},
    {"PostScript", "zel", {"-printer:ps"}, ".lis", "t_01.lis", PSTEXT},
    {"HP PCL", "zel", {"-printer:hp"}, ".lis", "t_01.lis", AS_IS},
    {"printer into a file", "zel", {"-printer:wp", "-Fone.pdf", "-Ftwo.pdf"}, ".pdf", "two.pdf",
     PDFTEXT, true},
    {"compiled program, PDF", "zelt", {"-printer:pd"}, ".pdf", "t_01.pdf", PDFTEXT},
};

// STOP QUIET: every report ends as at the normal end of a run (after-page and after-report
// procedures, heading and footing on the last page), in the report's own kind, and the run
// exits with #return-status cut to an integer. STOP: every kind keeps the pages written before
// it, without those procedures, and exits with #return-status too.
TEST_F(RunEnd, StopEndsEveryReportInItsKind) {
  for (const Road& r : kRoads) {
    for (bool quiet : {true, false}) {
      SCOPED_TRACE(std::string(r.what) + (quiet ? ", STOP QUIET" : ", STOP"));
      for (auto& e : fs::directory_iterator(cwd)) fs::remove_all(e.path());
      std::ofstream(cwd / "t.zel") << program(r.ext, quiet);
      if (std::string(r.launcher) == "zelt") {
        ASSERT_EQ(run("zel", {"-RS"}), 0) << output;
        fs::remove(cwd / "t.zel");
      }
      const std::vector<std::string> env = r.qt ? qtenv() : std::vector<std::string>{};
      EXPECT_EQ(run(r.launcher, r.flags, env), quiet ? 3 : 4) << output;
      EXPECT_EQ(has(output, "(ZEL 675)"), !quiet) << output;  // only STOP announces a failure
      const std::string renewed = text(std::string("renewed") + r.ext, r.how);
      const std::string second = text(r.second, r.how);
      for (const std::string* t : {&renewed, &second}) {
        EXPECT_TRUE(has(*t, "renewedfile") || has(*t, "secondreport")) << *t;
        EXPECT_FALSE(has(*t, "notreached")) << *t;
        for (const char* ending : {"afterpage", "afterreport", "headtext", "foottext"})
          EXPECT_EQ(has(*t, ending), quiet) << ending << "\n" << *t;
      }
      EXPECT_TRUE(has(second, "secondreport")) << second;
      const bool kept = r.flags.size() == 1 && r.flags[0] == "-KEEP";
      EXPECT_EQ(lpfs().size(), kept ? 3u : 0u) << output;
    }
  }
}

// The words of a text in order, each page ended by "|".
std::string words(const std::string& text) {
  std::string out, word;
  auto flush = [&] {
    if (!word.empty()) out += (out.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char ch : text) {
    if (ch == '\f') {
      flush();
      word = "|";
      flush();
    } else if (isspace(static_cast<unsigned char>(ch))) {
      flush();
    } else {
      word += ch;
    }
  }
  flush();
  return out;
}

// STOP QUIET from inside the page cycle (the after-page procedure of a page break, the heading
// that break prints, the after-report procedure of the end) ends the report once: no procedure
// runs a second time, the page in the making is kept as far as it went, and the listing and
// the PDF hold the same pages.
TEST_F(RunEnd, StopInsideThePageCycleEndsTheReportOnce) {
  struct Case {
    const char* where;
    const char* want;
  } cases[] = {
      {"ap", "body afterpage |"},
      {"hd", "headtext body afterpage afterreport |"},
      {"ar", "headtext body afterpage | headtext body2 afterpage afterreport |"},
  };
  for (const Case& c : cases) {
    const std::string stop = "  if '" + std::string(c.where) + "' = '";
    std::ofstream(cwd / "t.zel")
        << "begin-setup\n  declare-procedure after-page=ap after-report=ar end-declare\n"
           "end-setup\n"
           "begin-heading 1\n  print 'headtext' (1,1)\n"
        << stop << "hd'\n    stop quiet\n  end-if\nend-heading\n"
        << "begin-program\n  print 'body' (5,1)\n  new-page\n  print 'body2' (5,1)\n"
           "end-program\n"
           "begin-procedure ap\n  print 'afterpage' (20,1)\n"
        << stop << "ap'\n    stop quiet\n  end-if\nend-procedure\n"
        << "begin-procedure ar\n  print 'afterreport' (30,1)\n"
        << stop << "ar'\n    stop quiet\n  end-if\nend-procedure\n";
    // The listing printed directly, the PDF through the LPF file.
    for (const bool pdf : {false, true}) {
      SCOPED_TRACE(std::string(c.where) + (pdf ? ", PDF" : ", listing"));
      fs::remove(cwd / "t.lis"), fs::remove(cwd / "t.pdf");
      EXPECT_EQ(run("zel", pdf ? std::vector<std::string>{"-printer:pd"}
                               : std::vector<std::string>{}),
                0)
          << output;
      EXPECT_EQ(words(text(pdf ? "t.pdf" : "t.lis", pdf ? PDFTEXT : AS_IS)), c.want);
    }
  }
}

// -T<n>: once the first report begins page n + 1 the run ends; the page that NEW-REPORT's end of
// the first file begins counts like any other, so nothing reaches the next file past the limit.
TEST_F(RunEnd, PageLimitCountsTheNewReportPage) {
  std::ofstream(cwd / "t.zel")
      << "begin-program\n  print 'p1' (1,1)\n  new-page\n  print 'p2' (1,1)\n"
         "  new-report 'second2.lis'\n  print 'p3' (1,1)\n  new-page\n  print 'p4' (1,1)\n"
         "end-program\n";
  struct Case {
    const char* limit;
    const char* second;  // the second file's listing; null: no such file
  } cases[] = {
      {"-T2", nullptr},
      {"-T3", "p3\n\f"},
      {"-T4", "p3\n\fp4\n\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    fs::remove(cwd / "t.lis"), fs::remove(cwd / "second2.lis");
    EXPECT_EQ(run("zel", {c.limit}), 0) << output;
    EXPECT_EQ(launchfix::slurp(cwd / "t.lis"), "p1\n\fp2\n\f");
    if (c.second) {
      EXPECT_EQ(launchfix::slurp(cwd / "second2.lis"), c.second);
    } else {
      EXPECT_FALSE(fs::exists(cwd / "second2.lis"));
    }
    EXPECT_EQ(has(output, "page limit"), std::string(c.limit) != "-T4") << output;
  }
}

}  // namespace
