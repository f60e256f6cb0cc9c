// The output dispatcher: state records applied here, drawing records routed to the back-end
// the printer kind selects, and the output file every back-end writes through.
#include "engine/output/outdisp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/bkblocks.h"
#include "engine/output/htout.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/unikit/unikit.h"

// A new back-end is its file, its block, and its row here and in engine/output/outkinds.h.
constexpr BackEnd backends[PK_COUNT] = {
    {backkinds[PK_LP], {.size = sizeof(LpState), .out = lpout, .text = lptext}},
    {backkinds[PK_HP], {.size = sizeof(HpState), .out = hpout, .move = hpmove, .text = hpdirect}},
    {backkinds[PK_PS], {.size = sizeof(PsState), .free = psfree, .out = psout, .page = pspage,
                        .move = psmove, .text = psdirect}},
    {backkinds[PK_HT], {.size = sizeof(HtmlState), .init = htinit, .free = htfree, .out = htout,
                        .move = htmove, .text = httext}},
    {backkinds[PK_PD], {.size = sizeof(PdState), .init = pdinit, .free = pdfree, .out = pdout,
                        .page = pdpage, .move = pdmove, .text = pddirect}},
    {backkinds[PK_WP], {.size = sizeof(WpState), .free = wpfree, .out = wpout, .move = wpmove,
                        .text = wpdirect}},
    {backkinds[PK_EH], {.size = sizeof(EhState), .free = ehfree, .out = ehprepass}},
};
// backend() finds a row by its place.
static_assert([] {
  for (int k = 0; k < PK_COUNT; k++)
    if (backends[k].kind != k) return false;
  return true;
}(), "row k of the back-end table stands for printer kind k");

void* bkmake(EngineContext* ctx, int kind) {
  DispState* d = dispstate(ctx);
  const BackEnd& b = backends[kind];
  if (!d->bk[kind] && b.size) {
    d->bk[kind] = memalloc(ctx, b.size);
    memset(d->bk[kind], 0, b.size);
    if (b.init) b.init(d->bk[kind]);
  }
  return d->bk[kind];
}

// The Windows printer and PDF modes take every record whatever the kind; enhanced HTML goes to
// its own pre-pass, never to the plain HTML back-end. Null when the build has no back-end for it.
[[gnu::always_inline]] static inline const BackEnd* pick(int wp, int pdf, int eh, int kind) {
  const int k = kind == PK_HT && eh ? PK_EH : kind == PK_EH ? -1 : kind;
  const BackEnd* b = wp ? backend(PK_WP) : pdf ? backend(PK_PD) : backend(k);
  return b && b->out ? b : nullptr;
}

[[gnu::always_inline]] static inline const BackEnd* curback(const OutOpts* m,
                                                            const DispState* d) {
  if (!d->dev && !m->wpmode && !m->pdfmode) return nullptr;
  return pick(m->wpmode, m->pdfmode, m->ehtmlmode, d->dev ? d->dev->kind : -1);
}

const BackEnd* backendcur(EngineContext* ctx) { return curback(ctx->out, dispstate(ctx)); }

const BackEnd* backendof(EngineContext* ctx, const PrinterRow* row) {
  return pick(row->wp, row->pdf, row->eh < 0 ? !ctx->out->htstandard : row->eh, row->kind);
}

int outkind(EngineContext* ctx, int k) {
  const OutOpts* m = ctx->out;
  const int run = outprinter(ctx);
  return m->wpmode ? PK_WP : m->pdfmode ? PK_PD : run != -1 ? run : k;
}

const char* kindrefused(EngineContext* ctx, int k) {
  RunState* r = ctx->run;
  const int kind = outkind(ctx, k);
  // Without the replay (-NOLIS) the LPF file is the report's output, whatever its kind.
  const OutOpts* m = ctx->out;
  if (!r->lpfreplay || pick(m->wpmode, m->pdfmode, m->ehtmlmode, kind)) return nullptr;
  const char16_t* code = u"?";
  std::string kinds;
  for (const PrinterRow& p : printerrows) {
    if (!p.code) continue;
    if (p.kind == kind) code = p.code;
    if (!backendof(ctx, &p)) continue;
    if (!kinds.empty()) kinds += ", ";
    for (const char16_t* c = p.code; *c; c++) kinds += char(*c);
  }
  return ZEL_Msg(ctx, 1662, MA_WSTR, code, MA_STR, kinds.c_str(), MA_END);
}

DispState* dispmake(EngineContext* ctx) {
  OutState* o = outstate(ctx);
  if (!o->disp) {
    o->disp = static_cast<DispState*>(memalloc(ctx, sizeof(DispState)));
    memset(o->disp, 0, sizeof(DispState));
    o->disp->fmtlevel = 1;
    o->disp->fg = o->disp->bg = int32_t(0x80000000u);
    o->disp->filekind = -1;
  }
  return o->disp;
}

static void settext(EngineContext* ctx, char16_t** slot, const char16_t* text) {
  memfree(ctx, *slot);
  *slot = text ? memwcsdup(ctx, text) : nullptr;
}

static void setchar(EngineContext* ctx, char16_t** slot, char16_t c) {
  char16_t one[2] = {c, 0};
  settext(ctx, slot, one);
}

static void lastpage(DispState* d, int32_t n) {
  d->lastpageno = n;
  if (n >= 100000) {
    memcpy(d->lastpage, u"*****", sizeof d->lastpage);
    return;
  }
  char16_t buf[12];
  itow(buf, n);
  ustrncpy(d->lastpage, buf, 5);
  d->lastpage[5] = 0;
}

