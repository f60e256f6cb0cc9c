// Every script on every kind of page: Latin with accents, quotes, a dash and the euro sign,
// Greek, Cyrillic, ideographs, Hangul, kana and halfwidth kana, Hebrew, Arabic, an emoji and
// combining marks, each character found in the cells of its glyph (two for a wide one, none for
// a mark, one for any other) and the next text at the engine's column, in both internal modes,
// on the listing and the HTML page (UTF-8, UCS-2 and Shift-JIS), the PDF (Courier alone and with
// a CJK font), PostScript, PCL and printer pages and lpfrender's pictures, printed directly,
// through the kept LPF file and replayed from it by lpfdump.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/cellfix.h"
#include "platform/pdfkit/pdfimage.h"

namespace {
namespace fs = std::filesystem;
using cellfix::Glyph;
using cellfix::GlyphLines;

// ---- The test's own measure of a character ----

std::vector<char32_t> codepoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + size_t(k) < s.size(); k++) c = c << 6 | (s[i + size_t(k)] & 0x3F);
    out.push_back(c);
    i += size_t(n);
  }
  return out;
}
std::string utf8(char32_t c) {
  if (c < 0x80) return std::string(1, char(c));
  if (c < 0x800) return {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
  if (c < 0x10000) return {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
  return {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
          char(0x80 | (c & 0x3F))};
}

// The cells a terminal gives a character: two for the wide and fullwidth ranges, none for marks
// and characters of no width, one for the rest (halfwidth forms among them). A character beyond
// the basic plane is one, an emoji narrowed to one cell as every page draws it, but an ideograph
// there two.
struct Width {
  char32_t lo, hi;
  int cells;
};
constexpr Width kWidths[] = {
    {0x00AD, 0x00AD, 0}, {0x0300, 0x036F, 0}, {0x0483, 0x0489, 0}, {0x0591, 0x05BD, 0},
    {0x05BF, 0x05C7, 0}, {0x0610, 0x061A, 0}, {0x064B, 0x065F, 0}, {0x0670, 0x0670, 0},
    {0x1100, 0x115F, 2}, {0x200B, 0x200F, 0}, {0x2060, 0x2064, 0}, {0x20D0, 0x20FF, 0},
    {0x2E80, 0x303E, 2}, {0x3041, 0x3098, 2}, {0x3099, 0x309A, 0}, {0x309B, 0x33FF, 2},
    {0x3400, 0x4DBF, 2}, {0x4E00, 0x9FFF, 2}, {0xA000, 0xA4CF, 2}, {0xAC00, 0xD7A3, 2},
    {0xF900, 0xFAFF, 2}, {0xFE20, 0xFE2F, 0}, {0xFE30, 0xFE4F, 2}, {0xFEFF, 0xFEFF, 0},
    {0xFF01, 0xFF60, 2}, {0xFFE0, 0xFFE6, 2}, {0x20000, 0x3FFFD, 2},
};
// Outside the Unicode mode a character of Latin-1 is one cell, whatever it is.
int cellsof(char32_t c, bool unicode) {
  if (c < 0x80 || (!unicode && c < 0x100)) return 1;
  for (const Width& w : kWidths)
    if (c >= w.lo && c <= w.hi) return w.cells;
  return 1;
}

// The bytes of a character in the Japanese Windows code page, 0 where it has none.
int cp932bytes(char32_t c) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string in = utf8(c);
  char out[8];
  char *ip = in.data(), *op = out;
  size_t il = in.size(), ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return r == size_t(-1) ? 0 : int(op - out);
}

// The engine's columns of a character: outside the Unicode mode two for any above Latin-1 (a pair
// beyond the basic plane four); in it the cells, but two for a character the Japanese code page
// holds in two bytes.
int colsof(char32_t c, bool unicode) {
  if (!unicode) return c < 0x100 ? 1 : c >= 0x10000 ? 4 : 2;
  const int cells = cellsof(c, true);
  if (c < 0x80 || c >= 0x10000 || cells != 1) return cells;
  return cp932bytes(c) == 2 ? 2 : 1;
}

// A character and the marks after it as the drawn pages show them: composed into one glyph.
std::string drawnform(const std::string& s, bool unicode) {
  static const std::pair<const char*, const char*> composed[] = {
      {"e\u0301", "\u00e9"}, {"a\u0308", "\u00e4"}};
  for (const auto& [d, c] : composed)
    if (s == d) return c;
  if (s == "\u00ad" && !unicode) return "-";  // a Latin-1 character there, drawn as a hyphen
  std::string base;
  for (char32_t c : codepoints(s))
    if (cellsof(c, unicode)) base += utf8(c);
  return base;
}

// ---- What each line of the report prints ----

// A line: a text at column 1, or after a lead text and one blank (,+1); then an 'X' at the column
// the engine gives (print 'X' ()) and an 'F' at column 40. The text's columns in each mode are
// the engine's, where the 'X' stands after it.
struct Script {
  const char* what;
  const char* lead;
  const char* text;
  int unicols, narrowcols;
  bool bold;
};
const Script kScripts[] = {
    {"bold after a text", "ab", "\u0416\u6f22|", 5, 5, true},
    // A long run of plain ASCII, which a screen draws whole, steps a column a character.
    {"plain ASCII", nullptr, "Sphinx of black quartz judge my vow", 35, 35, false},
    // The soft hyphen takes no cell in the Unicode mode; outside it it is Latin-1's, one cell.
    {"Latin with accents", nullptr, "D\u00e9j\u00e0 na\u00efve \u0141\u00f3d\u017a co\u00adop", 20, 23, false},
    // The curly quotes are two columns in the Unicode mode (the Japanese code page has them),
    // the euro sign and the dash one.
    {"quotes, a dash and the euro sign", nullptr, "\u201cbest\u201d \u2018q\u2019 \u20ac5 \u2013 x", 21, 23, false},
    {"Greek", nullptr, "\u0391\u03b8\u03b7\u03bd\u03b1", 10, 10, false},
    {"Cyrillic", nullptr, "\u041c\u043e\u0441\u043a\u0432\u0430", 12, 12, false},
    {"ideographs", nullptr, "\u6f22\u5b57\u6587", 6, 6, false},
    // One beyond the basic plane is as wide: four columns outside the Unicode mode (its pair).
    {"ideographs beyond the basic plane", nullptr, "\U00020BB7\u91ce\u5bb6", 6, 8, false},
    {"Hangul", nullptr, "\ud55c\uad6d\uc5b4", 6, 6, false},
    {"kana", nullptr, "\u3072\u3089\u30ab\u30bf", 8, 8, false},
    {"halfwidth kana", nullptr, "\uff76\uff80\uff76\uff85", 4, 8, false},
    // Right-to-left scripts stand one character a cell in the order they are held.
    {"Hebrew", nullptr, "\u05e9\u05dc\u05d5\u05dd", 4, 8, false},
    {"Arabic", nullptr, "\u0633\u0644\u0627\u0645", 4, 8, false},
    {"emoji", nullptr, "a\U0001F600b", 3, 6, false},
    {"combining marks", nullptr, "cafe\u0301 a\u0308x", 7, 11, false},
};
constexpr int kFixed = 40;
// The last line: two ideographs that end at the line's last column on the printer types' pages
// (75 columns; a text past it would go on the next line).
const char* const kLineEnd = "\u6f22\u5b57";
constexpr int kLineEndAt = 72;

int startof(const Script& s) { return s.lead ? int(strlen(s.lead)) + 2 : 1; }

// The report: a line a script and the last line, after the printer type.
std::string program(const std::string& type) {
  std::string p = "begin-program\n" + type;
  int n = 0;
  for (const Script& s : kScripts) {
    const std::string line = std::to_string(++n);
    if (s.lead) p += "  print '" + std::string(s.lead) + "' (" + line + ",1)\n";
    p += "  print '" + std::string(s.text) + "' (" + (s.lead ? "," : line + ",") + (s.lead ? "+1)" : "1)") +
         (s.bold ? " bold" : "") + "\n";
    p += "  print 'X' ()\n  print 'F' (" + line + "," + std::to_string(kFixed) + ")\n";
  }
  const std::string line = std::to_string(++n);
  p += "  print 'F' (" + line + "," + std::to_string(kFixed) + ")\n";
  p += "  print '" + std::string(kLineEnd) + "' (" + line + "," + std::to_string(kLineEndAt) + ")\n";
  return p + "end-program\n";
}

// How a kind shows the characters: as a terminal shows the page's text (one glyph its cells), a
// byte a cell in a double-byte code page, or drawn on a page (an accent composed with its
// letter).
enum Shows { TERM, BYTES, DRAWN };

// The glyphs each line should hold, columns from 0. In the byte road each character takes its
// columns, as its bytes or as the code page's replacement byte and blanks (an HTML page, written
// in the Unicode mode, has the character's reference where the listing has that byte); a mark of
// no column that the code page lacks stays with its letter, as its reference after it on an HTML
// page, and in the listing as the letter composed with it where the code page holds that, else
// the replacement byte in the letter's place; a character of no column that is no mark is left
// out. html: a soft hyphen of one cell (outside the Unicode mode) shows as the hyphen a browser
// draws, as on the drawn pages.
GlyphLines expected(bool unicode, Shows shows, bool html) {
  GlyphLines lines;
  auto text = [&](std::vector<Glyph>& l, long col, const std::string& t) {
    std::string letter;  // the last character of the text, as written
    for (char32_t c : codepoints(t)) {
      const int cells = cellsof(c, unicode);
      const std::string ch = html && c == 0xAD && cells ? "-" : utf8(c);
      if (shows == BYTES) {
        const int cols = colsof(c, unicode);
        const bool mark = !cols && c >= 0x300 && c < 0x370;
        if (mark && !cp932bytes(c) && !l.empty() && !letter.empty()) {
          const std::string composed = drawnform(letter + ch, unicode);
          if (html) l.back().c += ch;
          else
            l.back().c = codepoints(composed).size() == 1 && cp932bytes(codepoints(composed)[0])
                             ? composed
                             : "\x1a";
          letter = composed;
        } else if (cols && c != ' ') {
          l.push_back({col, cols, cp932bytes(c) || html ? ch : "\x1a"});
          letter = ch;
        }
        col += cols;
        continue;
      }
      if (!cells && !l.empty() && l.back().col + l.back().cells == col && c != ' ') {
        l.back().c += ch;  // the mark on the character before it
      } else if (cells && c != ' ') {
        l.push_back({col, cells, ch});
      }
      col += cells;
    }
    if (shows == DRAWN)
      for (Glyph& g : l) g.c = drawnform(g.c, unicode);
  };
  for (const Script& s : kScripts) {
    std::vector<Glyph> l;
    if (s.lead) text(l, 0, s.lead);
    text(l, startof(s) - 1, s.text);
    l.push_back({startof(s) - 1 + (unicode ? s.unicols : s.narrowcols), 1, "X"});
    l.push_back({kFixed - 1, 1, "F"});
    if (shows == DRAWN)
      l.erase(std::remove_if(l.begin(), l.end(), [](const Glyph& g) { return g.c.empty(); }), l.end());
    lines.push_back(l);
  }
  std::vector<Glyph> l{{kFixed - 1, 1, "F"}};
  text(l, kLineEndAt - 1, kLineEnd);
  lines.push_back(l);
  return lines;
}

// ---- The readers of each kind ----

// A text file's lines in UTF-8, from the page's first line that holds anything to its last,
// tags of an HTML page left out and its entities read (its character references but with refs,
// which byteglyphs reads).
std::vector<std::string> textlines(std::string t, bool html, bool refs = false) {
  if (html) {
    t = std::regex_replace(t, std::regex("<[^>]*>"), "");
    static const std::pair<const char*, const char*> ents[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [e, c] : ents) t = std::regex_replace(t, std::regex(e), c);
    std::string out;
    std::smatch m;
    const std::regex ref("&#(x?)([0-9A-Fa-f]+);");
    while (!refs && std::regex_search(t, m, ref)) {
      out += m.prefix().str() + utf8(char32_t(strtoul(m[2].str().c_str(), nullptr, m[1].length() ? 16 : 10)));
      t = m.suffix();
    }
    t = out + t;
  }
  std::vector<std::string> lines;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) {
    l = std::regex_replace(l, std::regex("[ \f\r]+$"), "");
    if (!l.empty()) lines.push_back(std::regex_replace(l, std::regex("^\f"), ""));
  }
  return lines;
}

