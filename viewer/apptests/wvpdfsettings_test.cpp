// The settings a PDF is written with, read one way by every program that writes one: a bad value
// is refused alike by the engine, the print program, lpfdump's replay and the viewer's Save As PDF
// (offscreen, through its command): the section's problem and the bad setting are shown and no
// PDF is written. A good list of fonts to embed embeds the font in all four.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "viewer/vmsg.h"
#include "viewer/wvapp.h"
#include "viewer/wvcore.h"

namespace {
namespace fs = std::filesystem;

const std::vector<std::string> kEnv = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                       "QT_QPA_PLATFORM=offscreen"};

std::vector<std::string> g_boxes;  // the viewer's boxes, caption|text

// The font DejaVuSansMono is in the PDF and embedded.
bool embeds(const fs::path& pdf) {
  std::string fonts = pdfix::sh("pdffonts '" + pdf.string() + "'");
  size_t at = fonts.find("DejaVuSansMono");
  if (at == std::string::npos) return false;
  std::string line = fonts.substr(at, fonts.find('\n', at) - at);
  return line.find(" yes ") != std::string::npos;
}

class PdfSettings : public runfix::ZelRun {
 protected:
  std::string env;  // the settings file's environment section
  void SetUp() override {
    ZelRun::SetUp();
    static int argc = 1;
    static char name[] = "zelwv_tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "zelwp", bin / "zelwp");
    env = launchfix::slurp(bin / "zel.ini");
    std::ofstream(cwd / "k.zel") << "begin-program\n  print 'Embedded or not' (1,1)\nend-program\n";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-KEEP", "-printer:pd"}, root / "out.txt", {}, kEnv), 0)
        << launchfix::slurp(root / "out.txt");
    ASSERT_TRUE(fs::exists(cwd / "k.lpf"));
    wvseam.box = [](QWidget*, int, const QString& caption, const QString& text) {
      g_boxes.push_back((caption + "|" + text).toStdString());
    };
  }
  void TearDown() override {
    wvseam = wvseamreal;
    ZelRun::TearDown();
  }
  // One of the programs, by name, in the run folder: its status, and what it said in *said.
  int run(const char* program, const std::vector<std::string>& args, std::string* said) {
    launchfix::g_launcher = program;
    int st = launchfix::runzel(bin, cwd, args, root / "said.txt", {}, kEnv);
    launchfix::g_launcher = "zel";
    *said = launchfix::slurp(root / "said.txt");
    return st;
  }
  // The viewer on a copy of the kept file in folder, with the settings file ini: Save As PDF.
  // Its boxes in *said.
  void viewersave(const fs::path& ini, const fs::path& folder, std::string* said) {
    fs::create_directories(folder);
    fs::copy_file(cwd / "k.lpf", folder / "k.lpf");
    g_boxes.clear();
    EngineContext* ctx = viewernew();
    g_callable = 1;
    ctx->drv->reportuser = 0;
    *viewerstate(ctx) = ViewerState{};
    const fs::path build = getenv("ZEL_BUILD_DIR");
    ASSERT_TRUE(ViewerSetup(ctx, {QString::fromStdString("-ZIF" + ini.string()),
                                  QString::fromStdString("-ZMF" + (build / "zelverr.dat").string())}));
    {
      auto w = std::make_unique<WvWindow>(ctx);
      ASSERT_EQ(w->open(QString::fromStdString((folder / "k.lpf").string())), 0);
      w->run(WC_SAVEPDF);
    }
    ctxfree(ctx);
    said->clear();
    for (const std::string& b : g_boxes) *said += b + "\n";
  }
};

TEST_F(PdfSettings, EveryProgramRefusesABadSettingAlike) {
  const struct {
    const char* settings;  // appended to the settings file
    const char* section;
    const char* shown;     // the bad setting as shown, empty for settings that are good
  } cases[] = {
      {"[PDF Fonts]\n3=DejaVuSansMono\nEmbed=3\n", "", ""},
      {"[PDF Fonts]\n3=DejaVuSansMono\nEmbed=3 x\n", "PDF Fonts", "Embed=3 x"},
      {"[PDF Fonts]\n3=DejaVuSansMono\nEmbed=\n", "PDF Fonts", "Embed="},
      {"[PDF Fonts]\n3=DejaVuSansMono\nEmbed=3 3\n", "PDF Fonts", "Embed=3 3"},
      {"[PDF Settings]\nSubsetLimit=0\n", "PDF Settings", "SubsetLimit=0"},
      {"[Default-Settings]\nPDFCompressionGraphics=12\n", "Default-Settings", "PDFCompressionGraphics=12"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const std::string i = std::to_string(++n);
    const fs::path ini = root / ("s" + i + ".ini");
    std::ofstream(ini) << env << c.settings;
    const bool bad = *c.shown;
    const std::string head = std::string("(ZEL 662) Problems in section [") + c.section + "] of the settings file:";
    const std::string line = std::string("(ZEL 933) Bad setting: ") + c.shown;
    const struct {
      const char* program;
      std::vector<std::string> args;
      int refused;  // the status of a refusal
      fs::path pdf;
    } programs[] = {
        {"zel", {"k.zel", "-ZIF" + ini.string(), "-XL", "-printer:pd", "-Fz" + i + ".pdf"}, 1, cwd / ("z" + i + ".pdf")},
        {"zelwp", {"-ZIF" + ini.string(), "-printer:pd", "-Fw" + i + ".pdf", "k.lpf"}, 3, cwd / ("w" + i + ".pdf")},
        {"lpfdump", {"-ZIF" + ini.string(), "--replay", "pd", "d" + i + ".pdf", "k.lpf"}, 2, cwd / ("d" + i + ".pdf")},
    };
    for (const auto& p : programs) {
      SCOPED_TRACE(p.program);
      std::string said;
      EXPECT_EQ(run(p.program, p.args, &said), bad ? p.refused : 0) << said;
      EXPECT_EQ(fs::exists(p.pdf), !bad) << said;
      if (!bad) {
        EXPECT_TRUE(embeds(p.pdf)) << pdfix::sh("pdffonts '" + p.pdf.string() + "'");
        continue;
      }
      EXPECT_NE(said.find(head), std::string::npos) << said;
      EXPECT_NE(said.find(line + "\n"), std::string::npos) << said;
    }
    SCOPED_TRACE("the viewer's Save As PDF");
    const fs::path folder = root / ("v" + i);
    std::string said;
    ASSERT_NO_FATAL_FAILURE(viewersave(ini, folder, &said));
    EXPECT_EQ(fs::exists(folder / "k.pdf"), !bad) << said;
    if (!bad) {
      EXPECT_EQ(said, "");
      EXPECT_TRUE(embeds(folder / "k.pdf")) << pdfix::sh("pdffonts '" + (folder / "k.pdf").string() + "'");
      continue;
    }
    EXPECT_NE(said.find(head), std::string::npos) << said;
    EXPECT_NE(said.find(line + "\n"), std::string::npos) << said;
  }
}

}  // namespace