// The margin or size text of a definition (at most 7 characters) and its value.
static double devnum(EngineContext* ctx, char16_t* dst, const char16_t* text) {
  dst[0] = 0;
  if (!text) return 0;
  ustrncpy(dst, text, 7);
  dst[7] = 0;
  return uatof(ctx, dst);
}

static void devfree(EngineContext* ctx, DeviceDef* v) {
  while (v) {
    DeviceDef* n = v->next;
    for (char16_t* t : {v->startup, v->boldon, v->boldoff, v->init, v->reset, v->font})
      memfree(ctx, t);
    memfree(ctx, v);
    v = n;
  }
}

// A table a record announces (delayed values, contents items, key sets) takes room as its items
// arrive: a damaged file announcing thousands of millions of them costs nothing until they come.
template <class T> T* slotat(EngineContext* ctx, T*& p, int32_t& cap, int32_t i) {
  if (i >= cap) {
    int32_t n = cap < 8 ? 8 : cap;
    while (n <= i) n = n > (INT32_MAX >> 1) ? INT32_MAX : n * 2;
    T* q = static_cast<T*>(memalloc(ctx, size_t(n) * sizeof(T)));
    memset(static_cast<void*>(q), 0, size_t(n) * sizeof(T));
    if (p) memcpy(static_cast<void*>(q), p, size_t(cap) * sizeof(T));
    memfree(ctx, p);
    p = q, cap = n;
  }
  return &p[i];
}

static void tocfree(EngineContext* ctx, DispState* d) {
  for (int i = 0; d->toc && i < d->toccap; i++) memfree(ctx, d->toc[i].text);
  memfree(ctx, d->toc);
  d->toc = nullptr;
  d->tocitems = d->tocnext = d->toccap = 0;
  for (int i = 0; d->keysets && i < d->seccap; i++) memfree(ctx, d->keysets[i]);
  memfree(ctx, d->keysets);
  d->keysets = nullptr;
  d->seccount = d->secnext = d->seccap = 0;
}

static void delayfree(EngineContext* ctx, DispState* d) {
  if (d->delayed) {
    for (int i = 0; i < d->delaycap; i++) memfree(ctx, d->delayed[i]);
    memfree(ctx, d->delayed);
  }
  d->delayed = nullptr;
  d->delaycount = d->delaycap = 0;
  d->delayref = 0;
}

std::u16string outtextof(EngineContext* ctx, int code, const LpfSlot* pay) {
  return outtextref(ctx, code, pay);
}

// The value of the selected delayed field as it stands in the table, null when none.
static const char16_t* delayedat(const DispState* d) {
  const int k = d->delayref - 1;
  return d->delayed && k >= 0 && k <= d->delaycount && k < d->delaycap ? d->delayed[k] : nullptr;
}

const char16_t* outdelayed(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  const char16_t* v = delayedat(d);
  d->delayref = 0;
  if (v && v[0] == LPF_DELAY_PLAIN) v++;
  return v ? v : u"";
}

const char16_t* outmoney(EngineContext* ctx) {
  const char16_t* money = dispstate(ctx)->moneytext;
  return money ? money : u"$";
}

UCols outcells(EngineContext* ctx, const char16_t* s) {
  return ucharcells(s, ctx->run->enc.unicode);
}

bool outsubst(EngineContext* ctx, char16_t c) {
  if (c >= 0x20) return false;
  if (c == 26) return true;
  const EncodingSlots& e = ctx->run->enc;
  for (const int code : {e.internal, e.reportout, outencoding(ctx)})
    if (code >= 0 && code < ENC_COUNT && e.subst[code] == c) return true;
  return false;
}

bool outchars(EngineContext* ctx, const char16_t* t, size_t n, std::u16string& chars) {
  if (ctx->run->enc.unicode) return false;
  const int enc = outencoding(ctx);
  if (enc == ENC_UTF8 || BytesPerUnit(enc) != 1 || IsDbcsEncoding(ctx, enc) ||
      enc == ENC_CCSID290 || enc == ENC_CCSID1027)
    return false;
  size_t i = 0;
  while (i < n && t[i] < 0x80) i++;
  if (i >= n) return false;
  const int h = GetBTEncodingIndex(ctx, enc);
  if (h < 0) return false;
  // The upper half of the code page; a unit above 255 can only be a character itself (of a
  // UTF-8 program).
  char upper[129];
  for (int b = 0; b < 128; b++) upper[b] = char(0x80 + b);
  upper[128] = 0;
  char16_t half[130] = {};
  if (kittounicode(h, upper, 128, half, 130) != 128) return false;
  chars.assign(t, n);
  for (char16_t& c : chars)
    if (c >= 0x80 && c < 0x100) c = half[c - 0x80];
  return true;
}

int outcellswidth(EngineContext* ctx, const char16_t* s) {
  return s ? ucellswidth(s, -1, ctx->run->enc.unicode) : 0;
}

