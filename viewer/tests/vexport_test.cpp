// Find, capture and the exports on an LPF file the engine kept: six pages, "Needle" on pages 2
// and 5, the PDF against the engine's own, and the converter's arguments as a script records
// them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <QPainter>
#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/outdisp.h"
#include "engine/output/tests/runfix.h"
#include "engine/run/driver.h"
#include "platform/os/tests/fdlist.h"
#include "platform/paint/paint.h"
#include "viewer/lpfdoc.h"
#include "viewer/vfind.h"
#include "viewer/vmsg.h"

// The font library's caches, made once when the paint library first measures text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {
namespace fs = std::filesystem;

const char* kSix = R"(begin-setup
  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1
  end-declare
  declare-report letter layout=letter end-declare
end-setup
begin-program
  print 'First line' (1,1)
  print 'right' (1,30)
  print 'Second line' (2,1)
  new-page
  print 'A Needle here' (3,1)
  new-page
  print 'Page three' (1,1)
  new-page
  print 'Page four' (1,1)
  new-page
  print 'Needle again and needle' (4,5)
  new-page
  print 'Page six' (1,1)
end-program
)";

// The six pages' setup, with `declare` added at its end: a program of its own follows it.
std::string sixsetup(const std::string& declare = "") {
  const std::string six = kSix;
  const size_t end = six.find("end-setup");
  return six.substr(0, end) + declare + six.substr(end, six.find("begin-program") - end);
}

// The six pages' setup with an array of two regions, and a program whose first page holds their
// bar chart; the program's end follows it.
std::string barpage() {
  return sixsetup("  create-array name=sales size=10 field=region:char field=q1:number\n") +
         R"(begin-program
  put 'North' 10 into sales(0)
  put 'South' 30 into sales(1)
  print-chart (3,1) chart-size=(40,15) type=bar data-array=sales
    data-array-row-count=2 data-array-column-count=2
)";
}

// The application the widgets need, made before the paint library is first opened.
QApplication* app() {
  static int argc = 1;
  static char name[] = "viewer_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* a = new QApplication(argc, argv);
  return a;
}

struct Box {
  int kind;
  std::string text;
  std::set<std::string> beside;  // the names in the report's folder while the box was up
};

// A search over a document's pages, each captured into the view's page store, answering Yes to
// every question and showing nothing.
struct Search {
  EngineContext* ctx;
  ViewerDoc* doc;
  ViewSelect* vs;
  FindEnv env(int pages) {
    return {this, pages,
            [](void* s, int p) {
              auto* x = static_cast<Search*>(s);
              CapturePage(x->ctx, x->doc, &x->vs->page, p);
              return &x->vs->page;
            },
            [](void*, const char*) { return 1; }, [](void*, const char*) {}};
  }
};

class Six : public runfix::ZelRun {
 protected:
  fs::path build;
  EngineContext* ctx = nullptr;
  ViewerDoc doc;
  std::vector<Box> boxes;
  std::vector<std::string> asked;
  int yes = 1;
  std::string lpf;
  void SetUp() override {
    ZelRun::SetUp();
    app();
    build = getenv("ZEL_BUILD_DIR");
    std::ofstream(bin / "zel.ini", std::ios::app) << "[Fonts]\n3=DejaVu Sans Mono,fixed\n[PDF Fonts]\n3=DejaVuSansMono\nEmbed=3\n";
    std::ofstream(cwd / "six.zel") << kSix;
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"six.zel", "x/y", "-XL", "-E", "-printer:pd", "-Fengine.pdf", "-KEEP"},
                                root / "out.txt", {}, {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"}),
              0)
        << launchfix::slurp(root / "out.txt");
    ASSERT_TRUE(fs::exists(cwd / "engine.lpf"));
    lpf = (cwd / "six.lpf").string();
    fs::copy_file(cwd / "engine.lpf", lpf);
    paintdir(build.c_str());
    ctx = viewernew();
    g_callable = 1;
    ctx->drv->reportuser = 0;
    std::string m = (build / "zelverr.dat").string();
    msgfileload(ctx, std::u16string(m.begin(), m.end()).c_str());
    std::string ini = (bin / "zel.ini").string();
    ctx->run->inipath = memwcsdup(ctx, std::u16string(ini.begin(), ini.end()).c_str());
    iniload(ctx, 0);
    for (const PrinterRow& p : printerrows)
      if (!strcmp(p.flag, "wp")) printerset(ctx, p);
    *viewerstate(ctx) = ViewerState{};
    SelectReset(ctx);
    viewerstate(ctx)->sink = {[](void* self, int kind, const char*, const char* text) {
                                auto* me = static_cast<Six*>(self);
                                me->boxes.push_back({kind, text, me->names()});
                              },
                              this,
                              [](void* self, int, const char*, const char* text) {
                                auto* me = static_cast<Six*>(self);
                                me->asked.push_back(text);
                                return me->yes ? int(VA_YES) : int(VA_NO);
                              }};
    ASSERT_EQ(LpfOpen(ctx, &doc, std::u16string(lpf.begin(), lpf.end()).c_str()), 0);
    ASSERT_EQ(GoToPage(ctx, &doc, 1), 2);
  }
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(cwd)) n.insert(e.path().filename().string());
    return n;
  }
  void TearDown() override {
    if (ctx) LpfClose(ctx, &doc), ctxfree(ctx);
    ZelRun::TearDown();
  }
  // Runs stem.zel to a PDF keeping its LPF file, and opens that file in place of the six pages.
  void runandopen(const std::string& stem, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {stem + ".zel", "x/y", "-XL", "-E", "-printer:pd", "-F" + stem + ".pdf", "-KEEP"};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt", {},
                                {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"}),
              0)
        << launchfix::slurp(root / "out.txt");
    LpfClose(ctx, &doc);
    std::string file = (cwd / (stem + ".lpf")).string();
    ASSERT_EQ(LpfOpen(ctx, &doc, std::u16string(file.begin(), file.end()).c_str()), 0);
  }
  std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char b[4096];
    for (size_t n; p && (n = fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
    if (p) pclose(p);
    return out;
  }
};

