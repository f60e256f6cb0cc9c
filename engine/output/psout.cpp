// The PostScript back-end: the prolog (postscri.str) copied in with the page parameters, then per
// page short commands in lines and columns ("go", "sh", "ns", boxes, fonts, colours) that the
// prolog turns into points, and the rest of the prolog at the end.
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/barcode.h"
#include "engine/output/bkblocks.h"
#include "engine/output/jcpath.h"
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

constexpr int32_t NOCOLOR = int32_t(0x80000000u);

PsState* psst(EngineContext* ctx) { return static_cast<PsState*>(bkstate(ctx, PK_PS)); }

DeviceDef* dev(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (!d->dev) internalerr(ctx, "PostScript output without a printer definition");
  return d->dev;
}

// ---- the command buffer ----

void put(EngineContext* ctx, const char* s, size_t n) {
  PsState* p = psst(ctx);
  if (p->len + n > p->cap) {
    size_t cap = p->cap ? p->cap : 8192;
    while (cap < p->len + n) cap *= 2;
    char* b = static_cast<char*>(memalloc(ctx, cap));
    if (p->len) memcpy(b, p->buf, p->len);
    memfree(ctx, p->buf);
    p->buf = b, p->cap = cap;
  }
  memcpy(p->buf + p->len, s, n);
  p->len += n;
}
void put(EngineContext* ctx, const char* s) { put(ctx, s, strlen(s)); }
void putc1(EngineContext* ctx, char c) { put(ctx, &c, 1); }

void flush(EngineContext* ctx) {
  PsState* p = psst(ctx);
  if (!p->len) return;
  size_t n = p->len;
  p->len = 0;
  outbytes(ctx, p->buf, n);
}

void putint(EngineContext* ctx, long v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  put(ctx, b, size_t(r.ptr - b));
}

// A number with up to dec decimals, trailing zeros and a bare point removed; keep keeps them.
void putnum(EngineContext* ctx, double v, int dec, bool keep = false) {
  char b[48];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, dec);
  char* e = r.ptr;
  if (!keep && memchr(b, '.', size_t(e - b))) {
    while (e[-1] == '0') e--;
    if (e[-1] == '.') e--;
  }
  if (e - b == 2 && b[0] == '-' && b[1] == '0') put(ctx, "0", 1);
  else put(ctx, b, size_t(e - b));
}

void putw(EngineContext* ctx, const char16_t* t) {
  for (; t && *t; t++) putc1(ctx, *t < 0x80 ? char(*t) : '?');
}

// The font line: "<number> <size> SF" with the size's trailing zeros removed.
void fontline(EngineContext* ctx, int number, const char16_t* size, const char* end) {
  putint(ctx, number);
  putc1(ctx, ' ');
  double z = size && *size ? uatof(ctx, size) : 0;
  putnum(ctx, z, 3);
  put(ctx, " SF");
  put(ctx, end);
}

void gopos(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  putint(ctx, d->curline);
  putc1(ctx, ' ');
  putint(ctx, d->curcol);
  put(ctx, " go ");
}

// ---- strings ----

// A byte of a PostScript string in octal; escinto writes it so above 127 (the file stays
// ASCII) and escapes a bracket or a backslash.
void octinto(std::string& b, uint8_t c) {
  const char o[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7))};
  b.append(o, 4);
}
void escinto(std::string& b, uint8_t c) {
  if (c >= 0x80) return octinto(b, c);
  if (c == '(' || c == ')' || c == '\\') b += '\\';
  b += char(c);
}

void octal(EngineContext* ctx, uint8_t c) {
  std::string b;
  octinto(b, c);
  put(ctx, b.data(), b.size());
}

void escbyte(EngineContext* ctx, uint8_t c) {
  if (c == '(' || c == ')' || c == '\\') putc1(ctx, '\\');
  putc1(ctx, char(c));
}

// Whether every character of a text is printable ASCII, which every face holds as its byte.
bool printascii(const char16_t* t, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (t[i] < 0x20 || t[i] >= 0x7F) return false;
  return true;
}

// Whether the texts go out in the faces' code pages: the output is in UTF-8 or a single-byte
// encoding, not one the prolog draws over a CMap or an EBCDIC double-byte one.
bool latinout(EngineContext* ctx) {
  const int enc = outencoding(ctx);
  return !IsDbcsEncoding(ctx, enc) && enc != ENC_CCSID290 && enc != ENC_CCSID1027;
}

// The runs of a text in the prolog's faces, for an output in UTF-8 or a single-byte encoding:
// each character in the Windows code page that holds it (kitlatinpage), the page the faces
// are in by default (0, Western) or the one in force when it holds the character too, written
// as its byte there (in octal above 127, so the file stays ASCII); a character no page holds
// is '?', one for a character beyond the basic plane too, which takes two units, and is counted
// for the warning at the end. Each character takes the cells of its glyph (outcells) in the
// prolog's fixed-pitch faces: a blank follows a wide character, and one of no cell is left out.
// one: the whole text in page 0 (a string the prolog's procedures take apart), a character it
// lacks '?' likewise.
struct PsRun {
  int page;
  std::string body;
};

