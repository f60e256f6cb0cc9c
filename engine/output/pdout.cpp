// The PDF back-end: the document and its pages, the font selection through [PDF Fonts], and the
// text records with their decorations and figure grid, drawn through the PDF writer kit.
// Positions: x(c) = (c - 1) cw + left margin, y(l) = paper height - top margin - (l - 1) lh, in
// points from the bottom left corner; y(l) is the baseline of line l.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/profile.h"
#include "engine/host/host.h"
#include "engine/output/barcode.h"
#include "engine/output/bkblocks.h"
#include "engine/output/jcpath.h"
#include "engine/output/kitrec.h"
#include "engine/output/lineseg.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/barcode/barcode.h"
#include "platform/chartkit/chartkit.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/pdfkit/pdfkit.h"
#include "platform/unikit/unikit.h"
#include "platform/unikit/utf.h"

namespace {

constexpr int PD_SLOTS = 1024;
constexpr int32_t NOCOLOR = int32_t(0x80000000u);

}  // namespace

void pdinit(void* block) {
  auto* s = static_cast<PdState*>(block);
  s->cjkenc = -1;
  s->fonthandle = -1;
}

namespace {

PdState* pdstate(EngineContext* ctx) { return static_cast<PdState*>(bkstate(ctx, PK_PD)); }

void imagesfree(EngineContext* ctx, PdState* s);
void crossbox(EngineContext* ctx, int line, int col, int height, int width);

void freetext(EngineContext* ctx, char16_t** t) {
  memfree(ctx, *t);
  *t = nullptr;
}

// Narrow text for the kit (UTF-8), in tracked memory.
char* kittext(EngineContext* ctx, const char16_t* s) { return FromUnicodeDup(ctx, s ? s : u"", ENC_UTF8); }

// The kit's error handler: the kit calls it once its library has returned, so the fatal stop
// unwinds through our frames only.
void pderror(PDF* pdf, int kind, const char* text) {
  if (kind == PDF_NonfatalError) return;
  auto* ctx = static_cast<EngineContext*>(PDF_get_opaque(pdf));
  pdstate(ctx)->failed = 1;
  // The pages kept in the temporary folder until the document's end: that folder is named, as
  // the page file's is.
  if (const int e = int(PDF_get_value(pdf, "tempfail", 0)); e > 0) {
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1960, MA_WSTR, utf8to16("in " + ostempplace()).c_str(), MA_INT, e,
                                 MA_STR, strerror(e), MA_END));
  } else {
    errprintf(ctx, "PDFLib Error (%d): %s\n", kind, text);
  }
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  runabort(ctx, "");
}

[[noreturn]] void fatal(EngineContext* ctx, const char* msg) { runerr(ctx, msg, 0); }

DeviceDef* dev(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (!d->dev) internalerr(ctx, "PDF output without a printer definition");
  return d->dev;
}

double xcol(EngineContext* ctx, double c) {
  return (c - 1) * dev(ctx)->cw + pdstate(ctx)->lm * 72;
}

double yline(EngineContext* ctx, double l) {
  DispState* d = dispstate(ctx);
  return d->paperh * 0.1 - pdstate(ctx)->tm * 72 - (l - 1) * dev(ctx)->lh;
}

// The compatibility setting; a run that read no settings (a replay by lpfdump) has the
// settings' default, 5.
int compat(EngineContext* ctx) {
  int c = ctx->out->pdfcompat;
  return c >= 4 && c <= 6 ? c : 5;
}

bool ucs2class(int enc) { return enc == 6 || enc == 7 || enc == 126 || enc == 127; }

bool doublebyte(int enc) {
  switch (enc) {
    case 2: case 3: case 22: case 24: case 27: case 29: case 64: case 65: case 71: case 73:
      return true;
  }
  return false;
}

// ---- fonts ----

// The kit's encoding name for an output encoding, or null when it has none.
const char* kitencoding(int enc) {
  static const struct {
    int enc;
    const char* name;
  } rows[] = {{0, "winansi"},     {6, "unicode"},     {7, "unicode"},      {126, "unicode"},
              {127, "unicode"},   {99, "cp1250"},     {33, "cp1251"},      {105, "cp1252"},
              {43, "cp1253"},     {120, "cp1254"},    {51, "cp1255"},      {9, "cp1256"},
              {16, "cp1257"},     {129, "cp1258"},    {93, "iso8859-1"},   {95, "iso8859-2"},
              {102, "iso8859-3"}, {19, "iso8859-4"},  {41, "iso8859-5"},   {14, "iso8859-6"},
              {48, "iso8859-7"},  {55, "iso8859-8"},  {123, "iso8859-9"},  {112, "iso8859-10"},
              {130, "iso8859-13"}, {20, "iso8859-14"}, {94, "iso8859-15"}};
  for (const auto& r : rows)
    if (r.enc == enc) return r.name;
  return nullptr;
}

struct CjkCmap {
  const char16_t* name;
  int compat;
  int enc;
};
struct CjkRow {
  const char16_t* fonts[3];
  CjkCmap cmaps[10];
};
const CjkRow cjkrows[] = {
    {{u"HeiseiKakuGo-W5", u"HeiseiMin-W3", u"KozMinPro-Regular-Acro"},
     {{u"83pv-RKSJ-H", 4, 2}, {u"90ms-RKSJ-H", 4, 2}, {u"90msp-RKSJ-H", 4, 2},
      {u"90pv-RKSJ-H", 4, 2}, {u"Add-RKSJ-H", 4, 2}, {u"EUC-H", 4, 3}, {u"Ext-RKSJ-H", 4, 2},
      {u"H", 4, 65}, {u"UniJIS-UCS2-H", 4, 7}, {u"UniJIS-UCS2-HW-H", 4, 7}}},
    {{u"STSong-Light", u"STSongStd-Light-Acro", nullptr},
     {{u"GB-EUC-H", 4, 22}, {u"GBpc-EUC-H", 4, 22}, {u"GBK-EUC-H", 4, 24},
      {u"UniGB-UCS2-H", 4, 7}, {u"GBKp-EUC-H", 5, 24}, {u"GBK2K-EUC-H", 5, 21}}},
    {{u"MHei-Medium", u"MSung-Light", u"MSungStd-Light-Acro"},
     {{u"B5pc-H", 4, 29}, {u"ETen-B5-H", 4, 29}, {u"ETenms-B5-H", 4, 29}, {u"CNS-EUC-H", 4, 27},
      {u"UniCNS-UCS2-H", 4, 7}, {u"HKscs-B5-H", 5, 29}}},
    {{u"HYGoThic-Medium", u"HYSMyeongJo-Medium", u"HYSMyeongJoStd-Medium-Acro"},
     {{u"KSC_EUC_H", 4, 71}, {u"KSCms-UHC-H", 4, 73}, {u"KSCms-UHC-HW-H", 4, 73},
      {u"KSCpc-EUC-H", 4, 71}, {u"UniKS-UCS2-H", 4, 7}}},
};

bool wieq(const char16_t* a, const char16_t* b) {
  for (; *a && *b; a++, b++) {
    char16_t c = *a, e = *b;
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (e >= u'A' && e <= u'Z') e = char16_t(e + 32);
    if (c != e) return false;
  }
  return *a == *b;
}

bool weq(const char16_t* a, const char16_t* b) { return a && b && ustrcmp(a, b) == 0; }

bool neverembedded(const char16_t* n) {
  static const char16_t* const names[] = {
      u"Courier", u"Courier-Bold", u"Courier-Oblique", u"Courier-BoldOblique", u"Helvetica",
      u"Helvetica-Bold", u"Helvetica-Oblique", u"Helvetica-BoldOblique", u"Symbol",
      u"Times-Roman", u"Times-Bold", u"Times-Italic", u"Times-BoldItalic", u"ZapfDingbats"};
  for (const char16_t* x : names)
    if (ustrcmp(n, x) == 0) return true;
  return false;
}

void slotfree(EngineContext* ctx, PdState* s) {
  if (!s->fonts) return;
  for (int i = 0; i < PD_SLOTS && s->fonts[i].font; i++) {
    freetext(ctx, &s->fonts[i].font);
    freetext(ctx, &s->fonts[i].cjkfont);
    freetext(ctx, &s->fonts[i].cmap);
    memfree(ctx, s->fonts[i].cjkdraws);
    s->fonts[i].cjkdraws = nullptr;
    memfree(ctx, s->fonts[i].cjkwidths);
    s->fonts[i].cjkwidths = nullptr;
  }
  memfree(ctx, s->fonts);
  s->fonts = nullptr;
}

void lastfree(EngineContext* ctx, PdState* s) {
  freetext(ctx, &s->lastfont);
  freetext(ctx, &s->lastsize);
}

// The width of a text in the font in force, not rounded.
double strw(EngineContext* ctx, const char16_t* text, size_t n) {
  PdState* s = pdstate(ctx);
  if (!n) return 0;
  std::u16string t(text, n);
  double size = PDF_get_value(s->pdf, "fontsize", 0);
  if (ucs2class(s->fontenc) && !s->cjkfont)
    return PDF_stringwidth2(s->pdf, reinterpret_cast<const char*>(t.data()), int(n * 2),
                            s->fonthandle, size);
  char* b = FromUnicodeDup(ctx, t.c_str(), ucs2class(s->fontenc) ? ENC_CP1252 : s->fontenc);
  double w = PDF_stringwidth(s->pdf, b, s->fonthandle, size);
  memfree(ctx, b);
  return w;
}