TEST_F(Six, CaptureAndFindAcrossPages) {
  PageTextStore page;
  CapturePage(ctx, &doc, &page, 1);
  ASSERT_EQ(page.lines.keys.size(), 2u);
  // Runs two or more widths apart: blanks for find, one tab for copy.
  LineText lt;
  lt.Start(0);
  BuildLineText(page, page.lines.keys[0].second, PT_PAGE | PT_BLANKS, &lt);
  std::string find = Utf8(lt.text);
  EXPECT_EQ(find.substr(0, 10), "First line");
  EXPECT_GT(find.find_first_not_of(' ', 10), 25u) << find;
  EXPECT_EQ(find.substr(find.find_first_not_of(' ', 10)), "right");
  lt.Start(0);
  BuildLineText(page, page.lines.keys[0].second, 0, &lt);
  EXPECT_EQ(Utf8(lt.text), "First line\tright");

  struct Env {
    EngineContext* ctx;
    ViewerDoc* doc;
    PageTextStore* page;
  } e = {ctx, &doc, &page};
  FindEnv env = {&e, DocPageCount(ctx, &doc),
                 [](void* s, int p) {
                   auto* x = static_cast<Env*>(s);
                   CapturePage(x->ctx, x->doc, x->page, p);
                   return x->page;
                 },
                 [](void*, const char*) { return 1; },
                 [](void* s, const char* t) { ViewerInfo(static_cast<Env*>(s)->ctx, t); }};
  EXPECT_EQ(env.pages, 6);
  FindState f;
  f.text = "needle";
  ResetFind(&f, 1);
  std::vector<int> pages;
  while (FindNext(&f, &env)) pages.push_back(f.curpage);
  EXPECT_EQ(pages, (std::vector<int>{2, 5, 5}));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "ZEL Viewer has finished searching the report.");
}

// Numbers printed under edit masks reach the page text as they are printed: find finds their
// digits and a drag over their row copies them, in both the fixed-pitch and the proportional
// face.
TEST_F(Six, NumbersUnderEditMasksAreFoundAndCopied) {
  std::string ini = launchfix::slurp(bin / "zel.ini");
  ini.replace(ini.find("[Fonts]\n") + 8, 0, "4=DejaVu Sans,proportional\n");
  std::ofstream(bin / "zel.ini") << ini;
  // The six pages' letter layout, then a program of its own.
  std::ofstream(cwd / "money.zel") << sixsetup() << R"(begin-program
  print 'Invoice' (1,1)
  print 2210.1 (1,20) edit '9,999.99'
  print 'Total' (2,1)
  print 12345.5 (2,20) edit '$$$,$$9.99'
  alter-printer font=4 font-type=proportional
  print 'Credit' (3,1)
  print 1310.25 (3,20) edit '9,999.99'
end-program
)";
  ASSERT_NO_FATAL_FAILURE(runandopen("money"));
  SelectReset(ctx);
  ViewSelect* vs = viewselect(ctx);
  CapturePage(ctx, &doc, &vs->page, 1);
  ASSERT_EQ(vs->page.lines.keys.size(), 3u);
  // Find's line texts: each number whole, after its label.
  const char* numbers[] = {"2,210.10", "$12,345.50", "1,310.25"};
  std::vector<int> lines;
  for (size_t i = 0; i < 3; i++) {
    LineText lt;
    lt.Start(0);
    BuildLineText(vs->page, vs->page.lines.keys[i].second, PT_PAGE | PT_BLANKS, &lt);
    std::string text = Utf8(lt.text);
    EXPECT_NE(text.find(numbers[i]), std::string::npos) << text;
    lines.push_back(vs->page.lists[size_t(vs->page.cols[size_t(vs->page.lines.keys[i].second)].keys[0].second)].y);
  }
  // Find from page 1: "210" on the first line.
  Search search{ctx, &doc, vs};
  FindEnv env = search.env(1);
  vs->find.text = "210";
  ResetFind(&vs->find, 1);
  ASSERT_EQ(FindNext(&vs->find, &env), 1);
  EXPECT_LT(vs->find.box[1], lines[0]);
  EXPECT_GT(vs->find.box[3], lines[0] - 100);
  // Copy of a rectangle over each row: the label, a tab and the number.
  const char* rows[] = {"Invoice\t2,210.10\r\n", "Total\t$12,345.50\r\n", "Credit\t1,310.25\r\n"};
  for (size_t i = 0; i < 3; i++) {
    int sel[4] = {0, lines[i] - 150, 12240, lines[i] + 40};
    std::copy(sel, sel + 4, vs->sel);
    vs->copypage = 1;
    CollectCopy(ctx, vs);
    EXPECT_EQ(CopyText(vs), rows[i]) << i;
  }
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

// A high surrogate without its partner (the engine reads an encoded one as it stands) reaches the
// kept file as the substitution character, drawn and found as one '?' in the page text; the
// letter after it stays a letter that find sees.
TEST_F(Six, LoneSurrogateKeepsTheLetterAfterIt) {
  std::ofstream(cwd / "lone.zel") << sixsetup()
                                  << "begin-program\n  print 'x\xED\xA0\xBD" "Ay' (1,1)\nend-program\n";
  ASSERT_NO_FATAL_FAILURE(runandopen("lone"));
  PageTextStore page;
  CapturePage(ctx, &doc, &page, 1);
  ASSERT_EQ(page.lines.keys.size(), 1u);
  LineText lt;
  lt.Start(0);
  BuildLineText(page, page.lines.keys[0].second, PT_PAGE | PT_BLANKS, &lt);
  EXPECT_EQ(Utf8(lt.text), "x?Ay");
  int at = 0;
  EXPECT_EQ(SearchLine(lt.text, Utf32("AY"), FF_DOWN, 0, &at), 1);
  EXPECT_EQ(at, 2);
}

