// INPUT: one answer from the run's input arguments, the console or a prompt, checked against
// the declared input type and stored in a variable; its fix-up and execute slots.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/host/cmdline.h"
#include "engine/host/console.h"
#include "engine/host/hostwin.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/valcmds.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/uchars.h"
#include "engine/values/ustr.h"

namespace {

// Input types (low byte of the flags word) and the flags above them.
enum : uint16_t { IT_TEXT = 0, IT_NUMBER = 1, IT_INTEGER = 2, IT_DATE = 3 };
constexpr uint16_t IN_NOPROMPT = 0x100, IN_BATCH = 0x200;
constexpr int ANSMAX = 2049;


// Stores a status value in the STATUS variable by its type.
void setstatus(EngineContext* ctx, uint16_t sym, int v) {
  if (!sym) return;
  varent& s = img(ctx).syms[sym];
  if (s.type == VT_FLTVAR) s.val.f = v;
  else if (s.type == VT_DECVAR) Int2Em(ctx, s.val.em, v);
  else if (s.type == VT_INTVAR) s.val.i = v;
}

// A number answer: empty, or a number text with a digit before any exponent, so that a lone
// sign or point, which the program syntax lets through, is not taken as 0.
bool numtext(const char16_t* t) {
  if (!*t) return true;
  if (!isnumstr(t)) return false;
  for (; *t && *t != u'e' && *t != u'E'; ++t)
    if (*t >= u'0' && *t <= u'9') return true;
  return false;
}

// The words INPUT reads after its variable; any other word is the prompt.
const char16_t* const inputtypes[] = {u"char", u"text", u"number", u"integer", u"date", nullptr};
enum InputWord { IW_MAXLEN, IW_TYPE, IW_STATUS, IW_NOPROMPT, IW_BATCH, IW_FORMAT };
const CmdWord inputwords[] = {
    {u"maxlen", "a whole number from -32768 to 32767: the longest answer taken", nullptr, true},
    {u"type", "how the answer is read, where the variable's type allows it: one of", inputtypes, true},
    {u"status", "a numeric variable: 0 when the answer was taken, else why not (1 not of its type, "
                "2 too long or out of range, 3 none asked for in batch mode)", nullptr, true},
    {u"noprompt", "the program's prompt is not written before the answer is asked for"},
    {u"batch-mode", "with no answer among the run's input arguments, none is asked for"},
    {u"format", "a quoted text, a text variable or a column: with a date, the mask the answer is read by",
     nullptr, true},
    {},
};

// The row of the word (lower case): "name=value" for a row that takes a value, the name alone
// for one that does not; -1 for any other word.
int inputrow(const char16_t* low) {
  for (int i = 0; inputwords[i].word; ++i) {
    const size_t n = ustrlen(inputwords[i].word);
    if (ustrncmp(low, inputwords[i].word, n) == 0 && low[n] == (inputwords[i].eq ? u'=' : 0)) return i;
  }
  return -1;
}

}  // namespace

// INPUT's words, for the language reference.
extern const CmdKeys inputkeys[] = {
    {CMD_INPUT, nullptr, nullptr, cmdwords<inputwords>,
     "The variable comes first, then the prompt (a quoted text) and the words in any order."},
    {0, nullptr, nullptr, nullptr},
};

