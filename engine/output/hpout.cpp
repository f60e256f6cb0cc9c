// The HP PCL back-end: every text placed by an absolute cursor position in decipoints, bold and
// underline switched around it, boxes and rules as filled rectangles, numbers in a proportional
// font laid out character by character from our own width tables, bar codes as the encoder's
// raster and HP-GL/2 pictures embedded.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/output/barcode.h"
#include "engine/output/bkblocks.h"
#include "engine/output/lineseg.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/barcode/barcode.h"
#include "platform/os/os.h"
#include "platform/unikit/unikit.h"

namespace {

// ---- character widths ----
// Widths in 1/1000 em of the characters 32 to 126 of the URW base-35 faces as their AFM files
// give them (fonts-urw-base35: NimbusRoman-Regular.afm for typeface 5, NimbusSans-Regular.afm for
// every other), scaled to decipoints at each size and rounded; the entries after them are the
// widths printers of this kind are known to use, which the layout of older reports relies on.
constexpr std::array<int16_t, 95> roman = {
    250, 333, 408, 500, 500, 833, 778, 333, 333, 333, 500, 564, 250, 333, 250, 278, 500, 500, 500,
    500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444, 921, 722, 667, 667, 722, 611,
    556, 722, 722, 333, 389, 722, 611, 889, 722, 722, 556, 722, 667, 556, 611, 722, 722, 944, 722,
    722, 611, 333, 278, 333, 469, 500, 333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500,
    278, 778, 500, 500, 500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541};
constexpr std::array<int16_t, 95> sans = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 500, 222, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

struct Fixed {
  int size;
  char c;
  int16_t width;
};
constexpr Fixed romanfixed[] = {{12, ' ', 31}, {12, '.', 29}, {12, '0', 60}, {12, 'A', 91},
                                {12, 'W', 118}, {6, '0', 29}, {30, '0', 149}, {10, 'A', 74}};
constexpr Fixed sansfixed[] = {{12, ' ', 31}, {12, '.', 34}, {12, '0', 65}, {12, 'A', 77},
                               {12, 'W', 108}, {6, '0', 34}, {30, '0', 168}};

struct WidthRow {
  int16_t size;
  int16_t w[96];
};
using WidthTable = std::array<WidthRow, 9>;  // eight sizes and a row of size 0

template <size_t N>
constexpr WidthTable widths(const std::array<int16_t, 95>& em, const Fixed (&fixed)[N]) {
  constexpr int16_t sizes[8] = {6, 8, 10, 12, 14, 18, 24, 30};
  WidthTable t{};
  for (int r = 0; r < 8; r++) {
    t[r].size = sizes[r];
    for (int c = 0; c < 95; c++) t[r].w[c] = int16_t((em[c] * sizes[r] + 50) / 100);
    t[r].w[95] = t[r].w['0' - 32];
    for (const Fixed& f : fixed)
      if (f.size == sizes[r]) t[r].w[f.c - 32] = f.width;
  }
  return t;
}
constexpr WidthTable romanrows = widths(roman, romanfixed);
constexpr WidthTable sansrows = widths(sans, sansfixed);
static_assert(romanrows[3].w['A' - 32] == 91 && sansrows[3].w['.' - 32] == 34);

HpState* hpst(EngineContext* ctx) { return static_cast<HpState*>(bkstate(ctx, PK_HP)); }

DeviceDef* dev(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (!d->dev) internalerr(ctx, "HP PCL output without a printer definition");
  return d->dev;
}

// The width in decipoints of a character in the current font and point size.
int hpcwidth(EngineContext* ctx, char16_t c) {
  DeviceDef* v = dev(ctx);
  if (c < 32 || c >= 127) c = u'0';
  int i = c - 32;
  const WidthTable& t = v->fontno == 5 ? romanrows : sansrows;
  double p = uatof(ctx, v->sizet);
  int r = 0;
  while (r < 8 && t[r].size < p) r++;
  if (r == 8) return t[7].w[i];
  if (r == 0 || t[r].size - p < 0.01) return t[r].w[i];
  const WidthRow &a = t[r - 1], &b = t[r];
  return int(a.w[i] + (p - a.size) / (b.size - a.size) * (b.w[i] - a.w[i]));
}

// ---- writing ----

void out(EngineContext* ctx, const std::string& s) { outbytes(ctx, s.data(), s.size()); }

void esc(EngineContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void esc(EngineContext* ctx, const char* fmt, ...) {
  char b[160];
  b[0] = 0x1b;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(b + 1, sizeof b - 1, fmt, ap);
  va_end(ap);
  outbytes(ctx, b, size_t(n < 0 ? 1 : n + 1 < int(sizeof b) ? n + 1 : int(sizeof b) - 1));
}

// PCL symbol sets and the encodings that give their characters' codes. A stream written in
// UTF-8 or a single-byte encoding (or for a report in UCS-2) puts its texts in the symbol set it
// selected, since the printer reads a byte a character there; a set not listed gets printable
// ASCII only (encoding -1).
struct SymSet {
  const char16_t* id;
  int enc;
};
constexpr SymSet symsets[] = {
    {u"0N", ENC_LATIN1}, {u"2N", 95},       {u"5N", 123},       {u"6N", 112},  {u"9N", 94},
    {u"10N", 38},        {u"12N", 45},      {u"7H", 52},        {u"8U", 134},  {u"10U", 107},
    {u"12U", 91},        {u"17U", 113},     {u"3R", 40},        {u"9T", 122},  {u"19U", ENC_CP1252},
    {u"9E", 99},         {u"9R", 33},       {u"9G", 43},        {u"5T", 120},  {u"19L", 16},
    {u"0U", -1}};

// The Windows symbol sets of the Latin code pages (kitlatincp's order), which a text switches
// to for a character the set it selected lacks.
constexpr const char* pagesets[KIT_LATIN_PAGES] = {"19U", "9E", "5T", "19L"};

// The encoding the texts of the stream are written in: the output file's for a double-byte one,
// else the current symbol set's, converted through the Unicode kit (-1: printable ASCII only).
bool insymset(EngineContext* ctx) {
  const int enc = outencoding(ctx);
  return enc == ENC_UTF8 || (!IsDbcsEncoding(ctx, enc) && EncodingClass(ctx, enc) != 'E');
}
int textenc(EngineContext* ctx) {
  if (!insymset(ctx)) return outencoding(ctx);
  const char16_t* set = dev(ctx)->symset;
  for (const SymSet& r : symsets)
    if (ustricmpu(set, r.id) == 0) return r.enc < 0 ? -1 : GetBTEncodingIndex(ctx, r.enc);
  return -1;
}

// A text in the stream's text encoding; every character fits it (printable below).
std::string encode(EngineContext* ctx, const std::u16string& s) {
  std::string out;
  if (!insymset(ctx)) {
    char* b = FromUnicodeDup(ctx, s.c_str(), outencoding(ctx));
    if (b) out = b;
    memfree(ctx, b);
    return out;
  }
  const int h = textenc(ctx);
  if (h < 0) {
    for (char16_t c : s) out += char(c);
    return out;
  }
  out.resize(s.size() * 4 + 1);
  out.resize(size_t(kitfromunicode(h, s.c_str(), int(s.size()), out.data(), int(out.size()))));
  return out;
}

// Whether the stream's text encoding writes a character and reads it back the same.
bool fits(EngineContext* ctx, char16_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  char16_t one[2] = {c, 0}, back[4] = {};
  char b[16] = {};
  if (!insymset(ctx)) {
    const int enc = outencoding(ctx);
    if (!FromUnicode(ctx, one, b, sizeof b, enc) || !b[0]) return false;
    return ToUnicode(ctx, b, back, 4, enc) && back[0] == c && back[1] == 0;
  }
  const int h = textenc(ctx);
  if (h < 0 || kitfromunicode(h, one, 1, b, sizeof b) <= 0 || !b[0]) return false;
  return kittounicode(h, b, -1, back, 4) >= 1 && back[0] == c && back[1] == 0;
}

// Whether a character is written in the stream's text encoding or, in a symbol set of the
// stream's, in the Windows set of a Latin code page (sets).
bool drawable(EngineContext* ctx, char16_t c, bool sets) {
  unsigned char b;
  return fits(ctx, c) || (sets && insymset(ctx) && kitlatinpage(c, -1, &b) >= 0);
}

// A text from the report as the printer may take it: control characters (ESC among them, which
// would reset or reconfigure the printer) and characters that cannot be written (drawable;
// sets: in a Latin code page's set too) become '?', one for a character beyond the basic plane,
// which takes two units and which no symbol set holds, counted for the warning at the end but
// for the control characters other than the substitution character, which stands for a
// character the run's encoding lacked (outsubst); a character of no cell (a soft hyphen or a
// mark in the Unicode mode, a mark of a UTF-8 program outside it) is left out, since the
// printer would give it one, or a mark composed with the one before it (outdrawn). Each
// character takes the cells of its glyph (outcells): a blank follows a wide character written
// as one byte (a '?', or any character of a single-byte stream), so that what follows in the
// text stands in its cell.
std::u16string printable(EngineContext* ctx, const char16_t* t, bool single, bool sets = false) {
  std::u16string drawn;
  t = outdrawn(ctx, t, drawn);
  std::u16string s;
  s.reserve(t ? ustrlen(t) : 0);
  for (UCols u; t && *t; t += u.units) {
    const char16_t c = *t;
    u = outcells(ctx, t);
    if (!u.cols) continue;
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    const bool lost = control || u.units == 2 || !drawable(ctx, c, sets);
    if (lost && (!control || outsubst(ctx, c))) hpst(ctx)->lost++;
    s += lost ? u'?' : c;
    if (lost || single) s.append(size_t(u.cols - 1), u' ');
  }
  return s;
}

// A text of a stream in a double-byte encoding: its double-byte runs between the two-byte and
// the one-byte font selections, each wide character in its two bytes.
void dbcsout(EngineContext* ctx, const char16_t* text) {
  const int enc = outencoding(ctx);
  std::u16string clean = printable(ctx, text, false);
  char* b = FromUnicodeDup(ctx, clean.c_str(), enc);
  if (!b) return;
  size_t n = strlen(b);
  bool sjis = enc == ENC_SJIS || enc == ENC_CP932, inrun = false;
  std::string s;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = uint8_t(b[i]);
    bool lead = IsLeadByte(c, enc) && i + 1 < n;
    bool dbl = lead || (sjis && ((c >= 0xA1 && c <= 0xDF) || c == 0x5C));
    if (dbl != inrun) s += dbl ? "\x1b$2@" : "\x1b(2@", inrun = dbl;
    s += char(c);
    if (lead) s += b[++i];
  }
  if (inrun) s += "\x1b(2@";
  out(ctx, s);
  memfree(ctx, b);
}

// A text of the report as the printer takes it: each character in the stream's text encoding
// when that holds it, else in the Windows symbol set of the Latin code page that holds it
// (kitlatinpage; a set it switches to stays while the characters after it are in it too), the
// symbol set of the stream selected again after the text. A double-byte stream takes it as
// dbcsout writes it, an amount's money sign and figures as any other text.
void narrow(EngineContext* ctx, const char16_t* t) {
  if (!t || !*t) return;
  if (IsDbcsEncoding(ctx, outencoding(ctx))) return dbcsout(ctx, t);
  std::u16string chars;
  if (outchars(ctx, t, ustrlen(t), chars)) t = chars.c_str();
  const std::u16string s = printable(ctx, t, true, true);
  if (!insymset(ctx)) return out(ctx, encode(ctx, s));
  std::string b;
  int page = -1;  // the Latin code page's set in force, -1 the stream's
  size_t from = 0;
  auto own = [&](size_t to) {
    if (to > from) b += encode(ctx, s.substr(from, to - from));
  };
  for (size_t i = 0; i < s.size(); i++) {
    const char16_t c = s[i];
    unsigned char byte = 0;
    const int at = c >= 0x20 && c < 0x7F ? page
                   : page >= 0 && kitlatinpage(c, page, &byte) == page ? page
                   : fits(ctx, c) ? -1
                                  : kitlatinpage(c, -1, &byte);
    if (at < 0) {
      if (page >= 0) {
        char sel[16];
        FromUnicode(ctx, dev(ctx)->symset, sel, sizeof sel, 0);
        b += "\x1b(";
        b += sel;
        page = -1, from = i;
      }
      continue;
    }
    if (page < 0) own(i);
    if (at != page) {
      b += "\x1b(";
      b += pagesets[at];
      page = at;
    }
    if (c >= 0x20 && c < 0x7F) byte = (unsigned char)c;
    b += char(byte);
  }
  if (page < 0) {
    own(s.size());
  } else {
    char sel[16];
    FromUnicode(ctx, dev(ctx)->symset, sel, sizeof sel, 0);
    b += "\x1b(";
    b += sel;
  }
  out(ctx, b);
}

// A printer command of the program's own (init and reset strings, PRINT-DIRECT): its bytes
// in the output file's encoding, as they stand.
void command(EngineContext* ctx, const char16_t* t) {
  if (!t || !*t) return;
  char* b = FromUnicodeDup(ctx, t, outencoding(ctx));
  if (b) outbytes(ctx, b, strlen(b));
  memfree(ctx, b);
}

int ypos(EngineContext* ctx, int line) { return int(line * dev(ctx)->lh * 10 + 0.51); }
int xpos(EngineContext* ctx, int col) {
  DeviceDef* v = dev(ctx);
  return int((col - 1) * v->cw * 10 + v->leftm + 0.51);
}

void hpgoto(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  esc(ctx, "&a%dv%dH", ypos(ctx, d->curline), xpos(ctx, d->curcol));
}

// A line feed unless it could start a new page near the bottom.
void linefeed(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  double size = uatof(ctx, v->sizet);
  if (int(d->maxlines * v->lh - 2 * size + 0.51) >= int(d->curline * v->lh + 0.51))
    outbytes(ctx, "\n", 1);
}

// A text at the cursor; the column moves on by count (above 0) or its width, wrapping.
void hpwrite(EngineContext* ctx, const char16_t* text, int count) {
  DispState* d = dispstate(ctx);
  d->curcol += count > 0 ? count : ustrwidth(ctx, text);
  while (d->maxcols > 0 && d->curcol > d->maxcols) d->curline++, d->curcol -= d->maxcols;
  narrow(ctx, text);
}

// ---- rules, boxes and fonts ----

enum HpRule { HR_BOX = 1, HR_HLINE = 2, HR_VLINE = 3, HR_FRAME = 5 };

void hprule(EngineContext* ctx, int line, int col, int height, int width, int rule, int shade,
            int kind) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  int u = int((col - 1) * v->cw * 10 + v->leftm + 0.51);
  int t = kind == HR_BOX || kind == HR_FRAME ? int(((line - 1) * 10 + 1.5) * v->lh + 0.51)
                                             : int((line * 10 + 1.5) * v->lh + 0.51);
  if (kind == HR_VLINE) u -= rule;
  int W = int(width * v->cw * 10 + 0.51), H = int(height * v->lh * 10 + 0.51);
  if (shade) {
    int w = W, h = H;
    if (kind == HR_HLINE) h = rule;
    if (kind == HR_VLINE) w = rule, h = int(width * v->lh * 10 + 0.51);
    esc(ctx, "&a%dh%dV", u, t);
    esc(ctx, "*c%dh%dv%dg2P", w, h, shade);
  } else {
    esc(ctx, "&a%dh%dV", u, t), esc(ctx, "*c%dh%dv0P", W, rule);
    esc(ctx, "&a%dh%dV", u, t), esc(ctx, "*c%dh%dv0P", rule, H);
    esc(ctx, "&a%dh%dV", u, t + H), esc(ctx, "*c%dh%dv0P", W, rule);
    esc(ctx, "&a%dh%dV", u + W, t), esc(ctx, "*c%dh%dv0P", rule, H + rule);
  }
  if (line - 1 + height < d->maxlines && col - 1 + width < d->maxcols) outbytes(ctx, "\n", 1);
  else esc(ctx, "&a120v120H\n");
}

