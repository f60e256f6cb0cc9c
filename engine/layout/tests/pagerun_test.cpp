// Programs with columns, listings, page numbers, several reports and declared layouts run through
// the zel command; their line-printer files, and where the records matter their LPF files seen
// through lpfdump, equal the golden files beside the programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

const fs::path data = fs::path("tests/data/page");

class PageRun : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;
  std::string out;
  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "lpfdump", bin / "lpfdump");
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the fixture program without a database; its exit status.
  int run(const std::string& name, std::vector<std::string> flags = {}) {
    fs::copy_file(data / (name + ".zel"), cwd / (name + ".zel"), fs::copy_options::overwrite_existing);
    std::vector<std::string> args{name, "x", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    out = launchfix::slurp(root / "out.txt");
    return rc;
  }
  std::string file(const std::string& name) { return launchfix::slurp(cwd / name); }
  // The records of an LPF file, one a line, as lpfdump prints them.
  std::string dump(const std::string& name) {
    fs::path o = root / "dump.txt";
    std::string cmd = "cd '" + cwd.string() + "' && '" + (bin / "lpfdump").string() + "' '" +
                      name + "' > '" + o.string() + "' 2>&1 < /dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return launchfix::slurp(o);
  }
  // Compares a file the run wrote with its golden file.
  void golden(const std::string& written, const std::string& gold) {
    EXPECT_EQ(file(written), launchfix::slurp(data / gold)) << written << " against " << gold;
  }
};

TEST_F(PageRun, TwoColumnsWrapToTheNextLine) {
  ASSERT_EQ(run("columns"), 0) << out;
  golden("columns.lis", "columns.lis");
}

TEST_F(PageRun, APageBrokenFromTheSecondColumnBeginsInTheFirst) {
  ASSERT_EQ(run("phonelist"), 0) << out;
  golden("phonelist.lis", "phonelist.lis");
}

TEST_F(PageRun, NextListingMovesAGroupThatDoesNotFit) {
  ASSERT_EQ(run("listing"), 0) << out;
  golden("listing.lis", "listing.lis");
}

TEST_F(PageRun, PageNOfM) {
  ASSERT_EQ(run("pageofm", {"-KEEP"}), 0) << out;
  golden("pageofm.lis", "pageofm.lis");
  // The number of the last page is a record of its own, which the output side fills in.
  std::string d = dump("pageofm.lpf");
  size_t at = d.find("LPF_TEXT 0 6 \"Page 1\"");
  ASSERT_NE(at, std::string::npos) << d;
  EXPECT_NE(d.find("LPF_TEXT 0 4 \" of \"\n0100 LPF_MOVE_TO 11 1\n010D LPF_LAST_PAGE_NO\n"
                   "0101 LPF_TEXT 0 1 \".\"", at),
            std::string::npos)
      << d;
}

// The number is the one of the page the position lands on, when the position breaks the page.
TEST_F(PageRun, PageNumberOfThePageItLandsOn) {
  ASSERT_EQ(run("pagenumber"), 0) << out;
  golden("pagenumber.lis", "pagenumber.lis");
}

// A program that renumbers its pages: the last page number is the last page's own number, the
// page count the pages the file holds, and "of" shows the former.
TEST_F(PageRun, PageNOfMAfterTheProgramRenumbers) {
  ASSERT_EQ(run("renumber", {"-KEEP"}), 0) << out;
  golden("renumber.lis", "renumber.lis");
  std::string d = dump("renumber.lpf");
  EXPECT_NE(d.find("0025 LPF_PAGE_TOTALS 11 2\n"), std::string::npos) << d;
  // The PDF reads the same.
  ASSERT_EQ(run("renumber", {"-printer:pd"}), 0) << out;
  std::string cmd = "pdftotext -layout '" + (cwd / "renumber.pdf").string() + "' '" +
                    (cwd / "renumber.txt").string() + "' < /dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string text = file("renumber.txt");
  EXPECT_NE(text.find("Page 10 of 11\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 11 of 11\n"), std::string::npos) << text;
}

TEST_F(PageRun, HeadingAndFootingOnEveryPage) {
  ASSERT_EQ(run("heading"), 0) << out;
  golden("heading.lis", "heading.lis");
}

TEST_F(PageRun, DelayedFieldsFilledLater) {
  ASSERT_EQ(run("delay", {"-KEEP"}), 0) << out;
  golden("delay.lis", "delay.lis");
  // The values stand behind the header, before the first field that needs one.
  std::string d = dump("delay.lpf");
  size_t count = d.find("LPF_DELAY_COUNT 4\n0352 LPF_DELAY_VALUE \"1,234\"\n"
                        "0352 LPF_DELAY_VALUE \"1,234\"\n0352 LPF_DELAY_VALUE \"1,234\"\n"
                        "0352 LPF_DELAY_VALUE \"second\"\n");
  ASSERT_NE(count, std::string::npos) << d;
  EXPECT_LT(count, d.find("LPF_DELAY_REF 1")) << d;
}

TEST_F(PageRun, TwoReportsWithTheirOwnLayouts) {
  ASSERT_EQ(run("tworeports", {"-KEEP"}), 0) << out;
  golden("tworeports.lis", "tworeports.lis");
  golden("tworeports_01.lis", "tworeports_01.lis");
  // Each file describes its own report's grid and paper: A4 landscape gives 106 columns of 43
  // lines with the default margins.
  std::string main = dump("tworeports.lpf"), side = dump("tworeports_01.lpf");
  EXPECT_NE(main.find("LPF_PAGE_SIZE 20 3\n"), std::string::npos) << main;
  EXPECT_EQ(main.find("LPF_PAPER_DECLARED"), std::string::npos) << main;
  EXPECT_NE(side.find("LPF_PAGE_SIZE 106 43\n0024 LPF_PAPER_SIZE 8416 5954\n0026 LPF_PAPER_DECLARED\n"),
            std::string::npos)
      << side;
  EXPECT_NE(side.find("LPF_DEV_ORIENTATION 'l'"), std::string::npos) << side;
}

}  // namespace
