// A report program with boxes, rules, bar codes and pictures run through zel to PDF: the
// missing picture ends the run with the output-failure status after its message, and the
// report kept as an LPF file gives the same pages, whether the run replays it or lpfdump does.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "platform/pdfkit/tests/imgfix.h"

namespace {
namespace fs = std::filesystem;

class PdfGraphicsRun : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    fs::create_directories(cwd / "pics");
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "graphics.zel", cwd / "graphics.zel");
    imgfix::png(cwd / "pics/a.png");
    imgfix::jpeg(cwd / "pics/a.jpg");
    imgfix::gif(cwd / "pics/a.gif");
    imgfix::bmp(cwd / "pics/a.bmp");
  }
  int zel(std::vector<std::string> flags) {
    std::vector<std::string> args{"graphics.zel", "x/y", "-XL", "-E", "-printer:pd"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  // What a reader sees of a PDF: the rendered page, the pictures with their sizes, the text.
  struct Seen {
    std::string pixels, images, text, codes;
  };
  Seen seen(const fs::path& pdf) {
    Seen s;
    s.pixels = pdfix::picture(pdf).px;
    s.images = pdfix::sh("pdfimages -list '" + pdf.string() + "'");
    s.text = pdfix::sh("pdftotext -layout '" + pdf.string() + "' -");
    fs::path png = pdf.parent_path() / "codes";
    pdfix::sh("pdftoppm -r 300 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'");
    s.codes = pdfix::sh("zbarimg -q '" + png.string() + ".png'");
    return s;
  }
};

TEST_F(PdfGraphicsRun, MissingPictureFailsTheRunAndReplayGivesTheSamePages) {
  fs::path pdf = cwd / "graphics.pdf";
  EXPECT_EQ(zel({}), 7) << out();
  std::string err = launchfix::slurp(cwd / "graphics.err");
  EXPECT_TRUE(std::regex_search(err, std::regex("\\(ZEL 885\\) .*pics/missing.png.*cannot be found")))
      << err;
  EXPECT_EQ(err.find("a.png"), std::string::npos) << err;
  Seen direct = seen(pdf);
  ASSERT_FALSE(direct.pixels.empty());
  EXPECT_NE(direct.codes.find("CODE-128:Replay 128"), std::string::npos) << direct.codes;
  EXPECT_NE(direct.codes.find("EAN-13:1234567890128"), std::string::npos) << direct.codes;
  EXPECT_NE(direct.text.find("After"), std::string::npos) << direct.text;
  std::regex row("\n +1 +\\d +image +40 +20 ");
  EXPECT_EQ(std::distance(std::sregex_iterator(direct.images.begin(), direct.images.end(), row),
                          std::sregex_iterator()),
            4)
      << direct.images;

  fs::remove(pdf);
  EXPECT_EQ(zel({"-KEEP"}), 7) << out();
  ASSERT_TRUE(fs::exists(cwd / "graphics.lpf"));
  Seen kept = seen(pdf);
  EXPECT_TRUE(kept.pixels == direct.pixels);
  EXPECT_EQ(kept.images, direct.images);
  EXPECT_EQ(kept.text, direct.text);
  EXPECT_EQ(kept.codes, direct.codes);

  fs::path replayed = cwd / "replayed.pdf";
  pdfix::sh("cd '" + cwd.string() + "' && '" + (bin / "lpfdump").string() + "' -ZIF" +
            (bin / "zel.ini").string() + " --replay pd '" + replayed.string() + "' graphics.lpf");
  Seen again = seen(replayed);
  EXPECT_TRUE(again.pixels == direct.pixels);
  EXPECT_EQ(again.images, direct.images);
  EXPECT_EQ(again.text, direct.text);
  EXPECT_EQ(again.codes, direct.codes);
}

}  // namespace
