// SHOW: values, positions and display controls written as terminal sequences to the log, with
// SHOW's own idea of the cursor, and its compile, final-check and execute slots.
#include <array>
#include <cstring>
#include <iterator>

#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/reader.h"
#include "engine/lang/valcmds.h"
#include "engine/values/convert.h"
#include "engine/values/editmask.h"
#include "engine/values/ustr.h"

namespace {

// Longest word or literal in char16_t units; the buffers in gshow hold one more for the
// terminating null.
constexpr int WORDMAX = 2048;

// Item opcodes of a SHOW statement's code words.
enum ShowOp : uint16_t {
  // These numbers are stored in the code words, so gshow, cshow, xshow and lshow must agree on
  // them and on the operand words after each. lshow also needs SO_NORMAL to SO_UNDERLINE to stay
  // consecutive, 7 to 11, because it tests them as a range.
  SO_VALUE = 1, SO_POS = 2, SO_MASK = 3, SO_NOLINE = 4, SO_CLS = 5, SO_CLL = 6, SO_NORMAL = 7,
  SO_REVERSE = 8, SO_BLINK = 9, SO_BOLD = 10, SO_UNDERLINE = 11, SO_MASKVAR = 12, SO_BEEP = 14,
  SO_NUMBER = 15, SO_MONEY = 16, SO_DATE = 17
};

// Keywords of the display controls: the opcode, the sequence written, and whether the line end
// still follows.
const struct {
  const char16_t* word;
  // A row gives only the word and its opcode; the sequence and the effect on the line end are in
  // xshow's switch. A new opcode needs a case there and a place in lshow's test.
  uint16_t op;
} controls[] = {
    {u"cs", SO_CLS},        {u"clear-screen", SO_CLS}, {u"cl", SO_CLL},
    {u"clear-line", SO_CLL}, {u"bold", SO_BOLD},       {u"blink", SO_BLINK},
    {u"reverse", SO_REVERSE}, {u"normal", SO_NORMAL},  {u"underline", SO_UNDERLINE},
    {u"noline", SO_NOLINE},  {u"beep", SO_BEEP}};

// Every word SHOW reads, null-terminated: a line that holds one of them alone goes on with it.
const auto showwords = [] {
  // The 5 is the four keywords below plus the null that the {} initialisation leaves in the last
  // entry.
  std::array<const char16_t*, std::size(controls) + 5> w{};
  size_t n = 0;
  for (const auto& c : controls) w[n++] = c.word;
  for (const char16_t* k : {u"edit", u"number", u"money", u"date"}) w[n++] = k;
  return w;
}();


char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

// The type rules of NUMBER, MONEY and DATE after a value.
bool keytype(EngineContext* ctx, uint16_t op, uint16_t sym, int lineno,
             const char16_t* line) {
  // Dates are refused for number and money, numbers for date. gshow passes the source line, cshow
  // a null line and the statement's line number.
  vartype t = img(ctx).syms[sym].type;
  if ((op == SO_NUMBER || op == SO_MONEY) && isdattyp(t))
    return typerr(ctx, op == SO_NUMBER ? "number" : "money", sym, lineno, line), false;
  if (op == SO_DATE && isnumtyp(t)) return typerr(ctx, "date", sym, lineno, line), false;
  return true;
}

}  // namespace