// Selects the font of a number at a size, from [PDF Fonts]; the same selection twice in a row
// on a page reaches the kit once.
void pdfonts(EngineContext* ctx, int n, const char16_t* size) {
  PdState* s = pdstate(ctx);
  if (!size) size = u"";
  PdSlot tmp{};
  PdSlot* slot = nullptr;
  for (int i = 0; s->fonts && i < PD_SLOTS && s->fonts[i].font; i++)
    if (s->fonts[i].fontno == n) {
      slot = &s->fonts[i];
      break;
    }
  std::u16string fontname, cjkfont, cmap;
  if (!slot) {
    char16_t key[12], val[2048];
    itow(key, n);
    iniget(ctx, u"PDF Fonts", key, u"", val, 2048);
    std::u16string v(val);
    size_t c1 = v.find(u','), c2 = c1 == v.npos ? v.npos : v.find(u',', c1 + 1);
    fontname = v.substr(0, c1);
    if (c1 != v.npos) cjkfont = v.substr(c1 + 1, c2 == v.npos ? v.npos : c2 - c1 - 1);
    if (c2 != v.npos) cmap = v.substr(c2 + 1);
    if (fontname.empty()) fontname = u"Courier";
    tmp.cjkenc = -1;
    if (!cjkfont.empty() && cmap.empty())
      fatal(ctx, ZEL_Msg(ctx, 2059, MA_INT, n, MA_END));
    if (!cjkfont.empty()) {
      static const char16_t* const newer[] = {u"KozMinPro-Regular-Acro", u"STSongStd-Light-Acro",
                                              u"MSungStd-Light-Acro", u"HYSMyeongJoStd-Medium-Acro"};
      if (compat(ctx) < 5)
        for (const char16_t* x : newer)
          if (wieq(cjkfont.c_str(), x))
            fatal(ctx, ZEL_Msg(ctx, 2062, MA_WSTR, cjkfont.c_str(), MA_INT, compat(ctx), MA_INT,
                               5, MA_END));
      const CjkRow* row = nullptr;
      const char16_t* fname = nullptr;
      for (const CjkRow& cr : cjkrows)
        for (const char16_t* f : cr.fonts)
          if (f && !row && wieq(cjkfont.c_str(), f)) row = &cr, fname = f;
      if (!row) fatal(ctx, ZEL_Msg(ctx, 2057, MA_INT, n, MA_WSTR, cjkfont.c_str(), MA_END));
      const CjkCmap* cm = nullptr;
      for (const CjkCmap& c : row->cmaps)
        if (c.name && !cm && wieq(cmap.c_str(), c.name)) cm = &c;
      if (!cm) fatal(ctx, ZEL_Msg(ctx, 2058, MA_INT, n, MA_WSTR, cmap.c_str(), MA_END));
      cjkfont = fname;
      cmap = cm->name;
      tmp.cjkenc = cm->enc;
      if (compat(ctx) < cm->compat)
        fatal(ctx, ZEL_Msg(ctx, 2063, MA_WSTR, cm->name, MA_INT, compat(ctx), MA_INT, 5, MA_END));
    }
    bool embed = s->embedcount == -1;
    for (int i = 0; i < s->embedcount; i++)
      if (s->embedlist[i] == n) embed = true;
    if (neverembedded(fontname.c_str())) embed = false;
    tmp.fontno = n;
    tmp.embed = embed;
    slot = &tmp;
    for (int i = 0; s->fonts && i < PD_SLOTS; i++)
      if (!s->fonts[i].font) {
        slot = &s->fonts[i];
        *slot = tmp;
        break;
      }
    slot->font = memwcsdup(ctx, fontname.c_str());
    slot->cjkfont = cjkfont.empty() ? nullptr : memwcsdup(ctx, cjkfont.c_str());
    slot->cmap = cmap.empty() ? nullptr : memwcsdup(ctx, cmap.c_str());
  }
  // A slot that did not fit the table lives for this selection only.
  struct Drop {
    EngineContext* ctx;
    PdSlot* t;
    ~Drop() {
      freetext(ctx, &t->font), freetext(ctx, &t->cjkfont), freetext(ctx, &t->cmap);
    }
  } drop{ctx, &tmp};
  if (n == s->lastfontno && weq(s->lastfont, slot->font) && weq(s->lastsize, size)) return;

  PDF* pdf = s->pdf;
  int outenc = outencoding(ctx);
  char* fname = kittext(ctx, slot->font);
  std::string name(fname);
  memfree(ctx, fname);
  std::string encname;
  int handle;
  if (wieq(slot->font, u"Symbol") || wieq(slot->font, u"ZapfDingbats")) {
    encname = "builtin";
    s->fontenc = outenc;
  } else if (slot->cjkfont) {
    s->fontenc = slot->cjkenc;
    PDF_findfont(pdf, name.c_str(), "host", 0);
    encname = "host";
  } else {
    s->fontenc = outenc;
    const char* e = kitencoding(outenc);
    if (!e) {
      const char* en = EncodingName(ctx, outenc);
      if (ctx->out->pdfunsupencact == 0)
        fatal(ctx, ZEL_Msg(ctx, 2065, MA_STR, en, MA_INT, n, MA_WSTR, slot->font, MA_END));
      if (ctx->out->pdfunsupencact == 1 && !slot->encwarned) {
        errprintf(ctx, "%s", ZEL_Msg(ctx, 2066, MA_STR, en, MA_INT, n, MA_WSTR, slot->font, MA_END));
        slot->encwarned = 1;
      }
      e = "host";
    }
    encname = e;
    PDF_set_parameter(pdf, "fontwarning", "false");
    if (PDF_findfont(pdf, name.c_str(), encname.c_str(), 0) == -1) {
      if (ctx->out->pdfnotinfontact == 0) {
        PDF_set_parameter(pdf, "fontwarning", "true");
      } else {
        if (ctx->out->pdfnotinfontact == 1 && !slot->glyphwarned) {
          errprintf(ctx, "%s", ZEL_Msg(ctx, 2067, MA_STR, encname.c_str(), MA_INT, n, MA_WSTR,
                                       slot->font, MA_END));
          slot->glyphwarned = 1;
        }
        encname = "host";
      }
      PDF_findfont(pdf, name.c_str(), encname.c_str(), 0);
    }
    PDF_set_parameter(pdf, "fontwarning", "true");
    // Text for a font taken with the host encoding goes out in the host code page; so does text
    // for a font in Latin-1, which the kit takes in that code page (WinAnsi), a superset of
    // Latin-1's characters that holds the euro sign, quotes and dashes too.
    if (encname == "host" || encname == "iso8859-1") s->fontenc = ENC_CP1252;
  }
  if (slot->embed) {
    PDF_set_parameter(pdf, "fontwarning", "false");
    handle = PDF_findfont(pdf, name.c_str(), encname.c_str(), 1);
    if (handle == -1) {
      PDF_set_parameter(pdf, "fontwarning", "true");
      if (ctx->out->pdfembedact == 0) {
        handle = PDF_findfont(pdf, name.c_str(), encname.c_str(), 1);
      } else {
        handle = PDF_findfont(pdf, name.c_str(), encname.c_str(), 0);
        if (ctx->out->pdfembedact == 1)
          errprintf(ctx, "%s", ZEL_Msg(ctx, 2064, MA_INT, n, MA_WSTR, slot->font, MA_END));
      }
    } else {
      PDF_set_parameter(pdf, "fontwarning", "true");
    }
  } else {
    handle = PDF_findfont(pdf, name.c_str(), encname.c_str(), 0);
  }
  PDF_setfont(pdf, handle, uatof(ctx, size));
  s->fonthandle = handle;
  lastfree(ctx, s);
  s->lastfont = memwcsdup(ctx, slot->font);
  s->lastsize = memwcsdup(ctx, size);
  memfree(ctx, s->cjkfont);
  memfree(ctx, s->cmap);
  s->cjkfont = slot->cjkfont ? kittext(ctx, slot->cjkfont) : nullptr;
  s->cjkhandle = 0;
  s->cmap = slot->cmap ? kittext(ctx, slot->cmap) : nullptr;
  s->cjkenc = slot->cjkenc;
  s->lastfontno = n;
  s->fixedpitch = strw(ctx, u"w", 1) == strw(ctx, u"W", 1);
}

// Notes the characters of a text shown with the font number of slot (Unicode, n units).
void noteshown(PdSlot* slot, const char16_t* text, size_t n) {
  if (!slot) return;
  constexpr size_t room = sizeof slot->shown / sizeof slot->shown[0] - 1;
  size_t have = ustrlen(slot->shown);
  for (size_t i = 0; i < n; i++) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x80) {
      slot->ascii[(c - 0x20) / 32] |= 1u << ((c - 0x20) % 32);
    } else if (c > 0xA0 && (c < 0xD800 || c > 0xDFFF) && have < room &&
               !ustrchr(slot->shown, c)) {
      slot->shown[have++] = c;
      slot->shown[have] = 0;
    }
  }
}

// The warnings for the characters of a run that a font number's font could not draw. Those an
// installed font has are counted with a font to set in [PDF Fonts] for them, which has the
// characters shown beside them too, so that it draws the report's other letters as well (where
// one font has not all of them, another warning names one for the rest); those no font the kit
// draws with has (beyond the basic plane, or in no installed font) are counted apart. The font
// named is never the font in use, nor another face of its family. Without a slot all n are
// counted with a font that has the report's letters.
void lostwarn(EngineContext* ctx, int n, int fontno, const char16_t* font, const PdSlot* slot) {
  char name[128] = "";
  char* own = kittext(ctx, font ? font : u"");
  auto warn = [&](int count, bool named) {
    named = named && name[0];
    errprintf(ctx, "%s", ZEL_Msg(ctx, named ? 1971 : 1978, MA_INT, count, MA_INT, fontno,
                                 MA_WSTR, font ? font : u"", MA_STR, named ? name : "", MA_END));
  };
  // The characters shown with the font number, for the font named to have beside them.
  std::u16string shown;
  for (int c = 0x21; slot && c < 0x7F; c++)
    if (slot->ascii[(c - 0x20) / 32] & (1u << ((c - 0x20) % 32))) shown += char16_t(c);
  for (const char16_t* c = slot ? slot->shown : u""; *c; c++)
    if (shown.find(*c) == std::u16string::npos) shown += *c;
  std::u16string held;  // the listed characters some font has, with how often each was lost
  std::vector<int32_t> times;
  int32_t nofont = slot ? slot->nofont : 0, rest = slot ? n - nofont : n;
  for (int i = 0; slot && i < slot->nlacked; i++) {
    const PdSlot::Lacked& l = slot->lacked[i];
    rest -= l.n;
    if (!l.held) nofont += l.n;
    else held += l.c, times.push_back(l.n);
  }
  bool first = true;  // the first warning counts the characters not listed too
  while (!held.empty()) {
    std::u16string want = held;
    for (char16_t c : shown)
      if (want.find(c) == std::u16string::npos) want += c;
    int had = 0;
    name[0] = 0;
    PDF_fontwith(want.c_str(), int(want.size()), 1, own, name, sizeof name, &had);
    const size_t k = std::min(size_t(had), held.size());
    if (!k || !name[0]) break;
    int32_t count = first ? rest : 0;
    for (size_t i = 0; i < k; i++) count += times[i];
    warn(count, true);
    first = false;
    held.erase(0, k);
    times.erase(times.begin(), times.begin() + std::ptrdiff_t(k));
  }
  for (int32_t t : times) nofont += t;  // none was found after all
  if (first && rest > 0) {
    name[0] = 0;
    PDF_fontwith(shown.c_str(), int(shown.size()), 1, own, name, sizeof name);
    warn(rest, true);
  }
  if (nofont > 0) warn(nofont, false);
  memfree(ctx, own);
}

// Notes the characters of a text the font in force lacked, for the warning: t the text, drawn
// the same with '?' for each (a character beyond the basic plane, two units in t, one in drawn).
void notelost(EngineContext* ctx, PdSlot* slot, const std::u16string& t, const std::u16string& drawn) {
  char* own = nullptr;
  for (size_t i = 0, k = 0; i < t.size() && k < drawn.size(); i++, k++) {
    if (drawn[k] != u'?' || t[i] == u'?' || outsubst(ctx, t[i])) continue;
    if (t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
        t[i + 1] <= 0xDFFF) {
      slot->nofont++;
      i++;
      continue;
    }
    int at = 0;
    while (at < slot->nlacked && slot->lacked[at].c != t[i]) at++;
    if (at < slot->nlacked) {
      slot->lacked[at].n++;
    } else if (at < int(std::size(slot->lacked))) {
      if (!own) own = kittext(ctx, pdstate(ctx)->lastfont ? pdstate(ctx)->lastfont : u"");
      char name[128];
      const bool held = PDF_fontwith(&t[i], 1, 1, own, name, sizeof name) == 0;
      slot->lacked[slot->nlacked++] = {t[i], uint8_t(held), 1};
    }
  }
  memfree(ctx, own);
}

// The font slot of the number in force, for the once-per-font warnings.
PdSlot* curslot(PdState* s) {
  for (int i = 0; s->fonts && i < PD_SLOTS && s->fonts[i].font; i++)
    if (s->fonts[i].fontno == s->lastfontno) return &s->fonts[i];
  return nullptr;
}

