// The package header reader, its check value, and the file installer from header to file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/setuplib.h"
#include "installer/setupint.h"
#include "installer/tests/pkgmake.h"
#include "installer/tests/testhost.h"

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class Package : public testing::Test {
 protected:
  void SetUp() override {
    TestHost::install();
    dir = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    mkdir(dir.c_str(), 0755);
    oldmask = umask(022);
    // Commands without a folder run here, so that what they leave stays in the test's folder.
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    umask(oldmask);
    ASSERT_EQ(chdir(old.c_str()), 0);
    uisethost(nullptr);
  }
  std::string pkg(const std::vector<PkgRec>& recs, const std::string& payload, bool end = true,
                  long long check = -1) {
    std::string p = dir + "p" + std::to_string(++n) + ".pkg";
    EXPECT_TRUE(pkgwrite(p, pkgmake(recs, payload, end, check)));
    return p;
  }
  // Reads the header of a package; the file stays open at the payload when read is given.
  bool header(const std::string& path, PackageHeader& h, std::string* rest = nullptr) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = ReadPackageHeader(f, h, nullptr);
    if (ok && rest) {
      char buf[256];
      size_t k;
      rest->clear();
      while ((k = fread(buf, 1, sizeof buf, f)) > 0) rest->append(buf, k);
    }
    fclose(f);
    return ok;
  }
  TestHost& ui() { return TestHost::now(); }
  std::string dir, old;
  mode_t oldmask = 0;
  int n = 0;
};

TEST_F(Package, HeaderRecordsAreReadOrRefused) {
  const std::string I0 = pkgint(0), I1 = pkgint(1);
  struct Case {
    const char* what;
    std::vector<PkgRec> recs;
    bool end;
    long long check;
    const char* extra;  // raw bytes after the records (before the payload "PAYLOAD")
    bool ok;
  } cases[] = {
      {"a stored file", {{0, I0}, {2, "Reports"}, {3, "out.txt"}}, true, -1, "", true},
      {"tag 42 first", {{42, "x"}, {0, I0}}, true, -1, "", false},
      {"tag 42 later is skipped", {{0, I0}, {42, "anything"}, {3, "o"}}, true, -1, "", true},
      {"an empty tag 42 later", {{0, I0}, {42, ""}}, true, -1, "", true},
      {"no end record, the payload follows tag 7", {{0, I0}, {7, I1}}, false, -1, "", false},
      {"an integer of 7 digits", {{0, I0}, {1, "0000001"}}, true, -1, "", false},
      {"an integer that is not hex", {{0, "0000000G"}}, true, -1, "", false},
      {"a wrong check value", {{0, I0}, {2, "Reports"}}, true, 1, "", false},
      {"a text holding a NUL", {{0, I0}, {3, std::string("a\0b", 3)}}, true, -1, "", false},
      {"a length past the end of the file", {{0, I0}}, false, -1, "0000000200000100ab", false},
      {"a tag that is not hex", {{0, I0}}, false, -1, "zz00000200000000", false},
      {"only the end record", {}, true, -1, "", true},
  };
  for (const Case& c : cases) {
    std::string bytes = pkgmake(c.recs, "", c.end, c.check) + c.extra + (c.end ? "PAYLOAD" : "");
    std::string p = dir + "h.pkg";
    ASSERT_TRUE(pkgwrite(p, bytes));
    PackageHeader h;
    std::string rest;
    EXPECT_EQ(header(p, h, &rest), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(rest, "PAYLOAD") << c.what;
    }
  }
}

TEST_F(Package, HeaderValuesAndCheckValue) {
  // The last of two records of one tag counts, for the value and for the check value.
  std::string p = pkg({{0, pkgint(0)}, {1, pkgint(7)}, {2, "Old"}, {2, "Reports"}, {3, "o.txt"},
                       {4, pkgint(2)}, {5, pkgint(0x1234)}, {6, "post -x"}, {7, pkgint(1)}},
                      "data");
  PackageHeader h;
  ASSERT_TRUE(header(p, h));
  EXPECT_EQ(h.product, 7u);
  EXPECT_EQ(h.name, "Reports");
  EXPECT_EQ(h.output, "o.txt");
  EXPECT_EQ(h.run, 2u);
  EXPECT_EQ(h.extra, 0x1234u);
  EXPECT_EQ(h.command, "post -x");
  EXPECT_EQ(h.del, 1u);
  EXPECT_EQ(h.hdrlen, (long)(10 * 16 + 6 * 8 + 3 + 7 + 5 + 7));

  // "Reports" adds 82+101+112+111+114+116+115 = 751 before the shift.
  PackageHeader r;
  r.name = "Reports";
  EXPECT_EQ(HeaderCheckValue(r), 751u >> 4);
  r.product = 17;
  EXPECT_EQ(HeaderCheckValue(r), (751u + 17) >> 4);
  // Bytes above 127 count as negative numbers, and the sum wraps as an unsigned 32-bit number.
  PackageHeader u;
  u.name = "\xC3\xA9";
  EXPECT_EQ(HeaderCheckValue(u), (uint32_t)(-61 - 87) >> 4);
  ASSERT_TRUE(header(pkg({{2, "\xC3\xA9"}}, ""), u));
}

