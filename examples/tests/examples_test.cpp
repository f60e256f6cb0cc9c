// The example programs and the demo report, run by the zel command with the build's starting
// zel.ini against a SQLite database made from the demo's script: each ends with status 0, and
// what a reader looks for is in its output (the page size, the pages, the bold font, the totals
// under the amounts, the bar codes, the contents and the bookmarks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

const fs::path kSource = ZEL_SOURCE_DIR;

std::string odbcdriver() {
  for (const char* d : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                        "/usr/lib/odbc"})
    if (fs::exists(fs::path(d) / "libsqlite3odbc.so")) return std::string(d) + "/libsqlite3odbc.so";
  return {};
}

class Examples : public runfix::ZelRun {
 protected:
  std::string output;

  void SetUp() override {
    ZelRun::SetUp();
    // The starting zel.ini as the build made it, not a test's own.
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "zel.ini", bin / "zel.ini",
                  fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(kSource / "examples"))
      if (e.is_regular_file()) fs::copy_file(e.path(), cwd / e.path().filename());
    fs::copy_file(kSource / "scripts/demo.d/customers.zel", cwd / "customers.zel");
    ASSERT_EQ(sh("sqlite3 customers.db < '" + (kSource / "scripts/demo.d/customers.sql").string() +
                 "'"),
              0)
        << output;
    std::string driver = odbcdriver();
    ASSERT_FALSE(driver.empty()) << "the SQLite ODBC driver is not installed";
    std::ofstream(root / "odbc.ini") << "[demo]\nDriver=" << driver
                                     << "\nDatabase=" << (cwd / "customers.db").string() << "\n";
    setenv("ODBCINI", (root / "odbc.ini").c_str(), 1);
    // What the driver leaves behind at the end of the run is not the engine's to free; the
    // engine's own memory is checked by the tests that run it in process.
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }

  // Runs one report against data source demo; its exit status, standard output and error (and
  // the error file) in output.
  int zel(const std::string& report, std::vector<std::string> flags = {}) {
    std::vector<std::string> args{report, "demo"};
    args.insert(args.end(), flags.begin(), flags.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    output = launchfix::slurp(root / "out.txt");
    fs::path err = cwd / fs::path(report).replace_extension(".err");
    if (fs::exists(err)) output += launchfix::slurp(err);
    return rc;
  }
  // A shell command in the run folder: its exit status, its output in output.
  int sh(const std::string& cmd) {
    fs::path o = root / "sh.txt";
    int st = std::system(("cd '" + cwd.string() + "' && (" + cmd + ") > '" + o.string() +
                          "' 2>&1 < /dev/null").c_str());
    output = launchfix::slurp(o);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
  std::string tool(const std::string& cmd) {
    EXPECT_EQ(sh(cmd), 0) << cmd << ": " << output;
    return output;
  }
  // pdfinfo's "Pages:" and "Page size:" of a PDF.
  int pages(const std::string& pdf) {
    std::smatch m;
    std::string info = tool("pdfinfo " + pdf);
    return std::regex_search(info, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
  std::string pagesize(const std::string& pdf) {
    std::smatch m;
    std::string info = tool("pdfinfo " + pdf);
    return std::regex_search(info, m, std::regex("Page size: +([0-9.]+ x [0-9.]+) pts"))
               ? std::string(m[1])
               : info;
  }
};

// The column of the last character of every line of the listing that ends in an amount.
std::vector<size_t> amountedges(const std::string& lis) {
  std::vector<size_t> out;
  std::istringstream in(lis);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\f' || l.back() == '\r')) l.pop_back();
    // Counted in characters: names such as Chloé take two bytes for one column.
    size_t cols = 0;
    for (char ch : l) cols += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    if (std::regex_search(l, std::regex("[0-9],?[0-9]*\\.[0-9][0-9]$"))) out.push_back(cols);
  }
  return out;
}

// The demo report and the grouped listing: Letter pages, bold text in a bold core font, and
// every total's last digit in the column of the amounts' last digit.
TEST_F(Examples, GroupedListingsAlignTheirTotalsOnLetterPages) {
  struct Case {
    const char* report;
    int pages;  // in the PDF
    std::vector<std::string> text;  // in the listing, in this order
  };
  const Case cases[] = {
      {"customers.zel", 1,
       {"Customers by city", "Basel", "Ada Brunner", "14.03.2019", "1,250.00", "Total",
        "2,630.19", "Lugano", "All cities", "12,992.29"}},
      // A city a page, each city's total named by its city (the AFTER procedure runs on the
      // next city's row, so the name comes from SAVE=), the grand total on a page of its own.
      {"grouped.zel", 5,
       {"Customers by city", "Page 1", "Basel", "Total Basel", "2,630.19", "Page 2", "Bern",
        "Total Bern", "Total Genève", "Total Lugano", "2,335.10", "Page 5", "All cities",
        "12,992.29"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    std::string base = fs::path(c.report).stem().string();
    ASSERT_EQ(zel(c.report), 0) << output;
    std::string lis = launchfix::slurp(cwd / (base + ".lis"));
    size_t at = 0;
    for (const std::string& t : c.text) {
      size_t f = lis.find(t, at);
      EXPECT_NE(f, std::string::npos) << t << " after " << at << " in\n" << lis;
      if (f != std::string::npos) at = f;
    }
    std::vector<size_t> edges = amountedges(lis);
    ASSERT_GE(edges.size(), 12u) << lis;
    for (size_t e : edges) EXPECT_EQ(e, edges[0]) << lis;

    ASSERT_EQ(zel(c.report, {"-printer:pd"}), 0) << output;
    std::string pdf = base + ".pdf";
    EXPECT_EQ(pagesize(pdf), "612 x 792");
    EXPECT_EQ(pages(pdf), c.pages);
    // BOLD asks for font 300, which the starting zel.ini maps to Courier-Bold.
    std::string fonts = tool("pdffonts " + pdf);
    EXPECT_NE(fonts.find("Courier-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Courier "), std::string::npos) << fonts;
  }
}

// The form letter: a page per customer with the columns filled in, and a Code 128 bar code of
// the customer number that a reader reads back.
TEST_F(Examples, FormLetterWithBarCode) {
  ASSERT_EQ(zel("letter.zel", {"-printer:pd"}), 0) << output;
  EXPECT_EQ(pages("letter.pdf"), 12);
  EXPECT_EQ(pagesize("letter.pdf"), "595.4 x 841.6");  // A4
  std::string text = tool("pdftotext -f 3 -l 3 -layout letter.pdf -");
  for (const char* t : {"Chloé Favre\nGenève\n", "Dear Chloé Favre\n", "francs): 2890.75\n",
                        "our shop in\nGenève\n", "letters to us: C00003\n"})
    EXPECT_NE(text.find(t), std::string::npos) << t << " in\n" << text;
  tool("pdftoppm -f 3 -l 3 -r 150 -png letter.pdf page");
  std::string code = tool("zbarimg -q page-03.png");
  EXPECT_NE(code.find("CODE-128:C00003"), std::string::npos) << code;
}

// The table of contents stands in front of the report's pages, and with the example's settings
// file its entries, a city with its customers under it, are the PDF's bookmarks.
TEST_F(Examples, ContentsAndBookmarks) {
  ASSERT_EQ(zel("contents.zel", {"-printer:pd", "-ZIFcontents.ini"}), 0) << output;
  int n = pages("contents.pdf");
  EXPECT_GE(n, 5);
  std::string first = tool("pdftotext -f 1 -l 1 -layout contents.pdf -");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(first, m, std::regex("Contents[^]*Basel \\.[ .]*([0-9]+)")))
      << first;
  // Basel's entry names the page where Basel's section begins.
  if (!m.empty()) {
    std::string page = tool("pdftotext -f " + m[1].str() + " -l " + m[1].str() +
                            " -layout contents.pdf -");
    EXPECT_NE(page.find("Basel"), std::string::npos) << page;
  }
  std::string outline = tool("qpdf --json --json-key=outlines contents.pdf");
  size_t titles = 0;
  for (size_t p = outline.find("\"title\""); p != std::string::npos;
       p = outline.find("\"title\"", p + 1))
    ++titles;
  EXPECT_EQ(titles, 16u) << outline;  // four cities and twelve customers
  EXPECT_NE(outline.find("\"title\": \"Genève\""), std::string::npos) << outline;
}

// The same contents as HTML with the starting settings: the contents page has its heading and
// every entry under it, each linked to its place in the pages.
TEST_F(Examples, ContentsAsHtml) {
  ASSERT_EQ(zel("contents.zel", {"-printer:ht"}), 0) << output;
  const std::string toc = launchfix::slurp(cwd / "contents_toc.htm");
  size_t head = toc.find("Contents");
  ASSERT_NE(head, std::string::npos) << toc;
  const std::regex link("<A HREF=\"contents\\.htm#TOC[0-9]+\">");
  size_t n = 0;
  for (std::sregex_iterator m(toc.begin(), toc.end(), link), end; m != end; ++m, ++n)
    EXPECT_GT(size_t(m->position()), head);
  EXPECT_EQ(n, 16u) << toc;  // four cities and twelve customers
  EXPECT_NE(toc.find(">Genève</A>"), std::string::npos) << toc;
}

}  // namespace

namespace {

// The chart report: the table of sums in the PDF's text, and below it the chart, whose titles
// and bars are drawn: the page rendered in grey shows dark bars under the table.
TEST_F(Examples, ChartReport) {
  ASSERT_EQ(zel("chart.zel", {"-printer:pd"}), 0) << output;
  EXPECT_EQ(pages("chart.pdf"), 1);
  std::string text = tool("pdftotext -layout chart.pdf -");
  for (const char* t : {"Customers by city", "Basel", "2,630.19", "Genève", "5,035.75", "Lugano",
                        "2,335.10"})
    EXPECT_NE(text.find(t), std::string::npos) << t << " in\n" << text;
  tool("pdftoppm -r 30 -gray chart.pdf page");
  std::string pgm = launchfix::slurp(cwd / "page-1.pgm");
  int w = 0, h = 0, max = 0, used = 0;
  ASSERT_EQ(sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used), 3) << pgm.substr(0, 20);
  const unsigned char* px = reinterpret_cast<const unsigned char*>(pgm.data()) + used + 1;
  ASSERT_GE(pgm.size(), size_t(used + 1 + w * h));
  // The table ends near a tenth of the page; the chart stands between 15% and 60% of it.
  long dark = 0, area = 0;
  for (int y = h * 15 / 100; y < h * 60 / 100; ++y)
    for (int x = 0; x < w; ++x, ++area) dark += px[y * w + x] < 64;
  EXPECT_GT(dark * 100 / area, 5) << dark << " dark pixels of " << area;
}

// The HTML report with the example's settings: the engine's own HTML, every customer and the
// total in the page's text, and no page file left behind.
TEST_F(Examples, HtmlReport) {
  ASSERT_EQ(zel("htmlreport.zel", {"-printer:ht", "-ZIFhtmlreport.ini"}), 0) << output;
  std::string html;
  for (const auto& e : fs::directory_iterator(cwd))
    if (e.path().extension() == ".htm" || e.path().extension() == ".html")
      html += launchfix::slurp(e.path());
  ASSERT_FALSE(html.empty()) << output;
  // The text as a reader sees it: tags and entities left out, blanks run together.
  std::string text = std::regex_replace(html, std::regex("<[^>]*>|&nbsp;"), " ");
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  for (const char* t : {"Customers and their orders", "Ada Brunner", "Basel", "1,250.00",
                        "Lea Frei", "All customers", "12,992.29"})
    EXPECT_NE(text.find(t), std::string::npos) << t << " in\n" << text;
  EXPECT_FALSE(fs::exists(cwd / "htmlreport.lpf"));
}

}  // namespace