void latinruns(EngineContext* ctx, const char16_t* t, size_t n, bool one,
               std::vector<PsRun>& runs) {
  PsState* p = psst(ctx);
  std::u16string chars;
  if (outchars(ctx, t, n, chars)) t = chars.c_str(), n = chars.size();
  runs.assign(1, PsRun{0, {}});
  std::string* b = &runs.back().body;
  int page = 0;
  auto esc = [&](uint8_t c) { escinto(*b, c); };
  for (size_t i = 0; i < n;) {
    const char16_t c = t[i];
    if (c >= 0x20 && c < 0x7F) {
      esc(uint8_t(c));
      i++;
      continue;
    }
    const char16_t pair[3] = {c, i + 1 < n ? t[i + 1] : u'\0', 0};
    const UCols u = outcells(ctx, pair);
    i += size_t(u.units);
    if (!u.cols) continue;
    if (c < 0x20 && !outsubst(ctx, c)) {
      esc(uint8_t(c));
      continue;
    }
    // A character the run's encoding lacked, come as its substitution character, is a '?' too.
    unsigned char byte = '?';
    int at = u.units > 1 || c < 0x20 ? -1 : kitlatinpage(c, page, &byte);
    if (at > 0 && (one || !p->pages)) at = -1;
    if (at < 0) {
      at = page, byte = '?';
      p->lost++;
    }
    if (at != page) {
      runs.push_back(PsRun{at, {}});
      b = &runs.back().body;
      page = at;
    }
    esc(byte);
    b->append(size_t(u.cols - 1), ' ');
  }
}

// One character of a text in a Japanese double-byte output as the prolog's faces draw it over
// the encoding's CMap: its bytes written for a PostScript string, the cells of its glyph, and
// whether the face's glyph is as wide as those cells (a JIS X 0201 character, a single byte or
// EUC-J's two, is half the width of the others).
struct PsChar {
  std::string body;
  int cells;
  bool fits;
};

// The characters of a text in the double-byte output enc. One the encoding lacks, which the
// converter writes as its substitution byte (a crossed box in the faces), is a '?' in the cells
// of its glyph and counted for the warning at the end; one of no cell (a combining mark) is
// left out.
void dbcschars(EngineContext* ctx, const char16_t* t, size_t n, int enc, std::vector<PsChar>& out) {
  PsState* p = psst(ctx);
  const bool uni = ctx->run->enc.unicode;
  const int sub = substbyte(ctx, enc);
  out.clear();
  for (size_t i = 0; i < n;) {
    const char16_t c = t[i];
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(PsChar{{}, 1, true});
      escinto(out.back().body, uint8_t(c));
      i++;
      continue;
    }
    const size_t units = uni && surrogatepair(t + i) ? 2 : 1;
    const char16_t one[3] = {c, units > 1 ? t[i + 1] : u'\0', 0};
    i += units;
    char b[16] = {};
    if (!FromUnicode(ctx, one, b, sizeof b, enc)) b[0] = char(sub), b[1] = 0;
    const size_t len = strlen(b);
    const uint8_t b0 = uint8_t(b[0]);
    // The cells of the character's glyph: outside the Unicode mode the units are the encoding's
    // codes, the characters they stand for read from its bytes.
    UCols u = outcells(ctx, one);
    if (!uni && c >= 0x100 && c != 0xFFFF) {
      char16_t w[4] = {};
      const int h = GetBTEncodingIndex(ctx, enc);
      if (h >= 0 && kittounicode(h, b, int(len), w, 4) == 1) u.cols = ucharcells(w, true).cols;
    }
    if (!u.cols) continue;
    const bool lacks = (len == 1 && b0 == sub && c != char16_t(sub)) || (!uni && c == 0xFFFF) ||
                       !len;
    if (lacks) {
      p->lost++;
      for (int k = 0; k < u.cols; k++) out.push_back(PsChar{k ? " " : "?", 1, true});
      continue;
    }
    PsChar k{{}, u.cols, true};
    if (len == 1) escinto(k.body, b0);
    else
      for (size_t j = 0; j < len; j++) octinto(k.body, uint8_t(b[j]));
    const bool half = len == 1 || (enc == ENC_EUCJ && b0 == 0x8E);
    k.fits = u.cols == (half ? 1 : 2);
    out.push_back(std::move(k));
  }
}

// The contents of a PostScript string for a text in the output encoding: the bytes of a
// double-byte encoding for the prolog's faces over its CMap (dbcschars), else the text in the
// faces' page 0 (latinruns).
void strbody(EngineContext* ctx, const char16_t* t, size_t n) {
  int enc = outencoding(ctx);
  if (latinout(ctx)) {
    if (printascii(t, n)) {
      for (size_t i = 0; i < n; i++) escbyte(ctx, uint8_t(t[i]));
      return;
    }
    std::vector<PsRun> runs;
    latinruns(ctx, t, n, true, runs);
    put(ctx, runs[0].body.data(), runs[0].body.size());
    return;
  }
  if (IsDbcsEncoding(ctx, enc)) {
    std::vector<PsChar> chars;
    dbcschars(ctx, t, n, enc, chars);
    for (const PsChar& k : chars) put(ctx, k.body.data(), k.body.size());
    return;
  }
  std::u16string copy(t, n);
  char* b = FromUnicodeDup(ctx, copy.c_str(), enc);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(b ? b : "");
  size_t len = strlen(reinterpret_cast<const char*>(s));
  // EBCDIC: shift-out and shift-in bytes around the double-byte stretches.
  bool dbcs = false;
  for (size_t i = 0; i < len; i++) {
    if (s[i] == 14) { dbcs = true; continue; }
    if (s[i] == 15) {
      dbcs = false;
      if (i + 1 < len) putc1(ctx, char(s[++i]));
      continue;
    }
    if (dbcs && i + 1 < len) {
      octal(ctx, s[i]), octal(ctx, s[i + 1]);
      i++;
    } else {
      if (s[i] == 0x4D || s[i] == 0x5D || s[i] == 0xE0) putc1(ctx, '\\');
      putc1(ctx, char(s[i]));
    }
  }
  memfree(ctx, b);
}

