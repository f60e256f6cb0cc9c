// The settings a PDF is written with, read one way by every program that writes one: a bad value
// is refused alike by the engine, the print program, lpfdump's replay and the viewer's Save As PDF
// (offscreen, through its command): the section's problem and the bad setting are shown and no
// PDF is written. A good list of fonts to embed embeds the font in all four. lpfrender refuses
// the same settings, every program a settings file it cannot read or an encoding setting of an
// unknown name, and every reader PDF passwords kept under another key pair.
#include <gtest/gtest.h>
#include <unistd.h>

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
    for (const char* f : {"zelwp", "lpfrender", "zelverr.dat"}) fs::copy_file(build / f, bin / f);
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
  // Every program that reads a settings file, started with zif on the kept file: each refuses it
  // with its status (the engine's and the print program's as given, lpfdump's 2, lpfrender's 3),
  // says the text, dumps no record and writes nothing.
  void everyrefuses(const std::string& zif, int zel, int zelwp, const std::string& text) {
    const struct {
      const char* program;
      std::vector<std::string> args;
      int refused;
      fs::path out;
    } programs[] = {
        {"zel", {"k.zel", zif, "-XL", "-printer:pd", "-Fz.pdf"}, zel, cwd / "z.pdf"},
        {"zelwp", {zif, "-printer:pd", "-Fw.pdf", "k.lpf"}, zelwp, cwd / "w.pdf"},
        {"lpfdump", {zif, "--replay", "pd", "d.pdf", "k.lpf"}, 2, cwd / "d.pdf"},
        {"lpfdump", {zif, "k.lpf"}, 2, ""},
        {"lpfrender", {zif, "k.lpf", "r"}, 3, cwd / "r-1.png"},
    };
    for (const auto& p : programs) {
      SCOPED_TRACE(p.program);
      std::string said;
      EXPECT_EQ(run(p.program, p.args, &said), p.refused) << said;
      EXPECT_NE(said.find(text), std::string::npos) << said;
      EXPECT_EQ(said.find("LPF_"), std::string::npos) << "a record was dumped: " << said;
      if (!p.out.empty()) {
        EXPECT_FALSE(fs::exists(p.out));
      }
    }
  }
  // The viewer on a copy of the kept file name.lpf in folder, with the settings file ini: Save As
  // PDF, which writes folder/name.pdf. Its boxes in *said.
  void viewersave(const fs::path& ini, const fs::path& folder, std::string* said, const std::string& name = "k") {
    fs::create_directories(folder);
    fs::copy_file(cwd / (name + ".lpf"), folder / (name + ".lpf"));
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
      ASSERT_EQ(w->open(QString::fromStdString((folder / (name + ".lpf")).string())), 0);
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
        // Pictures, not a PDF: the settings are refused all the same.
        {"lpfrender", {"-ZIF" + ini.string(), "k.lpf", "r" + i}, 3, cwd / ("r" + i + "-1.png")},
    };
    for (const auto& p : programs) {
      SCOPED_TRACE(p.program);
      std::string said;
      EXPECT_EQ(run(p.program, p.args, &said), bad ? p.refused : 0) << said;
      EXPECT_EQ(fs::exists(p.pdf), !bad) << said;
      if (!bad) {
        if (p.pdf.extension() == ".pdf") {
          EXPECT_TRUE(embeds(p.pdf)) << pdfix::sh("pdffonts '" + p.pdf.string() + "'");
        }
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

// An encoding setting of a name no encoding has stops a run; every program that draws a kept
// file refuses it alike, with the setting named and nothing written: lpfdump (its dump too) with
// status 2, the print program and lpfrender with 3, as they refuse any bad setting.
TEST_F(PdfSettings, EveryProgramRefusesAnEncodingOfUnknownName) {
  for (const std::string key : {"ENCODING", "ENCODING-REPORT-OUTPUT"}) {
    SCOPED_TRACE(key);
    std::string settings = env;
    const size_t at = settings.find("[Environment:Common]\n");
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + 21, key + "=BOGUS\n");
    const fs::path ini = root / "e.ini";
    std::ofstream(ini) << settings;
    everyrefuses("-ZIF" + ini.string(), 1, 3, "Unknown encoding: " + key + " = BOGUS");
  }
}

// The print program reads only the settings its output needs: a bad value of another key of
// [Default-Settings], on which a run and lpfdump stop, it passes over and prints.
TEST_F(PdfSettings, ThePrintProgramPassesOverTheKeysItDoesNotRead) {
  const fs::path ini = root / "maybe.ini";
  std::ofstream(ini) << env << "[Default-Settings]\nUseUnicodeInternal=MAYBE\n";
  const std::string zif = "-ZIF" + ini.string();
  std::string said;
  EXPECT_EQ(run("zel", {"k.zel", zif, "-XL", "-printer:pd", "-Fz.pdf"}, &said), 1) << said;
  EXPECT_NE(said.find("(ZEL 933) Bad setting: UseUnicodeInternal=MAYBE"), std::string::npos) << said;
  EXPECT_EQ(run("lpfdump", {zif, "--replay", "pd", "d.pdf", "k.lpf"}, &said), 2) << said;
  EXPECT_NE(said.find("(ZEL 933) Bad setting: UseUnicodeInternal=MAYBE"), std::string::npos) << said;
  EXPECT_EQ(run("zelwp", {zif, "-printer:pd", "-Fw.pdf", "k.lpf"}, &said), 0) << said;
  EXPECT_EQ(said, "");
  EXPECT_NE(pdfix::sh("pdftotext '" + (cwd / "w.pdf").string() + "' -").find("Embedded or not"), std::string::npos);
}

// A settings file that cannot be read is refused by every program alike, before anything is
// written: a run would otherwise go on with the defaults and drop every key the user named.
TEST_F(PdfSettings, EveryProgramRefusesASettingsFileItCannotRead) {
  fs::create_directories(cwd / "folder.ini");
  std::ofstream(cwd / "locked.ini") << env;
  fs::permissions(cwd / "locked.ini", fs::perms::none);
  std::vector<std::string> names = {"nosuch.ini", "folder.ini"};
  if (geteuid() != 0) names.push_back("locked.ini");  // root reads it all the same
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    everyrefuses("-ZIF" + name, 2, 2, "(ZEL 28) Cannot access the initialization file: " + name);
  }
}

