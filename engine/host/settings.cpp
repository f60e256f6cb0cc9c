// The settings reader: the general sections of the settings file ([Default-Settings],
// [HTML:Images], [Enhanced HTML], [color map], [PDF Settings], [PDF Fonts]) into the context.
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/profile.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

// The colour map and the PDF font list are read by the layout and PDF subsystems, through their
// module rows; without them the settings reader skips the colour map and keeps the font list
// unchecked.

namespace {

constexpr int VALSIZE = 1024;
constexpr int KEYLISTSIZE = 16384;

// ASCII word against engine text, without regard to case.
bool wieq(const char16_t* s, const char* p) {
  for (; *p; s++, p++) {
    char16_t c = *s;
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    char16_t d = char16_t(static_cast<unsigned char>(*p));
    if (d >= u'A' && d <= u'Z') d = char16_t(d + 32);
    if (c != d) return false;
  }
  return *s == 0;
}

bool wieqw(const char16_t* a, const char16_t* b) {
  for (; *a && *b; a++, b++) {
    char16_t c = *a, d = *b;
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (d >= u'A' && d <= u'Z') d = char16_t(d + 32);
    if (c != d) return false;
  }
  return *a == *b;
}

// ASCII-only copy for number parsing; false when the text holds anything else.
bool toascii(const char16_t* s, char* out, int size) {
  int n = 0;
  for (; *s; s++) {
    if (*s > 0x7F || n + 1 >= size) return false;
    out[n++] = char(*s);
  }
  out[n] = 0;
  return true;
}

bool wint(const char16_t* s, int* v) {
  char a[32];
  if (!toascii(s, a, sizeof a) || !*a) return false;
  auto [end, ec] = std::from_chars(a, a + strlen(a), *v);
  return ec == std::errc() && *end == 0;
}

bool wreal(const char16_t* s, double* v) {
  char a[64];
  if (!toascii(s, a, sizeof a) || !*a) return false;
  auto [end, ec] = std::from_chars(a, a + strlen(a), *v, std::chars_format::general);
  return ec == std::errc() && *end == 0;
}

// The print program's reading: a number at the start of the text, what follows it ignored.
bool wleadint(const char16_t* s, int* v) {
  char a[64], *end = nullptr;
  if (!toascii(s, a, sizeof a)) return false;
  long n = strtol(a, &end, 10);
  if (end == a || n < INT_MIN || n > INT_MAX) return false;
  *v = int(n);
  return true;
}

bool wleadreal(const char16_t* s, double* v) {
  char a[64];
  if (!toascii(s, a, sizeof a)) return false;
  auto [end, ec] = std::from_chars(a, a + strlen(a), *v, std::chars_format::general);
  return ec == std::errc() && end != a;
}

struct Word {
  const char* word;
  int value;
};
const Word W_BOOL[] = {{"true", 1}, {"false", 0}, {nullptr, 0}};
const Word W_BOOLOFF[] = {{"true", 0}, {"false", 1}, {nullptr, 0}};  // the slot holds "off"
const Word W_CURSOR[] = {{"forward", 0}, {"keyset", 1}, {"dynamic", 2}, {"static", 3}, {nullptr, 0}};
const Word W_FILEMODE[] = {{"long", 0}, {"short", 1}, {nullptr, 0}};
const Word W_PRINTERHT[] = {{"standard", 1}, {"enhanced", 0}, {nullptr, 0}};
const Word W_WEAK[] = {{"stop", 1}, {"warn", 2}, {"skip", 3}, {nullptr, 0}};
const Word W_ACTION[] = {{"stop", 0}, {"warn", 1}, {"skip", 2}, {nullptr, 0}};
const Word W_BROWSER[] = {{"all", 1}, {"ie", 2}, {"netscape", 3}, {"basic", 4}, {nullptr, 0}};

enum SetKind : uint8_t {
  SK_WORDS,     // one of the words
  SK_RANGE,     // integer lo..hi
  SK_REAL,      // real above 0 and at most hi (hi 0: no upper bound)
  SK_NUMERIC,   // Default-Numeric
  SK_SUBST,     // Substitution-Character
  SK_LANGUAGE,  // language name
  SK_FULLHTML,  // full-HTML level
  SK_EMBED,     // PDF font list
  SK_OTHER,     // known key read elsewhere
};

// One key of a section: how its value is checked and where it lands.
struct SetRow {
  const char16_t* key;
  SetKind kind;
  const Word* words;
  int lo, hi;
  int dflt;  // -1 for ZEL_USEJVM: on only when the engine is not driven through zel
  int* (*slot)(EngineContext*);
  double* (*rslot)(EngineContext*);
};

#define RUN(f) [](EngineContext* c) { return &c->run->f; }
#define DB(f) [](EngineContext* c) { return &c->db->f; }
#define OUT(f) [](EngineContext* c) { return &c->out->f; }

const SetRow defaultrows[] = {
  {u"OutputTwoDigitYearWarningMsg", SK_WORDS, W_BOOLOFF, 0, 0, 0, RUN(yywarnoff), nullptr},
  {u"OutputFormFeedWithDashD", SK_WORDS, W_BOOL, 0, 0, 0, OUT(ffdashd), nullptr},
  {u"UseY2kCenturyAlgorithm", SK_WORDS, W_BOOL, 0, 0, 0, RUN(y2kcentury), nullptr},
  {u"AllowDateAsChar", SK_WORDS, W_BOOL, 0, 0, 0, DB(dateaschar), nullptr},
  {u"FixODBCAccuracy", SK_WORDS, W_BOOL, 0, 0, 0, DB(fixaccuracy), nullptr},
  {u"ODBCCursorStyle", SK_WORDS, W_CURSOR, 0, 0, 1, DB(cursorstyle), nullptr},
  {u"Default-Numeric", SK_NUMERIC, nullptr, 0, 0, 0, nullptr, nullptr},
  {u"Output-File-Mode", SK_WORDS, W_FILEMODE, 0, 0, 0, OUT(outfilemode), nullptr},
  {u"PrinterHT", SK_WORDS, W_PRINTERHT, 0, 0, 0, OUT(htstandard), nullptr},
  {u"UseUnicodeInternal", SK_WORDS, W_BOOL, 0, 0, 0, RUN(enc.unicode), nullptr},
  {u"AutoDetectUnicodeFiles", SK_WORDS, W_BOOL, 0, 0, 0, RUN(enc.autodetect), nullptr},
  {u"AutoDetectHPSymbolSet", SK_WORDS, W_BOOL, 0, 0, 0, OUT(autohpsymset), nullptr},
  {u"Substitution-Character", SK_SUBST, nullptr, 0, 0, 0, nullptr, nullptr},
  {u"NewGraphics", SK_WORDS, W_BOOL, 0, 0, 0, OUT(newgraphics), nullptr},
  {u"PDFCompressionText", SK_RANGE, nullptr, 0, 9, 6, OUT(pdfcomptext), nullptr},
  {u"PDFCompressionGraphics", SK_RANGE, nullptr, 0, 9, 6, OUT(pdfcompgraph), nullptr},
  {u"OracleWeakCursor", SK_WORDS, W_WEAK, 0, 0, 2, DB(weakcursor), nullptr},
  {u"ZEL_USEJVM", SK_WORDS, W_BOOL, 0, 0, -1, DB(usejvm), nullptr},
  {u"Locale", SK_OTHER, nullptr, 0, 0, 0, nullptr, nullptr},
};

const SetRow ehtmlrows[] = {
  {u"Language", SK_LANGUAGE, nullptr, 0, 0, 0, OUT(ehlanguage), nullptr},
  {u"FullHTML", SK_FULLHTML, nullptr, 0, 0, 0, nullptr, nullptr},
  {u"Browser", SK_WORDS, W_BROWSER, 0, 0, 0, OUT(ehbrowser), nullptr},
};

const SetRow pdfrows[] = {
  {u"CompressionText", SK_RANGE, nullptr, 0, 9, 6, OUT(pdfcomptext), nullptr},
  {u"CompressionGraphics", SK_RANGE, nullptr, 0, 9, 6, OUT(pdfcompgraph), nullptr},
  {u"Compatibility", SK_RANGE, nullptr, 4, 6, 5, OUT(pdfcompat), nullptr},
  {u"Bookmarks", SK_WORDS, W_BOOL, 0, 0, 0, OUT(pdfbookmarks), nullptr},
  {u"EmbedAction", SK_WORDS, W_ACTION, 0, 0, 0, OUT(pdfembedact), nullptr},
  {u"UnsupportedEncodingAction", SK_WORDS, W_ACTION, 0, 0, 2, OUT(pdfunsupencact), nullptr},
  {u"EncodingNotInFontAction", SK_WORDS, W_ACTION, 0, 0, 1, OUT(pdfnotinfontact), nullptr},
  {u"Subsetting", SK_WORDS, W_BOOL, 0, 0, 1, OUT(pdfsubset), nullptr},
  {u"SubsetLimit", SK_REAL, nullptr, 0, 100, 100, nullptr,
   [](EngineContext* c) { return &c->out->pdfsubsetlimit; }},
  {u"SubsetMinSize", SK_REAL, nullptr, 0, 0, 100, nullptr,
   [](EngineContext* c) { return &c->out->pdfsubsetmin; }},
};

const SetRow pdffontrows[] = {
  {u"Embed", SK_EMBED, nullptr, 0, 0, 0, nullptr, nullptr},
};

#undef RUN
#undef DB
#undef OUT

struct Section {
  const char16_t* name;
  const SetRow* rows;
  int nrows;
};

const Section secdefault = {u"Default-Settings", defaultrows, int(std::size(defaultrows))};
const Section secehtml = {u"Enhanced HTML", ehtmlrows, int(std::size(ehtmlrows))};
const Section secpdf = {u"PDF Settings", pdfrows, int(std::size(pdfrows))};
const Section secpdffonts = {u"PDF Fonts", pdffontrows, int(std::size(pdffontrows))};

// One pass over one section: the header of its first problem is written once.
struct Pass {
  EngineContext* ctx;
  int mode;
  const char16_t* section;
  int header;
};

// The print program's reading: each problem goes to this box writer (section header, text).
void (*g_printbox)(EngineContext*, const char16_t*, const char*) = nullptr;
// iniproblems's second pass: the problems are listed as text and the run is not stopped.
bool g_listing = false;

// A problem: listed under the section's header in mode 1, marked in every mode.
void problem(Pass& p, const char* text) {
  p.ctx->drv->inipending = 1;
  if (p.mode == 1) iniwarn(p.ctx, &p.header, p.section, text);
  if (p.mode == INI_PRINT && g_printbox) g_printbox(p.ctx, p.section, text);
}

void bad1932(Pass& p, const char16_t* key, const char16_t* value) {
  problem(p, ZEL_Msg(p.ctx, 1932, MA_WSTR, key, MA_WSTR, value, MA_END));
}

// A key's value: false when it is not set (absent, empty or the marker default).
bool readval(EngineContext* ctx, const char16_t* section, const char16_t* key, char16_t* buf) {
  iniget(ctx, section, key, u"\x01", buf, VALSIZE);
  return buf[0] != 0 && buf[0] != 1;
}

// Default-Numeric: float, integer, decimal, decimal(p) or V30.
void setnumeric(Pass& p, const char16_t* key, const char16_t* v) {
  CompileOpts* c = p.ctx->copts;
  if (wieq(v, "float")) {
    c->numtype = 4;
    c->v30 = 0;
  } else if (wieq(v, "integer")) {
    c->numtype = 10;
    c->v30 = 0;
  } else if (wieq(v, "decimal")) {
    c->numtype = 7;
    c->decprec = 16;
    c->v30 = 0;
  } else if (wieq(v, "v30")) {
    c->numtype = 4;
    c->v30 = 1;
  } else {
    // decimal(p)
    char a[64];
    bool ok = toascii(v, a, sizeof a) && strlen(a) > 9 && a[strlen(a) - 1] == ')';
    int prec = 0;
    if (ok) {
      for (int i = 0; i < 8; i++) a[i] = char(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
      ok = strncmp(a, "decimal(", 8) == 0;
    }
    if (ok) {
      auto [end, ec] = std::from_chars(a + 8, a + strlen(a) - 1, prec);
      ok = ec == std::errc() && end == a + strlen(a) - 1;
    }
    if (!ok) {
      problem(p, ZEL_Msg(p.ctx, 1659, MA_WSTR, key, MA_WSTR, v, MA_END));
    } else if (prec < 1 || prec > 38) {
      problem(p, ZEL_Msg(p.ctx, 1660, MA_WSTR, key, MA_WSTR, v, MA_END));
    } else {
      c->numtype = 7;
      c->decprec = uint16_t(prec);
      c->v30 = 0;
    }
  }
}

void setdefaults(EngineContext* ctx, const Section& s) {
  for (int i = 0; i < s.nrows; i++) {
    const SetRow& r = s.rows[i];
    if (r.slot) *r.slot(ctx) = r.dflt < 0 ? !g_callable : r.dflt;
    if (r.rslot) *r.rslot(ctx) = r.dflt;
  }
}

// The print program reads only the output keys of [Default-Settings]; ZEL_USEJVM it reads itself.
bool printkey(const Section& s, const SetRow& r) {
  if (&s != &secdefault) return true;
  for (const char16_t* k : {u"Output-File-Mode", u"PrinterHT", u"NewGraphics",
                            u"PDFCompressionText", u"PDFCompressionGraphics"})
    if (wieqw(k, r.key)) return true;
  return false;
}

// Reads and checks every key of a section's table.
void readsection(EngineContext* ctx, int mode, const Section& s) {
  Pass p{ctx, mode, s.name, 0};
  std::vector<char16_t> val(VALSIZE + 1);
  char16_t* v = val.data();

  if (&s == &secdefault && mode != INI_PRINT) {
    std::vector<char16_t> keys(KEYLISTSIZE);
    iniget(ctx, s.name, nullptr, u"\x01", keys.data(), KEYLISTSIZE);
    for (const char16_t* k = keys.data(); *k && *k != 1; k += ustrlen(k) + 1) {
      bool known = false;
      for (int i = 0; i < s.nrows && !known; i++) known = wieqw(k, s.rows[i].key);
      if (known) continue;
      if (!readval(ctx, s.name, k, v)) v[0] = 0;
      bad1932(p, k, v);
    }
  }

  for (int i = 0; i < s.nrows; i++) {
    const SetRow& r = s.rows[i];
    if (mode == INI_PRINT && !printkey(s, r)) continue;
    bool set = readval(ctx, s.name, r.key, v);
    // A list of fonts to embed that names none is as wrong as one that names a word.
    if (r.kind == SK_EMBED && !set && v[0] == 0) {
      bad1932(p, r.key, v);
      continue;
    }
    if (r.kind == SK_SUBST) {
      if (!SetSubstitutionChars(ctx, set ? v : nullptr)) bad1932(p, r.key, v);
      continue;
    }
    if (!set) continue;
    switch (r.kind) {
      case SK_WORDS: {
        const Word* w = r.words;
        while (w->word && !wieq(v, w->word)) w++;
        if (w->word) *r.slot(ctx) = w->value;
        else bad1932(p, r.key, v);
        break;
      }
      case SK_RANGE: {
        int n = 0;
        bool num = mode == INI_PRINT ? wleadint(v, &n) : wint(v, &n);
        if (num && n >= r.lo && n <= r.hi) *r.slot(ctx) = n;
        else bad1932(p, r.key, v);
        break;
      }
      case SK_REAL: {
        double d = 0;
        bool num = mode == INI_PRINT ? wleadreal(v, &d) : wreal(v, &d);
        if (num && d > 0 && (r.hi == 0 || d <= r.hi)) *r.rslot(ctx) = d;
        else bad1932(p, r.key, v);
        break;
      }
      case SK_NUMERIC:
        if (ctx->prof->compiler) setnumeric(p, r.key, v);
        break;
      case SK_LANGUAGE: {
        int code = LanguageCode(ctx, v);
        if (code >= 0) *r.slot(ctx) = code;
        else bad1932(p, r.key, v);
        break;
      }
      case SK_FULLHTML: {
        const char16_t* level = nullptr;
        if (wieq(v, "true")) level = u"32";
        else if (wieq(v, "false")) level = u"30";
        else if (wieq(v, "30") || wieq(v, "32") || wieq(v, "40") || wieq(v, "x10")) level = v;
        if (!level) {
          bad1932(p, r.key, v);
          break;
        }
        memfree(ctx, ctx->out->ehfullhtml);
        ctx->out->ehfullhtml = memwcsdup(ctx, level);
        break;
      }
      case SK_EMBED:
        if (auto embedok = modstep(ctx, &ModRow::embedok); embedok && !embedok(ctx, v)) {
          bad1932(p, r.key, v);
          break;
        }
        memfree(ctx, ctx->out->pdfembed);
        ctx->out->pdfembed = memwcsdup(ctx, v);
        break;
      case SK_OTHER: case SK_SUBST: break;
    }
  }
}

const char16_t* const navkeys[4] = {u"First-Page", u"Prev-Page", u"Next-Page", u"Last-Page"};
const char16_t* const navdflt[4] = {u"firstpg.gif", u"prevpg.gif", u"nextpg.gif", u"lastpg.gif"};

// "width,height, file": both numbers above 0, each directly followed by its comma.
bool navvalue(const char16_t* v, int* w, int* h, const char16_t** name) {
  int* nums[2] = {w, h};
  for (int* n : nums) {
    const char16_t* s = v;
    long long x = 0;
    while (*v >= u'0' && *v <= u'9') {
      x = x * 10 + (*v++ - u'0');
      if (x > 1000000) return false;
    }
    if (v == s || x <= 0 || *v != u',') return false;
    *n = int(x);
    v++;
  }
  while (*v == u' ' || *v == u'\t') v++;
  if (!*v) return false;
  *name = v;
  return true;
}

}  // namespace

void navimgdflt(EngineContext* ctx) {
  if (NavImages* n = ctx->out->navimg) {
    memfree(ctx, n->wallpaper);
    for (NavImage& im : n->img) memfree(ctx, im.name);
    memfree(ctx, n);
  }
  auto* n = static_cast<NavImages*>(memalloc(ctx, sizeof(NavImages)));
  n->wallpaper = nullptr;
  for (int i = 0; i < 4; i++) {
    n->img[i].name = memwcsdup(ctx, navdflt[i]);
    n->img[i].width = n->img[i].height = 40;
  }
  ctx->out->navimg = n;
}

int navimgini(EngineContext* ctx, const char16_t* key, const char16_t* value, char* errtext,
              int size) {
  if (!ctx->out->navimg) navimgdflt(ctx);
  NavImages* n = ctx->out->navimg;
  if (wieqw(key, u"Wallpaper")) {
    memfree(ctx, n->wallpaper);
    n->wallpaper = *value ? memwcsdup(ctx, value) : nullptr;
    return 1;
  }
  for (int i = 0; i < 4; i++) {
    if (!wieqw(key, navkeys[i])) continue;
    if (!*value) return 1;
    int w = 0, h = 0;
    const char16_t* name = nullptr;
    if (!navvalue(value, &w, &h, &name)) break;
    memfree(ctx, n->img[i].name);
    n->img[i].name = memwcsdup(ctx, name);
    n->img[i].width = w;
    n->img[i].height = h;
    return 1;
  }
  if (errtext && size > 0)
    snprintf(errtext, size_t(size), "%s", ZEL_Msg(ctx, 1932, MA_WSTR, key, MA_WSTR, value, MA_END));
  return 0;
}

void iniloadprint(EngineContext* ctx, void (*box)(EngineContext*, const char16_t*, const char*)) {
  g_printbox = box;
  iniload(ctx, INI_PRINT);
  g_printbox = nullptr;
}

void inidefaults(EngineContext* ctx) {
  for (const Section* s : {&secdefault, &secehtml, &secpdf, &secpdffonts}) setdefaults(ctx, *s);
}

void iniload(EngineContext* ctx, int mode) {
  DriverState* d = ctx->drv;

  // 1. Built-in defaults, every pass, so a key removed from the file falls back.
  inidefaults(ctx);
  // A build without the compiler keeps no compile options: Default-Numeric is a known key there
  // and changes nothing.
  if (ctx->prof->compiler) {
    ctx->copts->numtype = 4;
    ctx->copts->decprec = 16;
    ctx->copts->v30 = 1;
  }
  memfree(ctx, ctx->out->ehfullhtml);
  ctx->out->ehfullhtml = nullptr;
  memfree(ctx, ctx->out->pdfembed);
  ctx->out->pdfembed = nullptr;
  d->inipending = 0;

  // 2. [HTML:Images]
  {
    Pass p{ctx, mode, u"HTML:Images", 0};
    std::vector<char16_t> keys(KEYLISTSIZE), val(VALSIZE + 1);
    iniget(ctx, p.section, nullptr, u"\x01", keys.data(), KEYLISTSIZE);
    for (const char16_t* k = keys.data(); *k && *k != 1; k += ustrlen(k) + 1) {
      if (!readval(ctx, p.section, k, val.data())) val[0] = 0;
      char text[1024];
      if (!navimgini(ctx, k, val.data(), text, sizeof text)) problem(p, text);
    }
  }

  // 3, 4. The tabled sections, with the colour map between [Enhanced HTML] and the PDF ones.
  readsection(ctx, mode, secdefault);
  readsection(ctx, mode, secehtml);
  for (int i = 0; i < ctx->nmods && mode != INI_PRINT; i++) {
    int pending = 0;
    if (ctx->mods[i]->inisections) ctx->mods[i]->inisections(ctx, mode, &pending);
    if (pending) d->inipending = 1;
  }
  readsection(ctx, mode, secpdf);
  readsection(ctx, mode, secpdffonts);

  // 5. Every problem is listed; then the run stops (unless the list is only being made).
  if (mode == 1 && d->inipending && !g_listing) runabort(ctx, "");
}

std::string iniproblems(EngineContext* ctx) {
  iniload(ctx, 0);
  std::string list;
  if (!ctx->drv->inipending) return list;
  // The second pass reads as a run's does when the first marked a problem, into the list.
  struct Listing {
    explicit Listing(std::string* l) { inilistto(l), g_listing = true; }
    ~Listing() { inilistto(nullptr), g_listing = false; }
  } on(&list);
  iniload(ctx, 1);
  return list;
}