TEST_F(Package, StoredFileIsWrittenUnattended) {
  std::string payload(3000, 'x');
  for (size_t i = 0; i < payload.size(); i++) payload[i] = (char)(i * 7);
  // The header's path is in the folder the installer runs in (the test's folder).
  std::string out = dir + "out.bin";
  std::string p = pkg({{0, pkgint(0)}, {2, "Reports"}, {3, "out.bin"}}, payload);
  // Nobody to ask: the no-confirm flag stands for the answer and the header's path is kept.
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, nullptr, 1, nullptr), 0) << ui().allboxes();
  EXPECT_EQ(pkgread(out), payload);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(ui().questions.empty());
  EXPECT_EQ(ui().savedir, GetTempDir());
  EXPECT_EQ(ui().saveasked, "out.bin");

  // Without the flag and with nobody to ask, the answer is No: nothing is written.
  std::string out2 = dir + "out2.bin";
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, out2.c_str(), 0, nullptr), -1);
  EXPECT_FALSE(exists(out2));
  ASSERT_EQ(ui().questions.size(), 1u);
  EXPECT_NE(ui().questions[0].find("Would you like to install Reports?"), std::string::npos);
}

TEST_F(Package, QuestionsAndSaveAs) {
  std::string p = pkg({{0, pkgint(0)}, {2, "Reports"}}, "abc");
  // No output path in the header and none given: the header is not usable.
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, nullptr, 1, nullptr), -1);
  EXPECT_NE(ui().allboxes().find("Error reading header for file " + p), std::string::npos);

  // The given path is offered in the Save As dialog; the answer is where the file goes.
  ui().saveas = 1;
  ui().savepath = dir + "chosen.txt";
  ui().yesno = 1;
  EXPECT_EQ(FileInstaller(p.c_str(), "Other Name", "given.txt", 0, nullptr), 0);
  EXPECT_EQ(ui().saveasked, "given.txt");
  EXPECT_EQ(pkgread(dir + "chosen.txt"), "abc");
  EXPECT_FALSE(exists(dir + "given.txt"));
  EXPECT_NE(ui().questions.back().find("install Other Name?"), std::string::npos);

  // No to the question, or Cancel in the dialog: nothing happens and nothing is said.
  size_t boxes = ui().boxes.size();
  ui().savepath = dir + "declined.txt";
  ui().yesno = 0;
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, "given.txt", 0, nullptr), -1);
  ui().yesno = 1;
  ui().saveas = 0;
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, "given.txt", 0, nullptr), -1);
  EXPECT_FALSE(exists(dir + "declined.txt"));
  EXPECT_EQ(ui().boxes.size(), boxes);
}

// An output path that climbs out of its folder is refused, whoever names it (the package or
// the INF file); a ".." inside a name is no climb.
TEST_F(Package, OutputPathOutOfItsFolderIsRefused) {
  ui().yesno = 1;
  const struct {
    const char* inheader;
    const char* given;
    bool refused;
  } cases[] = {
      {"../evil.bin", nullptr, true},
      {"sub/../../evil.bin", nullptr, true},
      {"ok.bin", "..", true},
      {nullptr, "a/../../evil.bin", true},
      {"a..b.bin", nullptr, false},
      {"..hidden.bin", nullptr, false},
  };
  mkdir((dir + "sub").c_str(), 0755);
  mkdir((dir + "a").c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inheader ? c.inheader : c.given);
    std::vector<PkgRec> recs = {{0, pkgint(0)}, {2, "Reports"}};
    if (c.inheader) recs.push_back({3, c.inheader});
    std::string p = pkg(recs, "abc");
    size_t boxes = ui().boxes.size();
    int r = FileInstaller(p.c_str(), nullptr, c.given, 1, nullptr);
    if (c.refused) {
      EXPECT_EQ(r, -1);
      ASSERT_EQ(ui().boxes.size(), boxes + 1);
      EXPECT_NE(ui().boxes.back().find("leads out of its folder"), std::string::npos) << ui().boxes.back();
      EXPECT_EQ(ui().saves, 0);
    } else {
      EXPECT_EQ(r, 0) << ui().allboxes();
      EXPECT_EQ(pkgread(dir + c.inheader), "abc");
    }
  }
  EXPECT_FALSE(exists(testing::TempDir() + "evil.bin"));
}