void gshow(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line) {
  // *a1 marks the word where this statement's items begin. For example, show #a edit 99 noline
  // gives 1, the symbol of #a, 3, the pool text 99, 4 and the end mark.
  PgmImage& g = img(ctx);
  *a1 = g.npars;
  *a2 = 0;
  // Only a missing position or mask text ends the scan at once. After other errors it goes on to
  // check later items, and the changed count sets *a1 to 0 at the end.
  unsigned e0 = lang(ctx)->cmpcount;
  uint16_t prevsym = 0;  // the symbol of the value item before, 0 when the item was no value
  bool prevval = false;
  char16_t w[WORDMAX + 1], lit[WORDMAX + 1];
  char16_t none[1] = {0};
  char16_t* pos = rest ? rest : none;
  ContScope cont(ctx, nullptr, nullptr, showwords.data());
  for (;;) {
    char16_t* p = pos;
    char16_t* r = gettok(ctx, w, WORDMAX, u' ', &p);
    if (!r) break;
    char16_t* wstart = skipbl(p);
    pos = r;
    bool isval = false;
    uint16_t sym = 0;
    switch (w[0]) {
      case u'#':
        sym = defvar(ctx, w, VT_FLTVAR, 0, line);
        isval = true;
        break;
      case u'$':
        sym = defvar(ctx, w, VT_TXTVAR, 0, line);
        isval = true;
        break;
      case u'&': {
        wcslower(ctx, w);
        vartype t = 0;
        sym = findvar(ctx, w, &t);
        addpar(ctx, nullptr, SO_VALUE);
        // SO_VALUE is already in, so npars is the index of the operand word itself, the one the
        // forward reference has to name.
        if (sym) addpar(ctx, nullptr, sym);
        else addpar(ctx, nullptr, addfref(ctx, w, g.npars, 1));
        prevval = true;
        prevsym = sym;
        continue;
      }
      case u'\'': {
        char16_t* rr = pos;
        // The literal is read from wstart in the line, not from w, which was split off with a
        // blank as separator; rr then gives the place to go on.
        getqlit(ctx, lit, WORDMAX + 1, wstart, line, &rr);
        pos = rr;
        sym = defvar(ctx, lit, VT_TXTLIT, 0, line);
        isval = true;
        break;
      }
      case u'(': {
        char16_t* q = wstart;
        char16_t* rr = gettok(ctx, lit, WORDMAX, u')', &q);
        if (!rr && !lit[0]) {
          cmperr(ctx, ZEL_Msg(ctx, 1461, MA_END), line);
          *a1 = 0;
          return;
        }
        pos = rr ? rr : q + ustrlen(q);
        uint16_t entry = 0;
        if (!addpos(ctx, lit, &entry)) cmperr(ctx, ZEL_Msg(ctx, 1462, MA_END), line);
        addpar(ctx, nullptr, SO_POS);
        addpar(ctx, nullptr, entry);
        prevval = false;
        continue;
      }
      default:
        if (isnumstr(w)) {
          sym = defvar(ctx, w, VT_FLTLIT, 0, line);
          isval = true;
        }
    }
    if (isval) {
      addpar(ctx, nullptr, SO_VALUE);
      addpar(ctx, nullptr, sym);
      prevval = true;
      prevsym = sym;
      continue;
    }
    // Only the keyword is lower-cased. The mask of edit is read into w after this, so its letters
    // keep their case.
    wcslower(ctx, w);
    if (ustrcmp(w, u"edit") == 0) {
      // A mask or edit keyword must directly follow a value. Each one clears prevval, so a second
      // one after the same value gives 1463.
      if (!prevval) cmperr(ctx, ZEL_Msg(ctx, 1463, MA_END), line);
      p = pos;
      r = gettok(ctx, w, WORDMAX, u' ', &p);
      if (!r) {
        cmperr(ctx, ZEL_Msg(ctx, 1464, MA_END), line);
        *a1 = 0;
        return;
      }
      wstart = skipbl(p);
      pos = r;
      // With :$m the mask is the content of $m at run time, and w + 1 passes the name without the
      // colon. Other masks are stored as text in the pool.
      if (w[0] == u':') {
        uint16_t ms = 0;
        if (w[1] == u'$' && w[2]) ms = defvar(ctx, w + 1, VT_TXTVAR, 0, line);
        if (!ms || isdatsym(ctx, ms)) cmperr(ctx, ZEL_Msg(ctx, 1465, MA_END), line);
        addpar(ctx, nullptr, SO_MASKVAR);
        addpar(ctx, nullptr, ms);
      } else {
        if (w[0] == u'\'') {
          char16_t* rr = pos;
          getlit(ctx, lit, WORDMAX + 1, wstart, line, &rr);
          pos = rr;
        } else {
          ustrcpy(lit, w);
        }
        addpar(ctx, nullptr, SO_MASK);
        addpar(ctx, lit, 0);
      }
      prevval = false;
      continue;
    }
    uint16_t key = ustrcmp(w, u"number") == 0 ? SO_NUMBER
                   : ustrcmp(w, u"money") == 0 ? SO_MONEY
                   : ustrcmp(w, u"date") == 0  ? SO_DATE
                                               : 0;
    if (key) {
      if (!prevval) cmperr(ctx, ZEL_Msg(ctx, 1463, MA_END), line);
      else if (prevsym) keytype(ctx, key, prevsym, 0, line);
      addpar(ctx, nullptr, key);
      prevval = false;
      continue;
    }
    uint16_t op = 0;
    for (const auto& c : controls)
      if (ustrcmp(w, c.word) == 0) op = c.op;
    if (!op) cmperr(ctx, ZEL_Msg(ctx, 1466, MA_WSTR, w, MA_END), line);
    else addpar(ctx, nullptr, op);
    prevval = false;
  }
  // The end mark stops the later walks and lets them read the word after a value's symbol even
  // when the value is the last item.
  addnopar(ctx);
  if (lang(ctx)->cmpcount != e0) *a1 = 0;
}