// The kit's handle of the font in force taken in Unicode ("unicode"), for the characters its
// single-byte encoding lacks and the font holds: a core text font (Courier, Helvetica, Times)
// draws the letters and signs of the Latin code pages so, a TrueType face every glyph it has.
// The Latin face of a pair with a CJK font is taken so too. -1 for a symbol font, a font that
// takes Unicode already, or one the kit cannot take so.
int latinfont(EngineContext* ctx) {
  PdState* s = pdstate(ctx);
  PdSlot* slot = curslot(s);
  if (!slot || (!slot->cjkfont && ucs2class(s->fontenc)) || wieq(slot->font, u"Symbol") ||
      wieq(slot->font, u"ZapfDingbats"))
    return -1;
  if (!slot->latin) {
    // Looked for when a text first needs it: a font the kit makes is in the document.
    char* name = kittext(ctx, slot->font);
    PDF_set_parameter(s->pdf, "fontwarning", "false");
    const int h = PDF_findfont(s->pdf, name, "unicode",
                               neverembedded(slot->font) ? 0 : slot->embed);
    PDF_set_parameter(s->pdf, "fontwarning", "true");
    memfree(ctx, name);
    slot->latin = h < 0 ? -1 : h + 1;
  }
  return slot->latin > 0 ? slot->latin - 1 : -1;
}

// ---- text output ----

// Characters a font cannot draw become '?', counted for the font number in force (lostwarn) when
// count (the text is shown: a text measured first is counted once); the kit gives a character
// beyond the basic plane, its two units, one '?'. So does the substitution character that
// stands for a character the run's encoding lacked (outsubst). How many were replaced (0 none,
// -1 when the kit could not tell).
int substitute(EngineContext* ctx, std::u16string& t, int handle, bool count) {
  bool plain = true;
  for (char16_t c : t)
    if (c < 0x20 || c > 0x7E) plain = false;
  if (plain) return 0;
  PdState* s = pdstate(ctx);
  std::u16string drawn = t;
  int lacked = 0;
  for (char16_t& c : drawn)
    if (outsubst(ctx, c)) c = u'?', lacked++;
  int len = int(drawn.size());
  int n = PDF_missing(s->pdf, drawn.data(), &len, handle, u'?');
  if (n < 0 && !lacked) return n;  // the kit could not tell
  if (n < 0) len = int(drawn.size()), n = 0;
  n += lacked;
  if (!n) return 0;
  // The characters lacking, for the font named in the warning: those the kit made '?'.
  PdSlot* slot = count ? curslot(s) : nullptr;
  drawn.resize(size_t(len));
  if (slot) {
    slot->lost += n;
    notelost(ctx, slot, t, drawn);
  }
  t.swap(drawn);
  if (count && !slot) lostwarn(ctx, n, s->lastfontno, s->lastfont, nullptr);
  return n;
}

// Whether the texts hold Unicode characters: always but in the double-byte internal mode of a
// report whose output is in a double-byte encoding, where a unit is that encoding's own code.
bool unitexts(EngineContext* ctx) {
  return ctx->run->enc.unicode || outstate(ctx)->unicode || !doublebyte(outencoding(ctx));
}

// The encoding of the bytes the selected CJK font's CMap reads: the CMap's own, but for the UHC
// CMaps, counted as Johab, whose bytes are those of the Windows Korean code page.
int cmapbytes(const PdState* s) {
  constexpr int kWindowsKorean = 70;
  if (s->cmap && strncmp(s->cmap, "KSCms-UHC", 9) == 0) return kWindowsKorean;
  return s->cjkenc;
}

// Unicode characters in the bytes of enc, by the encoding's own tables whatever the internal
// mode (allocated).
char* unibytes(EngineContext* ctx, const char16_t* text, int enc) {
  if (ctx->run->enc.unicode) return FromUnicodeDup(ctx, text, enc);
  const size_t cap = ustrlen(text) * 4 + 8;
  char* b = static_cast<char*>(memalloc(ctx, cap));
  const int h = GetBTEncodingIndex(ctx, enc);
  if (h < 0 || kitfromunicode(h, text, -1, b, int(cap)) == 0) b[0] = 0;
  return b;
}

// The characters of a text whose units are codes of enc, a double-byte code standing as
// lead * 256 + trail.
std::u16string unichars(EngineContext* ctx, const std::u16string& t, int enc) {
  char* b = FromUnicodeDup(ctx, t.c_str(), enc);
  std::u16string u(strlen(b) + 1, u'\0');
  const int h = GetBTEncodingIndex(ctx, enc);
  const int n = h < 0 ? 0 : kittounicode(h, b, -1, u.data(), int(u.size()));
  memfree(ctx, b);
  if (n <= 0) return t;
  u.resize(size_t(n));
  return u;
}

// Text in one font, shown (when show) and measured: 16-bit units or bytes of enc (of Unicode
// characters converted by the encoding's tables when uni); n units with a NUL after them.
[[gnu::always_inline]] inline double emit(EngineContext* ctx, const char16_t* text, size_t n,
                                          int handle, bool units, int enc, bool show, bool measure,
                                          bool uni) {
  PDF* pdf = pdstate(ctx)->pdf;
  double size = measure ? PDF_get_value(pdf, "fontsize", 0) : 0;
  double w = 0;
  if (units) {
    const char* b = reinterpret_cast<const char*>(text);
    int bytes = int(n * 2);
    if (measure) w = PDF_stringwidth2(pdf, b, bytes, handle, size);
    if (show) PDF_show2(pdf, b, bytes);
  } else {
    // Most texts are short: their bytes fit on the stack. Printable ASCII is the same in every
    // single-byte encoding whatever the internal mode: it needs no tables.
    bool ascii = uni && !doublebyte(enc);
    for (size_t i = 0; i < n && ascii; i++) ascii = text[i] >= 0x20 && text[i] < 0x7F;
    char small[512];
    char* b = uni && !ascii ? unibytes(ctx, text, enc)
              : n < 100 && FromUnicode(ctx, text, small, sizeof small, enc)
                  ? small
                  : FromUnicodeDup(ctx, text, enc);
    if (measure) w = PDF_stringwidth(pdf, b, handle, size);
    if (show) PDF_show(pdf, b);
    if (b != small) memfree(ctx, b);
  }
  return w;
}

// Where the characters of a text in a font of fixed pitch stand: each at its cell, the text's
// start x0 plus the cells of the characters before it times the width of the font's cell cw,
// and over the cells of its glyph (outcells), whatever font draws it; at: the kit's text
// position stands at the next cell. cw is 0 until the grid starts, at the kit's text position,
// with the first text that is not all printable ASCII, and stays 0 in a font without a width.
struct Cells {
  double x0, y, cw;
  int taken;
  bool at;
  // The widths of single characters in the font of the run, as a CJK font's slot keeps them
  // (null: none kept), and the size in force.
  uint16_t* widths;
  double size;
};

void gridstart(EngineContext* ctx, Cells& c) {
  PDF* pdf = pdstate(ctx)->pdf;
  if (c.cw > 0 || (c.cw = strw(ctx, u"0", 1)) <= 0) return;
  c.x0 = PDF_get_value(pdf, "textx", 0), c.y = PDF_get_value(pdf, "texty", 0);
  c.at = true;
}

// One font's run of such a text (t as the report gave it, drawn with the characters the font
// lacks replaced, lost of them): the glyphs as wide as their cells go out together, any other
// at its cell, narrowed or widened to its cells, together with the glyphs after it of the same
// width in as many cells; a character of no cell is not drawn. ascii: the font is the one of
// the grid, whose printable ASCII glyphs are a cell wide.
void gridrun(EngineContext* ctx, const std::u16string& t, const std::u16string& drawn, int lost,
             int handle, bool units, int enc, bool show, bool uni, bool ascii, Cells& c) {
  PDF* pdf = pdstate(ctx)->pdf;
  // Glyphs drawn alike, from the cell first on: as they are (they fit their cells), or each
  // scaled or spaced from its width w to its room.
  std::u16string run;
  int first = 0;
  bool fits = true, scaled = false, spaced = false;
  double w0 = 0, room0 = 0;
  auto flush = [&] {
    if (run.empty()) return;
    if (fits) {
      if (!c.at) PDF_set_text_pos(pdf, c.x0 + first * c.cw, c.y);
      emit(ctx, run.c_str(), run.size(), handle, units, enc, true, false, uni);
      c.at = true;
    } else {
      PDF_set_text_pos(pdf, c.x0 + first * c.cw, c.y);
      if (scaled) PDF_set_value(pdf, "horizscaling", 100 * room0 / w0);
      if (spaced) PDF_set_value(pdf, "charspacing", room0 - w0);
      emit(ctx, run.c_str(), run.size(), handle, units, enc, true, false, uni);
      if (scaled) PDF_set_value(pdf, "horizscaling", 100);
      if (spaced) PDF_set_value(pdf, "charspacing", 0);
      c.at = false;
    }
    run.clear();
  };
  for (size_t i = 0, k = 0; i < t.size() && k < drawn.size();) {
    const UCols u = outcells(ctx, t.c_str() + i);
    const size_t du = u.units == 2 && lost > 0 ? 1 : size_t(u.units);
    const std::u16string g = drawn.substr(k, du);
    i += size_t(u.units), k += du;
    if (!u.cols) continue;
    if (!show) {
      c.taken += u.cols;
      continue;
    }
    const double room = u.cols * c.cw;
    uint16_t* kept = c.widths && g.size() == 1 ? &c.widths[g[0]] : nullptr;
    double w;
    if (ascii && g[0] >= 0x20 && g[0] < 0x7F) {
      w = c.cw;
    } else if (kept && *kept) {
      w = double(*kept - 1) * c.size / 1000.0;
    } else {
      w = emit(ctx, g.c_str(), g.size(), handle, units, enc, false, true, uni);
      // Kept where the thousandths give the width measured again exactly, as the kit's do.
      const long long k = c.size > 0 ? std::llround(w * 1000 / c.size) : -1;
      if (kept && k >= 0 && k < 0xFFFF && double(k) * c.size / 1000.0 == w) *kept = uint16_t(k + 1);
    }
    const bool fit = std::fabs(w - room) < 0.01;
    // The glyph of the character itself (of a CJK font, say) is drawn as wide as its cells, up to
    // twice its own width; a '?' for a character the font lacks (a wide one) keeps its own width,
    // and the room it leaves follows it as character spacing.
    const bool stands = g[0] == u'?' && t[i - size_t(u.units)] != u'?';
    const bool sc = !fit && (w > room || (!stands && w >= room / 2));
    const bool sp = !fit && !sc && w > 0 && room - w < 300;
    // A glyph drawn as it is though it does not fit its cells stands alone.
    const bool alone = !fit && !sc && !sp;
    if (alone || (!run.empty() && (fit != fits || sc != scaled || sp != spaced ||
                                   (!fit && (w != w0 || room != room0)))))
      flush();
    if (run.empty()) first = c.taken, fits = fit, scaled = sc, spaced = sp, w0 = w, room0 = room;
    run += g;
    c.taken += u.cols;
    if (alone) flush();
  }
  flush();
}

