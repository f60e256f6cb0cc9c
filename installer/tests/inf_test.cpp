// The INF reader, the requirements between products, and where the INF file is found.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "installer/inf.h"
#include "installer/tests/pkgmake.h"
#include "installer/tests/testhost.h"

namespace {

// The outcome of one ReadInf call, kept by value so that a test can look at it after the test host
// is gone.
struct ReadResult {
  int rc;
  InfLists lists;
  std::vector<std::string> boxes;
};

// Feeds the text to ReadInf through a memory stream of exactly text.size() bytes, so a case
// decides for itself whether the last line has its line feed.
ReadResult readinf(const std::string& text) {
  TestHost::install();
  ReadResult r;
  // The const_cast is needed for fmemopen's void* parameter; a stream opened with "r" does not
  // write to the buffer.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) return r;
  r.rc = ReadInf(f, r.lists, nullptr);
  fclose(f);
  // Copied while the host is still in place, since the next line takes it away.
  r.boxes = TestHost::now().boxes;
  uisethost(nullptr);
  return r;
}

// A product as "number|name|kind|folder|output|program|requires|extra".
std::string show(const InfProduct& p) {
  // Empty fields leave their bars standing, so the text always has at least seven: product 1 named
  // A of kind 0 with nothing else is "1|A|0|||||".
  return std::to_string(p.number) + "|" + p.name + "|" + std::to_string(p.kind) + "|" + p.folder +
         "|" + p.output + "|" + p.program + "|" + p.needs + "|" + p.extra;
}

TEST(InfReader, SectionsLinesAndFields) {
  struct Case {
    const char* what;
    // The "1," counts towards the line's length, the line end does not: 2 + 509 = 511 characters
    // are read, with LF or CR LF, while 2 + 510 = 512 are refused, even on a last line without a
    // line feed.
    std::string text;
    int rc;
    // What is in the list when ReadInf returns, also after a failure: in "an empty name" product 1
    // was read before the bad line and stays, although rc is -1.
    std::vector<std::string> products;
    const char* box;  // the message shown, when rc is -1
  } cases[] = {
      {"the header in any case", "; setup\nfoo\n[Products]\n1,A,0\n", 0, {"1|A|0|||||"}, ""},
      {"fields split at ',' and '='", "[products]\n3=Reports,0,reports.pkg,,,\n", 0,
       {"3|Reports|0|reports.pkg||||"}, ""},
      {"every field", "[products]\n7=Tools,1,tools,,setup -s,1 *4,more,ignored\n", 0,
       {"7|Tools|1|tools||setup -s|1 *4|more"}, ""},
      {"paths with '\\' and CR LF ends",
       "[products]\r\n2,Reports,0,pkg\\rep.pkg,out\\rep.txt\r\n[bundles]\r\n", 0,
       {"2|Reports|0|pkg/rep.pkg|out/rep.txt|||"}, ""},
      {"numbers as atoi reads them", "[products]\n 12abc,A,x\nz,B, 3\n", 0,
       {"12|A|0|||||", "0|B|3|||||"}, ""},
      {"comments and empty lines everywhere",
       "[products]\n;c\n\n1,A,0\n[bundles]\n;c\n\n1,1 2\n[scripts]\n\n;c\na,b\n", 0,
       {"1|A|0|||||"}, ""},
      {"a last product line without its line feed", "[products]\n1,A,0", 0, {"1|A|0|||||"}, ""},
      {"no [bundles] line", "[products]\n1,A,0\n2,B,1,dir,,run\n", 0,
       {"1|A|0|||||", "2|B|1|dir||run||"}, ""},
      {"an empty name", "[products]\n1,A,0\n4=,0,x\n", -1, {"1|A|0|||||"},
       "The INF file is missing required information"},
      {"no name at all", "[products]\n5\n", -1, {}, "The INF file is missing required information"},
      {"a header with a trailing blank", "[products] \n1,A,0\n", -1, {},
       "Unexpected error while reading from a file"},
      {"a header without its line feed", "[products]", -1, {},
       "Unexpected error while reading from a file"},
      {"an empty file", "", -1, {}, "Unexpected error while reading from a file"},
      {"a line of 512 characters", "[products]\n1," + std::string(510, 'n') + "\n", -1, {},
       "Line 2 of the INF file is longer than 511 characters"},
      {"a line of 511 characters", "[products]\n1," + std::string(509, 'n') + "\n", 0,
       {"1|" + std::string(509, 'n') + "|0|||||"}, ""},
      {"a line of 511 characters with CR LF", "[products]\r\n1," + std::string(509, 'n') + "\r\n",
       0, {"1|" + std::string(509, 'n') + "|0|||||"}, ""},
      {"a last line of 512 characters", "[products]\n1," + std::string(510, 'n'), -1, {},
       "Line 2 of the INF file is longer than 511 characters"},
  };
  for (const Case& c : cases) {
    ReadResult r = readinf(c.text);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    std::vector<std::string> got;
    for (const InfProduct& p : r.lists.products) got.push_back(show(p));
    EXPECT_EQ(got, c.products) << c.what;
    // A failure shows exactly one box and a success none. The count is an ASSERT because boxes[0]
    // must not be read from an empty list; it ends the whole test, so the later cases do not run.
    if (c.rc < 0) {
      ASSERT_EQ(r.boxes.size(), 1u) << c.what;
      EXPECT_EQ(r.boxes[0], c.box) << c.what;
    } else {
      EXPECT_TRUE(r.boxes.empty()) << c.what;
    }
  }
}

// A bundle keeps its product numbers as one text, "1 2 3", not split into numbers. A line with no
// separator, such as "11" or "only", is still an entry, with an empty second part.
TEST(InfReader, BundlesAndScripts) {
  ReadResult r = readinf("[products]\n1,A,0\n[bundles]\n10,1 2 3\n11\n[scripts]\nx=y\nonly\n");
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.lists.bundles.size(), 2u);
  EXPECT_EQ(r.lists.bundles[0].number, 10);
  EXPECT_EQ(r.lists.bundles[0].products, "1 2 3");
  EXPECT_EQ(r.lists.bundles[1].products, "");
  ASSERT_EQ(r.lists.scripts.size(), 2u);
  EXPECT_EQ(r.lists.scripts[0].first, "x");
  EXPECT_EQ(r.lists.scripts[0].second, "y");
  EXPECT_EQ(r.lists.scripts[1].first, "only");
  EXPECT_EQ(r.lists.scripts[1].second, "");
}