// A text as a string, shown when show; the column moves on by count (above 0) or the text's
// width, wrapping at the line's end. Shown, its runs in other code pages than the faces' first
// go out each in the face of its page, the first set again after them.
void psstr(EngineContext* ctx, const char16_t* text, int count, bool show) {
  DispState* d = dispstate(ctx);
  int w = count > 0 ? count : ustrwidth(ctx, text);
  d->curcol += w;
  while (d->maxcols > 0 && d->curcol > d->maxcols) d->curline++, d->curcol -= d->maxcols;
  const size_t n = ustrlen(text);
  std::vector<PsRun> runs;
  if (show && !printascii(text, n) && latinout(ctx)) latinruns(ctx, text, n, false, runs);
  if (runs.size() > 1) {
    for (size_t i = 0; i < runs.size(); i++) {
      if (i) putint(ctx, runs[i].page), put(ctx, " CP ");
      if (runs[i].body.empty()) continue;
      putc1(ctx, '(');
      put(ctx, runs[i].body.data(), runs[i].body.size());
      put(ctx, ") sh ");
    }
    put(ctx, "0 CP\n");
    return;
  }
  // A text of a double-byte output goes out in pieces, each character advancing by its cells
  // and its glyph drawn as wide as them (the prolog's "csh"), ASCII in the faces' half-width
  // glyphs too: a character whose glyph is twice its cells (a full-width letter of one cell)
  // stands alone, narrowed to its cell.
  if (show && n && psst(ctx)->cells && IsDbcsEncoding(ctx, outencoding(ctx))) {
    std::vector<PsChar> chars;
    dbcschars(ctx, text, n, outencoding(ctx), chars);
    for (size_t i = 0; i < chars.size();) {
      size_t j = i + 1;
      if (chars[i].fits)
        while (j < chars.size() && chars[j].fits) j++;
      putc1(ctx, '(');
      for (size_t k = i; k < j; k++) put(ctx, chars[k].body.data(), chars[k].body.size());
      put(ctx, ") [");
      for (size_t k = i; k < j; k++) {
        if (k > i) putc1(ctx, ' ');
        putint(ctx, chars[k].cells);
      }
      put(ctx, "] csh ");
      i = j;
    }
    putc1(ctx, '\n');
    return;
  }
  putc1(ctx, '(');
  if (runs.empty()) strbody(ctx, text, n);
  else put(ctx, runs[0].body.data(), runs[0].body.size());
  putc1(ctx, ')');
  if (show) put(ctx, " sh\n");
}

// A number with its markers for the prolog's "ns"; the column stays. The money sign's '?'s are
// counted with each number that draws the sign (from its first marker).
void psnum(EngineContext* ctx, const char16_t* text) {
  DispState* d = dispstate(ctx);
  PsState* p = psst(ctx);
  char16_t sep[3] = {d->dectext && *d->dectext ? d->dectext[0] : u'.',
                     d->thoutext && *d->thoutext ? d->thoutext[0] : u',', 0};
  const size_t n = ustrlen(text);
  putc1(ctx, '(');
  strbody(ctx, sep, 2);
  put(ctx, ") (");
  strbody(ctx, text, n);
  put(ctx, ") ns\n");
  if (p->mslost && outmoneymarks(ctx, text, n).at != size_t(-1)) p->lost += p->mslost;
}

// The money sign the prolog's "ns" draws: a string in the faces' first code page, or, when its
// letters need others (the Polish "zł"), an array of each code page and its run, which the
// prolog shows each in the face of its page. Nothing is counted here: the sign may never be
// drawn, or be drawn with many numbers.
void moneydef(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  PsState* p = psst(ctx);
  const char16_t* m = d->moneytext ? d->moneytext : u"$";
  const size_t n = ustrlen(m);
  const int lost = p->lost;
  std::vector<PsRun> runs;
  if (!printascii(m, n) && latinout(ctx)) latinruns(ctx, m, n, !p->msruns, runs);
  put(ctx, "/MS ");
  if (runs.size() > 1) {
    const char* sep = "[";
    for (const PsRun& r : runs) {
      if (r.body.empty()) continue;
      put(ctx, sep);
      sep = " ";
      putint(ctx, r.page);
      put(ctx, " (");
      put(ctx, r.body.data(), r.body.size());
      putc1(ctx, ')');
    }
    putc1(ctx, ']');
  } else {
    putc1(ctx, '(');
    if (runs.empty()) strbody(ctx, m, n);
    else put(ctx, runs[0].body.data(), runs[0].body.size());
    putc1(ctx, ')');
  }
  put(ctx, " def\n");
  p->mslost = p->lost - lost;
  p->lost = lost;
}