// Find and copy see a line as it is drawn, each character in its own cells: two for an
// ideograph, one for a halfwidth kana, none for a soft hyphen in the Unicode mode (outside it
// the soft hyphen is a Latin-1 character, drawn as a hyphen), a letter with its combining mark
// as one; a text's columns past its cells are blanks up to the next text, as many as there are
// columns, and a copy joins texts one column apart by one blank, never by a tab.
TEST_F(Six, TextsAreFoundAndCopiedCellByCellAsDrawn) {
  std::ofstream(cwd / "cells.zel") << sixsetup() << "begin-program\n"
                                   << "  print '\u65e5\u672c' (3,1)\n  print 'z' (3,6)\n"
                                   << "  print 'A\uff76\uff80\uff76\uff85B' (5,1)\n  print '|' ()\n"
                                   << "  print 'so\u00adft cafe\u0301' (7,1)\nend-program\n";
  std::ofstream(cwd / "uni.ini") << launchfix::slurp(bin / "zel.ini") << "[Default-Settings]\nUseUnicodeInternal=TRUE\n";
  const struct {
    bool uni;
    const char* kana;  // line 5: in the default mode the kana take two columns each, one cell each
  } modes[] = {{false, "A\uff76\uff80\uff76\uff85B    |"}, {true, "A\uff76\uff80\uff76\uff85B|"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.uni ? "Unicode mode" : "default mode");
    ASSERT_NO_FATAL_FAILURE(runandopen("cells", m.uni ? std::vector<std::string>{"-ZIF" + (cwd / "uni.ini").string()}
                                                      : std::vector<std::string>{}));
    SelectReset(ctx);
    ViewSelect* vs = viewselect(ctx);
    CapturePage(ctx, &doc, &vs->page, 1);
    ASSERT_EQ(vs->page.lines.keys.size(), 3u);
    const char* finds[] = {"\u65e5\u672c z", m.kana, m.uni ? "soft caf\u00e9" : "so-ft caf\u00e9"};
    std::vector<int> ys;
    for (size_t i = 0; i < 3; i++) {
      LineText lt;
      lt.Start(0);
      BuildLineText(vs->page, vs->page.lines.keys[i].second, PT_PAGE | PT_BLANKS, &lt);
      EXPECT_EQ(Utf8(lt.text), finds[i]);
      ys.push_back(vs->page.lists[size_t(vs->page.cols[size_t(vs->page.lines.keys[i].second)].keys[0].second)].y);
    }
    Search search{ctx, &doc, vs};
    FindEnv env = search.env(1);
    for (const char* needle : {"\uff76\uff80\uff76\uff85B|", "soft"}) {
      SCOPED_TRACE(needle);
      vs->find.text = needle;
      vs->find.hit.Reset(), vs->find.hitpage = -1;
      ResetFind(&vs->find, 1);
      EXPECT_EQ(FindNext(&vs->find, &env), m.uni ? 1 : 0);
    }
    // A drag over line 3: the ideographs, the one blank of column 5 and z.
    int sel[4] = {0, ys[0] - 150, 12240, ys[0] + 40};
    std::copy(sel, sel + 4, vs->sel);
    vs->copypage = 1;
    CollectCopy(ctx, vs);
    EXPECT_EQ(CopyText(vs), "\u65e5\u672c z\r\n");
  }
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

TEST_F(Six, SaveAsPdfAgreesWithTheEnginesPdf) {
  GoToPage(ctx, &doc, 3);
  ASSERT_EQ(SaveAsPdf(ctx, &doc, nullptr, lpf.c_str()), 1) << (boxes.empty() ? "" : boxes[0].text);
  EXPECT_EQ(doc.curpage, 3);
  fs::path pdf = cwd / "six.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  std::string info = sh("pdfinfo '" + pdf.string() + "' 2>&1");
  EXPECT_NE(info.find("Creator:         ZELV/8.2/PC/Windows 2000/Jan 26 2004"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           6"), std::string::npos) << info;
  for (int p = 1; p <= 6; p++) {
    std::string pg = std::to_string(p);
    auto text = [&](const fs::path& f) { return sh("pdftotext -f " + pg + " -l " + pg + " '" + f.string() + "' -"); };
    EXPECT_EQ(text(pdf), text(cwd / "engine.pdf")) << p;
  }
  // Again: the same file; a report file named like its PDF is refused.
  ASSERT_EQ(SaveAsPdf(ctx, &doc, nullptr, lpf.c_str()), 1);
  fs::copy_file(lpf, cwd / "x.pdf");
  EXPECT_EQ(SaveAsPdf(ctx, &doc, nullptr, (cwd / "x.pdf").c_str()), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("would replace the report file itself"), std::string::npos);
}

// Save As PDF, HTML and CSV write beside the report file, and never over a file the viewer
// reads: its settings file or its message file, named as the export's file would be, is
// refused as the report file itself is, with a warning, and stays as it was.
TEST_F(Six, ExportsNeverReplaceTheSettingsOrTheMessageFile) {
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] { dlg->findChildren<QPushButton*>()[0]->click(); });
  };
  fs::copy_file(lpf, cwd / "s.lpf");
  const std::string s = (cwd / "s.lpf").string();
  const struct {
    const char* name;
    std::function<void()> save;
    const char* kind;
  } rows[] = {
      {"s.pdf", [&] { EXPECT_EQ(SaveAsPdf(ctx, &doc, nullptr, s.c_str()), 0); }, "PDF"},
      {"s.htm", [&] { SaveAsHtml(ctx, &doc, nullptr, s.c_str()); }, "HTML"},
      {"s.csv", [&] { SaveAsCsv(ctx, &doc, nullptr, s.c_str()); }, "CSV"},
  };
  const std::string ini = launchfix::slurp(bin / "zel.ini"), msgs = launchfix::slurp(build / "zelverr.dat");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path file = cwd / r.name;
    const std::u16string wname = [&] {
      std::string n = file.string();
      return std::u16string(n.begin(), n.end());
    }();
    // As the settings file.
    fs::copy_file(bin / "zel.ini", file, fs::copy_options::overwrite_existing);
    memfree(ctx, ctx->run->inipath);
    ctx->run->inipath = memwcsdup(ctx, wname.c_str());
    boxes.clear();
    r.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "(ZEL 976) The " + std::string(r.kind) + " file " + file.string() +
                                 " would replace the settings file the viewer reads; nothing is written.\n");
    EXPECT_EQ(launchfix::slurp(file), ini);
    // As the message file.
    std::string b = (bin / "zel.ini").string();
    memfree(ctx, ctx->run->inipath);
    ctx->run->inipath = memwcsdup(ctx, std::u16string(b.begin(), b.end()).c_str());
    fs::copy_file(build / "zelverr.dat", file, fs::copy_options::overwrite_existing);
    msgclose(ctx, 0);
    ASSERT_EQ(msgfileload(ctx, wname.c_str()), nullptr);
    boxes.clear();
    r.save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("would replace the message file the viewer reads"), std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(launchfix::slurp(file), msgs);
    std::string m = (build / "zelverr.dat").string();
    msgclose(ctx, 0);
    ASSERT_EQ(msgfileload(ctx, std::u16string(m.begin(), m.end()).c_str()), nullptr);
  }
  g_htmldialoghook = nullptr;
}

