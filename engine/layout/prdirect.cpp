// Text for the printer without any layout: PRINTER-INIT and PRINTER-DEINIT set the strings a
// back-end writes when a report's output begins and ends, and PRINT-DIRECT writes its arguments
// unchanged into the output of one printer kind.
#include "engine/layout/prdirect.h"

#include <iterator>
#include <string>

#include "engine/host/printers.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/layout/report.h"
#include "engine/values/ustr.h"

namespace {

constexpr int WORDMAX = 2047;   // one option word
constexpr int PRSTR_MAX = 255;  // characters of an init or reset string

// Decodes a printer string: "<n>" with n from 1 to 255 stands for the character n. A bad escape
// is reported and decoding goes on behind its '<'; past 255 characters the rest is dropped.
std::u16string prdecode(EngineContext* ctx, const char16_t* text, int lineno) {
  std::u16string out;
  for (const char16_t* p = text; *p;) {
    char16_t c = *p++;
    if (c == u'<') {
      const char16_t* q = p;
      long v = 0;
      for (; *q >= u'0' && *q <= u'9'; q++)
        if (v <= 255) v = v * 10 + (*q - u'0');
      if (int msg = v <= 0 ? 1584 : *q != u'>' ? 1582 : v > 255 ? 1583 : 0) {
        stmterr(ctx, ZEL_Msg(ctx, msg, MA_END), lineno);
        continue;
      }
      c = char16_t(v);
      p = q + 1;
    }
    if (out.size() == PRSTR_MAX) {
      stmterr(ctx, ZEL_Msg(ctx, 1585, MA_INT, PRSTR_MAX + 1, MA_END), lineno);
      break;
    }
    out += c;
  }
  return out;
}

// The printer-type names PRINT-DIRECT takes, long and short: those of every kind but PDF.
const char16_t* const* directkinds() {
  static const char16_t* names[2 * std::size(printerrows) + 1];
  if (!names[0]) {
    int n = 0;
    for (const PrinterRow& p : printerrows)
      if (p.name && p.kind != PK_PD) names[n++] = p.name, names[n++] = p.code;
  }
  return names;
}

}  // namespace

void spinit(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  const char16_t* text = nullptr;
  if (!a1 || getpar(ctx, a1, &text) == NOPAR || !text)
    internalerr(ctx, ZEL_Msg(ctx, 1074, MA_STR, "spinit()", MA_END));
  bool init = img(ctx).lines[stmt].cmd == CMD_PRINTER_INIT;
  std::u16string s = prdecode(ctx, text, lineno);
  ReportDef* rp = layout(ctx)->currpt;
  if (!rp) return;
  for (int kind = PK_LP; kind <= PK_PD; kind++) {
    PrinterDef* p = ptrofrpt(ctx, kind, rp);
    if (!p) continue;
    char16_t*& slot = init ? p->initstring : p->resetstring;
    memfree(ctx, slot);
    slot = memwcsdup(ctx, s.c_str());
  }
}

void gprdrt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  *a1 = addpar(ctx, nullptr, 0);  // NOLF
  uint16_t kindword = addpar(ctx, nullptr, uint16_t(-1));
  char16_t word[WORDMAX + 1];
  for (;;) {
    char16_t* pos = rest;
    char16_t* after = gettok(ctx, word, WORDMAX, u' ', &pos);
    if (!after) break;
    wcslower(ctx, word);
    if (!ustrcmp(word, u"nolf")) {
      putpar(ctx, *a1, nullptr, 1);
      rest = after;
      continue;
    }
    if (ustrncmp(word, u"printer", 7) != 0) break;
    char16_t* r = after;
    while (*pos == u' ' || *pos == u'\t') pos++;  // where the word stands
    if (!getasgn(ctx, word, WORDMAX + 1, pos, &r, line) || word[7] != u'=') break;
    wcslower(ctx, word);
    int kind = -1;
    for (const PrinterRow& p : printerrows)
      if (p.name && p.kind != PK_PD && (!ustrcmp(word + 8, p.name) || !ustrcmp(word + 8, p.code)))
        kind = p.kind;
    if (kind < 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1588, MA_STR, "printer", MA_END), nullptr);
      ListScanWords(ctx, directkinds(), line);
      return;
    }
    putpar(ctx, kindword, nullptr, uint16_t(kind));
    ctx->run->decls = 1;
    if (kind == PK_HT) outstate(ctx)->htmldirect = 1;
    rest = r;
  }
  uint16_t first = 0;
  gtmpl(ctx, cmd, rest, &first, a2, line);
}

void cprdrt(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  for (uint16_t w = uint16_t(a1 + 2); w < g.npars && g.pars[w] != NOPAR; w++) {
    uint16_t sym = g.pars[w];
    if (isfref(ctx, sym) || sym >= g.nsyms) continue;
    vartype t = g.syms[sym].type;
    if (iscoltyp(t) && !istxttyp(t)) {
      stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
      return;
    }
  }
}

void xprdrt(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  PgmImage& g = img(ctx);
  ReportDef* rp = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  int kind = int16_t(g.pars[a1 + 1]);
  if (kind == -1) kind = s->curptr ? s->curptr->kind : rp->printerkind;
  pgstart(ctx);
  LpfSlot rec[2];
  rec[0].i = kind;
  for (uint16_t w = uint16_t(a1 + 2); g.pars[w] != NOPAR; w++) {
    rec[1].t = vartext(ctx, g.pars[w]);
    lpfemit(ctx, LPF_DIRECT, rec);
  }
  if (!g.pars[a1]) {
    rec[1].t = u"\n";
    lpfemit(ctx, LPF_DIRECT, rec);
  }
  rp->flags &= ~RF_NOTBEGUN;
}