void measure(EngineContext* ctx, char16_t dec, char16_t thou) {
  HpState* h = hpst(ctx);
  h->w0 = hpcwidth(ctx, u'0');
  h->wd = hpcwidth(ctx, dec);
  h->wt = hpcwidth(ctx, thou);
  h->delta = h->w0 - h->wt;
}

char16_t first(const char16_t* t, char16_t dflt) { return t && *t ? *t : dflt; }

void measurecur(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  measure(ctx, first(d->dectext, u'.'), first(d->thoutext, u','));
}

void pitchsel(EngineContext* ctx, int fonttype, const char16_t* pitch) {
  if (fonttype == u'p') {
    esc(ctx, "(s1P");
  } else {
    esc(ctx, "(s0P");
    char p[16];
    FromUnicode(ctx, pitch ? pitch : u"", p, sizeof p, 0);
    esc(ctx, "(s%sH", p);
  }
}

void sizesel(EngineContext* ctx, const char16_t* size, int number) {
  char z[16];
  FromUnicode(ctx, size ? size : u"", z, sizeof z, 0);
  esc(ctx, "(s%sv%dT", z, number);
}

void symsel(EngineContext* ctx, const char16_t* symset) {
  char s[16];
  FromUnicode(ctx, symset ? symset : u"", s, sizeof s, 0);
  esc(ctx, "(%s", s);
}