const char16_t* outdrawn(EngineContext* ctx, const char16_t* t, int* n, std::u16string& buf,
                         bool keepmarks) {
  int i = 0;
  while (i < *n && t[i] >= 0x20 && t[i] < 0x7F) i++;
  if (i >= *n) return t;
  // Outside the Unicode mode a character of the Unicode tables can take no cell: a mark or a
  // zero-width character of a UTF-8 program. The codes of a double-byte code page, which stand
  // there as lead * 256 + trail, are not such characters.
  if (!ctx->run->enc.unicode) {
    const int enc = outencoding(ctx);
    if (IsDbcsEncoding(ctx, enc) || enc == ENC_CCSID290 || enc == ENC_CCSID1027) return t;
  }
  UCols u{};
  for (; i < *n && (u = outcells(ctx, t + i)).cols; i += u.units) {}
  if (i >= *n) return t;
  buf.assign(t, size_t(i));
  for (; i < *n; i += u.units) {
    u = outcells(ctx, t + i);
    if (u.units > *n - i) u.units = *n - i;
    if (u.cols) {
      buf.append(t + i, size_t(u.units));
    } else if (!buf.empty() && kittestchar(t[i], KC_MARK)) {
      // A combining mark is kept where the character before it has a composed form with it
      // (e and U+0301 drawn as one é), which takes that character's cell.
      const char16_t two[3] = {buf.back(), t[i], 0};
      char16_t one[3];
      if (kittransform(KT_COMPOSE, two, 2, one, 3) == 1) buf.back() = one[0];
      else if (keepmarks) buf += t[i];
    }
  }
  *n = int(buf.size());
  return buf.c_str();
}

const char16_t* outdrawn(EngineContext* ctx, const char16_t* t, std::u16string& buf) {
  if (!t) return t;
  int n = int(ustrlen(t));
  return outdrawn(ctx, t, &n, buf, false);
}

size_t outfixedin(EngineContext* ctx, char16_t* t, size_t len) {
  const char16_t* money = outmoney(ctx);
  const size_t n = ustrlen(money);
  for (size_t i = 0; i < len; i++) {
    switch (t[i]) {
      case u'!': case u'#':
        if (i + n > len) len = i + n;
        for (size_t k = 0; k < n; k++) t[i + k] = money[k];
        i += n ? n - 1 : 0;
        break;
      default: t[i] = outfixedunit(ctx, t[i]); break;
    }
  }
  return len;
}

std::u16string outfixed(EngineContext* ctx, std::u16string t) {
  const size_t len = t.size();
  t.resize(len + ustrlen(outmoney(ctx)), u' ');
  t.resize(outfixedin(ctx, t.data(), len));
  return t;
}

MoneyMarks outmoneymarks(EngineContext* ctx, const char16_t* t, size_t len) {
  MoneyMarks m;
  size_t i = 0;
  while (i < len && t[i] != u'!' && t[i] != u'#') i++;
  if (i == len) return m;
  m.at = i;
  for (const char16_t* p = outmoney(ctx); *p && i < len; p++, i++) {
    m.seps += t[i] == u'#';
    m.blanks += t[i] == u'@';
  }
  return m;
}

int outmoneycols(EngineContext* ctx) {
  const char16_t* money = outmoney(ctx);
  int cols = ustrwidth(ctx, money);
  // A page file written outside the Unicode mode holds the sign in its output encoding: a
  // character that encoding lacked comes back as the substitution character, one column, where
  // the run counted the unit of 256 or more it stood for (the units below are the code page's
  // own bytes, which it holds) as two.
  const OutState* o = outstate(ctx);
  if (o->reader && !o->unicode)
    for (const char16_t* p = money; *p; ++p) cols += outsubst(ctx, *p);
  return cols;
}

int outfigspare(EngineContext* ctx, const char16_t* t, size_t len) {
  if (dispstate(ctx)->figtight || outmoneymarks(ctx, t, len).at == size_t(-1)) return 0;
  const int spare = outmoneycols(ctx) - outcellswidth(ctx, outmoney(ctx));
  return spare > 0 ? spare : 0;
}

char16_t outfixedunit(EngineContext* ctx, char16_t c) {
  switch (c) {
    case u'#': {
      const char16_t* money = dispstate(ctx)->moneytext ? dispstate(ctx)->moneytext : u"$";
      return money[0] ? money[0] : u'#';
    }
    case u'%': return u'(';
    case u'=': return u'-';
    case u'@': return u' ';
    case u'|': return u'*';
    default: return c;
  }
}

void outattrdone(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  for (char16_t*& a : d->attrs) settext(ctx, &a, nullptr);
  d->attrset = 0;
}

void outattrson(EngineContext* ctx, DeviceDef* v, OutAttrs& a) {
  DispState* d = dispstate(ctx);
  if (!d->attrset) return;
  a.on = true;
  a.savedbg = d->bg;
  a.savedfont = v->font ? memwcsdup(ctx, v->font) : nullptr;
  a.savedno = v->fontno;
  memcpy(a.savedsize, v->sizet, sizeof a.savedsize);
  a.savedcell = v->cellh;
  if (const char16_t* f = d->attrs[LA_FONT]) {
    memfree(ctx, v->font);
    v->font = memwcsdup(ctx, f);
    v->fontno = int16_t(uatoi(ctx, f));
    a.font = true;
  }
  if (const char16_t* z = d->attrs[LA_SIZE]) {
    ustrncpy(v->sizet, z, 7);
    v->sizet[7] = 0;
    double sz = uatof(ctx, v->sizet);
    v->cellh = sz > v->lh ? sz : v->lh;
    a.size = true;
  }
  if (const char16_t* b = d->attrs[LA_BG]) d->bg = uatoi(ctx, b);
  if (const char16_t* f = d->attrs[LA_FG]) a.fg = true, a.fgval = uatoi(ctx, f);
}

void outattrsoff(EngineContext* ctx, DeviceDef* v, OutAttrs& a) {
  memfree(ctx, v->font);
  v->font = a.savedfont;
  v->fontno = a.savedno;
  memcpy(v->sizet, a.savedsize, sizeof a.savedsize);
  v->cellh = a.savedcell;
  dispstate(ctx)->bg = a.savedbg;
}

void outdone(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  outattrdone(ctx);
  devfree(ctx, d->devs);
  d->devs = d->dev = nullptr;
  delayfree(ctx, d);
  tocfree(ctx, d);
  for (char16_t** t : {&d->moneytext, &d->dectext, &d->thoutext}) settext(ctx, t, nullptr);
}

