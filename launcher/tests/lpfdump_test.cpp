// lpfdump --replay never writes over what it reads: an output naming the page file (by its own
// name, another spelling of it or a link) or the settings file is refused, in every kind,
// before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

class Replay : public runfix::ZelRun {
 protected:
  std::string lpf;  // the kept file's bytes
  void SetUp() override {
    ZelRun::SetUp();
    std::ofstream(cwd / "r.zel") << "begin-program\n  print 'kept' (1,1)\nend-program\n";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"r.zel", "-XL", "-KEEP", "-NOLIS"}, root / "out.txt"), 0)
        << launchfix::slurp(root / "out.txt");
    lpf = launchfix::slurp(cwd / "r.lpf");
    ASSERT_FALSE(lpf.empty());
    fs::create_symlink("r.lpf", cwd / "link.lpf");
    fs::create_hard_link(cwd / "r.lpf", cwd / "hard.lpf");
    std::ofstream(cwd / "s.ini") << launchfix::envini(bin);
  }
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(cwd)) n.insert(e.path().filename().string());
    return n;
  }
};

TEST_F(Replay, AnOutputThatIsWhatTheReplayReadsIsRefused) {
  const std::set<std::string> before = names();
  const std::string abs = (cwd / "r.lpf").string(), ini = "-ZIF" + (cwd / "s.ini").string();
  for (const char* kind : {"lp", "hp", "ps", "ht", "eh", "pd", "ep", "wp"})
    for (const std::string& out : {std::string("r.lpf"), std::string("./r.lpf"),
                                   std::string("link.lpf"), std::string("hard.lpf"), abs}) {
      SCOPED_TRACE(std::string(kind) + " " + out);
      std::vector<std::string> said;
      EXPECT_EQ(dump({ini, "--replay", kind, out, "r.lpf"}, &said), 2);
      ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
      EXPECT_EQ(said[0], "lpfdump: (ZEL 637) The file " + out +
                             " is read by this run: no log, error or output file of the run may "
                             "replace it; nothing was written.");
      EXPECT_TRUE(launchfix::slurp(cwd / "r.lpf") == lpf);
      EXPECT_EQ(names(), before);
    }
  // The settings file, the same; and the page file through a link as what is replayed.
  struct {
    std::vector<std::string> args;
    const char* named;
  } rows[] = {
      {{"-ZIFs.ini", "--replay", "pd", "s.ini", "r.lpf"}, "s.ini"},
      {{"--replay", "lp", "r.lpf", "link.lpf"}, "r.lpf"},
  };
  const std::string settings = launchfix::slurp(cwd / "s.ini");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.named);
    std::vector<std::string> said;
    EXPECT_EQ(dump(r.args, &said), 2);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_NE(said[0].find(std::string("The file ") + r.named + " is read by this run"),
              std::string::npos)
        << said[0];
    EXPECT_TRUE(launchfix::slurp(cwd / "r.lpf") == lpf);
    EXPECT_EQ(launchfix::slurp(cwd / "s.ini"), settings);
    EXPECT_EQ(names(), before);
  }
}

// HTML writes its frame and contents files beside the page file it is given: one of them that is
// the file replayed is refused where it opens, and what was begun is taken away.
TEST_F(Replay, AFurtherFileOfTheBackEndThatIsTheInputIsRefused) {
  for (const char* side : {"p_toc.htm", "p_frm.htm"}) {
    SCOPED_TRACE(side);
    fs::copy_file(cwd / "r.lpf", cwd / side);
    const std::set<std::string> before = names();
    std::vector<std::string> said;
    EXPECT_EQ(dump({"--replay", "ht", "p.htm", side}, &said), 2);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_NE(said[0].find(std::string("The file ") + side + " is read by this run"),
              std::string::npos)
        << said[0];
    EXPECT_TRUE(launchfix::slurp(cwd / side) == lpf);
    EXPECT_EQ(names(), before);
    fs::remove(cwd / side);
  }
  // Named apart, the replay writes them all.
  std::vector<std::string> said;
  ASSERT_EQ(dump({"--replay", "ht", "p.htm", "r.lpf"}, &said), 0) << testing::PrintToString(said);
  for (const char* f : {"p.htm", "p_toc.htm", "p_frm.htm"}) EXPECT_TRUE(fs::exists(cwd / f)) << f;
}