// The font selection of the current definition, and the width set measured for it.
void hppitch(EngineContext* ctx) {
  DeviceDef* v = dev(ctx);
  symsel(ctx, v->symset);
  pitchsel(ctx, v->fonttype, v->pitch);
  sizesel(ctx, v->sizet, v->fontno);
  measurecur(ctx);
}

bool fixedface(int n) {
  for (int f : {0, 1, 2, 3, 6, 8, 11})
    if (n == f) return true;
  return false;
}

void fontrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  const char16_t* font = pay[1].t ? pay[1].t : u"";
  int n = uatoi(ctx, font), type = pay[0].i;
  const char16_t* size = (code == LPF_GRAPHIC_FONT ? pay[2].t : pay[3].t);
  const char16_t* pitch = (code == LPF_GRAPHIC_FONT ? pay[3].t : pay[4].t);
  const char16_t* symset = code == LPF_FONT && pay[2].t ? pay[2].t : v->symset;
  if (!size) size = u"";
  if (!pitch) pitch = u"";
  if (code == LPF_GRAPHIC_FONT) {
    if (type == u' ' || type == 0) type = fixedface(n) ? u'f' : u'p';
    std::u16string p = pitch;
    if (p.empty()) p = uatof(ctx, size) >= 8.6 ? u"10" : u"16.66";
    pitchsel(ctx, type, p.c_str());
    sizesel(ctx, size, n);
    d->symchanged = 1;
  } else {
    bool same = n == v->fontno && ustrcmp(symset, v->symset) == 0 &&
                ustrcmp(size, v->sizet) == 0 && (type != u'f' || ustrcmp(pitch, v->pitch) == 0);
    if (!same) {
      if (n != v->fontno || ustrcmp(symset, v->symset) != 0 ||
          (type == u'f' && ustrcmp(pitch, v->pitch) != 0)) {
        symsel(ctx, symset);
        pitchsel(ctx, type, pitch);
      }
      sizesel(ctx, size, n);
      d->symchanged = 1;
    }
    char16_t s[8];
    ustrncpy(s, symset, 7), s[7] = 0;
    memcpy(v->symset, s, sizeof s);
    ustrncpy(v->pitch, pitch, 7), v->pitch[7] = 0;
  }
  memfree(ctx, v->font);
  v->font = memwcsdup(ctx, font);
  v->fontno = int16_t(n);
  v->fonttype = int16_t(type);
  ustrncpy(v->sizet, size, 7);
  v->sizet[7] = 0;
}