// The report's passwords and document information stand in its file's header: Save As PDF
// encrypts with them and carries Subject and Author as the engine's own PDF does. A report
// without them, exported next, is readable by anyone.
TEST_F(Six, SaveAsPdfKeepsTheReportsSecurityAndInformation) {
  std::ofstream(cwd / "secret.zel") << sixsetup() << R"(begin-program
  alter-report pdf-security=('user-password','pw1','master-password','own2','permissions','noprint')
  alter-report pdf-information=('Subject','Quarterly figures','Author','Finance')
  print 'Secret figures' (1,1)
  new-page
  print 'More figures' (1,1)
end-program
)";
  ASSERT_NO_FATAL_FAILURE(runandopen("secret"));
  ASSERT_EQ(GoToPage(ctx, &doc, 1), 2);
  fs::path lpfs = cwd / "secret.lpf", pdf = cwd / "secret.pdf";
  fs::remove(pdf);
  ASSERT_EQ(SaveAsPdf(ctx, &doc, nullptr, lpfs.c_str()), 1) << (boxes.empty() ? "" : boxes[0].text);
  std::string q = sh("qpdf --show-encryption --password=own2 '" + pdf.string() + "' 2>&1");
  EXPECT_NE(q.find("R = 3"), std::string::npos) << q;
  EXPECT_NE(q.find("print high resolution: not allowed"), std::string::npos) << q;
  EXPECT_EQ(sh("pdftotext '" + pdf.string() + "' - 2>&1").find("Secret figures"), std::string::npos);
  for (const char* pw : {"-upw pw1", "-opw own2"}) {
    std::string text = sh("pdftotext " + std::string(pw) + " '" + pdf.string() + "' - 2>&1");
    EXPECT_NE(text.find("Secret figures"), std::string::npos) << pw << ": " << text;
    EXPECT_NE(text.find("More figures"), std::string::npos) << pw << ": " << text;
  }
  std::string info = sh("pdfinfo -upw pw1 '" + pdf.string() + "' 2>&1");
  EXPECT_NE(info.find("Subject:         Quarterly figures"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Finance"), std::string::npos) << info;
  EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_EQ(doc.curpage, 1);
  // The six pages have no passwords: their PDF opens without one and carries no Subject.
  LpfClose(ctx, &doc);
  ASSERT_EQ(LpfOpen(ctx, &doc, std::u16string(lpf.begin(), lpf.end()).c_str()), 0);
  ASSERT_EQ(GoToPage(ctx, &doc, 1), 2);
  ASSERT_EQ(SaveAsPdf(ctx, &doc, nullptr, lpf.c_str()), 1);
  info = sh("pdfinfo '" + (cwd / "six.pdf").string() + "' 2>&1");
  EXPECT_NE(info.find("Encrypted:       no"), std::string::npos) << info;
  EXPECT_EQ(info.find("Subject:"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           6"), std::string::npos) << info;
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

// A viewer ended while its converter runs ends the converter with it, whatever ends it: by a
// termination signal the converter, in a session of its own, goes with all it started; killed
// outright (SIGKILL), the converter is ended by the system as its parent goes. Either way it
// writes nothing after the viewer has gone. The viewer (a process of the test's) is ended once
// the converter has said its process id.
TEST_F(Six, ASignalToTheViewerEndsItsConverter) {
  const fs::path script = cwd / "slow.sh", said = cwd / "conv.pid", late = cwd / "late.txt";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << said.string() << ".new'\nmv '" << said.string()
                        << ".new' '" << said.string() << "'\nsleep 60\necho late > '" << late.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(said);
    pid_t viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
      alarm(120);
      std::string why;
      _exit(runehtml_v(ctx, lpf.c_str(), ConvOptions{}, &why) ? 0 : 1);
    }
    int st = 0;
    bool ended = false;
    while (!fs::exists(said) && !(ended = waitpid(viewer, &st, WNOHANG) == viewer)) usleep(1000);
    ASSERT_FALSE(ended) << st;
    kill(viewer, sig);
    ASSERT_EQ(waitpid(viewer, &st, 0), viewer);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
    const pid_t converter = pid_t(std::stol(launchfix::slurp(said)));
    // A converter left running outlives the viewer by the minute it sleeps; one ended waits at
    // most for whoever took it over to reap it.
    auto gone = [converter] {
      if (kill(converter, 0) != 0 && errno == ESRCH) return true;
      const std::string stat = launchfix::slurp("/proc/" + std::to_string(converter) + "/stat");
      const size_t paren = stat.rfind(')');
      return paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0;
    };
    bool went = false;
    for (int i = 0; i < 3000 && !(went = gone()); i++) usleep(10000);
    EXPECT_TRUE(went) << "the converter " << converter << " still runs";
    // What it started goes too (a sleep the converter no longer waits for).
    kill(-converter, SIGKILL);
    EXPECT_FALSE(fs::exists(late));
  }
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
}

// Save As HTML draws the report's charts as pictures beside it, named after it as the print
// program names them, before the converter runs.
TEST_F(Six, SaveAsHtmlDrawsTheChartsPictures) {
  std::ofstream(cwd / "chart.zel")
      << sixsetup("  create-array name=sales size=10 field=region:char field=q1:number field=q2:number\n")
      << R"(begin-program
  put 'North' 10 20 into sales(0)
  put 'South' 30 5 into sales(1)
  put 'East' 18 25 into sales(2)
  print 'Sales by region' (1,1)
  print-chart (3,1) chart-size=(50,20) type=bar data-array=sales
    data-array-row-count=3 data-array-column-count=3 title='Sales'
  new-page
  print 'Second page' (1,1)
  print-chart (3,1) chart-size=(40,15) type=pie data-array=sales
    data-array-row-count=3 data-array-column-count=2
end-program
)";
  ASSERT_NO_FATAL_FAILURE(runandopen("chart"));
  ASSERT_EQ(GoToPage(ctx, &doc, 1), 2);
  fs::path script = cwd / "rec.sh", seen = cwd / "seen.txt";
  // The converter finds the pictures in place when it starts, beside the pages it is to write
  // (-target:), which it writes as the stand-in converter does.
  const std::string target = "for a; do case \"$a\" in -target:*) t=\"${a#-target:}\";; esac; done\n"
                             "ls \"$(dirname \"$t\")\" | grep gif > '" + seen.string() + "'\n";
  std::ofstream(script) << "#!/bin/sh\n" << target << "echo '<html></html>' > \"$t\"\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] { dlg->findChildren<QPushButton*>()[0]->click(); });
  };
  SaveAsHtml(ctx, &doc, nullptr, (cwd / "chart.lpf").c_str());
  EXPECT_EQ(launchfix::slurp(seen), "chart_0.gif\nchart_1.gif\n");
  // The print program's enhanced HTML of the same file draws the same pictures.
  fs::create_directories(cwd / "wp");
  fs::copy_file(cwd / "chart.lpf", cwd / "wp/chart.lpf");
  // Its converter, the same, succeeds (run as a program): the pictures take their names only then.
  launchfix::setenvini(bin / "zel.ini", "ZEL_USEJVM", "FALSE");
  sh("cd '" + (cwd / "wp").string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + (build / "zelwp").string() +
     "' '-ZIF" + (bin / "zel.ini").string() + "' chart.lpf -printer:eh -XMB 2>&1");
  for (const char* gif : {"chart_0.gif", "chart_1.gif"}) {
    std::string mine = launchfix::slurp(cwd / gif);
    EXPECT_EQ(mine.substr(0, 3), "GIF") << gif;
    EXPECT_TRUE(mine == launchfix::slurp(cwd / "wp" / gif)) << gif << " differs from the print program's";
    QImage pic((cwd / gif).c_str());
    ASSERT_FALSE(pic.isNull()) << gif;
    EXPECT_GT(pic.width(), 100) << gif;
    pic.save(QString::fromStdString((build / (std::string("zelwv_html_") + gif + ".png")).string()));
  }
  EXPECT_EQ(launchfix::slurp(cwd / "chart.htm"), "<html></html>\n");
  EXPECT_EQ(doc.curpage, 1);
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  // A converter that fails found the pictures in place, and leaves none behind, neither once its
  // warning is shown nor after: the box says why, with the last line of its standard error.
  for (const char* gif : {"chart_0.gif", "chart_1.gif", "chart.htm"}) fs::remove(cwd / gif);
  const std::set<std::string> before = names();
  std::ofstream(script) << "#!/bin/sh\n" << target
                        << "echo 'Error: Could not find or load main class com.calvex.lpf.LPFMain' >&2\n"
                        << "echo 'Caused by: java.lang.ClassNotFoundException: com.calvex.lpf.LPFMain' >&2\n"
                        << "echo >&2\nexit 1\n";
  SaveAsHtml(ctx, &doc, nullptr, (cwd / "chart.lpf").c_str());
  EXPECT_EQ(launchfix::slurp(seen), "chart_0.gif\nchart_1.gif\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].beside, before);
  EXPECT_EQ(names(), before);
  EXPECT_NE(boxes[0].text.find("ended with status 1: Caused by: java.lang.ClassNotFoundException: "
                               "com.calvex.lpf.LPFMain"),
            std::string::npos)
      << boxes[0].text;
  boxes.clear();
  EXPECT_EQ(doc.curpage, 1);
  g_htmldialoghook = nullptr;
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

// A report that prints a picture named as Save As HTML names its charts' pictures (pic_0.gif
// beside pic.lpf): the export never replaces it, and says why, as the engine and the print
// program refuse it, (ZEL 637); nothing of it is left beside the report. So whether or not the
// page that prints the picture was shown.
TEST_F(Six, SaveAsHtmlRefusesAChartPictureNamedLikeAPictureTheReportPrints) {
  fs::copy_file(build / "firstpg.gif", cwd / "pic_0.gif");
  const std::string gif = launchfix::slurp(cwd / "pic_0.gif");
  fs::path script = cwd / "rec.sh";
  std::ofstream(script) << "#!/bin/sh\nfor a; do case \"$a\" in -target:*) t=\"${a#-target:}\";; esac; done\n"
                        << "echo '<html></html>' > \"$t\"\n";
  fs::permissions(script, fs::perms::owner_all);
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] { dlg->findChildren<QPushButton*>()[0]->click(); });
  };
  for (int shown : {1, 2}) {
    SCOPED_TRACE(shown == 2 ? "the picture's page shown" : "the picture's page not shown");
    std::ofstream(cwd / "pic.zel") << barpage() << R"(  new-page
  print-image (3,1) type='gif-file' source='pic_0.gif' image-size=(10,5)
end-program
)";
    ASSERT_NO_FATAL_FAILURE(runandopen("pic"));
    launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
    // Page 2, where the picture stands, drawn as the window draws it.
    ASSERT_GT(GoToPage(ctx, &doc, shown), 0);
    if (shown == 2) {
      PageTextStore page;
      CapturePage(ctx, &doc, &page, 2);
    }
    const std::set<std::string> before = names();
    boxes.clear();
    SaveAsHtml(ctx, &doc, nullptr, (cwd / "pic.lpf").c_str());
    launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
    EXPECT_TRUE(launchfix::slurp(cwd / "pic_0.gif") == gif) << "the report's picture was replaced";
    EXPECT_EQ(names(), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, VM_WARNING);
    EXPECT_NE(boxes[0].text.find("(ZEL 637) The file " + (cwd / "pic_0.gif").string() + " is read by this run"),
              std::string::npos)
        << boxes[0].text;
    LpfClose(ctx, &doc);
  }
  g_htmldialoghook = nullptr;
}