// Both readers move the cursor they are given, so the same call yields the next piece each time.
// Past the last field NextInfField goes on returning an empty text, and the line feed is not part
// of the field "c".
TEST(InfReader, FieldAndItemCursors) {
  char line[] = "a,b=c\n";
  char* cur = line;
  EXPECT_STREQ(NextInfField(cur), "a");
  EXPECT_STREQ(NextInfField(cur), "b");
  EXPECT_STREQ(NextInfField(cur), "c");
  EXPECT_STREQ(NextInfField(cur), "");
  EXPECT_STREQ(NextInfField(cur), "");
  const char* items = "1  *4";
  EXPECT_EQ(NextRequiresItem(items), "1");
  EXPECT_EQ(NextRequiresItem(items), "");  // two blanks: an empty item
  EXPECT_EQ(NextRequiresItem(items), "*4");
  // The end of the list is seen by the cursor standing on the terminator; an empty item cannot
  // mark it, as the one between the two blanks shows.
  EXPECT_EQ(*items, '\0');
}

// Products numbered 1 to 6 with the given requires lists; the numbers in sel are selected.
InfLists products(const std::vector<std::string>& needs, const std::vector<int>& sel) {
  InfLists l;
  for (size_t i = 0; i < needs.size(); i++) {
    InfProduct p;
    // Numbers run one ahead of the list index, so a mix-up of the two gives a wrong result in the
    // tests below.
    p.number = (int)i + 1;
    p.name = "P" + std::to_string(i + 1);
    p.needs = needs[i];
    // Each match is added to the flag rather than assigned, or a later number in sel would undo an
    // earlier match.
    for (int s : sel) p.selected = p.selected || s == p.number;
    l.products.push_back(p);
  }
  return l;
}