// ---- texts ----

struct Over {
  bool on = false;
  char16_t* font = nullptr;
  int16_t fontno = 0;
  char16_t size[8] = {};
};

void overrides(EngineContext* ctx, Over& o) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  if (!d->attrset || (!d->attrs[LA_FONT] && !d->attrs[LA_SIZE])) return;
  o.on = true;
  o.font = v->font ? memwcsdup(ctx, v->font) : nullptr;
  o.fontno = v->fontno;
  memcpy(o.size, v->sizet, sizeof o.size);
  if (const char16_t* f = d->attrs[LA_FONT]) {
    memfree(ctx, v->font);
    v->font = memwcsdup(ctx, f);
    v->fontno = int16_t(uatoi(ctx, f));
  }
  if (const char16_t* z = d->attrs[LA_SIZE]) ustrncpy(v->sizet, z, 7), v->sizet[7] = 0;
  hppitch(ctx);
}

void undo(EngineContext* ctx, Over& o) {
  DeviceDef* v = dev(ctx);
  if (o.on) {
    memfree(ctx, v->font);
    v->font = o.font;
    v->fontno = o.fontno;
    memcpy(v->sizet, o.size, sizeof o.size);
    hppitch(ctx);
  }
  outattrdone(ctx);
}

// Frame and shading of an attributed text n columns wide, then bold and underline on.
void attrson(EngineContext* ctx, int flags, int n) {
  DispState* d = dispstate(ctx);
  int line = d->curline, col = d->curcol;
  if (flags & 0x10) hprule(ctx, line, col, 1, n, 4, 0, HR_FRAME);
  if (flags & 0x08) hprule(ctx, line, col, 1, n, 0, 15, HR_FRAME);
  if (flags & 0x18) hpgoto(ctx);
  if (flags & 0x01) esc(ctx, "(s3B");
  if (flags & 0x02) esc(ctx, "&d0D");
}