// ---- boxes and colours ----

enum PsBox { PSB_BOX = 1, PSB_HLINE = 2, PSB_VLINE = 3, PSB_EB = 5, PSB_EBF = 6 };

void psbox(EngineContext* ctx, double a, double b, double c, double dd, int e, int f, int kind) {
  putnum(ctx, a, 3), putc1(ctx, ' '), putnum(ctx, b, 3), putc1(ctx, ' ');
  if (kind != PSB_HLINE && kind != PSB_VLINE) putnum(ctx, c, 3), putc1(ctx, ' ');
  if (kind <= PSB_VLINE) putnum(ctx, dd, 3), putc1(ctx, ' ');
  putnum(ctx, e * 0.1, 2, true);
  if (kind == PSB_BOX || kind == PSB_EB) putc1(ctx, ' '), putnum(ctx, 1 - f * 0.01, 2, true);
  static const char* const cmds[] = {"", " box\n", " hline\n", " vline\n", "", " eb\n", " ebf\n"};
  put(ctx, cmds[kind]);
}

void pscolor(EngineContext* ctx, int32_t c) {
  if (c == NOCOLOR) c = 0;
  for (int shift : {16, 8, 0}) {
    putnum(ctx, ((c >> shift) & 255) / 255.0, 3);
    putc1(ctx, ' ');
  }
  put(ctx, "setrgbcolor ");
}

// ---- pages ----

void pagecheck(EngineContext* ctx, int code, bool direct) {
  PsState* p = psst(ctx);
  if (code == LPF_BEGIN_DOC || code == LPF_END_DOC || code == LPF_TOC_PAGE || code == LPF_TOC_END ||
      !p->pending)
    return;
  p->pending = 0;
  if (p->pageno == 1) return;  // the prolog opened the first page
  DeviceDef* v = dev(ctx);
  put(ctx, "restore end\n%%Page: ");
  putint(ctx, p->pageno), putc1(ctx, ' '), putint(ctx, p->pageno);
  put(ctx, "\nzldict begin save\n");
  fontline(ctx, v->fontno, v->sizet, "\n");
  if (direct || dispstate(ctx)->fmtlevel == 1) moneydef(ctx);
}

// A line of the prolog in the output file, converted from the run's input encoding when it is
// not plain ASCII.
void prologline(EngineContext* ctx, const char* line) {
  bool ascii = true;
  for (const char* s = line; *s && ascii; s++) ascii = uint8_t(*s) < 0x80;
  if (ascii) {
    put(ctx, line);
    return;
  }
  char16_t* w = ToUnicodeDup(ctx, line, ctx->run->enc.fileinput);
  char* b = w ? FromUnicodeDup(ctx, w, outencoding(ctx)) : nullptr;
  if (b) put(ctx, b);
  memfree(ctx, w);
  memfree(ctx, b);
}

// The page parameters that stand for the line "%PROLOG1".
void params(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  const struct {
    const char* name;
    const char16_t* text;
  } rows[] = {{"/LM ", v->leftt}, {"/TM ", v->topt}, {"/PS ", v->lht}, {"/CS ", v->cwt}};
  for (const auto& r : rows) {
    put(ctx, r.name);
    putw(ctx, *r.text ? r.text : u"0");
    put(ctx, " def\n");
  }
  put(ctx, "/OR /");
  putc1(ctx, v->orient == u'l' ? 'l' : 'p');
  put(ctx, " def\n");
  // The page is the layout's paper across and down, as the PDF back-end lays it out: a
  // landscape layout's paper is already the wide way round. A layout that names no paper gets
  // a Letter page the long or the wide way, or Legal for a report longer than 11 inches.
  bool paper = d->paperdecl && d->paperw > 0 && d->paperh > 0;
  put(ctx, "/PL ");
  if (paper) putnum(ctx, d->paperh / 720.0, 4);
  else if (v->orient == u'l') put(ctx, "8.5");
  else put(ctx, d->maxlines * v->lh / 72 > 11 ? "14" : "11");
  put(ctx, " def\n/PW ");
  if (paper) putnum(ctx, d->paperw / 720.0, 4);
  else put(ctx, v->orient == u'l' ? "11" : "8.5");
  put(ctx, " def\n");
  // A Japanese double-byte output's texts are its bytes: the prolog draws them with faces over
  // the encoding's CMap.
  const int enc = outencoding(ctx);
  if (IsDbcsEncoding(ctx, enc)) {
    put(ctx, "/CM (");
    put(ctx, enc == ENC_EUCJ ? "EUC-H" : "90ms-RKSJ-H");
    put(ctx, ") def\n");
  }
}

bool prefix(const char* line, const char* p) { return strncmp(line, p, strlen(p)) == 0; }

// The procedures of a newer prolog the back-end uses only when the start-up file defines them
// (a printer's own may be older): the line that begins the definition, and the flag it sets.
const struct {
  const char* name;
  int32_t PsState::*flag;
} kProcs[] = {{"/CP ", &PsState::pages}, {"/csh ", &PsState::cells},
              {"/msdo ", &PsState::msruns}};