// Lines of text as a terminal shows them: each character in the cells the test's measure gives
// it, the marks with the character before them; columns from the left margin (the fewest blanks
// a line begins with).
GlyphLines termglyphs(const std::vector<std::string>& lines, bool unicode) {
  size_t margin = std::string::npos;
  for (const std::string& l : lines) margin = std::min(margin, l.find_first_not_of(' '));
  GlyphLines out;
  for (const std::string& l : lines) {
    std::vector<Glyph> g;
    long col = 0;
    for (char32_t c : codepoints(l.substr(std::min(margin, l.size())))) {
      const int cells = cellsof(c, unicode);
      if (!cells && !g.empty() && g.back().col + g.back().cells == col) g.back().c += utf8(c);
      else if (c != ' ') g.push_back({col, cells, utf8(c)});
      col += cells;
    }
    out.push_back(g);
  }
  return out;
}

// Lines of a double-byte code page, a byte a cell: each character (a lead byte and its trail, or
// one byte) at the column of its first byte, in UTF-8 (the replacement byte as it stands).
GlyphLines byteglyphs(const std::vector<std::string>& lines) {
  size_t margin = std::string::npos;
  for (const std::string& l : lines) margin = std::min(margin, l.find_first_not_of(' '));
  GlyphLines out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  for (const std::string& l : lines) {
    std::vector<Glyph> g;
    long col = 0;
    for (size_t i = std::min(margin, l.size()); i < l.size();) {
      // A character reference stands in the one cell of the byte the code page would give it;
      // a mark's joins the character before it.
      if (l.compare(i, 2, "&#") == 0 && l.find(';', i) != std::string::npos) {
        const size_t end = l.find(';', i);
        const char32_t c = char32_t(strtoul(l.c_str() + i + 2, nullptr, 10));
        if (!cellsof(c, true) && !g.empty()) g.back().c += utf8(c);
        else g.push_back({col++, 1, utf8(c)});
        i = end + 1;
        continue;
      }
      const unsigned char b = static_cast<unsigned char>(l[i]);
      const size_t n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
      std::string in = l.substr(i, n);
      char u[8] = {};
      char *ip = in.data(), *op = u;
      size_t il = in.size(), ol = sizeof u;
      if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) strcpy(u, "<bad>");
      if (b != ' ') g.push_back({col, long(n), std::string(u, size_t(op - u))});
      i += n, col += long(n);
    }
    out.push_back(g);
  }
  iconv_close(cd);
  return out;
}

