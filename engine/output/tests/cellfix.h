// Shared by the tests that look at each character of a text where a page puts it: a run of zel
// in a scratch folder with settings of either internal mode, and the readers that find each
// glyph of a PDF or PostScript page (as ghostscript reads it back) or of a PCL stream (where the
// cursor and the bytes before it put it) in the cells of the default layout's columns.
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pclfix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace cellfix {
namespace fs = std::filesystem;

constexpr double kCell = 7.2;  // Courier at 12 points, the default layout's column

// A glyph of a page: the cell it starts in (0: the leftmost glyph's of the page), the cells it
// covers and what a reader finds there (UTF-8); a glyph of a font that names its characters by
// number alone (a CJK font, the printer's embedded faces), which ghostscript cannot name, is "#".
struct Glyph {
  long col, cells;
  std::string c;
};
using GlyphLines = std::vector<std::vector<Glyph>>;

// A character as ghostscript writes it in XML (an entity, a character reference), in UTF-8.
inline std::string unxml(const std::string& s) {
  static const std::pair<const char*, const char*> ents[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [e, c] : ents)
    if (s == e) return c;
  if (s.rfind("&#", 0) != 0) return s;
  const unsigned long u = s[2] == 'x' ? strtoul(s.c_str() + 3, nullptr, 16) : strtoul(s.c_str() + 2, nullptr, 10);
  if (u < 0x80) return std::string(1, char(u));
  if (u < 0x800) return {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
  return {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
}

// The glyphs of a PDF or PostScript page's lines as ghostscript reads them, from the top line
// down, each line's in the order drawn; blanks left out.
inline GlyphLines gsglyphs(const fs::path& f) {
  const std::string x = pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite "
                                  "-dTextFormat=0 -sOutputFile=- '" + f.string() + "'");
  struct Char {
    double x0, x1;
    long y;
    std::string c;
  };
  std::vector<Char> chars;
  double left = 1e18;
  const std::regex span("<span [^>]*font=\"([^\"]*)\"[^>]*>((?:\\s*<char [^>]*/>)*)");
  const std::regex ch("<char bbox=\"([-\\d.]+) ([-\\d.]+) ([-\\d.]+) [-\\d.]+\" c=\"([^\"]*)\"/>");
  for (auto m = std::sregex_iterator(x.begin(), x.end(), span); m != std::sregex_iterator(); ++m) {
    const bool cid = (*m)[1].str().find("Identity") != std::string::npos;
    const std::string body = (*m)[2];
    for (auto c = std::sregex_iterator(body.begin(), body.end(), ch); c != std::sregex_iterator();
         ++c) {
      Char k{std::stod((*c)[1]), std::stod((*c)[3]), std::lround(std::stod((*c)[2])),
             cid ? "#" : unxml((*c)[4])};
      left = std::min(left, k.x0);
      chars.push_back(k);
    }
  }
  std::map<long, std::vector<Glyph>> at;
  for (const Char& k : chars) {
    if (k.c == " ") continue;
    const long cells = k.c == "#" ? std::max(1L, std::lround((k.x1 - k.x0) / kCell)) : 1;
    const Glyph g{std::lround((k.x0 - left) / kCell), cells, k.c};
    std::vector<Glyph>& l = at[k.y];
    // A glyph struck again over itself (a bold face made by striking twice) is one glyph.
    if (!l.empty() && l.back().col == g.col && l.back().c == g.c) continue;
    l.push_back(g);
  }
  GlyphLines lines;
  for (auto& [y, l] : at) lines.push_back(std::move(l));
  return lines;
}

// The bytes of a PCL stream's lines, each in the cell the cursor and the bytes before it give
// it (Latin-1 bytes in UTF-8), from the top line down; blanks left out.
// A byte of a PCL text as UTF-8, read in the symbol set in force (the Windows sets of the Latin
// code pages, ISO Latin 2, else Latin-1).
inline std::string pclchar(const std::string& set, unsigned char c) {
  if (c < 0x80) return std::string(1, char(c));
  static const std::map<std::string, const char*> sets = {
      {"19U", "CP1252"}, {"9E", "CP1250"}, {"5T", "CP1254"}, {"19L", "CP1257"}, {"2N", "ISO-8859-2"}};
  const auto it = sets.find(set);
  iconv_t cd = iconv_open("UTF-8", it == sets.end() ? "ISO-8859-1" : it->second);
  char in[1] = {char(c)}, out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) out[0] = '?', op = out + 1;
  iconv_close(cd);
  return std::string(out, size_t(op - out));
}

// The glyphs of a PCL stream: each byte of a text at the cursor's cell, a text that follows a
// symbol-set selection where the one before it ended.
inline GlyphLines pclglyphs(const fs::path& pcl) {
  const pclfix::Stream st = pclfix::tokenize(launchfix::slurp(pcl));
  double left = 1e18;
  for (const pclfix::Token& t : st.tokens)
    if (t.kind == pclfix::TEXT) left = std::min(left, t.x);
  std::map<double, std::vector<Glyph>> at;
  std::string set = "0N";
  double lastx = -1, lasty = -1;
  long next = 0;
  for (const pclfix::Token& t : st.tokens) {
    if (t.kind == pclfix::CMD && t.cmd.size() == 2 && t.cmd[0] == '(' && t.cmd[1] != 'S')
      set = t.value + t.letter;
    const std::string v = std::regex_replace(t.value, std::regex("[\r\n]+$"), "");
    if (t.kind != pclfix::TEXT || v.empty()) continue;
    std::vector<Glyph>& l = at[t.y];
    // The tokens keep the cursor where a text starts: one after a symbol-set change starts
    // where the text before it ended.
    long col = std::lround((t.x - left) / (kCell * 10));
    if (t.x == lastx && t.y == lasty) col = next;
    lastx = t.x, lasty = t.y;
    for (size_t i = 0; i < v.size(); i++) {
      const unsigned char c = static_cast<unsigned char>(v[i]);
      if (c == ' ') continue;
      l.push_back({col + long(i), 1, pclchar(set, c)});
    }
    next = col + long(v.size());
  }
  GlyphLines lines;
  for (auto& [y, l] : at) lines.push_back(std::move(l));
  return lines;
}

// The lines of glyphs as text, a glyph in its first cell ("#" in each it covers), blanks in the
// cells no glyph takes, without the blanks at the lines' ends.
inline std::vector<std::string> joined(const GlyphLines& glyphs) {
  std::vector<std::string> lines;
  for (const std::vector<Glyph>& g : glyphs) {
    std::vector<std::string> cells;
    for (const Glyph& k : g) {
      const long n = k.c == "#" ? k.cells : 1;
      if (long(cells.size()) < k.col + n) cells.resize(size_t(k.col + n), " ");
      for (long i = 0; i < n; i++) cells[size_t(k.col + i)] = k.c;
    }
    std::string s;
    for (const std::string& c : cells) s += c;
    lines.push_back(std::regex_replace(s, std::regex(" +$"), ""));
  }
  return lines;
}

// A run of zel in a scratch folder, with the PostScript prologue beside it and settings of
// either internal mode.
class Run : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "postscri.str", bin / "postscri.str");
    base = std::regex_replace(launchfix::slurp(build / "zel.ini"),
                              std::regex("\\[Environment:Common\\]\n(\\w+=.*\n)*"),
                              launchfix::envini(bin));
    ASSERT_NE(base.find("\n3=Courier\n"), std::string::npos);
  }
  // A settings file of the mode: font 3 Courier, or Courier with a CJK font for the characters
  // above Latin-1; the report's output in the encoding named, or the machine's (UTF-8).
  std::string settings(bool unicode, bool cjk, const std::string& enc = "") {
    std::string t = base;
    if (unicode) t = std::regex_replace(t, std::regex("\\[Default-Settings\\]\n"),
                                        "[Default-Settings]\nUseUnicodeInternal=TRUE\n");
    if (cjk) t = std::regex_replace(t, std::regex("\n3=Courier\n"),
                                    "\n3=Courier,HeiseiMin-W3,UniJIS-UCS2-H\n");
    if (!enc.empty()) t = std::regex_replace(t, std::regex("\\[Environment:Common\\]\n"),
                                             "[Environment:Common]\nENCODING-REPORT-OUTPUT=" + enc + "\n");
    const fs::path ini = cwd / (std::string(unicode ? "u" : "n") + (cjk ? "c" : "") + enc + ".ini");
    std::ofstream(ini) << t;
    return ini.string();
  }
  std::string out() { return launchfix::slurp(root / "out.txt") + launchfix::slurp(cwd / "k.err"); }
  std::string base;
};

}  // namespace cellfix