void docbegin(EngineContext* ctx, const LpfSlot* pay) {
  PsState* p = psst(ctx);
  DispState* d = dispstate(ctx);
  RunState* r = ctx->run;
  DeviceDef* v = dev(ctx);
  memfree(ctx, p->base);
  p->base = memwcsdup(ctx, outfname(ctx).c_str());
  if (pay && pay[0].i) {
    int enc = r->enc.reportout;
    outopen(ctx, 0, BytesPerUnit(enc) >= 2 ? ENC_UTF8 : enc);
  }
  if (v->init && *v->init) {
    char* b = FromUnicodeDup(ctx, v->init, outencoding(ctx));
    if (b) put(ctx, b);
    memfree(ctx, b);
  }
  p->pending = 1, p->pageno = 1;
  p->pages = 0, p->cells = 0, p->msruns = 0, p->lost = 0, p->mslost = 0;
  d->fg = d->bg = NOCOLOR;
  if (p->startup) fclose(p->startup), p->startup = nullptr;
  char path[FS_PATHBYTES];
  bool named = v->startup && *v->startup;
  const char16_t* shown = named ? v->startup : u"postscri.str";
  char inst[PATH_MAX];
  const char* file = named ? (pathbytes(ctx, v->startup, path) ? path : nullptr)
                           : instpath(ctx, "postscri.str", inst);
  errno = 0;
  // The start-up file is read by the run: never one of its outputs, and none replaces it later.
  const bool taken = file && osoutuse(file, OSUSE_PICTURE, false) != OSCLAIM_OK;
  p->startup = file && !taken ? osfopenfile(file, "r") : nullptr;
  if (!p->startup) {
    int e = errno ? errno : ENOENT;
    flush(ctx);
    std::u16string name = named ? shown : u"";
    if (!named) {
      char16_t* w = ToUnicodeDup(ctx, inst, r->enc.defltbyte);
      name = w ? w : u"postscri.str";
      memfree(ctx, w);
    }
    r->exitcode = r->exitcodes[EK_PSPROLOG];
    runabort(ctx, ZEL_Msg(ctx, 1608, MA_WSTR, name.c_str(), MA_INT, e, MA_STR,
                          taken ? "an output of this run writes it" : strerror(e), MA_END));
  }
  char line[260];
  bool atstart = true;
  while (fgets(line, sizeof line, p->startup)) {
    bool start = atstart;
    atstart = strchr(line, '\n') != nullptr;
    for (const auto& f : kProcs)
      if (start && prefix(line, f.name)) p->*f.flag = 1;
    if (start && prefix(line, "%PROLOG1")) {
      params(ctx);
    } else if (start && prefix(line, "%PROLOG2")) {
      fontline(ctx, v->fontno, v->sizet, "\n");
      break;
    } else {
      prologline(ctx, line);
    }
  }
  flush(ctx);
}

void docend(EngineContext* ctx) {
  PsState* p = psst(ctx);
  DeviceDef* v = dispstate(ctx)->dev;
  if (p->lost > 0)
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1972, MA_INT, p->lost, MA_STR, "PostScript", MA_END));
  p->lost = 0;
  outlogclose(ctx);
  if (!p->pending) put(ctx, "np\n");
  if (p->startup) {
    char line[260];
    while (fgets(line, sizeof line, p->startup)) prologline(ctx, line);
    fclose(p->startup);
    p->startup = nullptr;
  }
  if (v && v->reset && *v->reset) {
    char* b = FromUnicodeDup(ctx, v->reset, outencoding(ctx));
    if (b) put(ctx, b);
    memfree(ctx, b);
  }
  flush(ctx);
  outclose(ctx);
}

// ---- texts ----

using Attrs = OutAttrs;

void applyattrs(EngineContext* ctx, Attrs& a) {
  if (!dispstate(ctx)->attrset) return;
  DeviceDef* v = dev(ctx);
  outattrson(ctx, v, a);
  if (a.font || a.size) fontline(ctx, v->fontno, v->sizet, " ");
}

void undoattrs(EngineContext* ctx, Attrs& a) {
  if (!a.on) return;
  DeviceDef* v = dev(ctx);
  outattrsoff(ctx, v, a);
  if (a.font || a.size) fontline(ctx, v->fontno, v->sizet, " ");
  outattrdone(ctx);
}