// With NewGraphics the chart program draws the pictures of Save As HTML. Each export numbers
// them from 0: a second one in the same viewer names its pictures as the first did, replacing
// them, and leaves none of other numbers beside the report.
TEST_F(Six, SecondSaveAsHtmlNamesItsChartPicturesFromZero) {
  std::ofstream(cwd / "orders.zel") << barpage() << R"(  new-page
  print-chart (3,1) chart-size=(40,15) type=pie data-array=sales
    data-array-row-count=2 data-array-column-count=2
end-program
)";
  ASSERT_NO_FATAL_FAILURE(runandopen("orders"));
  std::ofstream(bin / "zel.ini", std::ios::app) << "[Default-Settings]\nNewGraphics=TRUE\n";
  // Java for the chart program; for the converter, a stand-in that lists the pictures it finds
  // beside the page it is to write (-target:) and writes that page.
  fs::path script = cwd / "java.sh", seen = cwd / "seen.txt";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "case \" $* \" in *\" com/vindle/zelchart/zelchart \"*|*\" com.vindle.zelchart.zelchart \"*)\n"
                        << "  exec java \"$@\";;\nesac\n"
                        << "for a; do case \"$a\" in -target:*) t=\"${a#-target:}\";; esac; done\n"
                        << "ls \"$(dirname \"$t\")\" | grep png | tr '\\n' ' ' >> '" << seen.string() << "'\n"
                        << "echo >> '" << seen.string() << "'\n"
                        << "echo '<html></html>' > \"$t\"\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_CLS", ZEL_TEST_CLASSES);
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] { dlg->findChildren<QPushButton*>()[0]->click(); });
  };
  const std::set<std::string> before = names();
  for (int i = 0; i < 2; i++) SaveAsHtml(ctx, &doc, nullptr, (cwd / "orders.lpf").c_str());
  g_htmldialoghook = nullptr;
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
  EXPECT_EQ(launchfix::slurp(seen), "orders_0.png orders_1.png \norders_0.png orders_1.png \n");
  std::set<std::string> now = names(), added;
  for (const std::string& n : now)
    if (!before.count(n)) added.insert(n);
  EXPECT_EQ(added, (std::set<std::string>{"orders.htm", "orders_0.png", "orders_1.png", "seen.txt"}));
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