void attrsoff(EngineContext* ctx, int flags) {
  if (flags & 0x02) esc(ctx, "&d@");
  if (flags & 0x01) esc(ctx, "(s0B");
}

void hptext(EngineContext* ctx, int code, const LpfSlot* pay) {
  std::u16string t = outtextof(ctx, code, pay);
  int flags = pay[0].i, dw = pay[1].i;
  int n = ustrwidth(ctx, t.c_str());
  if (dw > 0) {
    if (dw < n) t.resize(size_t(widthpos(ctx, t.c_str(), dw) - t.c_str()));
    n = dw;
  }
  Over o;
  overrides(ctx, o);
  attrson(ctx, flags, n);
  hpwrite(ctx, t.c_str(), n);
  attrsoff(ctx, flags);
  undo(ctx, o);
  linefeed(ctx);
}

// One character of a proportional number at x on the current line.
void drawch(EngineContext* ctx, double x, char16_t c) {
  DispState* d = dispstate(ctx);
  esc(ctx, "&a%dv%dH", ypos(ctx, d->curline), int(x));
  char16_t one[2] = {c, 0};
  narrow(ctx, one);
  linefeed(ctx);
}

// Record 273: a number with edit-mask markers.
void hptextx(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  HpState* h = hpst(ctx);
  std::u16string t = outtextof(ctx, LPF_ATTR_TEXT, pay);
  int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && ustrwidth(ctx, t.c_str()) > dw)
    t.resize(size_t(widthpos(ctx, t.c_str(), dw) - t.c_str()));
  // A money sign of more columns than cells leaves them blank before the number (blanks are
  // figures), which ends where its field ends.
  t.insert(0, size_t(outfigspare(ctx, t.c_str(), t.size())), u' ');
  int n = int(t.size());
  Over o;
  overrides(ctx, o);
  attrson(ctx, flags, n);
  const char16_t* money = d->moneytext && *d->moneytext ? d->moneytext : u"$";
  if (v->fonttype != u'p') {
    narrow(ctx, outfixed(ctx, t).c_str());
    linefeed(ctx);
  } else {
    if (d->symchanged) d->symchanged = 0, measurecur(ctx);
    char16_t thou = first(d->thoutext, u','), dec = first(d->dectext, u'.');
    // The money sign is written once, from its first marker on, over the places its
    // characters take; those under a separator give up the separator's room.
    const MoneyMarks mm = outmoneymarks(ctx, t.c_str(), t.size());
    double mw = 0;
    for (size_t k = 0; mm.at != size_t(-1) && money[k]; k++) mw += hpcwidth(ctx, money[k]);
    mw -= mm.blanks * h->wt;
    double x = xpos(ctx, d->curcol), moneyx = 0;
    for (size_t i = 0; i < t.size(); i++) {
      const char16_t c = t[i];
      switch (c) {
        case u'!': case u'#':
          if (i == mm.at) x -= mm.seps * h->delta, moneyx = x, x += mw;
          break;
        case u'%': x -= h->delta, drawch(ctx, x, u'('), x += h->w0; break;
        case u'-': x += h->delta / 2.0, drawch(ctx, x, u'-'), x += h->w0 - h->delta / 2.0; break;
        case u'=': drawch(ctx, x, u'-'), x += h->w0 - h->delta; break;
        case u'@': case u'|': x += h->wt; break;
        default:
          if (c == u' ') {
            x += h->w0;
          } else if (c == u'(' || c == u')' || (c >= u'0' && c <= u'9')) {
            drawch(ctx, x, c), x += h->w0;
          } else if (c == thou || c == dec) {
            drawch(ctx, x, c), x += c == thou ? h->wt : h->wd;
          } else {
            drawch(ctx, x, c), x += hpcwidth(ctx, c);
          }
      }
    }
    if (mm.at != size_t(-1)) {
      esc(ctx, "&a%dv%dH", ypos(ctx, d->curline), int(moneyx));
      narrow(ctx, money);
      linefeed(ctx);
    }
  }
  attrsoff(ctx, flags);
  undo(ctx, o);
}