// The device definition records: the current definition's fields.
static void devrec(EngineContext* ctx, DispState* d, int code, const LpfSlot* pay) {
  if (code == LPF_DEV_KIND) {
    auto* v = static_cast<DeviceDef*>(memalloc(ctx, sizeof(DeviceDef)));
    memset(v, 0, sizeof(DeviceDef));
    v->kind = pay[0].i;
    DeviceDef** pp = &d->devs;
    while (*pp) pp = &(*pp)->next;
    *pp = d->dev = v;
    return;
  }
  DeviceDef* v = d->dev;
  if (!v) return;
  switch (code) {
    case LPF_DEV_INIT: settext(ctx, &v->init, pay[0].t); break;
    case LPF_DEV_RESET: settext(ctx, &v->reset, pay[0].t); break;
    case LPF_DEV_BEFORE_BOLD: settext(ctx, &v->boldon, pay[0].t); break;
    case LPF_DEV_AFTER_BOLD: settext(ctx, &v->boldoff, pay[0].t); break;
    case LPF_DEV_ORIENTATION: v->orient = int16_t(pay[0].i); break;
    case LPF_DEV_FONT_TYPE: v->fonttype = int16_t(pay[0].i); break;
    case LPF_DEV_LEFT_MARGIN:
      if (pay[0].t) v->leftm = int(devnum(ctx, v->leftt, pay[0].t) * 720 + 0.51);
      break;
    case LPF_DEV_TOP_MARGIN:
      if (pay[0].t) v->topm = int(devnum(ctx, v->topt, pay[0].t) * 720 + 0.51);
      break;
    case LPF_DEV_CHAR_WIDTH: v->cw = devnum(ctx, v->cwt, pay[0].t); break;
    case LPF_DEV_LINE_HEIGHT: v->lh = devnum(ctx, v->lht, pay[0].t); break;
    case LPF_DEV_POINT_SIZE: devnum(ctx, v->sizet, pay[0].t); break;
    case LPF_DEV_SYMBOL_SET: devnum(ctx, v->symset, pay[0].t); break;
    case LPF_DEV_PITCH: devnum(ctx, v->pitch, pay[0].t); break;
    case LPF_DEV_FONT:
      settext(ctx, &v->font, pay[0].t);
      v->fontno = int16_t(pay[0].t ? uatoi(ctx, pay[0].t) : 0);
      break;
    case LPF_DEV_STARTUP:
      v->startflag = pay[0].i;
      settext(ctx, &v->startup, pay[1].t);
      break;
    case LPF_DEV_COLOR: v->colorflag = pay[0].i; break;
  }
  if (code == LPF_DEV_POINT_SIZE || code == LPF_DEV_LINE_HEIGHT) {
    double size = uatof(ctx, v->sizet);
    v->cellh = size > v->lh ? size : v->lh;
  }
}

size_t extat(const std::u16string& n) {
  size_t slash = n.find_last_of(u"/\\"), dot = n.rfind(u'.');
  return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) ? dot
                                                                                         : n.size();
}

// A name with its extension replaced.
static std::u16string swapext(std::u16string n, const char16_t* ext) {
  n.resize(extat(n));
  return n + ext;
}

// The output file's name: the one given, else the LPF file's name with the extension ".lis".
std::u16string outfname(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (d->outname) return d->outname;
  const char16_t* given = nullptr;
  const LpfFile* f = lpfcur(ctx, &given);
  if (given) return given;
  return swapext(f && f->name ? f->name : u"report", u".lis");
}

std::u16string outbeside(EngineContext* ctx, const std::u16string& out, const char16_t* page,
                         const char16_t* ext) {
  char path[FS_PATHBYTES];
  if (!pathbytes(ctx, out.c_str(), path) || !osdevice(path)) return out;
  return swapext(page ? page : u"report", ext);
}

std::u16string zplfname(EngineContext* ctx, const std::u16string& out, const char16_t* page) {
  // Whatever the extension outbeside gives a device's name, the log's replaces it.
  return swapext(outbeside(ctx, out, page, u".lis"), u"_log.txt");
}

std::u16string outbeside(EngineContext* ctx) {
  // For a device, the report's name, which its page file has, or the name of the file being
  // replayed.
  const LpfFile* f = lpfcur(ctx, nullptr);
  const LpfReader* rd = outstate(ctx)->reader;
  const BackEnd* b = backend(outkind(ctx, -1));
  return outbeside(ctx, outfname(ctx), f && f->name ? f->name : rd ? rd->name : nullptr,
                   b && b->ext ? b->ext : u".lis");
}

