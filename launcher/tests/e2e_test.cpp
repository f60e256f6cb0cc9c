// End-to-end runs of the zel command: a copy of the launcher, the engine library and its
// message file in a scratch folder, run with no terminal, no display and no standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

class Launch : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;
  std::string out;  // what the run wrote to standard output and standard error

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root, nullptr));  // each test writes its own zel.ini
    bin = root / "bin";
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
  }
  static std::string read(const fs::path& p) { return launchfix::slurp(p); }

  // Runs zel with args in its own session (no controlling terminal); returns the exit status.
  int run(std::vector<std::string> args) {
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    out = read(root / "out.txt");
    return rc;
  }
};

TEST_F(Launch, HelpSaysHowToUseIt) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out.find("usage: zel"), std::string::npos);
  // The flags from the engine's table, one a line with what follows the flag and what it does.
  for (const char* line : {"\n  -PRINTER:<kind> ", "\n  -KEEP ", "\n  -T<n> ", "\n  -ZIF<file> ",
                           "\n  -O[<file>] ", "\n  -LLSI "}) {
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << out;
    size_t end = out.find('\n', at + 1);
    EXPECT_GT(end - at, std::string(line).size() + 10) << "no description: " << line;
  }
  // -ZEN sets the encoding the source is read in as well as what is written, not the messages'.
  size_t zen = out.find("\n  -ZEN<name> ");
  ASSERT_NE(zen, std::string::npos) << out;
  const std::string line = out.substr(zen, out.find('\n', zen + 1) - zen);
  for (const char* says : {"source", "files", "console", "messages", "output"})
    EXPECT_NE(line.find(says), std::string::npos) << says << " in" << line;
}

TEST_F(Launch, BadFlagEndsAsCommandLineFailure) {
  write(bin / "zel.ini", launchfix::envini(bin));
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ"}), 3);
  EXPECT_NE(read(cwd / "zel.log").find("-QQQ"), std::string::npos);

  // With an error file the message goes there.
  fs::remove(cwd / "zel.log");
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ", "-Eerrs.txt"}), 3);
  EXPECT_NE(read(cwd / "errs.txt").find("-QQQ"), std::string::npos);
  EXPECT_EQ(read(cwd / "zel.log").find("-QQQ"), std::string::npos);
}

TEST_F(Launch, CommandFileReplacesTheLineAndGetsTheStatus) {
  write(bin / "zel.ini", launchfix::envini(bin));
  for (const char* flag : {"-ZCF", "-zcf"}) {
    fs::path cmd = cwd / "job.zcf";
    write(cmd, "rpt dsn/user/secret -QQQ\nignored -XB\n");
    EXPECT_EQ(run({std::string(flag) + cmd.string(), "-ignored"}), 3) << flag;
    // The command line, password and all, is gone: the file holds the status alone.
    EXPECT_EQ(read(cmd), "RETURN_STATUS=3\n");
    EXPECT_NE(read(cwd / "zel.log").find("-QQQ"), std::string::npos);
  }
  // An unreadable command file: its own exit kind and the reason.
  EXPECT_EQ(run({"-ZCF" + (cwd / "none.zcf").string()}), 15);
  EXPECT_NE(out.find("none.zcf"), std::string::npos);
}

TEST_F(Launch, SettingsFileBesideTheLibraryOrNamed) {
  // Without the settings the message file's folder is unknown: early start-up failure, naming
  // the files looked for.
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ"}), 2);
  EXPECT_NE(out.find((bin / "zel.ini").string() + " or /etc/zel/zel.ini"), std::string::npos) << out;
  EXPECT_EQ(out.find("VINDLE_HOME"), std::string::npos) << out;
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ", "-ZIF" + (root / "none.ini").string()}), 2);
  EXPECT_NE(out.find("none.ini"), std::string::npos) << out;
  fs::path ini = root / "other.ini";
  write(ini, launchfix::envini(bin));
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ", "-ZIF" + ini.string()}), 3);
  write(bin / "zel.ini", launchfix::envini(bin));
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ"}), 3);
  // The ZELFLAGS of the file named by -ZIF choose the message file too.
  write(ini, launchfix::envini(bin) + "ZELFLAGS=-ZMF" + (root / "nomsg.dat").string() + "\n");
  EXPECT_EQ(run({"rpt", "dsn", "-QQQ", "-ZIF" + ini.string()}), 2);
  EXPECT_NE(out.find("nomsg.dat"), std::string::npos) << out;
}