// Records 257, 258 and 273 with their attributes: num writes the text for "ns" instead of "sh".
void pstext(EngineContext* ctx, int code, const LpfSlot* pay, bool num) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  std::u16string t = outtextof(ctx, code, pay);
  int flags = pay[0].i, dw = pay[1].i;
  int w = ustrwidth(ctx, t.c_str()), count = 0;
  if (dw > 0) {
    if (w > dw) t.resize(size_t(widthpos(ctx, t.c_str(), dw) - t.c_str()));
    count = w = dw;
  }
  if (!num) {
    std::u16string drawn;
    if (outdrawn(ctx, t.c_str(), drawn) != t.c_str()) t.swap(drawn);
  } else {
    // A money sign of more columns than cells leaves them blank before the number (blanks are
    // figures), which ends where its field ends.
    t.insert(0, size_t(outfigspare(ctx, t.c_str(), t.size())), u' ');
  }
  auto write = [&] {
    if (num) psnum(ctx, t.c_str());
    else psstr(ctx, t.c_str(), count, true);
  };
  if (!flags && !d->attrset && d->bg == NOCOLOR) {
    write();
    return;
  }
  Attrs a;
  applyattrs(ctx, a);
  bool bg = d->bg != NOCOLOR;
  // The filled cell covers the text's columns: blanks after its glyphs' cells.
  if (dw > 0 && bg) {
    int have = outcellswidth(ctx, t.c_str());
    if (have < dw) t.append(size_t(dw - have), u' ');
  }
  double r = v->lh > 0 ? v->cellh / v->lh : 1;
  double o = r != 1 ? 1 - r * 0.85 : 0;
  int line = d->curline, col = d->curcol;
  if (flags & 0x01) fontline(ctx, v->fontno * 100, v->sizet, " ");
  if ((flags & 0x08) || bg) {
    // The text is written twice, for the shade's width and over the shade: its '?'s are
    // counted once, with the second.
    const int lost = psst(ctx)->lost;
    put(ctx, "bu ");
    write();
    psst(ctx)->lost = lost;
    if (flags & 0x08) {
      psbox(ctx, line + o, col, r, 0, 0, 8, PSB_EB);
    } else {
      pscolor(ctx, d->bg);
      psbox(ctx, line + o, col, r, 0, 8, 0, PSB_EBF);
      pscolor(ctx, d->fg);
    }
    d->curline = line, d->curcol = col;
    gopos(ctx);
  }
  if (flags & 0x12) put(ctx, "bu ");
  bool fg = a.fg && a.fgval != d->fg;
  if (fg) pscolor(ctx, a.fgval);
  write();
  if (flags & 0x10) {
    if (a.fg) pscolor(ctx, NOCOLOR);
    psbox(ctx, line + o, col, r, 0, 2, 0, PSB_EB);
  } else if (flags & 0x02) {
    put(ctx, "eu ");
  }
  if (fg || (a.fg && (flags & 0x10))) pscolor(ctx, d->fg);
  if (flags & 0x01) fontline(ctx, v->fontno, v->sizet, " ");
  undoattrs(ctx, a);
}

// Record 260: the attributed numbers of older files, in two passes.
void textold(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  std::u16string t = outtextof(ctx, LPF_TEXT_ATTR_OLD, pay);
  int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && size_t(dw) < t.size()) t.resize(size_t(dw));
  const char16_t* money = d->moneytext && *d->moneytext ? d->moneytext : u"$";
  int line = d->curline, col = d->curcol;
  auto pass = [&] {
    if (v->fontno == 3) {
      std::u16string s = t;
      for (char16_t& c : s) {
        if (c == u'\'') c = u'(';
        else if (c == u'_') c = money[0];
        else if (c == u'`') c = u' ';
        else if (c == u'|') c = u'*';
      }
      psstr(ctx, s.c_str(), 0, true);
      return;
    }
    putint(ctx, line), putc1(ctx, ' '), putint(ctx, col), putc1(ctx, ' ');
    putint(ctx, money[0]);
    put(ctx, " (");
    std::u16string s = t;
    for (char16_t& c : s)
      if (c == u'|') c = u'`';
    strbody(ctx, s.c_str(), s.size());
    put(ctx, ") nsv1\n");
  };
  if (flags & 0x01) fontline(ctx, v->fontno * 100, v->sizet, " ");
  if (flags & 0x08) {
    const int lost = psst(ctx)->lost;  // counted with the second pass
    put(ctx, "bu ");
    pass();
    psst(ctx)->lost = lost;
    psbox(ctx, line, col, 1, 0, 0, 8, PSB_EB);
    d->curline = line, d->curcol = col;
    gopos(ctx);
  }
  if (flags & 0x12) put(ctx, "bu ");
  pass();
  if (flags & 0x10) psbox(ctx, line, col, 1, 0, 2, 0, PSB_EB);
  else if (flags & 0x02) put(ctx, "eu ");
  if (flags & 0x01) fontline(ctx, v->fontno, v->sizet, " ");
}

// Records 266 and 271: font changes.
void fontrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  const char16_t* font = pay[1].t ? pay[1].t : u"";
  const char16_t* size = (code == LPF_GRAPHIC_FONT ? pay[2].t : pay[3].t);
  if (!size) size = u"";
  int n = uatoi(ctx, font);
  bool write = code == LPF_GRAPHIC_FONT || n != v->fontno || ustrcmp(size, v->sizet) != 0;
  memfree(ctx, v->font);
  v->font = memwcsdup(ctx, font);
  v->fontno = int16_t(n);
  v->fonttype = int16_t(pay[0].i);
  ustrncpy(v->sizet, size, 7);
  v->sizet[7] = 0;
  if (code == LPF_FONT && pay[2].t) ustrncpy(v->symset, pay[2].t, 7), v->symset[7] = 0;
  const char16_t* pitch = code == LPF_GRAPHIC_FONT ? pay[3].t : pay[4].t;
  if (pitch) ustrncpy(v->pitch, pitch, 7), v->pitch[7] = 0;
  double sz = uatof(ctx, v->sizet);
  v->cellh = sz > v->lh ? sz : v->lh;
  if (write) {
    fontline(ctx, n, v->sizet, " ");
    d->symchanged = 1;
  }
}