// A file of the report as UTF-8: UCS-2 converted (its byte-order mark left out).
std::string asutf8(const fs::path& f, const std::string& enc) {
  std::string t = launchfix::slurp(f);
  if (enc != "UCS-2") return t;
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  std::string out(t.size() * 2 + 16, '\0');
  char *ip = t.data(), *op = out.data();
  size_t il = t.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out.rfind("\xEF\xBB\xBF", 0) == 0 ? out.substr(3) : out;
}

// The cells of each line of a page's picture that hold ink in their middle, as glyphs "*": lines
// found by the ink of the 'F' every line has at column 40, the cells from the middle of the first
// line's 'F', the middle of its column.
GlyphLines inkglyphs(const fs::path& png, int dpi, std::string* why) {
  KitImage im;
  if (!kitimgload("png", png.c_str(), im, *why)) return {};
  auto dark = [&](int x, int y) {
    const uint8_t* p = &im.px[(size_t(y) * size_t(im.w) + size_t(x)) * size_t(im.comps)];
    return (im.comps == 1 ? p[0] * 3 : p[0] + p[1] + p[2]) < 3 * 128;
  };
  const double cell = cellfix::kCell * dpi / 72;
  // The 'F's stand alone some columns from the page's leftmost ink, which is near column 1.
  int left = im.w;
  for (int y = 0; y < im.h; y++)
    for (int x = 0; x < left; x++)
      if (dark(x, y)) left = x;
  // The first line's 'F': the rows from the first with ink about its column on.
  int fl = im.w, fr = -1;
  auto span = [&](int y) {
    bool any = false;
    for (int x = left + int((kFixed - 3) * cell); x < std::min(im.w, left + int((kFixed + 1) * cell)); x++)
      if (dark(x, y)) fl = std::min(fl, x), fr = std::max(fr, x), any = true;
    return any;
  };
  int fy = 0;
  while (fy < im.h && !span(fy)) fy++;
  while (fy < im.h && span(fy)) fy++;
  if (fr < 0) {
    *why = "no ink at column " + std::to_string(kFixed);
    return {};
  }
  const double x0 = (fl + fr + 1) / 2.0 - (kFixed - 0.5) * cell;
  auto inked = [&](long col, int top, int bottom) {
    const int from = std::max(0, int(x0 + (double(col) + 0.2) * cell));
    const int to = std::min(im.w, int(x0 + (double(col) + 0.8) * cell));
    for (int y = top; y <= bottom; y++)
      for (int x = from; x < to; x++)
        if (dark(x, y)) return true;
    return false;
  };
  GlyphLines out;
  for (int y = 0; y < im.h; y++) {
    if (!inked(kFixed - 1, y, y)) continue;
    int bottom = y;
    while (bottom + 1 < im.h && inked(kFixed - 1, bottom + 1, bottom + 1)) bottom++;
    std::vector<Glyph> g;
    for (long col = 0; x0 + double(col + 1) * cell < im.w; col++)
      if (inked(col, y, bottom)) g.push_back({col, 1, "*"});
    out.push_back(g);
    y = bottom;
  }
  return out;
}