// A run of text shown (when show) and measured in one font (emit), the characters it lacks drawn
// as '?'; the width in whole points. The text (n units, a NUL after them) is copied only when it
// is not printable ASCII. cells: the text is in a font of fixed pitch; once it is on the grid
// (a run of the text was not all printable ASCII) the run goes there and measures nothing.
double showrun(EngineContext* ctx, const char16_t* text, size_t n, int handle, bool units, int enc,
               bool show, bool measure, bool uni = false, Cells* cells = nullptr) {
  if (!n) return 0;
  if (show) noteshown(curslot(pdstate(ctx)), text, n);
  bool plain = true;
  for (size_t i = 0; i < n && plain; i++) plain = text[i] >= 0x20 && text[i] <= 0x7E;
  std::u16string copy;
  int lost = 0;
  if (!plain) {
    copy.assign(text, n);
    lost = substitute(ctx, copy, handle, show);
    if (cells) gridstart(ctx, *cells);
  }
  if (cells && cells->cw > 0) {
    gridrun(ctx, std::u16string(text, n), plain ? std::u16string(text, n) : copy, lost, handle,
            units, enc, show, uni, handle == pdstate(ctx)->fonthandle, *cells);
    return 0;
  }
  if (!plain) text = copy.c_str(), n = copy.size();
  return double(int64_t(emit(ctx, text, n, handle, units, enc, show, measure, uni)));
}

// Whether the bytes of enc hold a character: it goes there and comes back the same.
bool encholds(EngineContext* ctx, char16_t c, int enc) {
  const int h = GetBTEncodingIndex(ctx, enc);
  const char16_t one[2] = {c, 0};
  char b[16] = {};
  char16_t back[4] = {};
  return h >= 0 && kitfromunicode(h, one, 1, b, sizeof b) > 0 && b[0] &&
         kittounicode(h, b, -1, back, 4) == 1 && back[0] == c;
}

// A text in the font in force (bytes of enc, of Unicode characters converted by the encoding's
// tables when uni; 16-bit units when enc is a UCS-2 one), shown (when show) and measured as
// showrun does: a character the font's encoding lacks and the same font taken in Unicode holds
// (latinfont) goes out in that one, runs alternating between the two; only what neither holds
// is a '?'.
double faceruns(EngineContext* ctx, const char16_t* text, size_t len, int enc, bool uni,
                bool show, bool measure, Cells* cells) {
  PdState* s = pdstate(ctx);
  PDF* pdf = s->pdf;
  const int plain = s->fonthandle;
  auto missing = [&](int font, char16_t c) {
    char16_t one[2] = {c, 0};
    int n = 1;
    return PDF_missing(pdf, one, &n, font, u'?') != 0;
  };
  // The font taken in Unicode is asked for only when the text needs it: once made, it is in the
  // document.
  int latin = -1;
  for (size_t i = 0; i < len && !ucs2class(enc); i++)
    if (text[i] >= 0xA0 && missing(plain, text[i])) {
      latin = latinfont(ctx);
      break;
    }
  if (latin < 0)
    return showrun(ctx, text, len, plain, ucs2class(enc), enc, show, measure, uni, cells);
  auto lacks = [&](char16_t c) { return c >= 0xA0 && missing(plain, c) && !missing(latin, c); };
  if (cells) gridstart(ctx, *cells);
  const double size = PDF_get_value(pdf, "fontsize", 0);
  double w = 0;
  for (size_t i = 0; i < len;) {
    const bool other = lacks(text[i]);
    size_t j = i + 1;
    while (j < len && lacks(text[j]) == other) j++;
    const std::u16string run(text + i, j - i);
    if (other) {
      PDF_setfont(pdf, latin, size);
      w += showrun(ctx, run.c_str(), run.size(), latin, true, enc, show, measure, false, cells);
      PDF_setfont(pdf, plain, size);
    } else {
      w += showrun(ctx, run.c_str(), run.size(), plain, false, enc, show, measure, uni, cells);
    }
    i = j;
  }
  return w;
}

// Shows (when show) and measures a text in the font in force, split into runs of its
// single-byte and CJK parts as the encoding asks; the width in whole points per run. In a font
// of fixed pitch a text that is not all printable ASCII goes on the grid of the font's cells
// from the kit's text position (Cells), and its width is that of its cells.
double textruns(EngineContext* ctx, const char16_t* text, size_t len, bool show, int enc,
                bool measure = true) {
  PdState* s = pdstate(ctx);
  PDF* pdf = s->pdf;
  if (enc == -1) enc = s->fontenc;
  Cells grid{}, *cells = s->fixedpitch ? &grid : nullptr;
  // The text position after the last cell, and the width of the cells.
  auto gridend = [&] {
    if (show && !grid.at) PDF_set_text_pos(pdf, grid.x0 + grid.taken * grid.cw, grid.y);
    return double(int64_t(grid.taken * grid.cw));
  };
  if (doublebyte(enc)) {
    if (!s->cjkfont || !s->cmap)
      fatal(ctx, ZEL_Msg(ctx, 2060, MA_STR, EncodingName(ctx, enc), MA_END));
    if (enc != s->cjkenc)
      fatal(ctx, ZEL_Msg(ctx, 2061, MA_INT, s->lastfontno, MA_STR, EncodingName(ctx, s->cjkenc),
                         MA_STR, EncodingName(ctx, enc), MA_END));
  }
  bool cjkpart = s->cjkfont && s->cmap;
  if (!cjkpart || !(doublebyte(enc) || ucs2class(enc))) {
    // Units that are a double-byte output's codes become the characters they stand for, which
    // the font draws or shows as '?', never as the character of the code's own number.
    std::u16string chars;
    // So do the units of a single-byte code page outside the Unicode mode, which then go out by
    // the code page's tables.
    bool uni = false;
    if (!unitexts(ctx)) {
      chars = unichars(ctx, std::u16string(text, len), outencoding(ctx));
      text = chars.c_str(), len = chars.size();
    } else if (!ucs2class(enc) && outchars(ctx, text, len, chars)) {
      text = chars.c_str(), len = chars.size();
      uni = true;
    }
    const double w = faceruns(ctx, text, len, enc, uni, show, measure, cells);
    return grid.cw > 0 ? gridend() : w;
  }
  std::u16string t(text, len);
  // Units that are the encoding's own codes become the characters they stand for, so that
  // characters the fonts lack are found as for any text, and go out by the encoding's tables.
  if (!unitexts(ctx)) t = unichars(ctx, t, enc);
  // A text with CJK characters: runs alternate between the font in force and the CJK font.
  int plain = s->fonthandle;
  // The CJK font is found when a character first asks for it: a text of the Latin face alone
  // puts no CJK font into the document.
  auto cjkfont = [&] {
    if (!s->cjkhandle) s->cjkhandle = PDF_findfont(pdf, s->cjkfont, s->cmap, 0) + 1;
    return s->cjkhandle - 1;
  };
  double size = PDF_get_value(pdf, "fontsize", 0);
  // The CJK font takes its text in the encoding of its CMap: the units themselves for a
  // Unicode CMap, else the characters converted to the CMap's bytes. Unicode characters above
  // 255 are the CJK font's, as with a Unicode output.
  const bool cmapunits = ucs2class(s->cjkenc);
  // The Shift-JIS backslash is the yen sign the CJK font draws.
  auto iscjk = [&](char16_t c) { return c > 255 || (enc == ENC_SJIS && c == u'\\'); };
  // Of those, the CJK font draws what its CMap's bytes hold and it has a glyph for; any other
  // (a European letter or sign that Shift-JIS lacks, Hangul in a Chinese font, a character
  // beyond the basic plane) goes to the Latin face of the pair, which draws what it holds, and
  // only what neither holds is a '?', drawn by the Latin face, which has one.
  // What the font number's CJK font draws is kept for the document: most texts are of the
  // same few characters.
  PdSlot* slot = curslot(s);
  if (slot && !slot->cjkdraws) {
    slot->cjkdraws = static_cast<uint8_t*>(memalloc(ctx, 0x10000));
    memset(slot->cjkdraws, 0, 0x10000);
  }
  auto tocjk = [&](char16_t c) {
    if (!iscjk(c) || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (slot && slot->cjkdraws[c]) return slot->cjkdraws[c] == 1;
    char16_t one[2] = {c, 0};
    int n = 1;
    const bool draws = PDF_missing(pdf, one, &n, cjkfont(), u'?') == 0 &&
                       (cmapunits || encholds(ctx, c, cmapbytes(s)));
    if (slot) slot->cjkdraws[c] = draws ? 1 : 2;
    return draws;
  };
  // The grid starts with the text, whichever of its runs goes there first, unless every
  // character is printable ASCII of the font in force.
  if (cells) {
    bool ascii = true;
    for (size_t i = 0; i < t.size() && ascii; i++)
      ascii = t[i] >= 0x20 && t[i] <= 0x7E && !iscjk(t[i]);
    if (!ascii) gridstart(ctx, grid);
  }
  double w = 0;
  size_t i = 0;
  while (i < t.size()) {
    bool c = tocjk(t[i]);
    size_t j = i;
    while (j < t.size() && tocjk(t[j]) == c) j++;
    std::u16string run = t.substr(i, j - i);
    if (c) {
      const int cjk = cjkfont();
      PDF_setfont(pdf, cjk, size);
      if (slot && !slot->cjkwidths) {
        slot->cjkwidths = static_cast<uint16_t*>(memalloc(ctx, 0x10000 * sizeof(uint16_t)));
        memset(slot->cjkwidths, 0, 0x10000 * sizeof(uint16_t));
      }
      grid.widths = slot ? slot->cjkwidths : nullptr, grid.size = size;
      w += showrun(ctx, run.c_str(), run.size(), cjk, cmapunits, cmapbytes(s), show, measure,
                   !cmapunits, cells);
      grid.widths = nullptr;
      PDF_setfont(pdf, plain, size);
    } else {
      // The font in force was found with the host encoding (the Windows Western code page);
      // its characters go out by that code page's tables whatever the internal mode.
      w += faceruns(ctx, run.c_str(), run.size(), ENC_CP1252, true, show, measure, cells);
    }
    i = j;
  }
  return grid.cw > 0 ? gridend() : w;
}

// Shows a text at the kit's text position and moves the column on by its width (count when
// above 0).
void pdfont(EngineContext* ctx, const char16_t* text, int count, int enc) {
  DispState* d = dispstate(ctx);
  int w = count > 0 ? count : ustrwidth(ctx, text);
  uint16_t col = uint16_t(d->curcol + w), line = uint16_t(d->curline);
  uint16_t maxc = uint16_t(d->maxcols);
  while (maxc && col > maxc) line++, col = uint16_t(col - maxc);
  d->curcol = col, d->curline = line;
  textruns(ctx, text, ustrlen(text), true, enc, false);
}

double pdcjk(EngineContext* ctx, const char16_t* text, bool show, int enc) {
  return textruns(ctx, text, ustrlen(text), show, enc);
}

// ---- pages ----

void beginpage(EngineContext* ctx) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  PDF_begin_page(s->pdf, d->paperw * 0.1, d->paperh * 0.1);
  lastfree(ctx, s);
  pdfonts(ctx, v->fontno, v->sizet);
  s->pageended = 0;
}