// The exports pass their back-end to each page they play: once one has ended, another export,
// a capture and a page played for its state go as before, and the output modes are those the
// viewer had.
TEST_F(Six, ExportsLeaveNoTargetBehind) {
  const int modes[] = {ctx->out->pdfmode, ctx->out->ehtmlmode, ctx->out->wpmode};
  fs::path script = cwd / "rec.sh";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] { dlg->findChildren<QPushButton*>()[0]->click(); });
  };
  const char* steps[] = {"pdf", "html", "pdf", "capture", "state", "html", "capture"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    const std::string k = step;
    if (k == "pdf") {
      ASSERT_EQ(SaveAsPdf(ctx, &doc, nullptr, lpf.c_str()), 1);
      EXPECT_EQ(sh("pdftotext -f 5 -l 5 '" + (cwd / "six.pdf").string() + "' -"),
                sh("pdftotext -f 5 -l 5 '" + (cwd / "engine.pdf").string() + "' -"));
    } else if (k == "html") {
      SaveAsHtml(ctx, &doc, nullptr, lpf.c_str());
    } else if (k == "capture") {
      PageTextStore page;
      CapturePage(ctx, &doc, &page, 2);
      std::string text;
      for (const auto& key : page.lines.keys) {
        LineText lt;
        lt.Start(0);
        BuildLineText(page, key.second, 0, &lt);
        text += Utf8(lt.text);
      }
      EXPECT_EQ(text, "A Needle here");
    } else {
      ASSERT_EQ(GoToPage(ctx, &doc, 3), 1);
      EXPECT_EQ(LpfPlayPage(ctx, &doc, 0), 1);
    }
    EXPECT_EQ(viewerstate(ctx)->playto, nullptr);
    EXPECT_EQ(ctx->out->pdfmode, modes[0]);
    EXPECT_EQ(ctx->out->ehtmlmode, modes[1]);
    EXPECT_EQ(ctx->out->wpmode, modes[2]);
  }
  g_htmldialoghook = nullptr;
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