// ---- Comparing ----

// What a line holds as "column:glyph" a glyph (columns from 1).
std::vector<std::string> placed(const std::vector<Glyph>& l) {
  std::vector<std::string> out;
  for (const Glyph& g : l)
    out.push_back(std::to_string(g.col + 1) + ":" + (g.c == "#" ? "#" + std::to_string(g.cells) : g.c));
  return out;
}

// A glyph found where one is expected stands for it when a page draws the character another way:
// a '?' for one above Latin-1 its font lacks, a glyph of a font named by number covering the
// character's cells, the byte of a soft hyphen that the PCL printer draws as the hyphen.
bool standsfor(const Glyph& got, const Glyph& want) {
  if (got.c == want.c) return true;
  if (got.c == "?" && !want.c.empty() && codepoints(want.c)[0] > 0xFF) return true;
  if (got.c == "#" && got.cells == want.cells) return true;
  return got.c == "\u00ad" && want.c == "-";
}

// The picture's ink: every cell of a glyph but the second of a wide one, which a '?' leaves
// blank, holds ink, and no other cell does.
std::vector<Glyph> inkwant(const std::vector<Glyph>& want, const std::vector<Glyph>& got) {
  std::set<long> inked;
  for (const Glyph& g : got) inked.insert(g.col);
  std::vector<Glyph> out;
  for (const Glyph& g : want)
    for (long k = 0; k < g.cells; k++)
      if (!k || inked.count(g.col + k)) out.push_back({g.col + k, 1, "*"});
  return out;
}