// The page check before every record but 33, 34, 1026 and 1029: a page begins lazily with
// the first record after a page end.
void pagecheck(EngineContext* ctx, int code) {
  PdState* s = pdstate(ctx);
  if (code == LPF_BEGIN_DOC || code == LPF_END_DOC || code == LPF_TOC_PAGE || code == LPF_TOC_END)
    return;
  if (s->pdf && s->pageended && s->pagecounter != 1) beginpage(ctx);
}

void setfill(EngineContext* ctx, int32_t c) {
  PdState* s = pdstate(ctx);
  if (c == NOCOLOR) c = 0;
  PDF_setcolor(s->pdf, "fill", "rgb", ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
               (c & 255) / 255.0, 0);
}

void setstroke(EngineContext* ctx, int32_t c) {
  PdState* s = pdstate(ctx);
  if (c == NOCOLOR) c = 0;
  PDF_setcolor(s->pdf, "stroke", "rgb", ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
               (c & 255) / 255.0, 0);
}

void parseembed(EngineContext* ctx, PdState* s) {
  memfree(ctx, s->embedlist);
  s->embedlist = nullptr;
  s->embedcount = 0;
  if (ctx->out->pdfembed) pdembed(ctx, ctx->out->pdfembed);
}

// ---- document options ----

char16_t* dup(EngineContext* ctx, const char16_t* t) { return t ? memwcsdup(ctx, t) : nullptr; }

// Records 1536 to 1539 and 1541 keep their options until the document begins.
void optkeep(EngineContext* ctx, int code, const LpfSlot* pay) {
  PdfOpts* o = &pdstate(ctx)->opts;
  switch (code) {
    case LPF_PDF_SECURITY:
      memfree(ctx, o->userpw);
      memfree(ctx, o->masterpw);
      memfree(ctx, o->perms);
      o->userpw = dup(ctx, pay[1].t);
      o->masterpw = dup(ctx, pay[2].t);
      o->perms = dup(ctx, pay[3].t);
      o->hassec = 1;
      break;
    case LPF_PDF_INFO: {
      auto* e = static_cast<PdfInfo*>(memalloc(ctx, sizeof(PdfInfo)));
      e->next = nullptr;
      e->key = dup(ctx, pay[0].t ? pay[0].t : u"");
      e->value = dup(ctx, pay[1].t ? pay[1].t : u"");
      (o->infolast ? o->infolast->next : o->info) = e;
      o->infolast = e;
      o->hasinfo = 1;
      break;
    }
    case LPF_PDF_VIEWER:
      for (int k = 0; k < 6; ++k) o->viewer[k] = pay[k].i;
      o->nfspagemode = int16_t(pay[6].i);
      o->direction = int16_t(pay[7].i);
      o->hasviewer = 1;
      break;
    case LPF_PDF_PAGE_MODE:
      o->pagemode = int16_t(pay[0].i);
      o->hasmode = 1;
      break;
    case LPF_PDF_OPEN_ACTION:
      o->openkind = int16_t(pay[0].i);
      for (int k = 0; k < 6; ++k) o->open[k] = pay[1 + k].i;
      o->hasopen = 1;
      break;
  }
  o->present = 1;
}

void setparm(EngineContext* ctx, const char* key, const char16_t* value) {
  char* t = kittext(ctx, value);
  PDF_set_parameter(pdstate(ctx)->pdf, key, t);
  memfree(ctx, t);
}

// The passwords and permissions, right after the kit's document is made.
void optsecurity(EngineContext* ctx) {
  PdfOpts* o = &pdstate(ctx)->opts;
  if (!o->hassec) return;
  if (o->masterpw && *o->masterpw) setparm(ctx, "masterpassword", o->masterpw);
  if (o->userpw && *o->userpw) setparm(ctx, "userpassword", o->userpw);
  if (o->perms && *o->perms) setparm(ctx, "permissions", o->perms);
}

// Information, viewer preferences and the open action, once the document is open.
void optdocument(EngineContext* ctx) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  PdfOpts* o = &s->opts;
  for (PdfInfo* i = o->info; i; i = i->next) {
    char* k = kittext(ctx, i->key);
    char* v = kittext(ctx, i->value);
    PDF_set_info(s->pdf, k, v);
    memfree(ctx, k);
    memfree(ctx, v);
  }
  if (o->hasmode && o->pagemode >= 1 && o->pagemode <= 4) {
    static const char* const modes[4] = {"none", "bookmarks", "thumbnails", "fullscreen"};
    PDF_set_parameter(s->pdf, "openmode", modes[o->pagemode - 1]);
  }
  if (o->hasviewer) {
    static const char* const keys[6] = {"hidetoolbar",  "hidemenubar",  "hidewindowui",
                                        "fitwindow",    "centerwindow", "displaydoctitle"};
    for (int k = 0; k < 6; ++k)
      if (o->viewer[k]) PDF_set_parameter(s->pdf, keys[k], "true");
    if (o->nfspagemode == 1 || o->nfspagemode == 2)
      PDF_set_parameter(s->pdf, "nonfullscreenpagemode",
                        o->nfspagemode == 1 ? "usethumbs" : "useoutlines");
    if (o->direction == 1) PDF_set_parameter(s->pdf, "direction", "r2l");
  }
  if (o->hasopen) {
    DeviceDef* v = dev(ctx);
    const int c = o->open[2] ? o->open[2] : 1, t = o->open[3] ? o->open[3] : 1;
    const int rc = o->open[5] ? o->open[5] : d->maxcols, b = o->open[4] ? o->open[4] : d->maxlines;
    // The left edge of the column before and the baseline of the line before.
    auto X = [&](int col) { return (col - 2.0) * v->cw + s->lm * 72; };
    auto Y = [&](int line) { return d->paperh * 0.1 - s->tm * 72 - (line - 2.0) * v->lh; };
    char text[256] = "";
    CLocaleScope cl;
    switch (o->openkind) {
      case 0: snprintf(text, sizeof text, "type=fitwindow"); break;
      case 1:
        snprintf(text, sizeof text, "type=fixed left=%lf top=%lf", X(c), Y(t));
        if (o->open[1])
          snprintf(text + strlen(text), sizeof text - strlen(text), " zoom=%lf", o->open[1] * 0.01);
        break;
      case 2: snprintf(text, sizeof text, "type=fitwidth top=%lf", Y(t)); break;
      case 3: snprintf(text, sizeof text, "type=fitheight left=%lf", X(c)); break;
      case 4:
        snprintf(text, sizeof text, "type=fitrect left=%lf top=%lf right=%lf bottom=%lf", X(c),
                 Y(t), X(rc), Y(b));
        break;
      case 5: snprintf(text, sizeof text, "type=fitvisible"); break;
      case 6: snprintf(text, sizeof text, "type=fitvisiblewidth top=%lf", Y(t)); break;
      case 7: snprintf(text, sizeof text, "type=fitvisibleheight left=%lf", X(c)); break;
      default: break;
    }
    if (*text) PDF_set_parameter(s->pdf, "openaction", text);
  }
}

}  // namespace

char* pdtrace(EngineContext* ctx) {
  const char16_t* tr = getenvini(ctx, u"ZEL_PDF_TRACE");
  if (!tr) return nullptr;
  char path[FS_PATHBYTES];
  if (pathbytes(ctx, tr, path)) outclaim(ctx, path, "ZEL_PDF_TRACE", EK_CMDLINE);
  return kittext(ctx, tr);
}

namespace {

void docbegin(EngineContext* ctx, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  RunState* r = ctx->run;
  DeviceDef* v = dev(ctx);
  if (s->pdf) pdfree(ctx);
  s->lm = uatof(ctx, v->leftt);
  s->tm = uatof(ctx, v->topt);
  d->fg = d->bg = NOCOLOR;
  s->fonts = static_cast<PdSlot*>(memalloc(ctx, (PD_SLOTS + 1) * sizeof(PdSlot)));
  memset(s->fonts, 0, (PD_SLOTS + 1) * sizeof(PdSlot));
  freetext(ctx, &s->docname);
  s->docname = memwcsdup(ctx, outfname(ctx).c_str());
  if (pay && pay[0].i) outopen(ctx, 0, r->enc.reportout);
  s->failed = 0;
  s->pdf = PDF_new2(pderror, ctx);
  if (!s->pdf) runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
  parseembed(ctx, s);
  if (char* t = pdtrace(ctx)) {
    // The log of an earlier run is replaced once this one is complete; a device or a link
    // stays what it is.
    PDF_set_parameter(s->pdf, "tracefile", t);
    PDF_set_parameter(s->pdf, "debug", "t");
    memfree(ctx, t);
  }
  PDF_set_parameter(s->pdf, "compatibility",
                    compat(ctx) == 4 ? "1.3" : compat(ctx) == 6 ? "1.5" : "1.4");
  optsecurity(ctx);
  // The kit's failure to write the document names the file.
  char* file = kittext(ctx, s->docname);
  PDF_open_fp(s->pdf, d->out ? d->out->stream : nullptr, file);
  memfree(ctx, file);
  PDF_set_value(s->pdf, "compress", ctx->out->pdfcomptext);
  std::string creator = ctx->out->pdfcreator ? ctx->out->pdfcreator
                                             : std::string(ctx->prof->selfname) + "/8.2/PC/Windows 2000/ODBC Level 2/Jan 26 2004";
  PDF_set_info(s->pdf, "Creator", creator.c_str());
  char* title = kittext(ctx, ctx->out->pdftitle ? ctx->out->pdftitle : s->docname);
  PDF_set_info(s->pdf, "Title", title);
  memfree(ctx, title);
  optdocument(ctx);
  char16_t path[2048];
  iniget(ctx, u"PDF Fonts", u"Font Path", u"", path, 2048);
  const char16_t* sp = path[0] ? path : getenvini(ctx, u"ZELDIR");
  if (sp) {
    char* t = kittext(ctx, sp);
    PDF_set_parameter(s->pdf, "SearchPath", t);
    memfree(ctx, t);
  }
  iniget(ctx, u"PDF Fonts", u"Resource", u"", path, 2048);
  if (path[0]) {
    char* t = kittext(ctx, path);
    PDF_set_parameter(s->pdf, "resourcefile", t);
    memfree(ctx, t);
  }
  PDF_set_parameter(s->pdf, "autosubsetting", ctx->out->pdfsubset ? "true" : "false");
  PDF_set_value(s->pdf, "subsetlimit", ctx->out->pdfsubsetlimit);
  PDF_set_value(s->pdf, "subsetminsize", ctx->out->pdfsubsetmin);
  s->pagecounter = 1;
  s->tocoffset = 0;
  s->cjkenc = -1;
  s->lastfontno = -1;
  beginpage(ctx);
}

void docend(EngineContext* ctx) {
  PdState* s = pdstate(ctx);
  for (int i = 0; s->fonts && i < PD_SLOTS && s->fonts[i].font; i++)
    if (s->fonts[i].lost > 0)
      lostwarn(ctx, s->fonts[i].lost, s->fonts[i].fontno, s->fonts[i].font, &s->fonts[i]);
  outlogclose(ctx);
  kitdone(&s->kit);
  if (s->pdf && !s->failed) {
    imagesfree(ctx, s);
    if (!s->pageended) PDF_end_page(s->pdf);
    PDF_close(s->pdf);
  }
  pdoptsclear(ctx, &s->opts);
  pdfree(ctx);
  outclose(ctx);
}

// ---- text records ----

using Attrs = OutAttrs;

void applyattrs(EngineContext* ctx, Attrs& a) {
  if (!dispstate(ctx)->attrset) return;
  DeviceDef* v = dev(ctx);
  outattrson(ctx, v, a);
  if (a.font || a.size) pdfonts(ctx, v->fontno, v->sizet);
  if (a.fg) setfill(ctx, a.fgval);
}

void undoattrs(EngineContext* ctx, Attrs& a) {
  if (!a.on) return;
  DeviceDef* v = dev(ctx);
  outattrsoff(ctx, v, a);
  if (a.font || a.size) pdfonts(ctx, v->fontno, v->sizet);
  if (a.fg) setfill(ctx, dispstate(ctx)->fg);
  outattrdone(ctx);
}

bool bgset(EngineContext* ctx) { return dispstate(ctx)->bg != NOCOLOR; }

// The decorations of a text from x0 to x1 on the current line: link, cell rectangle and
// underline. Line widths: 0.2 with a box, else a hairline.
void decorate(EngineContext* ctx, int flags, double x0, double x1, double linkright, bool underfirst) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  PDF* pdf = s->pdf;
  double ps = v->cellh, y = yline(ctx, d->curline);
  bool box = flags & 0x10, shade = flags & 0x08, bg = bgset(ctx);
  double lw = box ? 0.2 : 1e-6, h = lw / 2;
  auto underline = [&](int32_t colour) {
    if (!(flags & 0x02)) return;
    PDF_setlinewidth(pdf, lw);
    setstroke(ctx, colour);
    PDF_moveto(pdf, x0, y - 0.15 * ps);
    PDF_lineto(pdf, x1, y - 0.15 * ps);
    PDF_closepath_stroke(pdf);
  };
  if (underfirst) underline(0);
  if (d->attrset && d->attrs[LA_LINK]) {
    char* target = FromUnicodeDup(ctx, d->attrs[LA_LINK], ENC_UTF8);
    PDF_set_border_style(pdf, "solid", 0);
    double top = y + 0.75 * ps + h;
    PDF_add_weblink(pdf, x0 + h, top - (ps - h), x1 + linkright, top, target);
    PDF_set_border_style(pdf, "solid", 1);
    memfree(ctx, target);
  }
  if (shade || box || (bg && !underfirst)) {
    bool filled = shade || (bg && !underfirst);
    PDF_setlinewidth(pdf, lw);
    if (box) setstroke(ctx, 0);
    if (shade) PDF_setcolor(pdf, "fill", "gray", 0.8, 0, 0, 0);
    else if (filled) setfill(ctx, d->bg);
    PDF_rect(pdf, x0 + h, y + 0.75 * ps + h, (x1 - x0) + h, -(ps - h));
    if (filled && box) PDF_closepath_fill_stroke(pdf);
    else if (filled) PDF_fill(pdf);
    else PDF_closepath_stroke(pdf);
  }
  if (!underfirst) underline(d->fg);
}