// PDF passwords kept in an LPF file under one key pair and read under another decipher to
// garbage: every reader refuses the file, naming the two settings, and writes no PDF; under the
// writer's pair each writes a PDF that the passwords open.
TEST_F(PdfSettings, PasswordsKeptUnderAnotherKeyPairAreRefused) {
  std::string keyed = env;
  const size_t at = keyed.find("[Environment:Common]\n");
  ASSERT_NE(at, std::string::npos);
  keyed.insert(at + 21, "ZEL_LPF_KEY=0123456789ABCDEF\nZEL_LPF_IV=1234567890123456\n");
  const fs::path kini = root / "keyed.ini";
  std::ofstream(kini) << keyed;
  std::ofstream(cwd / "sec2.zel")
      << "begin-program\n"
         "  alter-report pdf-security=('user-password','reader1','master-password','owner2',"
         "'permissions','noprint nocopy')\n"
         "  print 'Kept under a key pair' (1,1)\n"
         "end-program\n";
  std::string said;
  ASSERT_EQ(run("zel", {"sec2.zel", "-ZIF" + kini.string(), "-XL", "-printer:pd", "-KEEP"}, &said), 0) << said;
  ASSERT_TRUE(fs::exists(cwd / "sec2.lpf"));
  const std::string refusal = "(ZEL 938) The PDF passwords the LPF file keeps cannot be deciphered";
  for (bool same : {false, true}) {
    SCOPED_TRACE(same ? "the writer's pair" : "the default pair");
    const std::string zif = "-ZIF" + (same ? kini : bin / "zel.ini").string();
    const std::string tag = same ? "1" : "0";
    const struct {
      const char* program;
      std::vector<std::string> args;
      int refused;
      fs::path pdf;
    } programs[] = {
        {"zelwp", {zif, "-printer:pd", "-Fw" + tag + ".pdf", "sec2.lpf"}, 6, cwd / ("w" + tag + ".pdf")},
        {"lpfdump", {zif, "--replay", "pd", "d" + tag + ".pdf", "sec2.lpf"}, 1, cwd / ("d" + tag + ".pdf")},
    };
    for (const auto& p : programs) {
      SCOPED_TRACE(p.program);
      EXPECT_EQ(run(p.program, p.args, &said), same ? 0 : p.refused) << said;
      EXPECT_EQ(fs::exists(p.pdf), same) << said;
      if (same) {
        EXPECT_NE(pdfix::sh("pdftotext -upw reader1 '" + p.pdf.string() + "' -").find("Kept under a key pair"),
                  std::string::npos);
        EXPECT_NE(pdfix::sh("qpdf --show-encryption --password=owner2 '" + p.pdf.string() + "'")
                      .find("print low resolution: not allowed"),
                  std::string::npos);
        continue;
      }
      EXPECT_NE(said.find(refusal), std::string::npos) << said;
      EXPECT_NE(said.find("ZEL_LPF_KEY and ZEL_LPF_IV"), std::string::npos) << said;
    }
    // The dump shows the passwords as *** under the writer's pair, and refuses under another.
    EXPECT_EQ(run("lpfdump", {zif, "sec2.lpf"}, &said), same ? 0 : 1) << said;
    EXPECT_EQ(said.find(refusal) != std::string::npos, !same) << said;
    SCOPED_TRACE("the viewer's Save As PDF");
    const fs::path folder = root / ("v" + tag);
    ASSERT_NO_FATAL_FAILURE(viewersave(same ? kini : bin / "zel.ini", folder, &said, "sec2"));
    EXPECT_EQ(fs::exists(folder / "sec2.pdf"), same) << said;
    if (same) {
      EXPECT_NE(pdfix::sh("pdftotext -upw reader1 '" + (folder / "sec2.pdf").string() + "' -").find("Kept under a key pair"),
                std::string::npos);
    } else {
      EXPECT_NE(said.find(refusal), std::string::npos) << said;
      EXPECT_EQ(said.find(viewertext(VT_PLAYFAIL)), std::string::npos) << "the file is not damaged: " << said;
    }
  }
}

}  // namespace