// How a kind's characters are read: as text, from a PDF or PostScript page by ghostscript, from
// a PCL stream, from a picture by its ink.
enum Read { TEXT, GS, PCL, PICTURE };

// Each line's glyphs against those expected; on a drawn page the stand-ins are read as what they
// stand for.
void compare(const GlyphLines& got, const GlyphLines& want, Read read) {
  EXPECT_EQ(got.size(), want.size());
  for (size_t i = 0; i < std::min(got.size(), want.size()); i++) {
    SCOPED_TRACE(i < std::size(kScripts) ? kScripts[i].what : "the line's end");
    std::vector<Glyph> g = got[i], w = read == PICTURE ? inkwant(want[i], got[i]) : want[i];
    // A glyph of a font named by number may also be narrower than the character's cells and
    // centred in them: the box a printer draws for a character no font on the machine has.
    auto within = [](const Glyph& k, const Glyph& x) {
      return k.c == "#" && k.col >= x.col && k.col + k.cells <= x.col + x.cells;
    };
    if (read == GS || read == PCL)
      for (Glyph& k : g)
        for (const Glyph& x : w)
          if ((x.col == k.col && standsfor(k, x)) || within(k, x)) k = x;
    EXPECT_EQ(placed(g), placed(w));
  }
}

// ---- The suite ----