void bold(EngineContext* ctx, bool on) {
  DeviceDef* v = dev(ctx);
  pdfonts(ctx, on ? v->fontno * 100 : v->fontno, v->sizet);
}

// Records 257 and 258, and the direct-mode text.
// Shows a text record; the text is copied only to be cut to its width or padded.
void pdtext(EngineContext* ctx, int code, const LpfSlot* pay, const char16_t* text) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  int flags = pay[0].i, dw = pay[1].i;
  // A text of printable ASCII is as it is drawn, a column a character.
  const int ascii = ustrascii(text);
  const bool plain = !text[ascii];
  int w = plain ? ascii : ustrwidth(ctx, text);
  std::u16string cut;
  if (dw > 0 && dw < w) {
    cut.assign(text, size_t(widthpos(ctx, text, dw) - text));
    text = cut.c_str();
    w = dw;
  }
  std::u16string drawn;
  if (!plain) text = outdrawn(ctx, text, drawn);
  Attrs a;
  applyattrs(ctx, a);
  // The filled cell covers the text's columns: blanks after its glyphs' cells.
  if (const int have = dw > 0 && bgset(ctx) ? outcellswidth(ctx, text) : dw; have < dw) {
    if (text != cut.c_str()) cut.assign(text);
    cut.append(size_t(dw - have), u' ');
    text = cut.c_str();
  }
  bool link = d->attrset && d->attrs[LA_LINK];
  if (!flags && !bgset(ctx) && !link) {
    pdfont(ctx, text, w, -1);
  } else {
    if (flags & 0x01) bold(ctx, true);
    PDF_save(s->pdf);
    double wp = pdcjk(ctx, text, false, -1);
    double x0 = xcol(ctx, d->curcol), x1 = x0 + wp;
    DeviceDef* v = dev(ctx);
    double lw = (flags & 0x10) ? 0.2 : 1e-6;
    (void)v;
    decorate(ctx, flags, x0, x1, lw, false);
    PDF_restore(s->pdf);
    PDF_set_text_pos(s->pdf, x0, yline(ctx, d->curline));
    pdfont(ctx, text, w, -1);
    if (flags & 0x01) bold(ctx, false);
  }
  (void)code;
  undoattrs(ctx, a);
}

// The figure grid of numbers in a proportional font (record 273; old is record 260).
struct Grid {
  double F, D, S, M;
  MoneyMarks money;  // where the money sign stands in the text (record 273)
};

enum Pass { MEASURE, DRAW };

// One pass over a number text; DRAW shows the characters from x0 and returns where the
// money sign goes (NaN: none); MEASURE returns the end.
double figpass(EngineContext* ctx, std::u16string& t, const Grid& g, double x0, double y,
               Pass pass, bool old) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  const char16_t* money = d->moneytext ? d->moneytext : u"$";
  char16_t thou = d->thoutext && *d->thoutext ? *d->thoutext : u',';
  char16_t dec = d->dectext && *d->dectext ? *d->dectext : u'.';
  double x = x0, moneyat = NAN;
  auto draw = [&](char16_t c, double at) {
    if (pass != DRAW || c == u' ') return;
    char16_t one[2] = {c, 0};
    PDF_set_text_pos(s->pdf, at, y);
    pdcjk(ctx, one, true, -1);
  };
  // A figure, blank or bracket takes the figure width, the separators their own widths, and any
  // other character its width in the font.
  auto plain = [&](char16_t c, size_t i, bool figure) {
    double w;
    if ((c >= u'0' && c <= u'9') || c == u' ' || c == u'(' || c == u')' || figure) w = g.F;
    else if (c == thou) w = g.S;
    else if (c == dec) w = g.D;
    else w = strw(ctx, &t[i], 1);
    draw(c, x);
    x += w;
  };
  for (size_t i = 0; i < t.size(); i++) {
    char16_t c = t[i];
    if (old) {
      switch (c) {
        case u'\'': case u'_':
          t[i] = c == u'\'' ? u'(' : money[0];
          draw(t[i], x - (g.F - g.S));
          x += g.F;
          continue;
        case u'`': case u'|':
          if (pass == MEASURE) x -= g.S, x += g.F;
          else x += g.S;
          continue;
        case u'N': case u'n': {
          const char16_t* na = c == u'N' ? u"N/A" : u"n/a";
          if (pass == DRAW) {
            draw(0, 0);
            PDF_set_text_pos(s->pdf, x - g.S, y);
            pdcjk(ctx, na, true, -1);
            return moneyat;
          }
          x = x - g.S + strw(ctx, na, 3);
          continue;
        }
      }
      plain(c, i, c == u'-');
      continue;
    }
    switch (c) {
      case u'-':
        if (pass == DRAW) draw(c, x + g.S / 2);
        x += g.F;
        break;
      case u'!': case u'#':
        // The sign is drawn once, over the positions its characters take; those under a
        // separator give up the separator's room, as a one-character sign there does.
        if (i == g.money.at) {
          x -= g.money.seps * (g.F - g.S);
          if (pass == DRAW) moneyat = x;
          x += g.M;
        }
        t[i] = u' ';
        break;
      case u'%':
        t[i] = u'(';
        x -= g.F - g.S;
        draw(t[i], x);
        x += g.F;
        break;
      case u'=':
        // A minus in a separator's place: drawn there, and the separator's width on, in both
        // passes alike.
        t[i] = u'-';
        draw(t[i], x);
        x += g.S;
        break;
      case u'@': case u'|':
        t[i] = u' ';
        x += g.S;
        break;
      default:
        plain(c, i, false);
    }
  }
  return pass == DRAW ? moneyat : x;
}

Grid grid(EngineContext* ctx, const std::u16string& t) {
  DispState* d = dispstate(ctx);
  Grid g{};
  char16_t thou = d->thoutext && *d->thoutext ? *d->thoutext : u',';
  char16_t dec = d->dectext && *d->dectext ? *d->dectext : u'.';
  g.F = strw(ctx, u"0", 1);
  g.D = strw(ctx, &dec, 1);
  g.S = strw(ctx, &thou, 1);
  g.money = outmoneymarks(ctx, t.c_str(), t.size());
  if (g.money.at != size_t(-1)) {
    const char16_t* money = outmoney(ctx);
    for (size_t k = 0; money[k]; k++) g.M += strw(ctx, &money[k], 1);
    g.M -= g.money.blanks * g.S;
  }
  return g;
}

void textwith(EngineContext* ctx, const LpfSlot* pay, std::u16string t) {
  LpfSlot p[3];
  p[0].i = pay[0].i;
  p[1].i = pay[1].i;
  p[2].t = nullptr;  // the text goes as pdtext's own
  pdtext(ctx, LPF_TEXT, p, t.c_str());
}

// Record 273: a number with edit-mask markers.
void pdtextx(EngineContext* ctx, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  std::u16string t = outtextof(ctx, LPF_ATTR_TEXT, pay);
  int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && size_t(dw) < t.size()) t.resize(size_t(dw));
  // A money sign of more columns than cells leaves them blank before the number (blanks are
  // figures), which ends where its field ends.
  const int spare = outfigspare(ctx, t.c_str(), t.size());
  t.insert(0, size_t(spare), u' ');
  if (s->fixedpitch) {
    // The blanks take the columns the sign's glyph does not, or the number stands in its cells:
    // the text, already cut to its length, is shown whole.
    LpfSlot p[3];
    p[0].i = flags;
    p[1].i = spare || d->figtight ? 0 : dw;
    textwith(ctx, p, outfixed(ctx, std::move(t)));
    return;
  }
  Attrs a;
  applyattrs(ctx, a);
  if (dw > 0 && bgset(ctx) && t.size() < size_t(dw)) t.resize(size_t(dw), u' ');
  if (flags & 0x01) bold(ctx, true);
  Grid g = grid(ctx, t);
  double x0 = xcol(ctx, d->curcol), y = yline(ctx, d->curline);
  bool link = d->attrset && d->attrs[LA_LINK];
  if ((flags & 0x1A) || bgset(ctx) || link) {
    std::u16string m = t;
    double x1 = figpass(ctx, m, g, x0, y, MEASURE, false);
    if (dw > 0 && bgset(ctx) && x1 < x0 + dw * g.F) x1 = x0 + dw * g.F;
    PDF_save(s->pdf);
    decorate(ctx, flags, x0, x1, flags & 0x10 ? 0.1 : 5e-7, false);
    PDF_restore(s->pdf);
  }
  double moneyat = figpass(ctx, t, g, x0, y, DRAW, false);
  if (!std::isnan(moneyat)) {
    int32_t bg = d->bg, set = d->attrset;
    d->bg = NOCOLOR;
    d->attrset = 0;
    PDF_set_text_pos(s->pdf, moneyat, y);
    LpfSlot p[3];
    p[0].i = 0;
    p[1].i = dw;
    const char16_t* money = d->moneytext ? d->moneytext : u"$";
    int keepcol = d->curcol, keepline = d->curline;
    pdtext(ctx, LPF_TEXT, p, money);
    d->curcol = keepcol, d->curline = keepline;
    d->bg = bg;
    d->attrset = set;
  }
  if (flags & 0x01) bold(ctx, false);
  undoattrs(ctx, a);
}