// A replay that writes its output whole but draws a picture as a crossed box (HP PCL and
// PostScript draw none of these kinds) names the picture and ends with 7, as the run that kept
// the file does; an output it cannot write ends with 1.
TEST_F(Replay, APictureThatCannotBeDrawnEndsAsARunEnds) {
  std::string prog = "begin-program\n  print 'pictures' (1,1)\n";
  int line = 3;
  for (const char* kind : {"png", "jpeg", "gif", "bmp"}) {
    std::ofstream(cwd / (std::string("p.") + kind)) << "not drawn here";
    prog += "  print-image (" + std::to_string(line) + ", 5) type='" + kind + "-file' source='p." + kind +
            "' image-size=(10, 3)\n";
    line += 4;
  }
  std::ofstream(cwd / "pics.zel") << prog << "end-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"pics.zel", "-XL", "-KEEP", "-printer:hp"}, root / "out.txt"), 7)
      << launchfix::slurp(root / "out.txt");
  ASSERT_TRUE(fs::exists(cwd / "pics.lpf"));
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");  // the prologue
  const std::string ini = "-ZIF" + (cwd / "s.ini").string();
  for (const char* kind : {"hp", "ps"}) {
    SCOPED_TRACE(kind);
    const std::string out = std::string("o.") + kind;
    std::vector<std::string> said;
    EXPECT_EQ(dump({ini, "--replay", kind, out, "pics.lpf"}, &said), 7) << testing::PrintToString(said);
    std::string all;
    for (const std::string& l : said) all += l + "\n";
    for (const char* pic : {"p.png", "p.jpeg", "p.gif", "p.bmp"})
      EXPECT_NE(all.find(std::string("(ZEL 885) The image ") + pic), std::string::npos) << all;
    EXPECT_NE(launchfix::slurp(cwd / out).find("pictures"), std::string::npos);
    EXPECT_EQ(dump({ini, "--replay", kind, "/dev/full", "pics.lpf"}, &said), 1) << testing::PrintToString(said);
  }
}

// A word that is no flag of lpfdump is never taken for a file: the usage, status 2, and nothing
// dumped or replayed, wherever the word stands.
TEST_F(Replay, AWordThatIsNoFlagGivesTheUsageAndNothingElse) {
  const std::vector<std::string> rows[] = {
      {"-QQQ", "r.lpf"},           {"-Q", "r.lpf"},      {"--bogus", "r.lpf"},
      {"r.lpf", "-QQQ"},           {"-ZIFs.ini", "-Q", "r.lpf"},
      {"r.lpf", "-ZIFs.ini"},      {"--replay", "lp", "o.lis", "-Q"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> said;
    EXPECT_EQ(dump(args, &said), 2);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0].rfind("usage: lpfdump", 0), 0u) << said[0];
    for (const std::string& l : said) EXPECT_EQ(l.find("LPF_"), std::string::npos) << l;
    EXPECT_FALSE(fs::exists(cwd / "o.lis"));
  }
}

// A section the settings file (-ZIF) starts again is named as a run names it, (ZEL 364) with its
// line, by lpfdump and lpfrender alike; each goes on with the keys of its first appearance.
TEST_F(Replay, ASectionWrittenTwiceIsNamed) {
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "lpfrender", bin / "lpfrender");
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "zelverr.dat", bin / "zelverr.dat");
  const std::string ini = launchfix::envini(bin);
  const std::string line = std::to_string(std::count(ini.begin(), ini.end(), '\n') + 3);
  // Read, the second appearance would stop both on its bad value.
  std::ofstream(cwd / "s.ini", std::ios::app)
      << "[Default-Settings]\nPDFCompressionText=5\n[default-settings]\nPDFCompressionText=x\n";
  const std::string said = "Problems in section [default-settings] of the settings file:\n"
                           "   (ZEL 364) The section starts again at line " + line;
  std::vector<std::string> lines;
  EXPECT_EQ(dump({"-ZIF" + (cwd / "s.ini").string(), "--replay", "pd", "o.pdf", "r.lpf"}, &lines), 0);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_NE(all.find(said), std::string::npos) << all;
  EXPECT_TRUE(fs::exists(cwd / "o.pdf"));
  std::vector<std::string> env = qtenv();
  env.push_back("QT_QPA_PLATFORM=offscreen");
  launchfix::g_launcher = "lpfrender";
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"-ZIF" + (cwd / "s.ini").string(), "r.lpf", "pic"},
                              root / "out.txt", {}, env, 120),
            0);
  launchfix::g_launcher = "zel";
  all = launchfix::slurp(root / "out.txt");
  EXPECT_NE(all.find(said), std::string::npos) << all;
  EXPECT_TRUE(fs::exists(cwd / "pic-1.png"));
}

}  // namespace