void sinput(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  int savedlocal = g.local;
  int32_t savedproc = g.procno;
  if (uint16_t proc = g.pars[a1]) {
    g.local = 1;
    g.procno = proc;
  }
  vartype tt = g.syms[g.pars[a1 + 1]].type;
  int start = tt == VT_FLTVAR || tt == VT_DECVAR ? IT_NUMBER
              : tt == VT_INTVAR                 ? IT_INTEGER
              : tt == VT_DATVAR                 ? IT_DATE
                                                : IT_TEXT;
  int type = start;
  bool noprompt = false, batch = false, fmtlit = false;
  const char16_t* prompt = nullptr;
  for (uint16_t w = uint16_t(a1 + 7); g.pars[w] != NOPAR; ++w) {
    const char16_t* word;
    getpar(ctx, w, &word);
    if (!word) continue;
    char16_t low[14];
    ustrncpy(low, word, 13);
    low[13] = 0;
    wcslower(ctx, low);
    const char16_t* eq = ustrchr(word, u'=');
    const int row = inputrow(low);
    if (row == IW_MAXLEN) {
      // A signed 16-bit count: one beyond it is refused with its bounds, never wrapped round.
      const double n = uatof(ctx, eq + 1);
      if (!(n >= INT16_MIN && n <= INT16_MAX)) {
        char num[40];
        std::snprintf(num, sizeof num, "%.15g", n);
        stmterr(ctx, ZEL_Msg(ctx, 2082, MA_STR, "maxlen", MA_STR, num, MA_STR, ">=", MA_STR,
                             "-32768", MA_STR, "<=", MA_STR, "32767", MA_END),
                lineno);
      }
      putpar(ctx, uint16_t(a1 + 2), nullptr, uint16_t(int16_t(n)));
    } else if (row == IW_TYPE) {
      const char16_t* v = low + 5;
      int nt = ustrcmp(v, u"char") == 0 || ustrcmp(v, u"text") == 0 ? IT_TEXT
               : ustrcmp(v, u"number") == 0  ? (start == IT_INTEGER ? IT_INTEGER : IT_NUMBER)
               : ustrcmp(v, u"integer") == 0 ? IT_INTEGER
               : ustrcmp(v, u"date") == 0    ? IT_DATE
                                             : -1;
      if (nt < 0) {
        stmterr(ctx, ZEL_Msg(ctx, 1186, MA_END), lineno);
        nt = IT_TEXT;
      }
      if ((nt == IT_NUMBER && tt == VT_INTVAR) ||
          (nt == IT_INTEGER && (tt == VT_FLTVAR || tt == VT_DECVAR)))
        type = IT_INTEGER;
      else if (type != IT_TEXT && type != nt) stmterr(ctx, ZEL_Msg(ctx, 1197, MA_END), lineno);
      else type = nt;
    } else if (row == IW_STATUS) {
      if (eq[1] != u'#') {
        stmterr(ctx, ZEL_Msg(ctx, 1187, MA_END), lineno);
        continue;
      }
      putpar(ctx, uint16_t(a1 + 6), nullptr, defvar(ctx, eq + 1, VT_FLTVAR, 0));
    } else if (row == IW_NOPROMPT) {
      noprompt = true;
    } else if (row == IW_BATCH) {
      batch = true;
    } else if (row == IW_FORMAT) {
      const char16_t* v = eq + 1;
      uint16_t s = 0;
      fmtlit = false;
      if (v[0] == u'#') {
        stmterr(ctx, ZEL_Msg(ctx, 1592, MA_WSTR, word, MA_END), lineno);
        continue;
      }
      if (v[0] == u'$' || v[0] == u'&') {
        std::u16string nm = v;
        wcslower(ctx, nm.data());
        s = findvar(ctx, nm.c_str(), nullptr);
        if (!s && v[0] == u'&') {
          logprintf(ctx, "%s", ZEL_Msg(ctx, 1468, MA_END));
          stmterr(ctx, ZEL_Msg(ctx, 1470, MA_WSTR, nm.c_str(), MA_END), lineno);
        }
        if (!s) s = defvar(ctx, nm.c_str(), v[0] == u'$' ? VT_TXTVAR : VT_TXTCOL, 0);
      } else {
        std::u16string q = u"'";
        q += v;
        q += u"'";
        s = defvar(ctx, q.c_str(), VT_TXTLIT, 0);
        fmtlit = true;
      }
      vartype ft = g.syms[s].type;
      if (ft != VT_TXTCOL && ft != VT_TXTVAR && ft != VT_TXTLIT)
        stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "FORMAT", MA_END), lineno);
      putpar(ctx, uint16_t(a1 + 5), nullptr, s);
    } else if (!prompt) {
      prompt = word;
    } else {
      stmterr(ctx, ZEL_Msg(ctx, 1188, MA_END), lineno);
    }
  }
  if (uint16_t f = g.pars[a1 + 5]) {
    const char16_t* ftext = g.syms[f].buf ? g.syms[f].buf : u"";
    if (type != IT_DATE) {
      stmterr(ctx, ZEL_Msg(ctx, 1195, MA_END), lineno);
    } else if (fmtlit && ustricmpa(ftext, u"date") != 0) {
      // The mask must be able to write a date and read it back.
      char16_t out[ANSMAX];
      DateConvRec d{};
      d.intext = u" 20010101000000000000";
      d.intype = VT_DATVAR;
      d.outmask = ftext;
      d.outbuf = out;
      d.outcap = ANSMAX - 1;
      d.outtype = VT_TXTVAR;
      const char* m = dateconv(ctx, &d);
      if (m) {
        stmterr(ctx, m, lineno);
      } else {
        DateConvRec b{};
        b.intext = out;
        b.inmask = ftext;
        b.intype = VT_TXTVAR;
        b.outtype = VT_TXTVAR;
        b.parseonly = 1;
        if (const char* m2 = dateconv(ctx, &b)) stmterr(ctx, m2, lineno);
      }
    }
  }
  putpar(ctx, uint16_t(a1 + 3), prompt ? prompt : u"", 0);
  putpar(ctx, uint16_t(a1 + 4), nullptr,
         uint16_t(type | (noprompt ? IN_NOPROMPT : 0) | (batch ? IN_BATCH : 0)));
  g.local = savedlocal;
  g.procno = savedproc;
}