// Record 33: the definition of the run's printer kind becomes current, the symbols start over,
// and the output-file log opens when the run asks for it.
static void begindoc(EngineContext* ctx, DispState* d) {
  RunState* r = ctx->run;
  const int kind = outprinter(ctx);
  d->dev = d->devs;
  for (DeviceDef* v = d->devs; v; v = v->next)
    if (v->kind == kind) {
      d->dev = v;
      break;
    }
  if (d->dev && d->dev->kind != kind && kind == 3) d->dev->kind = 3;
  settext(ctx, &d->moneytext, u"$");
  settext(ctx, &d->dectext, u".");
  settext(ctx, &d->thoutext, u",");
  d->symchanged = 1;
  if (DeviceDef* v = d->dev) {
    d->bclpi = v->lh > 0 ? int(720 / (v->lh * 10) + 0.51) : 0;
    d->bccpi = v->cw > 0 ? int(720 / (v->cw * 10) + 0.51) : 0;
    d->bclandscape = v->orient == u'l';
  }
  // A kind the build has no back-end for stops the report here, before its pages are lost.
  if (d->dev && !backendcur(ctx))
    if (const char* m = kindrefused(ctx, d->dev->kind)) {
      r->exitcode = r->exitcodes[EK_OUTPUT];
      runabort(ctx, m);
    }
  d->drop = 0;
  d->ffowed = nullptr;
  if (ctx->out->zplf && !d->log) {
    char path[FS_PATHBYTES];
    std::u16string lname = swapext(outbeside(ctx), u"_log.txt");
    const bool named = pathbytes(ctx, lname.c_str(), path);
    if (named) outclaim(ctx, path, "the -ZPLF log", EK_CMDLINE);
    if (!named || !(d->log = osoutopen(path, "w", &d->logfile))) {
      int e = errno;
      r->exitcode = r->exitcodes[EK_OUTPUT];
      runabort(ctx, ZEL_Msg(ctx, 1627, MA_WSTR, lname.c_str(), MA_INT, e, MA_STR, errnostr(),
                            MA_END));
    }
  }
}

// A sink set in place of the dispatcher takes the record: true.
static bool tosink(EngineContext* ctx, int code, const LpfSlot* pay) {
  OutState* o = outstate(ctx);
  if (o->sink.rec) o->sink.rec(ctx, o->sink.self, code, pay);
  return o->sink.rec != nullptr;
}

// Every record but a line's texts: the state it sets, then the back-end when it draws.
[[gnu::noinline]] static void outrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  OutState* o = outstate(ctx);
  DispState* d = dispstate(ctx);
  RunState* r = ctx->run;
  switch (code) {
    case LPF_PAGE_TOTALS_1: lastpage(d, pay[0].i), d->pagecount = pay[0].i; break;
    case LPF_PRINTER_KIND:
      if (outprinter(ctx) < 0) d->filekind = pay[0].i;
      break;
    case LPF_HEADING_DEPTH: d->headdepth = pay[0].i; break;
    case LPF_FOOTING_DEPTH: d->footdepth = pay[0].i; break;
    case LPF_PAGE_SIZE: d->maxcols = pay[0].i, d->maxlines = pay[1].i; break;
    case LPF_MONEY_CHAR_OLD: case LPF_MONEY_WCHAR_OLD:
      setchar(ctx, &d->moneytext, char16_t(pay[0].i));
      d->symchanged = 1;
      break;
    case LPF_MONEY_CHAR: case LPF_MONEY_WCHAR:
      d->moneysign = char16_t(pay[0].i);
      setchar(ctx, &d->moneytext, d->moneysign);
      d->symchanged = 1;
      break;
    case LPF_BEGIN_DOC: begindoc(ctx, d); break;
    case LPF_END_DOC:
      // The form feed after the document's last page, whichever record ended that page (a
      // last NEW-PAGE ends it before the end is known).
      if (ctx->out->nolastff) d->ffowed = nullptr;
      for (char16_t** t : {&d->moneytext, &d->dectext, &d->thoutext}) settext(ctx, t, nullptr);
      o->replaying = 0;
      d->formfeed = d->ffsaved;
      break;
    case LPF_FORMFEED: d->formfeed = d->ffsaved = pay[0].i == u'T'; break;
    case LPF_PAPER_SIZE: d->paperw = pay[0].i, d->paperh = pay[1].i; break;
    case LPF_PAGE_TOTALS: lastpage(d, pay[0].i), d->pagecount = pay[1].i; break;
    case LPF_PAPER_DECLARED: d->paperdecl = 1; break;
    case LPF_FORMAT_LEVEL: d->fmtlevel = pay[0].i; break;
    case LPF_ENCODING: {
      int enc = -1;
      if (!pay[0].t || !ReadEncodingName(ctx, pay[0].t, &enc)) {
        if (o->badenc) o->badenc(ctx, pay[0].t ? pay[0].t : u"");
        runabort(ctx, ZEL_Msg(ctx, 1957, MA_WSTR, pay[0].t ? pay[0].t : u"", MA_END));
      }
      r->enc.reportoutbyte = BytesPerUnit(enc) >= 2 ? ENC_UTF8 : enc;
      r->enc.latinout = enc == 0 || enc == 1 || enc == ENC_LATIN1 || enc == ENC_CP1252;
      break;
    }
    case LPF_LAST_PAGE:
      if (ctx->out->nolastff) d->formfeed = 0;
      break;
    case LPF_UNICODE: o->unicode = 1; break;
    case LPF_MOVE_TO: d->curcol = pay[0].i, d->curline = pay[1].i; break;
    case LPF_SYMBOLS:
      settext(ctx, &d->moneytext, pay[0].t);
      settext(ctx, &d->dectext, pay[1].t);
      settext(ctx, &d->thoutext, pay[2].t);
      d->symchanged = 1;
      break;
    case LPF_PAGE_INFO: d->pageno = pay[0].i, d->tocpage = pay[1].i; break;
    case LPF_TEXT_ATTRS:
      outattrdone(ctx);
      lpfattrparse(ctx, pay[0].t, d->attrs);
      d->attrset = 1;
      break;
    case LPF_SET_COLOR:
      if (pay[0].i == 1) d->fg = pay[1].i;
      if (pay[0].i == 2) d->bg = pay[1].i;
      break;
    case LPF_DELAY_REF: d->delayref = d->delayed ? pay[0].i : 0; break;
    case LPF_DELAY_COUNT: {
      delayfree(ctx, d);
      int n = pay[0].i < 0 ? 0 : pay[0].i;
      slotat(ctx, d->delayed, d->delaycap, 0);
      d->delaycount = n;
      d->delaynext = 1;
      break;
    }
    case LPF_DELAY_VALUE:
      // A value beyond the announced count has no slot: it is dropped.
      if (d->delayed && d->delaynext >= 1 && d->delaynext - 1 <= d->delaycount) {
        settext(ctx, slotat(ctx, d->delayed, d->delaycap, d->delaynext - 1), pay[0].t);
        d->delaynext++;
      }
      break;
    case LPF_TOC_HEADER: {
      // A new table of contents; the key sets of an earlier document stay until 1105.
      for (int i = 0; d->toc && i < d->toccap; i++) memfree(ctx, d->toc[i].text);
      memfree(ctx, d->toc);
      d->toc = nullptr, d->toccap = 0;
      int n = pay[0].i < 0 ? 0 : pay[0].i;
      slotat(ctx, d->toc, d->toccap, 0);
      d->tocitems = n;
      d->tocnext = 0;
      d->tocindent = pay[1].i;
      d->tocdots = pay[2].i == u'T';
      d->tocentryproc = pay[3].i == u'T';
      break;
    }
    case LPF_TOC_ITEM:
      // An item beyond the announced count has no slot: it is dropped.
      if (d->toc && d->tocnext < d->tocitems) {
        const int32_t n = d->tocnext++;
        TocItem& t = *slotat(ctx, d->toc, d->toccap, n);
        t.page = pay[0].i, t.line = pay[1].i, t.level = pay[2].i;
        // Up the chain of nearest lower items: each item is passed over once in all.
        t.up = n - 1;
        while (t.up >= 0 && d->toc[t.up].level >= t.level) t.up = d->toc[t.up].up;
        settext(ctx, &t.text, pay[5].t);
      }
      break;
    case LPF_SECURITY_COUNT: {
      for (int i = 0; d->keysets && i < d->seccap; i++) memfree(ctx, d->keysets[i]);
      memfree(ctx, d->keysets);
      d->keysets = nullptr, d->seccap = 0;
      int n = pay[0].i < 0 ? 0 : pay[0].i;
      slotat(ctx, d->keysets, d->seccap, 0);
      d->seccount = n;
      d->secnext = 0;
      break;
    }
    case LPF_SECURITY_KEY:
      if (d->keysets && d->secnext < d->seccount)
        settext(ctx, slotat(ctx, d->keysets, d->seccap, d->secnext++), pay[0].t);
      break;
    default:
      if (code >= LPF_DEV_KIND && code <= LPF_DEV_PITCH) devrec(ctx, d, code, pay);
      break;
  }
  if (!(lpfprops(code) & LP_DRAW)) return;
  if (o->recv) o->recv(ctx, code, pay);
  else if (const BackEnd* b = backendcur(ctx)) b->out(ctx, code, pay);
  if (code == LPF_END_DOC && !o->keepdefs) outdone(ctx);
}