// A plain number in a requires list is needed outright; starred ones are alternatives, of which
// one is enough. With product 2 selected and needing "1 *4 *5", P1 is asked about in any case. Yes
// to P4 ends the questions, No goes on to P5, and if 5 is already selected neither P4 nor P5 is
// asked about.
TEST(Requirements, ResolveAndAsk) {
  struct Case {
    const char* what;
    std::vector<std::string> needs;  // of products 1..n
    std::vector<int> selected;
    int answer;                      // to every question: 1 Yes, 0 No
    std::string links;               // per product: '-' none, or requiring number and 'o'/'*'
    std::vector<std::string> asked;  // the products asked about, in order
    std::vector<int> after;          // selected once asked
  } cases[] = {
      {"1 *4 *5, none of them selected, all No", {"", "1 *4 *5", "", "", ""}, {2}, 0,
       "2o - - 2* 2*", {"P1", "P4", "P5"}, {2}},
      {"1 *4 *5, Yes to the first alternative", {"", "1 *4 *5", "", "", ""}, {2}, 1,
       "2o - - 2* 2*", {"P1", "P4"}, {1, 2, 4}},
      {"1 *4 *5 with 5 selected", {"", "1 *4 *5", "", "", ""}, {2, 5}, 0, "2o - - 2* 2*",
       {"P1"}, {2, 5}},
      {"plain twice: the later link", {"", "1", "1", ""}, {2, 3}, 0, "3o - - -", {"P1"}, {2, 3}},
      {"starred twice: the earlier link", {"", "*1", "*1", ""}, {2, 3}, 0, "2* - - -", {"P1"},
       {2, 3}},
      {"plain after starred takes the link", {"", "*1", "1", ""}, {2, 3}, 0, "3o - - -", {"P1"},
       {2, 3}},
      {"unknown numbers are ignored", {"9 *8", "", ""}, {1}, 0, "- - -", {}, {1}},
      {"an unselected product pulls in nothing", {"2", "3", ""}, {}, 1, "- - -", {}, {}},
      {"a product selected by the question pulls in nothing", {"2", "3", ""}, {1}, 1, "- 1o -",
       {"P2"}, {1, 2}},
  };
  for (const Case& c : cases) {
    InfLists l = products(c.needs, c.selected);
    // The questions are compared as a whole list, so each case installs the host again to start
    // without those of the case before.
    TestHost::install();
    TestHost::now().yesno = c.answer;
    // Links are made from the products selected at this point, before any question. So with 1
    // needing 2 and 2 needing 3, a Yes to P2 selects 2, but P3 is not asked about.
    ResolveRequires(l, nullptr);
    std::string links;
    for (const InfProduct& p : l.products) {
      if (!links.empty()) links += ' ';
      // requiredby is an index into the product list, negative for none, and is turned into a
      // number here: index 1 is shown as 2. reqkind is nonzero for a starred link.
      links += p.requiredby < 0 ? std::string("-")
                                : std::to_string(l.products[(size_t)p.requiredby].number) +
                                      (p.reqkind ? "*" : "o");
    }
    EXPECT_EQ(links, c.links) << c.what;
    EXPECT_EQ(PromptMissingRequired(nullptr, l), 0);
    std::vector<std::string> asked;
    // The question begins with the product's name, so the text up to the first blank is the name;
    // this holds because the names "P1", "P2" and so on have no blank.
    for (const std::string& q : TestHost::now().questions) asked.push_back(q.substr(0, q.find(' ')));
    EXPECT_EQ(asked, c.asked) << c.what;
    std::vector<int> after;
    for (const InfProduct& p : l.products)
      if (p.selected) after.push_back(p.number);
    EXPECT_EQ(after, c.after) << c.what;
    uisethost(nullptr);
  }
  // The question's words, two blanks after "it?".
  InfLists l = products({"", "1"}, {2});
  TestHost::install();
  ResolveRequires(l, nullptr);
  PromptMissingRequired(nullptr, l);
  ASSERT_EQ(TestHost::now().questions.size(), 1u);
  EXPECT_EQ(TestHost::now().questions[0],
            "P1 is required by P2, but you did not select it. Would you like to install it?  "
            "Choose No if you have already installed it and do not wish to install it again.");
  uisethost(nullptr);
}

TEST(InfFile, WhereItIsFound) {
  char arg0[] = "installer", arg1[] = "/media/cd/OTHER.INF";
  char* with[] = {arg0, arg1, nullptr};
  char* without[] = {arg0, nullptr};
  // The path on the command line comes back just as it was given.
  EXPECT_EQ(FindInfFile(2, with), "/media/cd/OTHER.INF");
  // Beside the real program, whatever argv[0] and the current folder say.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // The + 1 keeps the '/' at the end of the folder, so the file name can follow directly.
  EXPECT_EQ(FindInfFile(1, without), exe.substr(0, exe.rfind('/') + 1) + "VINDLE.INF");

  // The folder is the text before the last '/', with two special forms: a bare file name gives
  // ".", and a file in the root gives "/" rather than an empty text.
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {{"/d/setup/VINDLE.INF", "/d/setup"}, {"VINDLE.INF", "."}, {"/VINDLE.INF", "/"},
               {"cd/x.inf", "cd"}};
  for (const Case& c : cases) EXPECT_EQ(InfFolder(c.path), c.folder) << c.path;
}