// Record 260: the attributed numbers of older files.
void hptextold(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  HpState* h = hpst(ctx);
  std::u16string t = outtextof(ctx, LPF_TEXT_ATTR_OLD, pay);
  int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && size_t(dw) < t.size()) t.resize(size_t(dw));
  char16_t money = first(d->moneytext, u'$');
  attrson(ctx, flags, int(t.size()));
  if (v->fonttype != u'p') {
    for (char16_t& c : t)
      c = c == u'\'' ? u'(' : c == u'_' ? money : c == u'`' ? u' ' : c == u'|' ? u'*' : c;
    narrow(ctx, t.c_str());
    linefeed(ctx);
  } else {
    if (d->symchanged) d->symchanged = 0, measure(ctx, u'.', u',');
    double x = xpos(ctx, d->curcol);
    for (size_t i = 0; i < t.size(); i++) {
      char16_t c = t[i];
      if (c == u'\'') {
        drawch(ctx, x - h->delta, u'('), x += h->w0;
      } else if (c == u',' || c == u'.') {
        drawch(ctx, x, c), x += h->wd;
      } else if (c == u'_') {
        drawch(ctx, x - h->delta, money), x += hpcwidth(ctx, money);
      } else if (c == u'`' || c == u'|') {
        x += h->wt;
      } else if (c == u'N' || c == u'n') {
        esc(ctx, "&a%dv%dH", ypos(ctx, d->curline), int(x - (c == u'N' ? h->w0 : h->wt)));
        narrow(ctx, t.substr(i, 79).c_str());
        linefeed(ctx);
        break;
      } else {
        drawch(ctx, x, c), x += h->w0;
      }
    }
  }
  attrsoff(ctx, flags);
}

// ---- bar codes and pictures ----

void barcode(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  int enc = outencoding(ctx);
  if (EncodingClass(ctx, enc) != 'A')
    runabort(ctx, ZEL_Msg(ctx, 1673, MA_STR, EncodingName(ctx, enc), MA_END));
  int check = pay[0].i == u'T' ? 1 : 0, line = pay[1].i, col = pay[2].i, type = pay[3].i,
      height = pay[4].i;
  const char16_t* text = pay[5].t ? pay[5].t : u"";
  const char16_t* caption = pay[6].t ? pay[6].t : u"";
  char* t8 = FromUnicodeDup(ctx, text, 0);
  const std::string cap = encode(ctx, printable(ctx, caption, false));
  char* c8 = static_cast<char*>(memalloc(ctx, cap.size() + 1));
  memcpy(c8, cap.c_str(), cap.size() + 1);
  std::string b;
  int n = bcmeasure(type, t8, c8, BCP_PCL, 0, height, check, 1);
  if (n >= 0) {
    b.assign(size_t(n) + 1, 0);
    int m = bcmake(b.data(), type, t8, c8, BCP_PCL, 0, height, check, 1);
    if (m < 0) n = m;
    else b.resize(size_t(m));
  }
  memfree(ctx, t8);
  memfree(ctx, c8);
  if (n < 0) {
    errprintf(ctx, "%s", bcerrtext(ctx, n, type, height, BCP_PCL, text, caption));
    ctx->run->outdropped = 1;
    return;
  }
  d->curline = line - 1, d->curcol = col;
  hpgoto(ctx);
  outbytes(ctx, "\x1b&f0Y", 5);
  out(ctx, b);
}