void outdisp(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (tosink(ctx, code, pay)) return;
  if (!lpflinetext(code)) return outrec(ctx, code, pay);
  // A delayed field placed as a number whose value is no figure (an n/a word of marking
  // characters) is drawn as the text it is, as a plain PRINT of that value draws it: every
  // back-end would read its characters as the marks of a figure.
  if (code == LPF_ATTR_TEXT && dispstate(ctx)->delayref > 0)
    if (const char16_t* v = delayedat(dispstate(ctx)); v && v[0] == LPF_DELAY_PLAIN) code = LPF_TEXT;
  // The texts of every line change nothing here: straight to the back-end.
  if (OutState* o = outstate(ctx); o->recv) o->recv(ctx, code, pay);
  else if (const BackEnd* b = curback(ctx->out, dispstate(ctx))) b->out(ctx, code, pay);
}

void outdirect(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (tosink(ctx, code, pay)) return;
  DispState* d = dispstate(ctx);
  if (code == LPF_MOVE_TO) d->curcol = pay[0].i, d->curline = pay[1].i;
  const BackEnd* b = curback(ctx->out, d);
  if (!b) return;
  if (b->page) b->page(ctx, code);
  if (code == LPF_MOVE_TO) {
    if (b->move) b->move(ctx);
  } else if (b->text) {
    b->text(ctx, code, pay);
  }
}

int outencoding(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  return d->out ? d->out->encoding : ctx->run->enc.reportout;
}

void outwritefail(EngineContext* ctx, const char* path, int e) {
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  runabort(ctx, ZEL_Msg(ctx, 1607, MA_STR, path ? path : "", MA_INT, e, MA_STR, strerror(e), MA_END));
}

// The file's name for the message: the one it takes when it is kept.
static std::string outpathof(const OsOut* o) {
  const char* p = o ? osoutpath(o) : nullptr;
  return p ? p : "";
}