// A package writes only inside the folder the installer runs in: an absolute output path in its
// header, or one that a symbolic link there leads out of, is refused before anything is asked
// or written. A link at the end of the path is replaced, never written through. A path that the
// caller gives, or that the user chooses in the Save As dialog, is theirs to choose.
TEST_F(Package, HeaderPathStaysInsideItsFolder) {
  namespace fs = std::filesystem;
  std::string outside = testing::TempDir() + "outside/";
  fs::remove_all(outside);
  fs::create_directories(outside);
  ASSERT_TRUE(pkgwrite(outside + "victim.txt", "victim"));
  mkdir((dir + "sub").c_str(), 0755);
  const std::pair<std::string, std::string> links[] = {
      {outside, "link"}, {"..", "up"}, {"../..", "sub/uplink"}, {"sub", "inner"},
      {"/dev/null", "dev.lnk"}, {outside + "victim.txt", "file.lnk"}};
  for (const auto& [to, name] : links) ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0) << name;
  ui().yesno = 1;
  const struct {
    std::string inheader, given, chosen;
    std::string lands;  // where the file is written; empty: refused
  } cases[] = {
      {outside + "abs.bin", "", "", ""},
      {"link/evil.bin", "", "", ""},
      {"up/evil.bin", "", "", ""},
      {"sub/uplink/evil.bin", "", "", ""},
      {"./link/evil.bin", "", "", ""},
      {"inner/in.bin", "", "", dir + "sub/in.bin"},
      {"dev.lnk", "", "", dir + "dev.lnk"},
      {"file.lnk", "", "", dir + "file.lnk"},
      {"ok.bin", outside + "given.bin", "", outside + "given.bin"},
      {"ok.bin", "", "link/chosen.bin", outside + "chosen.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inheader);
    std::string p = pkg({{0, pkgint(0)}, {2, "Reports"}, {3, c.inheader}}, "abc");
    ui().saveas = c.chosen.empty() ? -1 : 1;
    ui().savepath = c.chosen;
    ui().boxes.clear();
    int saves = ui().saves;
    int r = FileInstaller(p.c_str(), nullptr, c.given.empty() ? nullptr : c.given.c_str(), 1,
                          nullptr);
    if (c.lands.empty()) {
      EXPECT_EQ(r, -1);
      ASSERT_EQ(ui().boxes.size(), 1u);
      EXPECT_EQ(ui().boxes[0], "The package " + p + " names the output path " + c.inheader +
                                   ", which leads out of its folder: it is not installed");
      EXPECT_EQ(ui().saves, saves);
    } else {
      EXPECT_EQ(r, 0) << ui().allboxes();
      EXPECT_EQ(pkgread(c.lands), "abc");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.lands)));
    }
  }
  // Outside the folder only what the caller and the user chose; the link's target untouched.
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(outside)) there.push_back(e.path().filename());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{"chosen.bin", "given.bin", "victim.txt"}));
  EXPECT_EQ(pkgread(outside + "victim.txt"), "victim");
  EXPECT_FALSE(exists(testing::TempDir() + "evil.bin"));
}

TEST_F(Package, UnreadablePackagesAndMethods) {
  EXPECT_EQ(FileInstaller(nullptr, nullptr, nullptr, 1, nullptr), -1);
  EXPECT_EQ(FileInstaller("", nullptr, nullptr, 1, nullptr), -1);
  EXPECT_EQ(FileInstaller((dir + "none.pkg").c_str(), nullptr, nullptr, 1, nullptr), -1);
  std::string all = ui().allboxes();
  EXPECT_NE(all.find("Internal error: invalid or missing argument"), std::string::npos);
  EXPECT_NE(all.find("Error opening file " + dir + "none.pkg"), std::string::npos);

  // Scrambled payloads (1, 2) and unknown methods are refused, not written as empty files.
  for (uint32_t method : {1u, 2u, 7u}) {
    std::string out = "m" + std::to_string(method) + ".txt";
    std::string p = pkg({{0, pkgint(method)}, {3, out}}, "scrambled");
    ui().boxes.clear();
    EXPECT_EQ(FileInstaller(p.c_str(), nullptr, nullptr, 1, nullptr), -1) << method;
    EXPECT_FALSE(exists(out)) << method;
    ASSERT_EQ(ui().boxes.size(), 1u);
    EXPECT_NE(ui().boxes[0].find("method " + std::to_string(method)), std::string::npos);
  }

  // An output path in a folder that does not exist.
  std::string p = pkg({{0, pkgint(0)}, {3, "no/such/out.txt"}}, "x");
  ui().boxes.clear();
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, nullptr, 1, nullptr), -1);
  EXPECT_NE(ui().allboxes().find("Error opening file no/such/out.txt"), std::string::npos);
}

