// Runs of zel that keep their LPF file (-KEEP, and -ZPP for a line feed after every record),
// read back through the lpfdump command; and lpfdump on a file that holds passwords.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

using Keep = runfix::ZelRun;

// The names in a folder.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> got;
  for (const auto& e : fs::directory_iterator(dir)) got.insert(e.path().filename().string());
  return got;
}

// k.lpf kept by a run in cwd, and the settings of a replay that writes every kind (PostScript
// finds its prolog in the program's folder): the settings file's name, empty when the run failed.
std::string keptforreplay(const fs::path& root, const fs::path& cwd, const fs::path& bin) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print 'kept' (1,1)\nend-program\n";
  int rc = launchfix::runzel(bin, cwd, {"k.zel", "x/y", "-XL", "-KEEP"}, root / "out.txt");
  EXPECT_EQ(rc, 0) << launchfix::slurp(root / "out.txt");
  if (rc != 0) return "";
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str",
                fs::copy_options::overwrite_existing);
  const std::string ini = (root / "ps.ini").string();
  std::ofstream(ini) << "[Environment:Common]\nVINDLE_HOME=/tmp\nZELDIR=" << bin.string() << "\n";
  return ini;
}

// The record names of a dump, in order.
std::vector<std::string> names(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    std::istringstream w(l);
    std::string code, name;
    w >> code >> name;
    out.push_back(name);
  }
  return out;
}

TEST_F(Keep, KeptFileShowsHeaderCountsAndLines) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print 'kept' (1,1)\nend-program\n";
  for (bool lf : {false, true}) {
    SCOPED_TRACE(lf ? "-ZPP" : "lines");
    std::vector<std::string> args{"k.zel", "x/y", "-XL", "-KEEP"};
    if (lf) args.push_back("-ZPP");
    ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt"), 0)
        << launchfix::slurp(root / "out.txt");
    std::string bytes = launchfix::slurp(cwd / "k.lpf");
    ASSERT_FALSE(bytes.empty());
    // Every line at most 255 bytes, ending ETX LF; in -ZPP mode the line feeds after records
    // make shorter lines, still ended the same way at each flush.
    size_t at = 0, lines = 0;
    while (at < bytes.size()) {
      size_t etx = bytes.find("\x03\n", at);
      ASSERT_NE(etx, std::string::npos);
      EXPECT_LE(etx + 2 - at, 255u);
      at = etx + 2, lines++;
    }
    EXPECT_GT(lines, 1u);
    // The counts patched at their fixed offsets: one page, no table dumps.
    EXPECT_EQ(bytes.substr(lf ? 11 : 10, 16), "0000000100000001");
    EXPECT_EQ(bytes.substr(lf ? 33 : 31, 8), "00000000");
    std::vector<std::string> out;
    ASSERT_EQ(dump({"k.lpf"}, &out), 0);
    std::vector<std::string> want = {"LPF_FILE_START", "LPF_PAGE_TOTALS", "LPF_DUMP_COUNT",
                                     "LPF_ENCODING", "LPF_FORMAT_LEVEL", "LPF_PRINTER_KIND",
                                     "LPF_VERSION", "LPF_BUILD", "LPF_DATABASE",
                                     "LPF_HEADING_DEPTH", "LPF_FOOTING_DEPTH", "LPF_PAGE_SIZE",
                                     "LPF_PAPER_SIZE"};
    std::vector<std::string> got = names(out);
    ASSERT_GE(got.size(), want.size() + 85 + 9);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + long(want.size())), want);
    EXPECT_EQ(out[1], "0025 LPF_PAGE_TOTALS 1 1");
    for (int k = 0; k < 5; k++) {
      EXPECT_EQ(out[want.size() + size_t(k) * 17], "000C LPF_DEV_KIND " + std::to_string(k));
      EXPECT_EQ(got[want.size() + size_t(k) * 17 + 16], "LPF_DEV_COLOR");
    }
    std::vector<std::string> tail = {"LPF_MONEY_CHAR", "LPF_FORMFEED", "LPF_BEGIN_DOC",
                                     "LPF_PAGE_INFO", "LPF_SYMBOLS", "LPF_FONT", "LPF_MOVE_TO",
                                     "LPF_TEXT", "LPF_LAST_PAGE", "LPF_END_PAGE", "LPF_END_DOC"};
    EXPECT_EQ(std::vector<std::string>(got.end() - long(tail.size()), got.end()), tail);
    // -ZPP: a line feed after every record but the last (line ends are ETX LF).
    size_t records = 0, fed = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
      if (bytes[i] == 2) records++;
      if (bytes[i] == '\n' && i > 0 && bytes[i - 1] != 3) fed++;
    }
    EXPECT_EQ(fed, lf ? records - 1 : 0u);
  }
  // Without -KEEP the file is replayed and removed.
  fs::remove(cwd / "k.lpf");
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "x/y", "-XL", "-NOLIS"}, root / "out.txt"), 0);
  EXPECT_TRUE(fs::exists(cwd / "k.lpf"));
  fs::remove(cwd / "k.lpf");
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "x/y", "-XL"}, root / "out.txt"), 0);
  EXPECT_FALSE(fs::exists(cwd / "k.lpf"));
}