// As the fix-up leaves them: FORMAT= a text, STATUS= a number variable.
void linput(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldpool(ctx, a1, 3);
  const uint16_t flags = g.pars[a1 + 4], fmt = g.pars[a1 + 5], st = g.pars[a1 + 6];
  cpfcheck(ctx, (flags & 0xFF) <= IT_DATE && (flags & ~uint16_t(0xFF | IN_NOPROMPT | IN_BATCH)) == 0);
  auto oneof = [&](uint16_t s, std::initializer_list<vartype> types) {
    return ldsymok(g, s) && std::find(types.begin(), types.end(), g.syms[s].type) != types.end();
  };
  cpfcheck(ctx, fmt == 0 || oneof(fmt, {VT_TXTCOL, VT_TXTVAR, VT_TXTLIT}));
  cpfcheck(ctx, st == 0 || oneof(st, {VT_FLTVAR, VT_DECVAR, VT_INTVAR}));
}

void xinput(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  uint16_t tsym = g.pars[a1 + 1];
  varent& t = g.syms[tsym];
  int maxlen = int16_t(g.pars[a1 + 2]);
  uint16_t flags = g.pars[a1 + 4];
  int type = flags & 0xFF;
  uint16_t fmt = g.pars[a1 + 5], st = g.pars[a1 + 6];

  // The date mask, and whether it is the default one.
  const char16_t* mask = u"MM/DD/YYYY";
  bool dfltmask = true;
  if (type == IT_DATE && fmt) {
    const char16_t* f = g.syms[fmt].buf ? g.syms[fmt].buf : u"";
    if (ustricmpa(f, u"date") == 0) {
      const Locale* loc = curloc(ctx);
      if (loc->inputdatemask && loc->inputdatemask[0]) mask = loc->inputdatemask, dfltmask = false;
    } else {
      mask = f;
      dfltmask = false;
    }
  }

  // The prompt in the console's byte form.
  const char16_t* ptext;
  getpar(ctx, uint16_t(a1 + 3), &ptext);
  std::string prompt;
  if (ptext && ptext[0]) {
    char* p = FromUnicodeDup(ctx, ptext, run->enc.consolebyte);
    prompt = p;
    memfree(ctx, p);
  } else {
    // The variable as the program writes it: a LOCAL procedure's without its prefix.
    const std::u16string name = plainname(t.name ? t.name : u"?");
    char16_t pfx[2] = {name[0], 0};
    prompt = ZEL_Msg(ctx, 1189, MA_WSTR, pfx, MA_WSTR, name.c_str() + 1, MA_END);
  }

  char raw[2048];
  char16_t ans[ANSMAX], num[ANSMAX];
  bool fromarg = argnext(ctx, raw, sizeof raw) != 0;
  if (!fromarg && (flags & IN_BATCH)) {
    setstatus(ctx, st, 3);
    return;
  }
  for (;;) {
    if (!fromarg) {
      if (!ctx->copts->interact) runerr(ctx, ZEL_Msg(ctx, 1200, MA_STR, "INPUT", MA_END), lineno);
      std::string shown = prompt;
      if (flags & IN_NOPROMPT) shown = run->conecho ? "" : ZEL_Msg(ctx, 1190, MA_END);
      std::memset(raw, 0, sizeof raw);
      // Nothing to answer with (no console, no dialog, the end of the input) is a cancel, so
      // that a run without a user never asks again and again.
      int got = promptinput(ctx, shown.c_str(), raw, 2047);
      if (run->cancel || !got) {
        run->cancel = 0;
        runabort(ctx, ZEL_Msg(ctx, 1348, MA_END));
      }
      unquote(ctx, '\n', 0, raw);
      unquote(ctx, '\r', 0, raw);
    }
    fromarg = false;
    setstatus(ctx, st, 0);
    ToUnicode(ctx, raw, ans, ANSMAX, run->enc.defltbyte);
    const char* msg = nullptr;
    auto fail = [&](const char* m, int s) {
      if (st) {
        setstatus(ctx, st, s);
      } else if (!msg) {
        msg = m;
      }
    };
    // A number is read without the blanks around it, as it is stored in a number variable.
    const char16_t* b = ans;
    while (*b == u' ' || *b == u'\t') ++b;
    size_t nl = ustrlen(b);
    while (nl > 0 && (b[nl - 1] == u' ' || b[nl - 1] == u'\t')) --nl;
    std::memcpy(num, b, nl * sizeof(char16_t));
    num[nl] = 0;
    std::string held;
    if (maxlen > 0 && ucharsin(ans, SIZE_MAX, textpairs(ctx)) > size_t(maxlen)) {
      held = ZEL_Msg(ctx, 1191, MA_INT, maxlen, MA_END);
      fail(held.c_str(), 2);
    }
    if (!msg && type == IT_NUMBER && !numtext(num)) fail(ZEL_Msg(ctx, 1192, MA_END), 1);
    if (!msg && type == IT_INTEGER) {
      if (!numtext(num) || ustrchr(num, u'.') || ustrchr(num, u'E') || ustrchr(num, u'e')) {
        fail(ZEL_Msg(ctx, 1193, MA_END), 1);
      } else if (t.type == VT_INTVAR) {
        // Beyond 32 bits the answer is refused: asked again without STATUS; with it the status
        // says so and the variable keeps its value, never one clipped to its bounds.
        double v = uatof(ctx, num);
        if (v > 2147483647.0 || v < -2147483648.0) {
          fail(ZEL_Msg(ctx, 1198, MA_END), 2);
          if (st) return;
        }
      }
    }
    if (!msg && type == IT_DATE) {
      bool blank = true;
      for (const char16_t* p = ans; *p; ++p) blank &= *p == u' ' || *p == u'\t';
      if (dfltmask && blank) {
        logprintf(ctx, "%s", ZEL_Msg(ctx, 1199, MA_END));
        continue;
      }
      char16_t in[ANSMAX];
      ustrcpy(in, ans);
      DateConvRec d{};
      d.intext = in;
      d.inmask = mask;
      d.outbuf = ans;
      d.outcap = ANSMAX - 1;
      d.intype = VT_TXTVAR;
      d.outtype = VT_DATVAR;
      d.outmask = DATE_INTMASK;
      d.selector = dfltmask ? 2 : 0;
      d.parseonly = t.type != VT_DATVAR;
      if (const char* m = dateconv(ctx, &d)) {
        // The reason lies in the message buffer that 1194 is formatted into: copied first, and
        // without its line end, which 1194 brings.
        std::string why = m;
        while (!why.empty() && why.back() == '\n') why.pop_back();
        held = ZEL_Msg(ctx, 1194, MA_STR, why.c_str(), MA_END);
        fail(held.c_str(), 1);
        // A date variable holds only dates: with STATUS the answer that is none is not stored
        // (without it the user is asked again below).
        if (st && t.type == VT_DATVAR) return;
      }
    }
    if (msg) {
      std::string m = msg;
      errbox(ctx, m.c_str());
      logmsgf(ctx, "%s%s", m.c_str(), lineend(m.c_str()));
      continue;
    }
    break;
  }
  switch (t.type) {
    case VT_FLTVAR: t.val.f = uatof(ctx, num); break;
    case VT_DECVAR: String2Em(ctx, t.val.em, num); break;
    case VT_INTVAR: {
      // An answer taken with status 1 as no whole number is stored as far as it reads as one,
      // but never past 32 bits: then the variable keeps its value, as for one out of range.
      const long v = ustrtol(ctx, num, nullptr, 10);
      if (v >= INT32_MIN && v <= INT32_MAX) t.val.i = int32_t(v);
      break;
    }
    default:
      lang(ctx)->growhint = 2;
      settxtvar(ctx, tsym, int32_t(ustrlen(ans)), ans);
  }
}