// Record 260: the attributed numbers of older files.
void pdtextold(EngineContext* ctx, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  std::u16string t = outtextof(ctx, LPF_TEXT_ATTR_OLD, pay);
  int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && size_t(dw) < t.size()) t.resize(size_t(dw));
  if (dev(ctx)->fontno == 3) {
    const char16_t* money = d->moneytext ? d->moneytext : u"$";
    for (char16_t& c : t) {
      if (c == u'\'') c = u'(';
      else if (c == u'_') c = money[0];
      else if (c == u'`') c = u' ';
      else if (c == u'|') c = u'*';
    }
    textwith(ctx, pay, t);
    return;
  }
  if (flags & 0x01) bold(ctx, true);
  Grid g = grid(ctx, u"");
  double x0 = xcol(ctx, d->curcol), y = yline(ctx, d->curline);
  if (flags & 0x1A) {
    std::u16string m = t;
    double x1 = figpass(ctx, m, g, x0, y, MEASURE, true);
    PDF_save(s->pdf);
    decorate(ctx, flags, x0, x1, 0, true);
    PDF_restore(s->pdf);
  }
  figpass(ctx, t, g, x0, y, DRAW, true);
  if (flags & 0x01) bold(ctx, false);
}

// Records 266 and 271: the font changes.
void fontrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  const char16_t* font = pay[1].t ? pay[1].t : u"";
  const char16_t* size = (code == LPF_GRAPHIC_FONT ? pay[2].t : pay[3].t);
  if (!size) size = u"";
  int n = uatoi(ctx, font);
  bool changed = code == LPF_GRAPHIC_FONT || n != v->fontno || ustrcmp(size, v->sizet) != 0;
  if (changed) pdfonts(ctx, n, size);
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
  if (changed) d->symchanged = 1;
}

// ---- boxes, lines and bar codes ----

enum BoxKind { PB_BOX = 1, PB_HLINE = 2, PB_VLINE = 3 };

// A box hanging below the top of line l, or a rule: horizontal under line l, vertical down from
// there. Rule widths are in tenths of a point; -1 is the default width of 2.
void pdbox(EngineContext* ctx, int l, int c, int n, int w, int r, int shade, int kind) {
  PdState* s = pdstate(ctx);
  DeviceDef* v = dev(ctx);
  PDF* pdf = s->pdf;
  if (r == -1) r = 2;
  // Any other width below one tenth (a negative one comes straight from GRAPHIC) is the
  // thinnest rule: the kit refuses a negative width, and one box must not lose the document.
  double lw = r > 0 ? r * 0.1 : 1e-6;
  PDF_save(pdf);
  PDF_setcolor(pdf, "stroke", "rgb", 0, 0, 0, 0);
  PDF_setlinewidth(pdf, lw);
  double x = xcol(ctx, c);
  switch (kind) {
    case PB_BOX:
      if (shade) PDF_setcolor(pdf, "fill", "gray", 1 - shade * 0.01, 0, 0, 0);
      PDF_rect(pdf, x, yline(ctx, l - 1.0) - (0.5 * lw + 0.15 * v->lh), w * v->cw, -double(n) * v->lh);
      if (!shade) PDF_closepath_stroke(pdf);
      else if (!r) PDF_fill(pdf);
      else PDF_closepath_fill_stroke(pdf);
      break;
    case PB_HLINE:
      PDF_moveto(pdf, x, yline(ctx, l) - 0.15 * v->lh);
      PDF_lineto(pdf, x + w * v->cw, yline(ctx, l) - 0.15 * v->lh);
      PDF_stroke(pdf);
      break;
    default:
      PDF_moveto(pdf, x - 0.5 * lw, yline(ctx, l) - 0.15 * v->lh);
      PDF_lineto(pdf, x - 0.5 * lw, yline(ctx, l) - 0.15 * v->lh - w * v->lh);
      PDF_stroke(pdf);
      break;
  }
  PDF_restore(pdf);
}

void boxrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (code != LPF_BOX) {
    pdbox(ctx, pay[0].i, pay[1].i, 1, pay[2].i, pay[3].i, 0,
          code == LPF_HLINE ? PB_HLINE : PB_VLINE);
    return;
  }
  pdbox(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, pay[4].i, pay[5].i, PB_BOX);
  // The frame of a shaded box goes over its fill.
  if (pay[5].i && pay[4].i) pdbox(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, pay[4].i, 0, PB_BOX);
}

// Record 270: the bars read from the encoder's PostScript form, one fill, and the caption
// centred one cell below them. An encoder error drops the bar code and the run goes on.
void barcoderec(EngineContext* ctx, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  PDF* pdf = s->pdf;
  int check = pay[0].i == u'T' ? 1 : 0, line = pay[1].i, col = pay[2].i, type = pay[3].i,
      height = pay[4].i;
  const char16_t* text = pay[5].t ? pay[5].t : u"";
  const char16_t* caption = pay[6].t ? pay[6].t : u"";
  int oenc = outencoding(ctx);
  int cenc = EncodingClass(ctx, oenc) == 'A' ? oenc : ENC_UTF8;
  char* t8 = FromUnicodeDup(ctx, text, 0);
  char* c8 = FromUnicodeDup(ctx, caption, cenc);
  std::string ps;
  int n = bcmeasure(type, t8, c8, BCP_POSTSCRIPT, 0, height, check, 1);
  if (n >= 0) {
    ps.assign(size_t(n) + 1, 0);
    int m = bcmake(ps.data(), type, t8, c8, BCP_POSTSCRIPT, 0, height, check, 1);
    if (m < 0) n = m;
  }
  memfree(ctx, t8);
  memfree(ctx, c8);
  if (n < 0) {
    errprintf(ctx, "%s", bcerrtext(ctx, n, type, height, BCP_POSTSCRIPT, text, caption));
    ctx->run->outdropped = 1;
    return;
  }
  bool postnet = type == BC_POSTNET;
  std::vector<BcBar> bars;
  double width, h;
  bcpsbars(ps.c_str(), postnet, &bars, &width, &h);
  double x0 = xcol(ctx, col + 1.0), top = yline(ctx, line - 1.0);
  PDF_save(pdf);
  PDF_setcolor(pdf, "both", "gray", 0, 0, 0, 0);
  PDF_setlinewidth(pdf, 1e-6);
  for (const BcBar& b : bars) {
    if (postnet) PDF_rect(pdf, x0 + b.x, top - BC_POSTNET_FULL, b.w, b.h);
    else PDF_rect(pdf, x0 + b.x, top + h, b.w, -h);
  }
  PDF_closepath(pdf);
  PDF_fill(pdf);
  PDF_restore(pdf);
  if (!postnet && caption[0]) {
    double wc = pdcjk(ctx, caption, false, -1);
    PDF_set_text_pos(pdf, x0 + (width - wc) / 2, yline(ctx, line) + h - (v->cellh - v->lh));
    pdcjk(ctx, caption, true, -1);
  }
  d->curline = line;
  d->curcol = col;
  PDF_set_text_pos(pdf, xcol(ctx, col), yline(ctx, line));
}

// The image types the kit reads, by image type code.
const char* kitimagetype(int type) {
  switch (type) {
    case 2: return "bmp";
    case 3: return "tiff";
    case 6: return "gif";
    case 7: return "jpeg";
    case 8: return "png";
  }
  return nullptr;
}

// The picture of a record's source for this printer kind, opened once for each file, type and
// area. -1 when there is none; why then says what went wrong.
int openimage(EngineContext* ctx, const LpfSlot* pay, const char16_t** src, std::string& why) {
  PdState* s = pdstate(ctx);
  int type;
  imgsource(pay, 4, src, &type);
  const char* kt = kitimagetype(type);
  if (!*src || !**src) return why = "the image has no source for PDF", -1;
  if (!kt) return why = "PDF draws no image of this type", -1;
  const char* refused = nullptr;
  char16_t* path = outfind(ctx, *src, &refused);
  if (!path) return why = refused ? refused : "the file cannot be found", -1;
  int line = pay[2].i, col = pay[3].i, height = pay[4].i, width = pay[5].i;
  PdImage** end = &s->images;
  for (PdImage* n = s->images; n; end = &n->next, n = n->next)
    if (ustrcmp(n->path, path) == 0 && n->type == type && n->width == width &&
        n->height == height && n->column == col && n->line == line) {
      memfree(ctx, path);
      return n->handle;
    }
  char file[FS_PATHBYTES];
  int h = -1;
  if (pathbytes(ctx, path, file)) {
    PDF_set_value(s->pdf, "compress", ctx->out->pdfcompgraph);
    h = PDF_open_image_file(s->pdf, kt, file, nullptr, 0);
    PDF_set_value(s->pdf, "compress", ctx->out->pdfcomptext);
    if (h < 0) why = PDF_get_errmsg(s->pdf);
  } else {
    why = "the file name cannot be converted";
  }
  if (h < 0) {
    memfree(ctx, path);
    return -1;
  }
  auto* n = static_cast<PdImage*>(memalloc(ctx, sizeof(PdImage)));
  *n = PdImage{nullptr, path, h, type, width, height, col, line};
  *end = n;
  return h;
}

// Record 539: the picture scaled to its area, the top of the area one line height above the
// baseline of its first line. A picture that cannot be drawn leaves a crossed box there, its
// message, and a run that ends as an output failure.
void imagerec(EngineContext* ctx, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  DeviceDef* v = dev(ctx);
  PDF* pdf = s->pdf;
  int line = pay[2].i, col = pay[3].i, height = pay[4].i, width = pay[5].i;
  const char16_t* src = nullptr;
  std::string why;
  int h = openimage(ctx, pay, &src, why);
  if (h >= 0) {
    double sx = width * v->cw / PDF_get_value(pdf, "imagewidth", h);
    double sy = height * v->lh / PDF_get_value(pdf, "imageheight", h);
    if (sy < 0) sy = -sy;
    double x = xcol(ctx, col), y = yline(ctx, double(line) + height - 1) - 0.15 * v->lh;
    PDF_save(pdf);
    PDF_scale(pdf, sx, sy);
    PDF_place_image(pdf, h, x / sx, y / sy, 1);
    PDF_restore(pdf);
    return;
  }
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1884, MA_WSTR, src ? src : u"", MA_STR, why.c_str(), MA_END));
  ctx->run->outdropped = 1;
  crossbox(ctx, line, col, height, width);
}