TEST_F(Launch, UnknownDefaultSettingsKeyIsReported) {
  write(bin / "zel.ini", launchfix::envini(bin) + "[Default-Settings]\nNoSuchKey=1\n");
  run({"rpt", "dsn"});
  EXPECT_NE(read(cwd / "zel.log").find("NoSuchKey"), std::string::npos);
}

TEST_F(Launch, LimitsFromTheSettingsAndTheLimitsFile) {
  // A value past its maximum proves the limits were read from each source; the fatal stop
  // that follows is a failure, never a success.
  write(bin / "zel.ini", launchfix::envini(bin) + "[Processing-Limits]\nQUERIES=99999\n");
  EXPECT_EQ(run({"rpt", "dsn"}), 1);
  EXPECT_NE(lower(read(cwd / "zel.log")).find("queries"), std::string::npos);

  write(bin / "zel.ini", launchfix::envini(bin));
  write(cwd / "lim.txt", "VARIABLES=99999\n");
  EXPECT_EQ(run({"rpt", "dsn", "-Mlim.txt"}), 1);
  EXPECT_NE(lower(read(cwd / "zel.log")).find("variables"), std::string::npos);
}

TEST_F(Launch, NoReportAndNobodyToAsk) {
  write(bin / "zel.ini", launchfix::envini(bin));
  EXPECT_EQ(run({}), 12);
  // one line of reason, and nothing waited for input
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_EQ(run({"-XB"}), 12);
}

// A word beginning with two dashes is a plain word less its first dash: the report, the
// connection or an input argument, never a flag.
TEST_F(Launch, DoubleDashWordIsAPlainWord) {
  write(bin / "zel.ini", launchfix::envini(bin));
  write(cwd / "-r.zel", "begin-program\n  display 'dash report'\nend-program\n");
  EXPECT_EQ(run({"--r.zel", "x/y", "-XL"}), 0) << out;
  EXPECT_NE(out.find("dash report"), std::string::npos) << out;
  write(cwd / "hello.zel", "begin-program\n  input $a 'a'\n  display $a\nend-program\n");
  EXPECT_EQ(run({"hello.zel", "--x", "-XL", "--y"}), 0) << out;
  EXPECT_NE(out.find("-y\n"), std::string::npos) << out;
}

// A command line of more words than are read is refused as such, not taken for one without a
// report.
TEST_F(Launch, TooManyWordsAreSaid) {
  write(bin / "zel.ini", launchfix::envini(bin));
  write(cwd / "r.zel", "begin-program\nend-program\n");
  std::vector<std::string> args = {"r", "-XL"};
  for (int i = 1; i <= 390; i++) args.push_back("a" + std::to_string(i));
  EXPECT_EQ(run(args), 3) << out;
  EXPECT_NE(out.find("(ZEL 626)"), std::string::npos) << out;  // 1625
  EXPECT_NE(out.find("383"), std::string::npos) << out;
  EXPECT_EQ(out.find("(ZEL 654)"), std::string::npos) << out;
  args.resize(2 + 381);  // as many as are read: the run goes on
  EXPECT_EQ(run(args), 0) << out;
}

TEST_F(Launch, MissingSourceEndsAsSourceFailure) {
  write(bin / "zel.ini", launchfix::envini(bin));
  EXPECT_EQ(run({"rpt", "dsn", "-E"}), 6);
  EXPECT_NE(read(cwd / "rpt.err").find("rpt.zel"), std::string::npos);
}

}  // namespace