void cshow(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  for (uint16_t w = a1; g.pars[w] != NOPAR;) {
    uint16_t op = g.pars[w];
    if (op == SO_VALUE) {
      uint16_t s = g.pars[w + 1];
      uint16_t next = g.pars[w + 2];
      if ((next == SO_NUMBER || next == SO_MONEY || next == SO_DATE) && !isfref(ctx, s) && s)
        keytype(ctx, next, s, lineno, nullptr);
      // Steps over the value and its symbol only; a number, money or date word is then met as a
      // one-word item. xshow takes it together with the value instead.
      w = uint16_t(w + 2);
    } else {
      // Stepping by one over an item with an operand would read the operand as an opcode.
      w = uint16_t(w + (op == SO_POS || op == SO_MASK || op == SO_MASKVAR ? 2 : 1));
    }
  }
}

void xshow(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  // One item that clears this keeps the newline off for the whole statement, wherever it stands.
  // Values and the bold, blink, reverse, underline and normal controls leave it set.
  bool endline = true;
  for (uint16_t w = a1; g.pars[w] != NOPAR;) {
    uint16_t op = g.pars[w];
    switch (op) {
      case SO_VALUE: {
        uint16_t sym = g.pars[w + 1];
        uint16_t next = g.pars[w + 2];
        w = uint16_t(w + 2);
        const varent& v = g.syms[sym];
        const char16_t* mask = nullptr;
        switch (next) {
          case SO_MASK: getpar(ctx, uint16_t(w + 1), &mask); break;
          case SO_MASKVAR: mask = g.syms[g.pars[w + 1]].buf ? g.syms[g.pars[w + 1]].buf : u""; break;
          case SO_NUMBER: mask = editkey(ctx, ED_NUMBER, v); break;
          case SO_MONEY: mask = editkey(ctx, ED_MONEY, v); break;
          case SO_DATE: mask = editkey(ctx, ED_DATE, v); break;
          default: break;
        }
        // The mask or keyword belongs to this value and is passed over here; met as an item of its
        // own it would end in internal error 1063.
        if (next == SO_MASK || next == SO_MASKVAR) w = uint16_t(w + 2);
        else if (next == SO_NUMBER || next == SO_MONEY || next == SO_DATE) w = uint16_t(w + 1);
        char16_t buf[EDIT_OUTCAP];
        char16_t* owned;
        const char16_t* text = valtext(ctx, sym, mask, buf, &owned, 1, lineno);
        if (text[0]) {
          char fixed[EDIT_OUTCAP];
          if (FromUnicode(ctx, text, fixed, EDIT_OUTCAP, run->enc.consolebyte)) {
            // The value is an argument and not the format, so a percent sign in it is written as
            // it stands.
            logprintf(ctx, "%s", fixed);
          } else {
            char* out = FromUnicodeDup(ctx, text, run->enc.consolebyte);
            logprintf(ctx, "%s", out);
            memfree(ctx, out);
          }
          lang(ctx)->shwcol = int16_t(lang(ctx)->shwcol + int(ustrlen(text)));
        }
        // Freed last, because text may point into it.
        memfree(ctx, owned);
        continue;
      }
      case SO_POS: {
        int row, rowrel, col, colrel, len;
        getpos(ctx, g.pars[w + 1], &row, &rowrel, &col, &colrel, &len);
        // Relative parts are added to the remembered cursor, so row 5 with a relative 2 gives 7.
        // The sequence itself takes an absolute row and column.
        lang(ctx)->shwrow = int16_t(rowrel ? lang(ctx)->shwrow + row : row);
        lang(ctx)->shwcol = int16_t(colrel ? lang(ctx)->shwcol + col : col);
        logprintf(ctx, "\033[%d;%dH", lang(ctx)->shwrow, lang(ctx)->shwcol);
        endline = false;
        w = uint16_t(w + 2);
        continue;
      }
      case SO_CLS:
        logprintf(ctx, "\033[2J\033[1;1H");
        // The remembered cursor must follow the home sequence, or the next relative position would
        // count from the old place.
        lang(ctx)->shwrow = lang(ctx)->shwcol = 1;
        endline = false;
        break;
      case SO_CLL: logprintf(ctx, "\033[K"); endline = false; break;
      case SO_BEEP: logprintf(ctx, "\a"); endline = false; break;
      case SO_NOLINE: endline = false; break;
      case SO_NORMAL: logprintf(ctx, "\033[0m"); break;
      case SO_REVERSE: logprintf(ctx, "\033[7m"); break;
      case SO_BLINK: logprintf(ctx, "\033[5m"); break;
      case SO_BOLD: logprintf(ctx, "\033[1m"); break;
      case SO_UNDERLINE: logprintf(ctx, "\033[4m"); break;
      default:
        internalerr(ctx, ZEL_Msg(ctx, 1063, MA_INT, int(op), MA_END));
    }
    ++w;
  }
  if (endline) {
    logprintf(ctx, "\n");
    lang(ctx)->shwrow = int16_t(lang(ctx)->shwrow + 1);
  }
}

