// Shared by the PDF tests: a page description sent to the dispatcher in PDF mode, and the
// poppler and qpdf tools that read the result back.
#pragma once
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/outdisp.h"
#include "engine/output/tests/lpffix.h"

namespace pdfix {
namespace fs = std::filesystem;

// The standard output of a command (its error output dropped) and its exit status.
inline std::string sh(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null </dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// The lines a reader finds in a PDF file (pdftotext -layout), without the blanks around them.
inline std::vector<std::string> pdflines(const fs::path& pdf) {
  std::vector<std::string> lines;
  std::istringstream in(sh("pdftotext -layout '" + pdf.string() + "' -"));
  for (std::string l; std::getline(in, l);) {
    l = std::regex_replace(l, std::regex("^[ \f]+|[ \f]+$"), "");
    if (!l.empty()) lines.push_back(l);
  }
  return lines;
}

inline LpfSlot I(int v) { LpfSlot s; s.i = v; return s; }
inline LpfSlot T(const char16_t* v) { LpfSlot s; s.t = v; return s; }

// A word of pdftotext -bbox: its text and box (points, from the top left).
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};

inline std::vector<Word> words(const fs::path& pdf) {
  std::string x = sh("pdftotext -bbox '" + pdf.string() + "' -");
  std::vector<Word> out;
  for (size_t at = 0; (at = x.find("<word ", at)) != std::string::npos;) {
    Word w{};
    sscanf(x.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.x0,
           &w.y0, &w.x1, &w.y1);
    size_t gt = x.find('>', at), end = x.find("</word>", at);
    w.text = x.substr(gt + 1, end - gt - 1);
    out.push_back(w);
    at = end;
  }
  return out;
}

// A page rendered at 72 dots an inch: one pixel a point, RGB.
struct Picture {
  int w = 0, h = 0;
  std::string px;
  // The pixel's red, green and blue at (x, y) from the top left.
  int r(int x, int y) const { return uint8_t(px[size_t((y * w + x) * 3)]); }
  int g(int x, int y) const { return uint8_t(px[size_t((y * w + x) * 3 + 1)]); }
  int b(int x, int y) const { return uint8_t(px[size_t((y * w + x) * 3 + 2)]); }
  bool dark(int x, int y) const { return r(x, y) + g(x, y) + b(x, y) < 300; }
  // Dark pixels in a box.
  int ink(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += dark(x, y);
    return n;
  }
};

inline Picture picture(const fs::path& pdf, int page = 1, const std::string& opts = "") {
  fs::path base = pdf.parent_path() / "pic";
  std::string pg = std::to_string(page);
  sh("pdftoppm -r 72 " + opts + " -f " + pg + " -l " + pg + " -singlefile '" + pdf.string() + "' '" +
     base.string() + "'");
  std::string data = lpffix::slurp(base.string() + ".ppm");
  Picture p;
  int maxv = 0, used = 0;
  if (sscanf(data.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxv, &used) == 3 && used > 0)
    p.px = data.substr(size_t(used) + 1);
  if (p.px.size() < size_t(p.w * p.h * 3)) p = Picture{};
  return p;
}

class Fixture : public lpffix::Fixture {
 protected:
  fs::path pdf;
  void SetUp() override {
    lpffix::Fixture::SetUp();
    outstate(ctx)->sink = {nullptr, nullptr};
    pdf = dir / "t.pdf";
    setout(pdf);
    ctx->out->pdfmode = 1;
    ctx->run->printerkind = 4;
    ctx->out->pdfcompat = 5;
    ctx->out->pdfnotinfontact = 1;
    ctx->out->pdfunsupencact = 2;
  }
  void setout(const fs::path& p) {
    std::string s = p.string();
    std::u16string w(s.begin(), s.end());
    memfree(ctx, dispstate(ctx)->outname);
    dispstate(ctx)->outname = memwcsdup(ctx, w.c_str());
  }
  // A settings file for the run.
  void ini(const std::string& text) {
    fs::path p = dir / "zel.ini";
    FILE* f = fopen(p.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    std::string s = p.string();
    std::u16string w(s.begin(), s.end());
    memfree(ctx, ctx->run->inipath);
    ctx->run->inipath = memwcsdup(ctx, w.c_str());
  }
  void send(int code, std::vector<LpfSlot> pay) { outdisp(ctx, code, pay.data()); }
  void at(int col, int line) { send(256, {I(col), I(line)}); }
  void text(const char16_t* t, int flags = 0, int width = 0) { send(257, {I(flags), I(width), T(t)}); }
  // The header of a letter page: 80 columns of 7.2 points and 60 lines of 12 points, half an
  // inch of margin, font 3 at 10 points; then record 33.
  void begin() {
    send(11, {I(80), I(60)});
    send(36, {I(6120), I(7920)});
    send(12, {I(4)});
    send(16, {T(u"0.5")});
    send(17, {T(u"0.5")});
    send(18, {T(u"7.2")});
    send(20, {T(u"12")});
    send(19, {T(u"10")});
    send(22, {T(u"3")});
    send(33, {I(1)});
  }
  void pageend(int last = 60) { send(259, {I(1), I(last)}); }
  void end() { send(34, {}); }
  std::string pdftext(const fs::path& p) { return sh("pdftotext -layout '" + p.string() + "' -"); }
  std::string info() { return sh("pdfinfo '" + pdf.string() + "'"); }
  std::string fonts() { return sh("pdffonts '" + pdf.string() + "'"); }
};

}  // namespace pdfix