// Record 270: the encoder's PostScript drawn from the top of the bar code's line, the caption
// centred one cell below the bars (under them, not over them).
void barcode(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  int check = pay[0].i == u'T' ? 1 : 0, line = pay[1].i, col = pay[2].i, type = pay[3].i,
      height = pay[4].i;
  const char16_t* text = pay[5].t ? pay[5].t : u"";
  const char16_t* caption = pay[6].t ? pay[6].t : u"";
  int oenc = outencoding(ctx);
  int cenc = EncodingClass(ctx, oenc) == 'A' ? oenc : 0;
  char* t8 = FromUnicodeDup(ctx, text, 0);
  char* c8 = FromUnicodeDup(ctx, caption, cenc);
  std::string ps;
  int n = bcmeasure(type, t8, c8, BCP_POSTSCRIPT, 0, height, check, 1);
  if (n >= 0) {
    ps.assign(size_t(n) + 1, 0);
    int m = bcmake(ps.data(), type, t8, c8, BCP_POSTSCRIPT, 0, height, check, 1);
    if (m < 0) n = m;
    else ps.resize(size_t(m));
  }
  memfree(ctx, t8);
  memfree(ctx, c8);
  if (n < 0) {
    errprintf(ctx, "%s", bcerrtext(ctx, n, type, height, BCP_POSTSCRIPT, text, caption));
    ctx->run->outdropped = 1;
    return;
  }
  d->curline = line - 1, d->curcol = col + 1;
  gopos(ctx);
  putc1(ctx, '\n');
  put(ctx, ps.data(), ps.size());
  put(ctx, "moveto\n");
  if (caption[0] && type != BC_POSTNET) {
    putc1(ctx, '(');
    strbody(ctx, caption, ustrlen(caption));
    put(ctx, ") dup stringwidth pop\n0 exch sub 2 div -");
    putnum(ctx, v->cellh + height * 7.2, 3);
    put(ctx, " rmoveto show\n");
  }
  d->curline = line, d->curcol = col;
  gopos(ctx);
}

// The four numbers of a bounding box line after its keyword: 1 when they are there, -1 when one
// of them or the box's width or height has no 32-bit form (which would draw the picture at a
// size wrapped round), 0 when the line holds no four numbers.
int epsbox(const char* s, int box[4]) {
  long long v[4];
  for (long long& n : v) {
    char* end;
    errno = 0;
    n = std::strtoll(s, &end, 10);
    if (end == s) return 0;
    if (errno == ERANGE) return -1;
    s = end;
  }
  for (long long n : {v[0], v[1], v[2], v[3], v[2] - v[0], v[3] - v[1]})
    if (n < INT32_MIN || n > INT32_MAX) return -1;
  for (int i = 0; i < 4; ++i) box[i] = int(v[i]);
  return 1;
}

// An EPS file in the cells of a picture: 1 when it was embedded (it has a bounding box), 0 when
// it has none, -1 when its bounding box is beyond what can be drawn.
int pseps(EngineContext* ctx, const char16_t* file, int column, int line, int width, int depth) {
  char path[FS_PATHBYTES];
  FILE* f = pathbytes(ctx, file, path) ? osfopenfile(path, "r") : nullptr;
  if (!f) return 0;
  put(ctx, "gsave\n/savematrix mtrx currentmatrix def\n");
  char l[1024];
  bool found = false, bad = false, atstart = true;
  while (fgets(l, sizeof l, f)) {
    bool start = atstart;
    atstart = strchr(l, '\n') != nullptr;
    if (!found) {
      int box[4];
      const int got = start && strncasecmp(l, "%%boundingbox:", 14) == 0 ? epsbox(l + 14, box) : 0;
      if (got < 0) {
        bad = true;
        break;
      }
      if (got > 0) {
        char b[128];
        snprintf(b, sizeof b, "\n%d %d %d %d %d %d %d %d epsimg\n", column, line, width, depth,
                 box[0], box[1], box[2] - box[0], box[3] - box[1]);
        put(ctx, b);
        found = true;
      }
      continue;
    }
    // Comments go, and so do empty lines; a line of one character and its end stays.
    if (strlen(l) < 2 || l[0] == '%' || l[1] == '%') continue;
    prologline(ctx, l);
  }
  fclose(f);
  put(ctx, "grestore\nsavematrix setmatrix\n");
  return bad ? -1 : found;
}

// Record 539: an EPS picture in its cells; anything else this back-end cannot draw is a crossed
// box, its message, and a run that ends as an output failure.
void image(EngineContext* ctx, const LpfSlot* pay) {
  int line = pay[2].i, col = pay[3].i, depth = pay[4].i, width = pay[5].i;
  const char16_t* src = nullptr;
  int type = 0;
  imgsource(pay, PK_PS, &src, &type);
  const char* why = "PostScript draws EPS pictures only";
  if (!src || !*src) {
    why = "the image has no source for PostScript";
  } else if (type == 0) {
    const char* refused = nullptr;
    char16_t* path = outfind(ctx, src, &refused);
    int ok = path ? pseps(ctx, path, col, line, width, depth) : 0;
    why = !path  ? refused ? refused : "the file cannot be found"
          : ok < 0 ? "its bounding box holds numbers beyond 32 bits"
                   : "the file has no bounding box";
    memfree(ctx, path);
    if (ok > 0) return;
  }
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1884, MA_WSTR, src ? src : u"", MA_STR, why, MA_END));
  ctx->run->outdropped = 1;
  for (int v : {col, line, width, depth}) putint(ctx, v), putc1(ctx, ' ');
  put(ctx, "cbox\n");
}