// The items as xshow walks them: each of a known opcode, a value's symbol and its mask, a
// position of the table, up to the end mark.
void lshow(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  for (unsigned w = a1;;) {
    // Each word is checked before it is read. The steps match xshow's: 4 words for a value with a
    // mask, 3 with a keyword, 2 without.
    ldword(ctx, uint16_t(w), 0);
    switch (uint16_t op = g.pars[w]) {
      case NOPAR: return;
      case SO_VALUE: {
        ldsym(ctx, uint16_t(w), 1);
        ldword(ctx, uint16_t(w), 2);
        uint16_t next = g.pars[w + 2];
        if (next == SO_MASK) ldpool(ctx, uint16_t(w), 3);
        if (next == SO_MASKVAR) ldsym(ctx, uint16_t(w), 3);
        w += next == SO_MASK || next == SO_MASKVAR ? 4
             : next == SO_NUMBER || next == SO_MONEY || next == SO_DATE ? 3 : 2;
        break;
      }
      case SO_POS:
        ldword(ctx, uint16_t(w), 1);
        cpfcheck(ctx, ldposok(g, g.pars[w + 1]));
        w += 2;
        break;
      default:
        // Mask and keyword opcodes are valid only behind a value, where the case above steps over
        // them; standing alone they fail this test.
        cpfcheck(ctx, op == SO_CLS || op == SO_CLL || op == SO_BEEP || op == SO_NOLINE ||
                          (op >= SO_NORMAL && op <= SO_UNDERLINE));
        ++w;
    }
  }
}

void shwreset(EngineContext* ctx, ResetMode) {
  // Row 1, column 1 is the terminal's home, the same state that a cleared screen leaves.
  lang(ctx)->shwrow = 1;
  lang(ctx)->shwcol = 1;
}