// The first block of an HP-GL/2 file made ready for the picture's frame: an IP command's points
// become 0,P1y-P2y,P2x-P1x,0 (the block is rebuilt, so the next command stays whole), and the
// plot's extent comes from IP or from the second point after PU. The scan stays in the block.
void hpglblock(std::string& blk, int* dx, int* dy) {
  *dx = *dy = 0;
  for (size_t i = 0; i + 2 < blk.size(); i++) {
    bool ip = blk[i] == 'I' && blk[i + 1] == 'P', pu = blk[i] == 'P' && blk[i + 1] == 'U';
    if (!ip && !pu) continue;
    size_t j = i + 2;
    while (j < blk.size() && blk[j] == ' ') j++;
    if (j >= blk.size()) break;
    char c = blk[j];
    if (!(c >= '0' && c <= '9') && !(pu && c == '.')) continue;
    std::string rest = blk.substr(j);
    int a, b, e, f, used = 0;
    if (ip) {
      if (sscanf(rest.c_str(), "%d,%d,%d,%d;%n", &a, &b, &e, &f, &used) < 4 || !used) continue;
      char nb[64];
      snprintf(nb, sizeof nb, "%d,%d,%d,%d;", 0, b - f, e - a, 0);
      blk = blk.substr(0, j) + nb + blk.substr(j + size_t(used));
      *dx = e - a, *dy = b - f;
      return;
    }
    if (sscanf(rest.c_str(), "%d,%d;%n", &a, &b, &used) < 2 || !used) continue;
    size_t k = size_t(used);
    while (k < rest.size() && (rest[k] == ' ' || (rest[k] >= 'A' && rest[k] <= 'Z'))) k++;
    if (sscanf(rest.c_str() + k, "%d,%d", &a, &b) == 2) *dx = a, *dy = b;
    return;
  }
}

// A frame of four rules and a light fill where a picture could not be drawn.
void placeholder(EngineContext* ctx, int x, int y, int w, int h) {
  esc(ctx, "&a%dh%dV", x, y), esc(ctx, "*c%dh4v0P", w);
  esc(ctx, "&a%dh%dV", x, y), esc(ctx, "*c4h%dv0P", h);
  esc(ctx, "&a%dh%dV", x, y + h), esc(ctx, "*c%dh4v0P", w);
  esc(ctx, "&a%dh%dV", x + w, y), esc(ctx, "*c4h%dv0P", h);
  esc(ctx, "*c10G"), esc(ctx, "&a%dh%dV", x, y), esc(ctx, "*c%dh%dv2P", w, h);
}

void image(EngineContext* ctx, const LpfSlot* pay) {
  DeviceDef* v = dev(ctx);
  int line = pay[2].i, col = pay[3].i, depth = pay[4].i, width = pay[5].i;
  int x = xpos(ctx, col), y = int(((line - 1) * 10 + 1.5) * v->lh + 4.51);
  int w = int(width * v->cw * 10 + 0.51), h = int(depth * v->lh * 10 + 0.51);
  const char16_t* src = nullptr;
  int type = 0;
  imgsource(pay, PK_HP, &src, &type);
  const char* why = "HP PCL draws HP-GL/2 pictures only";
  if (!src || !*src) {
    why = "the image has no source for HP PCL";
  } else if (type == 1) {
    const char* refused = nullptr;
    char16_t* path = outfind(ctx, src, &refused);
    char file[FS_PATHBYTES];
    FILE* f = path && pathbytes(ctx, path, file) ? osfopenfile(file, "rb") : nullptr;
    why = path ? "the file cannot be opened" : refused ? refused : "the file cannot be found";
    if (f) {
      std::string blk(1024, 0);
      blk.resize(fread(blk.data(), 1, blk.size(), f));
      if (!blk.empty()) {
        int dx, dy;
        hpglblock(blk, &dx, &dy);
        esc(ctx, "*c%dx%dY", w, h);
        esc(ctx, "&a%dh%dV", x, y);
        esc(ctx, "*c0T");
        esc(ctx, "*c%.4lfk%.4lfL", dx / 1016.0, dy / 1016.0);
        esc(ctx, "%%1B");
        out(ctx, blk);
        char more[2048];
        for (size_t k; (k = fread(more, 1, sizeof more, f)) > 0;) outbytes(ctx, more, k);
        esc(ctx, "%%1A");
        outlog(ctx, OL_IMG, src);
      }
      fclose(f);
      memfree(ctx, path);
      if (!blk.empty()) return;
      why = "the file is empty";
    } else {
      memfree(ctx, path);
    }
  }
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1884, MA_WSTR, src ? src : u"", MA_STR, why, MA_END));
  ctx->run->outdropped = 1;
  placeholder(ctx, x, y, w, h);
}