// Record 536 without the Java chart program: PostScript has no chart kit, so the chart's area
// gets a crossed box, its message, and a run that ends as an output failure.
void nochart(EngineContext* ctx) {
  const int32_t* a = dispstate(ctx)->chartarea;
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1882, MA_END));
  ctx->run->outdropped = 1;
  for (int k = 0; k < 4; k++) putint(ctx, a[k]), putc1(ctx, ' ');
  put(ctx, "cbox\n");
}

void direct(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  const char16_t* t = code == LPF_KIND_TEXT || code == LPF_DIRECT
                          ? pay[1].t
                          : (pay[1].l ? pay[1].l->text : nullptr);
  if (pay[0].i != PK_PS || !t) return;
  if (code == LPF_KIND_TEXT || code == LPF_KIND_TEXT_LONG) {
    psstr(ctx, t, 0, true);
    return;
  }
  char* b = FromUnicodeDup(ctx, t, outencoding(ctx));
  if (b) put(ctx, b);
  memfree(ctx, b);
  (void)d;
}

void record(EngineContext* ctx, int code, const LpfSlot* pay) {
  PsState* p = psst(ctx);
  DispState* d = dispstate(ctx);
  if (code == LPF_BEGIN_DOC) return docbegin(ctx, pay);
  if (code == LPF_END_DOC) return docend(ctx);
  if (!p->startup) return;
  pagecheck(ctx, code, false);
  switch (code) {
    case LPF_MOVE_TO: gopos(ctx); break;
    case LPF_TEXT: case LPF_TEXT_LONG: pstext(ctx, code, pay, false); break;
    case LPF_END_PAGE:
      p->pending = 1;
      p->pageno++;
      put(ctx, "np\n");
      break;
    case LPF_TEXT_ATTR_OLD: textold(ctx, pay); break;
    case LPF_KIND_TEXT: case LPF_KIND_TEXT_LONG: case LPF_DIRECT: case LPF_DIRECT_LONG:
      direct(ctx, code, pay);
      break;
    case LPF_BOX: {
      int rule = pay[4].i == -1 ? 2 : pay[4].i;
      psbox(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, rule, pay[5].i, PSB_BOX);
      if (pay[5].i && rule) psbox(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, rule, 0, PSB_BOX);
      break;
    }
    case LPF_HLINE: case LPF_VLINE:
      psbox(ctx, pay[0].i, pay[1].i, 1, pay[2].i, pay[3].i == -1 ? 2 : pay[3].i, 0,
            code == LPF_HLINE ? PSB_HLINE : PSB_VLINE);
      break;
    case LPF_GRAPHIC_FONT: case LPF_FONT: fontrec(ctx, code, pay); break;
    case LPF_LAST_PAGE_NO:
      psstr(ctx, d->lastpage, 0, true);
      gopos(ctx);
      break;
    case LPF_BAR_CODE: barcode(ctx, pay); break;
    case LPF_SYMBOLS: moneydef(ctx); break;
    case LPF_ATTR_TEXT: pstext(ctx, LPF_ATTR_TEXT, pay, true); break;
    case LPF_IMAGE: image(ctx, pay); break;
    case LPF_SET_COLOR:
      if (pay[0].i == 1) pscolor(ctx, d->fg);
      break;
    default:
      if (!jcchart(code)) break;
      if (jcon(ctx)) jcps(ctx, code, pay, pseps);
      else if (code == LPF_CHART_AREA) for (int k = 0; k < 4; k++) d->chartarea[k] = pay[3 + k].i;
      else if (code == LPF_CHART_DRAW) nochart(ctx);
      break;
  }
}

}  // namespace

void psout(EngineContext* ctx, int code, const LpfSlot* pay) {
  record(ctx, code, pay);
  if (psst(ctx)->len >= 4096) flush(ctx);
}

void pspage(EngineContext* ctx, int code) {
  if (psst(ctx)->startup) pagecheck(ctx, code, true);
}

void psmove(EngineContext* ctx) {
  if (!psst(ctx)->startup) return;
  gopos(ctx);
  if (psst(ctx)->len >= 4096) flush(ctx);
}

void psdirect(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (!psst(ctx)->startup) return;
  pstext(ctx, code, pay, false);
  if (psst(ctx)->len >= 4096) flush(ctx);
}

void psfree(EngineContext* ctx) {
  DispState* d = outstate(ctx)->disp;
  if (!d || !d->bk[PK_PS]) return;
  PsState* p = static_cast<PsState*>(d->bk[PK_PS]);
  if (p->startup) fclose(p->startup);
  p->startup = nullptr;
  p->len = 0;
}