TEST_F(Six, PdfThatCannotBeWrittenGives1491) {
  // The report file's folder has gone.
  EXPECT_EQ(SaveAsPdf(ctx, &doc, nullptr, (cwd / "ro/six.lpf").c_str()), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Cannot open the PDF file"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(doc.curpage, 1);
  EXPECT_FALSE(fs::exists(cwd / "ro/six.pdf"));
}

// A report file whose PDF's name is longer than its folder takes (255 bytes ending ".l", so the
// PDF's is 257): the PDF is written under a temporary name that can never take its own; the
// box names the PDF with the error, and nothing of it is left beside the report.
TEST_F(Six, PdfWhoseNameIsTooLongGives1491) {
  const std::string stem(253, 'n');
  const fs::path longlpf = cwd / (stem + ".l");
  fs::copy_file(lpf, longlpf);
  const std::string pdf = (cwd / (stem + ".pdf")).string();
  EXPECT_EQ(SaveAsPdf(ctx, &doc, nullptr, longlpf.c_str()), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "(ZEL 492) Cannot open the PDF file " + pdf + " (error " + std::to_string(ENAMETOOLONG) +
                               ": " + strerror(ENAMETOOLONG) + ").");
  EXPECT_EQ(boxes[0].kind, VM_WARNING);
  for (const auto& f : fs::directory_iterator(cwd))
    EXPECT_TRUE(f.path() == longlpf || f.path().filename().string().rfind(stem, 0) != 0) << f.path();
  EXPECT_EQ(doc.curpage, 1);
}

TEST_F(Six, ConverterGetsItsArgumentsAndFailuresWarn) {
  fs::path script = cwd / "rec.sh", args = cwd / "args.txt";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args.string() + "'\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  SaveAsCsv(ctx, &doc, nullptr, lpf.c_str());
  std::string got = sh("tail -2 '" + args.string() + "'");
  EXPECT_EQ(got, lpf + "\n-CSVONLY\n");
  EXPECT_TRUE(boxes.empty());
  // A converter that fails, and one that is not there: a warning naming it.
  std::ofstream(script) << "#!/bin/sh\nexit 3\n";
  SaveAsCsv(ctx, &doc, nullptr, lpf.c_str());
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", (cwd / "none").string());
  SaveAsCsv(ctx, &doc, nullptr, lpf.c_str());
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("ended with status 3"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[1].text.find("cannot be started"), std::string::npos) << boxes[1].text;
  EXPECT_EQ(boxes[1].kind, VM_WARNING);
}

// The converter holds the viewer's standard streams and none of its files: not the open report,
// nor one the viewer was given open by whoever started it.
TEST_F(Six, ConverterHoldsOnlyItsStandardStreams) {
  fs::path script = cwd / "rec.sh", fds = cwd / "fds.txt";
  std::ofstream(script) << "#!/bin/sh\n" << fdlist::listinto(fds.string()) << "\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  int stray = open("/dev/null", O_RDONLY);
  SaveAsCsv(ctx, &doc, nullptr, lpf.c_str());
  close(stray);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
  EXPECT_EQ(fdlist::fds(launchfix::slurp(fds)), (std::set<int>{0, 1, 2})) << launchfix::slurp(fds);
  EXPECT_TRUE(boxes.empty());
}

// A white page standing for the view, at 96 dots an inch and 100 percent.
struct View : QWidget {
  View() { resize(816, 1056); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
  }
};

void mouse(QWidget* w, QEvent::Type type, QPoint p) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(Six, DragOverTwoLinesAndCopy) {
  View view;
  view.show();
  AttachSelection(ctx, &doc, &view);
  ViewSelect* vs = viewselect(ctx);
  // The rectangle around the first two lines, from the page's own text.
  PageTextStore page;
  CapturePage(ctx, &doc, &page, 1);
  ASSERT_EQ(page.lines.keys.size(), 2u);
  const RunList& l1 = page.lists[0];
  const RunList& l2 = page.lists[size_t(page.lists.size() - 1)];
  auto px = [&](int tw) { return int(tw * vs->scale); };
  QPoint from(px(l1.x) - 4, px(l1.y) - 14), to(px(l1.x) + 400, px(l2.y) + 3);
  mouse(&view, QEvent::MouseButtonPress, from);
  mouse(&view, QEvent::MouseMove, (from + to) / 2);
  mouse(&view, QEvent::MouseMove, to);
  mouse(&view, QEvent::MouseButtonRelease, to);
  ASSERT_EQ(vs->copystate, 1);
  EXPECT_TRUE(CanCopy(ctx, &doc));
  EditCopy(ctx, &doc, &view);
  const QMimeData* m = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text().toStdString(), "First line\tright\r\nSecond line\r\n");
  QImage img = qvariant_cast<QImage>(m->imageData());
  EXPECT_EQ(img.size(), QSize(to.x() - from.x(), to.y() - from.y()));
  // A click without a drag leaves nothing to copy.
  mouse(&view, QEvent::MouseButtonPress, QPoint(700, 900));
  mouse(&view, QEvent::MouseButtonRelease, QPoint(700, 900));
  EXPECT_EQ(vs->copystate, 0);
  EXPECT_FALSE(CanCopy(ctx, &doc));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Six, FindDialogFindNextAndCopy) {
  View view;
  view.show();
  ASSERT_TRUE(CanFind(ctx, &doc));
  EditFind(ctx, &doc, &view);
  ViewSelect* vs = viewselect(ctx);
  ASSERT_TRUE(vs->finddlg);
  EXPECT_EQ(vs->finddlg->windowTitle(), "Find");
  EXPECT_FALSE(CanFind(ctx, &doc));
  auto* text = vs->finddlg->findChild<QLineEdit*>("text");
  ASSERT_TRUE(text);
  QTest::keyClicks(text, "needle");
  QTest::keyClick(text, Qt::Key_Return);  // Find Next is the default button
  EXPECT_EQ(doc.curpage, 2);
  QTest::keyClick(vs->finddlg, Qt::Key_Escape);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(vs->finddlg);
  ASSERT_TRUE(CanFindNext(ctx, &doc));
  EditCopy(ctx, &doc, &view);
  EXPECT_EQ(QApplication::clipboard()->mimeData()->text().toStdString(), "Needle\r\n");
  // F3: the next page holding it, and again.
  EXPECT_EQ(EditFindNext(ctx, &doc, &view), 1);
  EXPECT_EQ(doc.curpage, 5);
  EditCopy(ctx, &doc, &view);
  EXPECT_EQ(QApplication::clipboard()->mimeData()->text().toStdString(), "Needle\r\n");
  EXPECT_EQ(EditFindNext(ctx, &doc, &view), 1);  // the second on the same line
  EXPECT_EQ(doc.curpage, 5);
  // The search began on page 1: it wraps without asking and ends there.
  EXPECT_EQ(EditFindNext(ctx, &doc, &view), 0);
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, VM_INFO);
  EXPECT_EQ(boxes[0].text, "ZEL Viewer has finished searching the report.");
  EXPECT_EQ(doc.curpage, 5);
  EXPECT_EQ(viewerstate(ctx)->quit, 0);
}