// ---- the document ----

void docbegin(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  if (pay && pay[0].i) {
    int enc = ctx->run->enc.reportout;
    outopen(ctx, 0, BytesPerUnit(enc) >= 2 ? ENC_UTF8 : enc);
  }
  d->fg = d->bg = int32_t(0x80000000u);
  hpst(ctx)->lost = 0;
  esc(ctx, "E");
  if (IsDbcsEncoding(ctx, outencoding(ctx))) esc(ctx, "&t31P");
  command(ctx, v->init);
  esc(ctx, "&l%dO", v->orient == u'l' ? 1 : 0);
  int vmi = int(v->lh * 0.6666666666666666);
  {
    CLocaleScope cl;
    char b[64];
    snprintf(b, sizeof b, "\x1b&k%.4lfH\x1b&l%dC", v->cw * 1.6666666666666665, vmi ? vmi : 1);
    outbytes(ctx, b, strlen(b));
  }
  symsel(ctx, v->symset);
  pitchsel(ctx, v->fonttype, v->pitch);
  char z[16];
  FromUnicode(ctx, v->sizet, z, sizeof z, 0);
  esc(ctx, "(s%sV", z);
  esc(ctx, "(s%dT\n", v->fontno);
  double lm = uatof(ctx, v->leftt), tm = uatof(ctx, v->topt);
  esc(ctx, "&a%dL", v->cw > 0 ? int(lm * 72 / v->cw + 0.51) : 0);
  esc(ctx, "&l%dE", v->lh > 0 ? int(tm * 72 / v->lh + 0.51) : 0);
  measurecur(ctx);
}

void docend(EngineContext* ctx) {
  DeviceDef* v = dispstate(ctx)->dev;
  HpState* h = hpst(ctx);
  if (h->lost > 0)
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1972, MA_INT, h->lost, MA_STR, "HP PCL", MA_END));
  h->lost = 0;
  outlogclose(ctx);
  esc(ctx, "E");
  if (v) command(ctx, v->reset);
  outclose(ctx);
}

void kindtext(EngineContext* ctx, int code, const LpfSlot* pay) {
  const char16_t* t = code == LPF_KIND_TEXT || code == LPF_DIRECT
                          ? pay[1].t
                          : (pay[1].l ? pay[1].l->text : nullptr);
  if (pay[0].i != PK_HP || !t) return;
  if (code == LPF_KIND_TEXT || code == LPF_KIND_TEXT_LONG) {
    hpwrite(ctx, t, int(ustrlen(t)));
    linefeed(ctx);
    return;
  }
  command(ctx, t);
}

}  // namespace

void hpout(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  if (code == LPF_BEGIN_DOC) return docbegin(ctx, pay);
  if (!d->out) return;
  switch (code) {
    case LPF_END_DOC: docend(ctx); break;
    case LPF_MOVE_TO: hpgoto(ctx); break;
    case LPF_TEXT: case LPF_TEXT_LONG: hptext(ctx, code, pay); break;
    case LPF_END_PAGE:
      outformfeed(ctx, true);
      break;
    case LPF_TEXT_ATTR_OLD: hptextold(ctx, pay); break;
    case LPF_KIND_TEXT: case LPF_KIND_TEXT_LONG: case LPF_DIRECT: case LPF_DIRECT_LONG:
      kindtext(ctx, code, pay);
      break;
    case LPF_BOX: {
      int rule = pay[4].i == -1 ? 4 : pay[4].i;
      hprule(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, rule, pay[5].i, HR_BOX);
      if (pay[5].i && rule) hprule(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, rule, 0, HR_BOX);
      break;
    }
    case LPF_HLINE: case LPF_VLINE:
      hprule(ctx, pay[0].i, pay[1].i, 1, pay[2].i, pay[3].i == -1 ? 4 : pay[3].i, 100,
             code == LPF_HLINE ? HR_HLINE : HR_VLINE);
      break;
    case LPF_GRAPHIC_FONT: case LPF_FONT: fontrec(ctx, code, pay); break;
    case LPF_LAST_PAGE_NO:
      hpgoto(ctx);
      hpwrite(ctx, d->lastpage, 0);
      break;
    case LPF_BAR_CODE: barcode(ctx, pay); break;
    case LPF_ATTR_TEXT: hptextx(ctx, pay); break;
    case LPF_IMAGE: image(ctx, pay); break;
  }
}

void hpmove(EngineContext* ctx) {
  if (dispstate(ctx)->out) hpgoto(ctx);
}

void hpdirect(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (dispstate(ctx)->out) hptext(ctx, code, pay);
}