// A run ended by STOP still ends its kept file: the last page, its end and the end of the
// document, with the counts patched. One that stops at a run error keeps no file.
TEST_F(Keep, FatalStopEndsTheKeptFile) {
  std::ofstream(cwd / "div.zel")
      << "begin-program\n  print 'begun' (3,1)\n  let #z = 5 % 0\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"div.zel", "x/y", "-XL", "-KEEP"}, root / "out.txt"), 1);
  EXPECT_FALSE(fs::exists(cwd / "div.lpf"));
  std::ofstream(cwd / "div.zel") << "begin-program\n  print 'begun' (3,1)\n  stop\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"div.zel", "x/y", "-XL", "-KEEP"}, root / "out.txt"), 0);
  std::vector<std::string> out;
  ASSERT_EQ(dump({"div.lpf"}, &out), 0);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[1], "0025 LPF_PAGE_TOTALS 1 1");
  std::vector<std::string> got = names(out);
  std::vector<std::string> tail = {"LPF_LAST_PAGE", "LPF_END_PAGE", "LPF_END_DOC"};
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()), tail);
}

// Passwords show as ***; a damaged file shows the records before the damage and its message.
TEST_F(Keep, DumpHidesPasswordsAndReportsDamage) {
  // A security record with "secret1" as the user password under the default key pair and no
  // master password or permissions; then the end of the document.
  std::ofstream(cwd / "pw.lpf", std::ios::binary)
      << "\x02" "0001" "\x02" "0600" "00000008D9EAF64603D95DDE" "00000000" "00000000"
      << "\x02" "0022\x03\n";
  std::vector<std::string> out;
  ASSERT_EQ(dump({"pw.lpf"}, &out), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "0600 LPF_PDF_SECURITY 0 *** - -");
  std::ofstream(cwd / "bad.lpf", std::ios::binary) << "\x02" "0001" "\x02" "0100" "0001";
  ASSERT_EQ(dump({"bad.lpf"}, &out), 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "0001 LPF_FILE_START");
  EXPECT_NE(out[1].find("bad.lpf"), std::string::npos) << out[1];
  EXPECT_EQ(dump({}, &out), 2);
}

// A file cut anywhere, also right before a record or after its first byte, is an error with
// its message; the whole file reads to its end without one.
TEST_F(Keep, DumpOfACutFileFails) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print 'kept' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "x/y", "-XL", "-KEEP"}, root / "out.txt"), 0);
  const std::string whole = launchfix::slurp(cwd / "k.lpf");
  std::vector<std::string> out;
  ASSERT_EQ(dump({"k.lpf"}, &out), 0);
  std::vector<size_t> cuts{1, whole.rfind('\x02') + 3};
  // Before the second record, before the last few, and inside the last.
  std::vector<size_t> starts;
  for (size_t i = 1; i < whole.size(); i++)
    if (whole[i] == 2) starts.push_back(i);
  ASSERT_GT(starts.size(), 4u);
  cuts.insert(cuts.end(), {starts[0], starts[starts.size() - 3], starts[starts.size() - 2],
                           starts.back()});
  for (size_t n : cuts) {
    SCOPED_TRACE(n);
    std::ofstream(cwd / "cut.lpf", std::ios::binary) << whole.substr(0, n);
    ASSERT_EQ(dump({"cut.lpf"}, &out), 1);
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("cut.lpf"), std::string::npos) << out.back();
    EXPECT_NE(out.back().find("(ZEL 692)"), std::string::npos) << out.back();  // 1691
  }
}

}  // namespace