FileStream* outcreate(EngineContext* ctx, const char16_t* name, int append, int encoding,
                      const char* what) {
  RunState* r = ctx->run;
  char path[FS_PATHBYTES];
  if (what && pathbytes(ctx, name, path)) outclaim(ctx, path, what, EK_CMDLINE);
  char mode[4] = {append ? 'a' : 'w', 0, 0, 0};
  const BackEnd* b = backend(outkind(ctx, -1));
  if ((b && b->binary) || BytesPerUnit(encoding) >= 2) mode[1] = 'b';
  errno = 0;
  FileStream* fs = fsopenout(ctx, encoding, name, mode);
  if (!fs) {
    int e = errno;
    r->exitcode = r->exitcodes[EK_OUTPUT];
    runabort(ctx, ZEL_Msg(ctx, 1496, MA_WSTR, name, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  // A file that appears whole gets a large buffer of its own; the stream is closed before it goes.
  if (fs->stream && fs->whole) osoutbuffer(fs->whole, fs->stream);
  else if (fs->stream) setvbuf(fs->stream, nullptr, _IOFBF, 2048);
  return fs;
}

void outopen(EngineContext* ctx, int append, int encoding) {
  DispState* d = dispstate(ctx);
  if (d->out) outclose(ctx);
  std::u16string name = outfname(ctx);
  d->out = outcreate(ctx, name.c_str(), append || ctx->out->append, encoding);
  outlog(ctx, OL_LIS, name.c_str());
}

void outhold(EngineContext* ctx) { dispstate(ctx)->holding = 1; }

void outkeep(EngineContext* ctx, OsOut* o) {
  DispState* d = dispstate(ctx);
  if (!o) return;
  if (!d->holding) {
    const std::string path = outpathof(o);
    if (osoutdone(o, true) != 0) outwritefail(ctx, path.c_str(), errno ? errno : EIO);
    return;
  }
  if (d->heldn == d->heldcap) {
    const int32_t cap = d->heldcap ? d->heldcap * 2 : 16;
    auto* n = static_cast<OsOut**>(memalloc(ctx, size_t(cap) * sizeof(OsOut*)));
    if (d->heldn) memcpy(n, d->held, size_t(d->heldn) * sizeof(OsOut*));
    memfree(ctx, d->held);
    d->held = n, d->heldcap = cap;
  }
  d->held[d->heldn++] = o;
}

// Ends every held file, in the order they were finished (a later file of one name replaces an
// earlier one, as it would have on disk). Once one cannot take its name the rest are dropped;
// *failed (when given) names that one.
static int heldend(EngineContext* ctx, DispState* d, bool keep, std::string* failed = nullptr) {
  int e = 0;
  // One that may not take its name (a picture the page names is that file) keeps the others
  // from theirs too: the pages of a report appear together or not at all.
  for (int32_t i = 0; keep && i < d->heldn; i++)
    if (osoutrefused(d->held[i])) {
      keep = false, e = EEXIST;
      if (failed) *failed = outpathof(d->held[i]);
    }
  for (int32_t i = 0; i < d->heldn; i++) {
    const std::string path = failed && !e ? outpathof(d->held[i]) : std::string();
    if (osoutdone(d->held[i], keep && !e) != 0 && !e) {
      e = errno ? errno : EIO;
      if (failed) *failed = path;
    }
  }
  memfree(ctx, d->held);
  d->held = nullptr;
  d->heldn = d->heldcap = 0;
  d->holding = 0;
  return e;
}

void outcommit(EngineContext* ctx) {
  std::string failed;
  if (int e = heldend(ctx, dispstate(ctx), true, &failed)) outwritefail(ctx, failed.c_str(), e);
}

void outdrop(EngineContext* ctx) {
  if (DispState* d = outstate(ctx)->disp) heldend(ctx, d, false);
}

// The form feed owed to the output, written now.
static void payff(EngineContext* ctx, DispState* d) {
  d->ffowed = nullptr;
  if (d->ffraw) outbytes(ctx, "\f", 1);
  else outtext(ctx, u"\f");
}

void outfinish(EngineContext* ctx, FileStream* fs) {
  if (!fs) return;
  DispState* d = dispstate(ctx);
  if (d->ffowed == fs) d->ffowed = nullptr;
  errno = 0;
  bool bad = fs->stream && (fflush(fs->stream) != 0 || ferror(fs->stream));
  int e = errno ? errno : EIO;
  // A file that could not take all of it never replaces the earlier one.
  bool keep = !bad && !d->drop;
  const std::string path = outpathof(fs->whole);
  if (keep && d->holding && fs->whole) {
    OsOut* o = fs->whole;
    fs->whole = nullptr;
    if (fsclose(ctx, fs) != 0) {
      e = errno ? errno : EIO;
      osoutdone(o, false);
      outwritefail(ctx, path.c_str(), e);
    }
    osoutunbuffer(o);
    return outkeep(ctx, o);
  }
  if (fsfinish(ctx, fs, keep) != 0 && keep) bad = true, e = errno ? errno : EIO;
  if (bad) outwritefail(ctx, path.c_str(), e);
}

void outclose(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (d->out && d->ffowed == d->out) payff(ctx, d);
  FileStream* fs = d->out;
  d->out = nullptr;
  outfinish(ctx, fs);
}

void outlogclose(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (!d->log) return;
  FILE* f = d->log;
  OsOut* o = d->logfile;
  d->log = nullptr, d->logfile = nullptr;
  bool ok = fclose(f) == 0;
  osoutdone(o, ok && !d->drop);
}

void outstopfiles(EngineContext* ctx) {
  if (outstate(ctx)->endingall) return;  // the reports are still being ended; then comes this
  const bool keep = runkeeps(ctx);
  for (int i = 0; LpfFile* f = lpfat(ctx, i); i++) lpfend(ctx, f, keep);
  // An output still open here never got its end (the ending report failed): it is dropped
  // whatever the stop keeps.
  DispState* d = outstate(ctx)->disp;
  if (!d) return;
  d->drop = 1;
  heldend(ctx, d, false);
  outlogclose(ctx);
  FileStream* fs = d->out;
  d->out = nullptr;
  d->ffowed = nullptr;
  fsclose(ctx, fs);
}

void outformfeed(EngineContext* ctx, bool raw) {
  DispState* d = dispstate(ctx);
  if (d->ffowed && d->ffowed == d->out) payff(ctx, d);
  if (!d->formfeed || !d->out) return;
  d->ffowed = d->out;
  d->ffraw = raw;
}

void outbytes(EngineContext* ctx, const void* bytes, size_t count) {
  DispState* d = dispstate(ctx);
  if (!d->out || !count || !bytes) return;
  if (d->ffowed == d->out) [[unlikely]] payff(ctx, d);
  errno = 0;
  if (size_t(fswrite(ctx, bytes, 1, count, d->out)) != count) [[unlikely]] {
    const int e = errno ? errno : EIO;
    outwritefail(ctx, outpathof(d->out->whole).c_str(), e);
  }
}

void outtext(EngineContext* ctx, const char16_t* text) {
  if (!text || !*text) return;
  int enc = outencoding(ctx);
  if (BytesPerUnit(enc) >= 2) {
    outbytes(ctx, text, ustrlen(text) * 2);
    return;
  }
  // A page of ASCII, the usual case, is its own bytes in these encodings: written in pieces
  // without a converted copy; any other text takes the converter.
  if (enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1) {
    size_t n = 0;
    while (text[n] && text[n] < 0x80) n++;
    if (!text[n]) {
      char piece[4096];
      for (size_t at = 0; at < n;) {
        size_t k = n - at < sizeof piece ? n - at : sizeof piece;
        for (size_t i = 0; i < k; i++) piece[i] = char(text[at + i]);
        outbytes(ctx, piece, k);
        at += k;
      }
      return;
    }
  }
  char* b = FromUnicodeDup(ctx, text, enc);
  if (b) outbytes(ctx, b, strlen(b));
  memfree(ctx, b);
}

void outlog(EngineContext* ctx, int kind, const char16_t* name) {
  DispState* d = dispstate(ctx);
  if (!d->log) return;
  static const char* const words[] = {"FRM", "TOC", "LIS", "GIF", "IMG"};
  const char* w = kind >= 0 && kind < 5 ? words[kind] : "???";
  char path[FS_PATHBYTES];
  fprintf(d->log, "%s = %s\n", w, name && pathbytes(ctx, name, path) ? path : "(none)");
  fflush(d->log);
}

// Whether a file of that name exists, the name taken in the file-name encoding.
static bool exists(EngineContext* ctx, const std::u16string& name) {
  char path[FS_PATHBYTES];
  struct stat st;
  return pathbytes(ctx, name.c_str(), path) && stat(path, &st) == 0;
}

// Where outfind finds name, or empty.
static std::u16string findfile(EngineContext* ctx, const char16_t* name) {
  if (!name || !*name) return u"";
  std::u16string n(name);
  if (n.find(u'/') == std::u16string::npos) {
    const char16_t* home = getenvini(ctx, u"ZELDIR");
    if (!home) return u"";
    std::u16string under(home);
    if (under.back() != u'/') under += u'/';
    under += n;
    if (exists(ctx, under)) return under;
  }
  if (exists(ctx, n)) return n;
  // A relative name in a file replayed from another folder (the viewer, the print program):
  // beside the file.
  const LpfReader* rd = outstate(ctx)->reader;
  if (n[0] == u'/' || !rd || !rd->dir) return u"";
  std::u16string beside = std::u16string(rd->dir) + n;
  return exists(ctx, beside) ? beside : u"";
}

char16_t* outfind(EngineContext* ctx, const char16_t* name, const char** why) {
  std::u16string found = findfile(ctx, name);
  if (found.empty()) return nullptr;
  // The file is read from here on: one the run writes is never read, and none it writes later
  // may replace it.
  char path[FS_PATHBYTES];
  if (pathbytes(ctx, found.c_str(), path) && osoutuse(path, OSUSE_PICTURE, false) != OSCLAIM_OK) {
    if (why) *why = "the file cannot be opened: an output of this run writes it";
    return nullptr;
  }
  return memwcsdup(ctx, found.c_str());
}

void outpictures(EngineContext* ctx, const char16_t* file) {
  DriverState* drv = ctx->drv;
  RunState* run = ctx->run;
  OutState* o = outstate(ctx);
  const int reportuser = drv->reportuser, exitcode = run->exitcode;
  LpfReader* const outer = o->reader;
  LpfReader* rd = nullptr;
  drv->reportuser = 0;  // the replay says what is wrong with the file, once
  try {
    rd = lpfopen(ctx, file);
    o->reader = rd;  // a relative name is looked for beside the file too
    auto read = [&](const char16_t* name) {
      const std::u16string found = findfile(ctx, name);
      char path[FS_PATHBYTES];
      if (!found.empty() && pathbytes(ctx, found.c_str(), path)) osoutuse(path, OSUSE_PICTURE, false);
    };
    LpfRec rec;
    for (int code = 0; code != LPF_END_DOC && lpfrrec(ctx, rd, &rec);) {
      code = rec.code;
      // Every picture the record names, whichever kind draws it.
      if (code == LPF_IMAGE) {
        read(rec.pay[6].t);
        for (int i = 0; i < rec.pay[1].i; i++) read(rec.pay[7 + 3 * i + 2].t);
      }
      lpfrfree(ctx, &rec);
    }
  } catch (const ZelAbort&) {
    drv->stoptext[0] = 0;
    run->exitcode = exitcode;
  }
  o->reader = outer;
  lpfrclose(ctx, rd);
  drv->reportuser = reportuser;
}

void imgsource(const LpfSlot* image, int kind, const char16_t** source, int* type) {
  *source = image[6].t;
  *type = image[0].i;
  for (int i = 0; i < image[1].i; i++) {
    const LpfSlot* e = image + 7 + 3 * i;
    if (e[0].i == kind) {
      *source = e[2].t;
      *type = e[1].i;
      return;
    }
  }
}