TEST_F(Package, ExistingFileKeptUntilTheNewOneIsComplete) {
  std::string out = dir + "keep.txt";
  ASSERT_TRUE(pkgwrite(out, "old contents"));
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  std::string p = pkg({{0, pkgint(0)}, {3, "keep.txt"}}, "new contents");
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, nullptr, 1, nullptr), 0);
  EXPECT_EQ(pkgread(out), "new contents");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  auto files = std::distance(std::filesystem::directory_iterator(dir),
                             std::filesystem::directory_iterator());
  EXPECT_EQ(files, 2);
}

// What the package runs after copying: the extracted file (run flag 2) and the post-install
// command. Their failures fail the install.
TEST_F(Package, RunFlagAndPostInstallCommand) {
  std::string prog = pkgread(ZEL_PRODREC);
  ASSERT_FALSE(prog.empty());
  std::string out = dir + "my setup";  // a blank in the path: still one program
  std::string p = pkg({{0, pkgint(0)}, {2, "Setup"}, {3, "my setup"}, {4, pkgint(2)}}, prog);
  ui().yesno = 1;
  EXPECT_EQ(FileInstaller(p.c_str(), nullptr, nullptr, 1, nullptr), 0) << ui().allboxes();
  // The file in this folder, not a program of that name in PATH.
  EXPECT_NE(pkgread(dir + "record.txt").find("arg0=./my setup\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The question came although the caller said not to confirm: the package runs a program.
  ASSERT_EQ(ui().questions.size(), 1u);
  EXPECT_NE(ui().questions[0].find("installed file is run"), std::string::npos);

  struct Case {
    const char* what;
    std::string payload;
    int run;
    std::string command;
    int del;
    int result;
    bool kept;  // the extracted file is still there
  } cases[] = {
      {"a script that fails", "#!/bin/sh\nexit 4\n", 2, "", 1, -1, true},
      {"a file that is no program", "not a program\n", 2, "", 0, -1, true},
      {"a command that exits 3", "data", 0, "\"" ZEL_PRODREC "\" --exit=3", 1, -1, true},
      {"a command that succeeds, then delete", "data", 0, "\"" ZEL_PRODREC "\" \"a b\"", 1, 0,
       false},
      {"a command that cannot start", "data", 0, dir + "none/program", 0, -1, true},
  };
  for (const Case& c : cases) {
    std::string o = dir + "run.out";
    unlink(o.c_str());
    std::string q = pkg({{0, pkgint(0)}, {3, "run.out"}, {4, pkgint((uint32_t)c.run)}, {6, c.command},
                         {7, pkgint((uint32_t)c.del)}},
                        c.payload);
    ui().boxes.clear();
    ui().questions.clear();
    EXPECT_EQ(FileInstaller(q.c_str(), nullptr, nullptr, 1, nullptr), c.result) << c.what;
    EXPECT_EQ(exists(o), c.kept) << c.what;
    EXPECT_EQ(ui().boxes.empty(), c.result == 0) << c.what << ": " << ui().allboxes();
    if (!c.command.empty()) {
      ASSERT_EQ(ui().questions.size(), 1u) << c.what;
      EXPECT_NE(ui().questions[0].find("Then it runs the command: " + c.command),
                std::string::npos);
    }
  }
  EXPECT_NE(pkgread(dir + "record.txt").find("arg1=a b\n"), std::string::npos);

  // Declined once shown: nothing is written and nothing runs.
  unlink((dir + "record.txt").c_str());
  std::string o = dir + "declined.out";
  std::string q = pkg({{0, pkgint(0)}, {3, "declined.out"}, {6, ZEL_PRODREC}}, "data");
  ui().yesno = 0;
  EXPECT_EQ(FileInstaller(q.c_str(), nullptr, nullptr, 1, nullptr), -1);
  EXPECT_FALSE(exists(o));
  EXPECT_FALSE(exists(dir + "record.txt"));
}

}  // namespace
