// Host commands: the splitting rule, the folder, exit codes and signals; and GetFullPath.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/setuplib.h"
#include "installer/setupint.h"
#include "installer/tests/pkgmake.h"
#include "installer/tests/testhost.h"

namespace {

class HostCommand : public testing::Test {
 protected:
  void SetUp() override {
    TestHost::install();
    // A folder with a blank and a quote in its name, holding a copy of the product program.
    folder = testing::TempDir() + "prog \"dir\"";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ZEL_PRODREC, folder + "/prodrec",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { uisethost(nullptr); }
  std::string folder;
};

TEST(HostSplit, WordsAndQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {nullptr, {}},
      {"  \t ", {}},
      {"setup", {"setup"}},
      {"setup -s", {"setup", "-s"}},
      {"  a   b\tc  ", {"a", "b", "c"}},
      {"\"my setup\" -d \"/opt/Program Files\"", {"my setup", "-d", "/opt/Program Files"}},
      {"\"say \"\"hi\"\"\" x", {"say \"hi\"", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"\"open to the end", {"open to the end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hostsplit(c.text), c.words) << (c.text ? c.text : "null");
}

TEST_F(HostCommand, RunsInTheFolderWithItsArguments) {
  // With and without the folder's trailing '/', and named from the caller's working folder: the
  // program is found inside the folder, runs there, and every quoted argument arrives as one.
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(testing::TempDir().c_str()), 0);
  for (std::string f :
       {folder, folder + "/", std::string("prog \"dir\""), std::string("./prog \"dir\"/")}) {
    SCOPED_TRACE(f);
    unlink((folder + "/record.txt").c_str());
    EXPECT_EQ(ExecuteHostCommand("prodrec", f.c_str(), "-s \"a b\" \"say \"\"hi\"\"\"", nullptr), 0)
        << TestHost::now().allboxes();
    std::string rec = pkgread(folder + "/record.txt");
    EXPECT_EQ(rec, "cwd=" + folder + "\narg0=" + folder + "/prodrec\narg1=-s\narg2=a b\n"
                   "arg3=say \"hi\"\n");
  }
  ASSERT_EQ(chdir(old), 0);
  // The program text may carry arguments of its own, ahead of the others.
  EXPECT_EQ(ExecuteHostCommand("prodrec first", folder.c_str(), "second", nullptr), 0);
  EXPECT_NE(pkgread(folder + "/record.txt").find("arg1=first\narg2=second\n"), std::string::npos);
  EXPECT_TRUE(TestHost::now().boxes.empty()) << TestHost::now().allboxes();
}

TEST_F(HostCommand, ExitCodesAndSignals) {
  EXPECT_EQ(ExecuteHostCommand("prodrec", folder.c_str(), "--exit=3", nullptr), 3);
  ASSERT_EQ(TestHost::now().boxes.size(), 1u);
  EXPECT_NE(TestHost::now().boxes[0].find("ended with exit code 3"), std::string::npos);

  TestHost::now().boxes.clear();
  EXPECT_EQ(ExecuteHostCommand("prodrec", folder.c_str(), "--signal", nullptr), -1);
  ASSERT_EQ(TestHost::now().boxes.size(), 1u);
  EXPECT_NE(TestHost::now().boxes[0].find("was ended by signal 9"), std::string::npos);

  // A program that is not there, and no program at all.
  TestHost::now().boxes.clear();
  EXPECT_EQ(ExecuteHostCommand("nothere", folder.c_str(), "", nullptr), -1);
  EXPECT_EQ(ExecuteHostCommand("", "", "", nullptr), -1);
  EXPECT_EQ(ExecuteHostCommand(nullptr, nullptr, nullptr, nullptr), -1);
  ASSERT_EQ(TestHost::now().boxes.size(), 3u);
  EXPECT_NE(TestHost::now().boxes[0].find("Failed to create a process to execute the installation"),
            std::string::npos);
  EXPECT_NE(TestHost::now().boxes[1].find("Internal error: invalid or missing argument"),
            std::string::npos);

  // Without a folder a bare name is found in PATH.
  EXPECT_EQ(ExecuteHostCommand("true", "", "", nullptr), 0);
  EXPECT_EQ(ExecuteHostCommand("false", nullptr, "", nullptr), 1);

  // Started by a parent that ignores SIGCHLD, the installer still learns the exit code.
  TestHost::now().boxes.clear();
  signal(SIGCHLD, SIG_IGN);
  EXPECT_EQ(ExecuteHostCommand("prodrec", folder.c_str(), "--exit=3", nullptr), 3);
  signal(SIGCHLD, SIG_DFL);
  ASSERT_EQ(TestHost::now().boxes.size(), 1u);
  EXPECT_NE(TestHost::now().boxes[0].find("ended with exit code 3"), std::string::npos);
}

TEST(FullPath, AbsoluteFormsAndRoom) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  TestHost::install();
  struct Case {
    const char* path;
    std::string full;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"/a//b/", "/a/b"},
      {"/..", "/"},
      {"/", "/"},
      {"x.txt", here + "/x.txt"},
      {"./x/../y", here + "/y"},
      {".", here},
  };
  for (const Case& c : cases) {
    char buf[PATH_MAX];
    strcpy(buf, c.path);
    EXPECT_EQ(GetFullPath(buf, sizeof buf), 0) << c.path;
    EXPECT_EQ(std::string(buf), c.full) << c.path;
  }
  // The whole path or nothing: a buffer one byte short is refused and left as it was; an exact
  // fit is taken even where the full form is longer than the path given.
  std::string full = here + "/some-file.txt";
  std::vector<char> buf(full.size() + 1);
  strcpy(buf.data(), "some-file.txt");
  EXPECT_EQ(GetFullPath(buf.data(), buf.size() - 1), -1);
  EXPECT_STREQ(buf.data(), "some-file.txt");
  EXPECT_EQ(TestHost::now().boxes.size(), 1u);
  EXPECT_EQ(GetFullPath(buf.data(), buf.size()), 0);
  EXPECT_EQ(std::string(buf.data()), full);
  EXPECT_EQ(GetFullPath(nullptr, 10), -1);
  uisethost(nullptr);
}

}  // namespace