TEST_F(Six, FindFromAMiddlePageAsksBeforeWrapping) {
  View view;
  GoToPage(ctx, &doc, 3);
  yes = 0;
  EXPECT_EQ(FindRequest(ctx, &doc, &view, "NEEDLE", FF_DOWN | FF_WHOLE), 1);
  EXPECT_EQ(doc.curpage, 5);
  EXPECT_EQ(FindRequest(ctx, &doc, &view, "NEEDLE", FF_DOWN | FF_WHOLE), 1);
  EXPECT_EQ(FindRequest(ctx, &doc, &view, "NEEDLE", FF_DOWN | FF_WHOLE), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("reached the end of your report"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
  // Match case: nothing on any page; Yes at the question, then both messages.
  yes = 1;
  EXPECT_EQ(FindRequest(ctx, &doc, &view, "NEEDLE", FF_DOWN | FF_CASE), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ZEL Viewer has finished searching the report.\nUnable to find the string: 'NEEDLE'.");
}

TEST_F(Six, SaveAsHtmlTakesTheDialogsOptions) {
  std::ofstream(bin / "zel.ini", std::ios::app) << "[Enhanced HTML]\nFullHTML=FALSE\nLanguage=french\n";
  std::string ini = (bin / "zel.ini").string();
  iniload(ctx, 0);
  fs::path script = cwd / "rec.sh", args = cwd / "args.txt";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args.string() + "'\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", script.string());
  static int round;
  round = 0;
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] {
      EXPECT_EQ(dlg->windowTitle(), "Save As HTML");
      EXPECT_FALSE(dlg->findChild<QCheckBox*>("styles")->isChecked());
      EXPECT_TRUE(dlg->findChild<QCheckBox*>("french")->isChecked());
      auto* scale = dlg->findChild<QSpinBox*>("scale");
      auto* ok = dlg->findChildren<QPushButton*>()[0];
      scale->setValue(49);
      ok->click();  // out of range: the dialog stays
      EXPECT_TRUE(dlg->isVisible());
      EXPECT_FALSE(dlg->findChild<QLabel*>("error")->text().isEmpty());
      scale->setValue(100);
      ok->click();
      round++;
    });
  };
  GoToPage(ctx, &doc, 4);
  SaveAsHtml(ctx, &doc, nullptr, lpf.c_str());
  g_htmldialoghook = nullptr;
  launchfix::setenvini(bin / "zel.ini", "ZEL_JRE_EXE", "");
  EXPECT_EQ(round, 1);
  // The pages go to the export's own folder beside the report (-target:), which the converter
  // is given as its descriptor 3; moved beside the report once the converter has succeeded.
  EXPECT_TRUE(std::regex_match(sh("tail -4 '" + args.string() + "'"),
                               std::regex(lpf + "\n-target:/dev/fd/3/six\\.htm\n-language:french\n-level:30\n")))
      << sh("tail -4 '" + args.string() + "'");
  EXPECT_EQ(doc.curpage, 4);
  EXPECT_TRUE(boxes.empty());
}

// The dialog's labels show their key letter underlined, not an "&": each label that marks one
// names the control the key moves to, and Alt with the letter puts the cursor there.
TEST_F(Six, HtmlDialogLabelsMarkTheirKeys) {
  static std::vector<std::string> bare;
  static std::string focused[2];
  bare.clear();
  g_htmldialoghook = [](QWidget* dlg) {
    QTimer::singleShot(0, dlg, [dlg] {
      for (QLabel* l : dlg->findChildren<QLabel*>())
        if (l->text().contains('&') && !l->buddy()) bare.push_back(l->text().toStdString());
      dlg->activateWindow();
      if (!QTest::qWaitForWindowActive(dlg)) ADD_FAILURE() << "the dialog is not active";
      const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_I, "icons"}, {Qt::Key_S, "scale"}};
      for (int i = 0; i < 2; i++) {
        QTest::keyClick(dlg, keys[i].first, Qt::AltModifier);
        QWidget* f = QApplication::focusWidget();
        while (f && f->objectName().isEmpty()) f = f->parentWidget();
        focused[i] = f ? f->objectName().toStdString() : "";
      }
      dlg->grab().save(QString::fromStdString(std::string(getenv("ZEL_BUILD_DIR")) + "/zelwv_htmldialog.png"));
      qobject_cast<QDialog*>(dlg)->reject();
    });
  };
  HtmlDialogValues v;
  EXPECT_EQ(HtmlDialog(nullptr, &v), 0);
  g_htmldialoghook = nullptr;
  EXPECT_TRUE(bare.empty()) << testing::PrintToString(bare);
  EXPECT_EQ(focused[0], "icons");
  EXPECT_EQ(focused[1], "scale");
}

}  // namespace