// A kind of page: the printer type of the report (null: -printer:wp prints it), the file it
// writes, the kind lpfdump replays the kept file into, the encoding of the report's output, font
// 3 with a CJK font, and how its characters are read.
struct Kind {
  const char* name;
  const char* type;
  const char* file;
  const char* replay;
  const char* enc;
  bool cjk;
  Read read;
};
const Kind kKinds[] = {
    {"listing", "lineprinter", "k.lis", "lp", "", false, TEXT},
    {"listing in UCS-2", "lineprinter", "k.lis", "lp", "UCS-2", false, TEXT},
    {"listing in Shift-JIS", "lineprinter", "k.lis", "lp", "SJIS", false, TEXT},
    {"HTML", "html", "k.htm", "ht", "", false, TEXT},
    {"HTML in UCS-2", "html", "k.htm", "ht", "UCS-2", false, TEXT},
    {"HTML in Shift-JIS", "html", "k.htm", "ht", "SJIS", false, TEXT},
    {"PDF", "pdf", "k.pdf", "pd", "", false, GS},
    {"PDF with a CJK font", "pdf", "k.pdf", "pd", "", true, GS},
    {"PostScript", "ps", "k.lis", "ps", "", false, GS},
    {"PCL", "hplaserjet", "k.lis", "hp", "", false, PCL},
    {"the printer", nullptr, "wp.pdf", "wp", "", false, GS},
    {"lpfrender", nullptr, "wp.pdf", nullptr, "", false, PICTURE},
};

