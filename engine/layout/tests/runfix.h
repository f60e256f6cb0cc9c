// Runs of zel on a small program that keep the report's LPF file, and the records of chosen codes
// read back from it, each as one line of text: the code, then its numbers and its texts.
#pragma once
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/output/tests/lpffix.h"
#include "launcher/tests/launchfix.h"

namespace runfix {
namespace fs = std::filesystem;

inline std::string n8(const char16_t* s) {
  std::string o;
  for (; s && *s; ++s) o += *s < 0x80 ? char(*s) : '?';
  return o;
}

class RunTest : public lpffix::Fixture {
 protected:
  fs::path root, bin, cwd;
  std::string out, errtext;
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override {
    fs::remove_all(root);
    Fixture::TearDown();
  }
  // Runs the program (in t.zel) with -XL -KEEP and the extra words; the exit status. Standard
  // output lands in out, the error file in errtext.
  int run(const std::string& program, const std::vector<std::string>& extra = {}) {
    std::ofstream(cwd / "t.zel") << program;
    std::vector<std::string> args{"t.zel", "x/y", "-XL", "-KEEP", "-Et.err"};
    args.insert(args.end(), extra.begin(), extra.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    out = launchfix::slurp(root / "out.txt");
    errtext = launchfix::slurp(cwd / "t.err");
    return rc;
  }
  // The records of the codes in the kept file, as "code n n ... 'text' ..."; none when the run
  // left no file.
  std::vector<std::string> records(const std::set<int>& codes, const char* file = "t.lpf") {
    std::vector<std::string> got;
    std::string p = (cwd / file).string();
    if (!fs::exists(p)) return got;
    std::u16string w(p.begin(), p.end());
    LpfReader* rd = lpfopen(ctx, w.c_str());
    LpfRec rec;
    while (lpfrrec(ctx, rd, &rec)) {
      if (codes.count(rec.code)) {
        std::string s = std::to_string(rec.code);
        for (int i = 0; i < rec.nslots; ++i) {
          char k = rec.kinds[i];
          if (k == 't' || k == 'T' || k == 'N' || k == 'X' || k == 'P')
            s += " '" + n8(rec.pay[i].t) + "'";
          else
            s += " " + std::to_string(rec.pay[i].i);
        }
        got.push_back(s);
      }
      lpfrfree(ctx, &rec);
    }
    lpfrclose(ctx, rd);
    return got;
  }
};

}  // namespace runfix