// The listing a run writes at its end comes back the same from its kept file through
// lpfdump --replay, and enhanced HTML's replay writes no pages of its own.
TEST_F(Keep, KeptFileReplaysToTheSameListing) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print 'kept' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "x/y", "-XL", "-KEEP"}, root / "out.txt"), 0)
      << launchfix::slurp(root / "out.txt");
  ASSERT_TRUE(fs::exists(cwd / "k.lis"));
  std::string listing = launchfix::slurp(cwd / "k.lis");
  EXPECT_EQ(listing, "kept\n\f");
  std::vector<std::string> out;
  ASSERT_EQ(dump({"--replay", "lp", "again.lis", "k.lpf"}, &out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(launchfix::slurp(cwd / "again.lis"), listing);
  // Enhanced HTML's replay draws only charts, and this report has none: no file is written.
  ASSERT_EQ(dump({"--replay", "eh", "x.htm", "k.lpf"}, &out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(fs::exists(cwd / "x.htm"));
}

// A replay whose output cannot be written says so once, in words, whatever the kind: the PDF
// kit's own message, which names the file, is not followed by another line.
TEST_F(Keep, ReplayOntoAFullDeviceSaysWhyOnce) {
  const std::string ini = keptforreplay(root, cwd, bin);
  ASSERT_FALSE(ini.empty());
  const std::set<std::string> before = listing(cwd);
  for (const char* kind : {"lp", "hp", "ps", "ht", "pd"}) {
    SCOPED_TRACE(kind);
    std::vector<std::string> out;
    EXPECT_EQ(dump({"-ZIF" + ini, "--replay", kind, "/dev/full", "k.lpf"}, &out), 1);
    ASSERT_EQ(out.size(), 1u) << testing::PrintToString(out);
    EXPECT_NE(out[0].find("No space left on device"), std::string::npos) << out[0];
    // The PDF kit's text names the file.
    if (std::string(kind) == "pd") {
      EXPECT_NE(out[0].find("/dev/full"), std::string::npos) << out[0];
    }
    // HTML's frameset and contents, named after the file replayed, go with the failed pages.
    EXPECT_EQ(listing(cwd), before);
  }
}

// A replay to a device makes no file beside it from its name: HTML's frameset and contents
// are named after the file replayed, as the pages would be without the device. (The device is
// a symbolic link to the null device in the scratch folder, where names made from it are seen.)
TEST_F(Keep, ReplayOntoADeviceMakesNoFileBesideIt) {
  const std::string ini = keptforreplay(root, cwd, bin);
  ASSERT_FALSE(ini.empty());
  fs::create_directory(cwd / "dev");
  fs::create_symlink("/dev/null", cwd / "dev" / "sink");
  const std::set<std::string> before = listing(cwd);
  for (const char* kind : {"lp", "hp", "ps", "ht", "pd"}) {
    SCOPED_TRACE(kind);
    std::vector<std::string> out;
    EXPECT_EQ(dump({"-ZIF" + ini, "--replay", kind, "dev/sink", "k.lpf"}, &out), 0)
        << testing::PrintToString(out);
    EXPECT_EQ(listing(cwd / "dev"), std::set<std::string>{"sink"});
    std::set<std::string> want = before;
    if (std::string(kind) == "ht") want.insert({"k_frm.htm", "k_toc.htm"});
    EXPECT_EQ(listing(cwd), want);
    for (const char* f : {"k_frm.htm", "k_toc.htm"}) fs::remove(cwd / f);
  }
}