TEST(InfFile, LoadAndWriteProbe) {
  std::string dir = testing::TempDir() + "load/";
  std::filesystem::create_directories(dir);
  // The host is left installed on return, so that the boxes of this load can be read by the checks
  // that follow it.
  auto load = [&](const std::string& text, InfLists& l) {
    // The stream is a temporary and is closed at the end of this statement; the text is therefore
    // in the file before LoadInf opens it.
    std::ofstream(dir + "VINDLE.INF") << text;
    TestHost::install();
    int rc = LoadInf(dir + "VINDLE.INF", l, nullptr);
    return rc;
  };
  InfLists l;
  // A target folder that can be written: the probe leaves nothing there.
  EXPECT_EQ(load("[products]\n1,A,0,a.pkg," + dir + "out.txt\n", l), 0);
  EXPECT_EQ(l.products.size(), 1u);
  // The one entry is VINDLE.INF itself; a probe file left behind would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
  // One that cannot be written, even by root.
  EXPECT_EQ(load("[products]\n1,A,0,a.pkg,/proc/out.txt\n", l), -1);
  ASSERT_EQ(TestHost::now().boxes.size(), 1u);
  EXPECT_EQ(TestHost::now().boxes[0],
            "This product can only be installed by a user with Administrator rights.");
  // A missing INF file names the path looked for.
  TestHost::install();
  EXPECT_EQ(LoadInf(dir + "NONE.INF", l, nullptr), -1);
  ASSERT_EQ(TestHost::now().boxes.size(), 1u);
  EXPECT_EQ(TestHost::now().boxes[0], "Error opening file " + dir + "NONE.INF");
  uisethost(nullptr);
}

// The installer program itself, with no display (or one it cannot reach) and no terminal (a
// session of its own): it says so on standard error and exits 1; a missing INF file is named.
TEST(InstallerProgram, WithoutDisplayOrTerminal) {
  std::string dir = testing::TempDir() + "prog/";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "VINDLE.INF") << "[products]\n1,Reports,0,r.pkg\n";
  std::string out = dir + "stdout.txt";
  // Runs the installer once and returns its exit code and what it wrote to standard error.
  // Standard output goes to the file named by out, which the checks read for themselves.
  auto run = [&](const char* inf, const char* display = nullptr) {
    std::string err = dir + "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC empties the file for each run; without it the usage text from --help would still be
    // there when the -x run is checked for no output.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    // Redirecting the three streams is not enough, since a program can still open /dev/tty. A new
    // session has no controlling terminal, so that way is closed too.
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
    std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    std::string asan = std::string("ASAN_OPTIONS=") + (getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "");
    std::string disp = std::string("DISPLAY=") + (display ? display : "");
    // The environment is built from nothing, so a DISPLAY set for the tests does not reach the
    // installer. Without a display the third entry is null and ends the list there.
    char* envp[] = {path.data(), asan.data(), display ? disp.data() : nullptr, nullptr};
    char exe[] = ZEL_INSTALLER;
    char* argv[] = {exe, const_cast<char*>(inf), nullptr};
    pid_t pid;
    // With -1 WIFEXITED is false, so a program that could not be started gives -1, as does one
    // ended by a signal. No check expects that value, and an abort is thus told apart from exit
    // code 1.
    int st = -1;
    if (posix_spawn(&pid, exe, &fa, &at, argv, envp) == 0) waitpid(pid, &st, 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, pkgread(err));
  };
  auto [rc, err] = run((dir + "VINDLE.INF").c_str());
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("There is no display and no terminal to choose the products on."),
            std::string::npos) << err;
  // A display named that cannot be reached is no display: the terminal form, not an abort.
  std::tie(rc, err) = run((dir + "VINDLE.INF").c_str(), ":97");
  EXPECT_EQ(rc, 1) << err;
  EXPECT_NE(err.find("There is no display and no terminal to choose the products on."),
            std::string::npos) << err;
  std::tie(rc, err) = run((dir + "NONE.INF").c_str());
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("Error opening file " + dir + "NONE.INF"), std::string::npos) << err;
  // --help says how it is used on standard output; any other word with a dash is no INF file.
  std::tie(rc, err) = run("--help");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(err, "");
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // output begins with the usage line.
  EXPECT_EQ(pkgread(out).rfind("usage: installer [file.inf]\n", 0), 0u) << pkgread(out);
  // Wrong usage has an exit code of its own, 2 against 1 for a failed run, and here the usage text
  // goes to standard error.
  std::tie(rc, err) = run("-x");
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(pkgread(out), "");
  EXPECT_NE(err.find("installer: unknown option -x"), std::string::npos) << err;
  EXPECT_NE(err.find("usage: installer [file.inf]"), std::string::npos) << err;
}

// The tests' own process has let go of the terminal it was started from, so a question a test
// leaves unanswered (a Save As or Yes/No with nobody set to answer) finds nobody to ask, from a
// terminal as in CI, instead of waiting there.
TEST(TestProcess, HasNoControllingTerminal) {
  // Opening /dev/tty succeeds only for a process that has a controlling terminal, so a failed open
  // is the result wanted here.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd >= 0) close(fd);
  EXPECT_LT(fd, 0);
}

}  // namespace