class TextScripts : public cellfix::Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    for (const char* f : {"lpfrender", "zelverr.dat"}) fs::copy_file(build / f, bin / f);
  }
  // Runs the report for the kind with the settings file, keeping its LPF file or not.
  int run(const Kind& k, const std::string& ini, bool keep) {
    std::ofstream(cwd / "k.zel") << program(k.type ? std::string("  use-printer-type ") + k.type + "\n" : "");
    std::vector<std::string> args{"k.zel", "-XL", "-E", "-ZIF" + ini};
    if (!k.type) args.insert(args.end(), {"-printer:wp", std::string("-F") + k.file});
    if (keep) args.push_back("-KEEP");
    fs::remove(cwd / k.file);
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv());
  }
  // Runs a program beside the engine in the run's folder; its status (124 when it hung).
  int beside(const std::string& prog, const std::string& args) {
    int st = -1;
    pdfix::sh("cd '" + cwd.string() +
                  "' && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 QT_QPA_PLATFORM=offscreen timeout 120 '" +
                  (bin / prog).string() + "' " + args + " 2>'" + (root / "beside.err").string() + "'",
              &st);
    return st;
  }
  GlyphLines read(const Kind& k, const fs::path& f, bool unicode) {
    switch (k.read) {
      case TEXT: {
        const bool sjis = !strcmp(k.enc, "SJIS");
        const std::vector<std::string> lines = textlines(asutf8(f, k.enc), f.extension() == ".htm", sjis);
        return !strcmp(k.enc, "SJIS") ? byteglyphs(lines) : termglyphs(lines, unicode);
      }
      case GS: return cellfix::gsglyphs(f);
      case PCL: return cellfix::pclglyphs(f);
      case PICTURE: {
        std::string why;
        GlyphLines g = inkglyphs(f, 100, &why);
        EXPECT_EQ(why, "");
        return g;
      }
    }
    return {};
  }
};

// Every character of every script stands in its cells and the text after it at the engine's
// column, on every kind of page, in both modes, directly, through the kept file and replayed:
// the listing and the HTML page as a terminal shows them (a byte a cell in Shift-JIS, which only
// the Unicode mode writes), the drawn pages where ghostscript finds each glyph or the PCL cursor
// puts each byte, lpfrender's pictures (the screen's and the printer's) by the cells that hold
// ink.
TEST_F(TextScripts, EveryCharacterOfEveryScriptStandsInItsCellsOnEveryKindAndRoad) {
  // The table's columns are those the test's own measure counts.
  for (const Script& s : kScripts)
    for (const bool unicode : {true, false}) {
      int cols = 0;
      for (char32_t c : codepoints(s.text)) cols += colsof(c, unicode);
      ASSERT_EQ(cols, unicode ? s.unicols : s.narrowcols) << s.what << (unicode ? ", Unicode mode" : "");
    }
  for (const bool unicode : {true, false}) {
    for (const Kind& k : kKinds) {
      if (!strcmp(k.enc, "SJIS") && !unicode) continue;
      SCOPED_TRACE(std::string(k.name) + (unicode ? ", Unicode mode" : ", default mode"));
      const std::string ini = settings(unicode, k.cjk, k.enc);
      const GlyphLines want = expected(unicode, !strcmp(k.enc, "SJIS") ? BYTES : k.read == TEXT ? TERM : DRAWN,
                                       !strcmp(k.file, "k.htm"));
      auto check = [&](const fs::path& f, const char* road) {
        SCOPED_TRACE(road);
        compare(read(k, f, unicode), want, k.read);
      };
      if (k.read == PICTURE) {
        ASSERT_EQ(run(k, ini, true), 0) << out();
        ASSERT_EQ(beside("lpfrender", "-ZIF'" + ini + "' -r100 -l1 wp.lpf s"), 0)
            << launchfix::slurp(root / "beside.err");
        check(cwd / "s-1.png", "screen");
        ASSERT_EQ(beside("lpfrender", "-ZIF'" + ini + "' -print -r100 -l1 wp.lpf p"), 0)
            << launchfix::slurp(root / "beside.err");
        check(cwd / "p-1.png", "printed");
        continue;
      }
      ASSERT_EQ(run(k, ini, false), 0) << out();
      check(cwd / k.file, "direct");
      ASSERT_EQ(run(k, ini, true), 0) << out();
      check(cwd / k.file, "kept");
      const std::string replayed = std::string("replayed") + fs::path(k.file).extension().string();
      ASSERT_EQ(beside("lpfdump", "-ZIF'" + ini + "' --replay " + k.replay + " " + replayed +
                                      (k.type ? " k.lpf" : " wp.lpf")),
                0)
          << launchfix::slurp(root / "beside.err");
      check(cwd / replayed, "replayed");
    }
  }
}

}  // namespace