// A crossed box over an area of lines and columns: what stands for a picture or a chart that
// cannot be drawn.
void crossbox(EngineContext* ctx, int line, int col, int height, int width) {
  DeviceDef* v = dev(ctx);
  PDF* pdf = pdstate(ctx)->pdf;
  double x = xcol(ctx, col) - 0.1, y = yline(ctx, line - 1.0) - 0.15 * v->lh;
  double w = width * v->cw + 0.1, d = -double(height) * v->lh;
  PDF_save(pdf);
  PDF_setcolor(pdf, "stroke", "rgb", 0, 0, 0, 0);
  PDF_setlinewidth(pdf, 0.2);
  PDF_rect(pdf, x, y, w, d);
  PDF_moveto(pdf, x, y);
  PDF_lineto(pdf, x + w, y + d);
  PDF_moveto(pdf, x + w, y);
  PDF_lineto(pdf, x, y + d);
  PDF_closepath_stroke(pdf);
  PDF_restore(pdf);
}

// ---- charts drawn with the chart kit ----

// Record 536: the chart written as a GIF picture and placed over its area, the top of the area
// at the current line; without an open chart (a type the kit refuses, a second value axis) a
// crossed box over the area, with no message.
void chartdraw(EngineContext* ctx) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  PDF* pdf = s->pdf;
  const int* a = s->kit.area;
  if (!s->kit.open) {
    crossbox(ctx, a[1], a[0], a[3], a[2]);
    kitnone(&s->kit);
    return;
  }
  // The picture is a private file of the temporary folder whose name goes the moment it is made
  // (listed for a signal's clean-up until then): the kit writes it and the PDF reads it back
  // through its descriptor alone, so that neither the working folder nor the output's need take
  // a file, no folder another user controls is ever used by name, and nothing of it stays
  // however the run ends.
  struct Held {
    FILE* f;
    ~Held() {
      if (f) fclose(f);
    }
  } pic{ostempanon("zelchart", "w+b")};
  const int made = pic.f ? 0 : errno;
  const std::string file = pic.f ? kitfdpath(pic.f) : "";
  int r = pic.f ? ggExportGIFImageMap(1, file.c_str()) : -4;
  const int wrote = errno;
  s->kit.open = 0;
  int e = ggEnd();
  // A picture the temporary folder cannot take names that folder, as the private page file does.
  if (r == -4) {
    const int why = pic.f ? wrote : made;
    std::string m = ZEL_Msg(ctx, pic.f ? 1853 : 1852, MA_END);
    m += ZEL_Msg(ctx, 2033, MA_WSTR, utf8to16(ostempplace()).c_str(), MA_INT, why, MA_STR, strerror(why),
                 MA_END);
    runerr(ctx, m.c_str(), 0);
  }
  kitcheck(ctx, &s->kit, LPF_CHART_DRAW, r ? r : e);
  if (r == 0) {
    PDF_set_value(pdf, "compress", ctx->out->pdfcompgraph);
    int h = PDF_open_image_file(pdf, "gif", file.c_str(), nullptr, 0);
    PDF_set_value(pdf, "compress", ctx->out->pdfcomptext);
    if (h >= 0) {
      double sx = a[2] * v->cw / PDF_get_value(pdf, "imagewidth", h);
      double sy = a[3] * v->lh / PDF_get_value(pdf, "imageheight", h);
      double x = xcol(ctx, d->curcol), y = yline(ctx, double(d->curline) + a[3]) - 0.15 * v->lh;
      PDF_save(pdf);
      PDF_scale(pdf, sx, sy);
      PDF_place_image(pdf, h, x / sx, y / sy, 1);
      PDF_restore(pdf);
      PDF_close_image(pdf, h);
    }
  }
}

void chartrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  if (jcon(ctx)) {  // the Java chart path: the picture over the area at the current line
    if (code == LPF_CHART_AREA)
      for (int k = 0; k < 4; k++) s->kit.area[k] = int(pay[3 + k].i);
    if (code != LPF_CHART_DRAW) return jcrec(ctx, code, pay);
    const DeviceDef* v = dev(ctx);
    const DispState* d = dispstate(ctx);
    const int* a = s->kit.area;
    return jcpdf(ctx, s->pdf, xcol(ctx, d->curcol), yline(ctx, double(d->curline) + a[3]) - 0.15 * v->lh,
                 a[2] * v->cw, a[3] * v->lh);
  }
  if (code == LPF_CHART_DRAW) return chartdraw(ctx);
  kitrec(ctx, &s->kit, KU_PICTURE, code, pay);
}

// ---- bookmarks and transitions ----

// A table-of-contents mark as a bookmark on its page, under the nearest entry before it of a
// lower level; the body pages stand behind the contents pages.
void bookmark(EngineContext* ctx, int n) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  if (!ctx->out->pdfbookmarks || !d->toc || n < 0 || n >= d->tocnext) return;
  TocItem& e = d->toc[n];
  char dest[96];
  {
    CLocaleScope cl;
    snprintf(dest, sizeof dest, "type=fixed page=%ld top=%lf", long(s->tocoffset) + e.page,
             d->paperh * 0.1 - s->tm * 72 - (e.line - 2) * dev(ctx)->lh);
  }
  PDF_set_parameter(s->pdf, "bookmarkdest", dest);
  const int parent = e.up >= 0 ? d->toc[e.up].handle : 0;
  char* t = kittext(ctx, e.text);
  e.handle = PDF_add_bookmark(s->pdf, t, parent, 1);
  memfree(ctx, t);
}

// A page transition acts from the page where it was asked for.
void transition(EngineContext* ctx, const LpfSlot* pay) {
  static const char* const kinds[7] = {"replace", "glitter", "dissolve", "wipe",
                                       "box",     "blinds",  "split"};
  PdState* s = pdstate(ctx);
  if (pay[0].i < 0 || pay[0].i > 6) return;
  PDF_set_parameter(s->pdf, "transition", kinds[pay[0].i]);
  if (pay[1].d != 0) PDF_set_value(s->pdf, "duration", float(pay[1].d));
}

void imagesfree(EngineContext* ctx, PdState* s) {
  while (PdImage* n = s->images) {
    s->images = n->next;
    if (s->pdf) PDF_close_image(s->pdf, n->handle);
    memfree(ctx, n->path);
    memfree(ctx, n);
  }
}

}  // namespace

void pdoptsclear(EngineContext* ctx, PdfOpts* o) {
  for (PdfInfo* i = o->info; i;) {
    PdfInfo* n = i->next;
    memfree(ctx, i->key);
    memfree(ctx, i->value);
    memfree(ctx, i);
    i = n;
  }
  memfree(ctx, o->userpw);
  memfree(ctx, o->masterpw);
  memfree(ctx, o->perms);
  memset(o, 0, sizeof *o);
}

void pdfree(EngineContext* ctx) {
  if (!dispstate(ctx)->bk[PK_PD]) return;
  PdState* s = pdstate(ctx);
  imagesfree(ctx, s);
  if (s->pdf) PDF_delete(s->pdf);
  s->pdf = nullptr;
  slotfree(ctx, s);
  lastfree(ctx, s);
  memfree(ctx, s->cjkfont);
  memfree(ctx, s->cmap);
  s->cjkfont = s->cmap = nullptr;
  freetext(ctx, &s->docname);
  s->fonthandle = -1;
}

int pdembed(EngineContext* ctx, const char16_t* text) {
  // The settings reader checks the list before a document exists: the state is made for it.
  PdState* s = pdstate(ctx);
  memfree(ctx, s->embedlist);
  s->embedlist = nullptr;
  s->embedcount = 0;
  if (!text) return 0;
  if (wieq(text, u"All")) {
    s->embedcount = -1;
    return 1;
  }
  size_t len = ustrlen(text);
  auto* list = static_cast<int32_t*>(memalloc(ctx, (len / 2 + 1) * sizeof(int32_t)));
  int n = 0;
  const char16_t* p = text;
  for (;;) {
    while (*p == u' ') p++;
    if (!*p) break;
    int64_t v = 0;
    const char16_t* start = p;
    while (*p >= u'0' && *p <= u'9' && v < 100000000) v = v * 10 + (*p++ - u'0');
    bool ok = p != start && v > 0 && (*p == u' ' || *p == 0);
    for (int i = 0; ok && i < n; i++) ok = list[i] != v;
    if (!ok) {
      memfree(ctx, list);
      return 0;
    }
    list[n++] = int32_t(v);
  }
  if (!n) {
    memfree(ctx, list);
    return 0;
  }
  s->embedlist = list;
  s->embedcount = n;
  return 1;
}

void pdpage(EngineContext* ctx, int code) {
  PdState* s = pdstate(ctx);
  if (code == LPF_TOC_PAGE) s->tocoffset = 0;
  if (code == LPF_TOC_END) s->tocoffset = s->pagecounter - 1;
  pagecheck(ctx, code);
}

void pdmove(EngineContext* ctx) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  if (!s->pdf) return;
  pagecheck(ctx, LPF_MOVE_TO);
  PDF_set_text_pos(s->pdf, xcol(ctx, d->curcol), yline(ctx, d->curline));
}

void pddirect(EngineContext* ctx, int code, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  if (!s->pdf) return;
  pagecheck(ctx, code);
  pdtext(ctx, code, pay, outtextref(ctx, code, pay));
}

void pdout(EngineContext* ctx, int code, const LpfSlot* pay) {
  PdState* s = pdstate(ctx);
  DispState* d = dispstate(ctx);
  if (code == LPF_BEGIN_DOC) {
    docbegin(ctx, pay);
    return;
  }
  if ((code >= LPF_PDF_SECURITY && code <= LPF_PDF_PAGE_MODE) || code == LPF_PDF_OPEN_ACTION) {
    optkeep(ctx, code, pay);
    return;
  }
  if (!s->pdf) {
    if (code == LPF_END_DOC) outclose(ctx);
    return;
  }
  if (code == LPF_END_DOC) {
    docend(ctx);
    return;
  }
  if (s->failed) return;
  pdpage(ctx, code);
  // Chart records go to the chart kit.
  if (lpfprops(code) & LP_CHART)
    return chartrec(ctx, code, pay);
  switch (code) {
    case LPF_MOVE_TO: PDF_set_text_pos(s->pdf, xcol(ctx, d->curcol), yline(ctx, d->curline)); break;
    case LPF_END_PAGE:
      s->pageended = 1;
      s->pagecounter++;
      PDF_end_page(s->pdf);
      break;
    case LPF_LAST_PAGE_NO:
      pdfont(ctx, d->lastpage, 0, outencoding(ctx));
      PDF_set_text_pos(s->pdf, xcol(ctx, d->curcol), yline(ctx, d->curline));
      break;
    case LPF_SET_COLOR:
      if (pay[0].i == 1) setfill(ctx, pay[1].i);
      break;
    case LPF_TEXT: case LPF_TEXT_LONG: pdtext(ctx, code, pay, outtextref(ctx, code, pay)); break;
    case LPF_ATTR_TEXT: pdtextx(ctx, pay); break;
    case LPF_TEXT_ATTR_OLD: pdtextold(ctx, pay); break;
    case LPF_GRAPHIC_FONT: case LPF_FONT: fontrec(ctx, code, pay); break;
    case LPF_BOX: case LPF_HLINE: case LPF_VLINE: boxrec(ctx, code, pay); break;
    case LPF_BAR_CODE: barcoderec(ctx, pay); break;
    case LPF_IMAGE: imagerec(ctx, pay); break;
    case LPF_TOC_MARK: bookmark(ctx, pay[0].i); break;
    case LPF_PDF_TRANSITION: transition(ctx, pay); break;
  }
}
