// Block structure and control flow: the resolver that pairs IF, WHILE and EVALUATE blocks and
// writes their jump targets, GOTO and labels, STOP, EXIT-SELECT, and their execute routines.
#include "engine/host/profile.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/control.h"

#include <cstring>
#include <initializer_list>

#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

// A matched flag kept for one procedure call: restored when that call returns.
struct EvSave {
  // Index of the flag's code word in the image's pars table, so the saved value can go back
  // without knowing which EVALUATE owns it.
  uint16_t word;
  uint16_t value;
  // Call depth (dodepth) at which the flag was saved; evrestore pops by it.
  int32_t depth;
};

namespace {

// The depth test at the head of each pass of resolve comes before any push, so a new entry stays
// inside the stack array.
constexpr int MAXBLOCKS = 49;  // open blocks
// Nested EVALUATEs are counted from 1, hence the extra element of evflag.
constexpr int MAXEVALS = 10;   // open EVALUATEs


// Index of word k (1-based) of a statement; an image without it is an internal error.
uint16_t wordix(EngineContext* ctx, unsigned stmt, int k) {
  // Word 1 is the statement's a1 itself, so with a1 = 40 word 6 is pars[45]. An a1 of 0 means the
  // statement has no words, and that stops here instead of reading from the start of the table.
  PgmImage& g = img(ctx);
  unsigned a1 = stmt < g.nlines ? g.lines[stmt].a1 : 0;
  unsigned ix = a1 + unsigned(k - 1);
  if (a1 == 0 || ix >= g.npars)
    internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "block resolver", MA_INT, int(ix), MA_END));
  return uint16_t(ix);
}
void setw(EngineContext* ctx, unsigned stmt, int k, unsigned value) {
  img(ctx).pars[wordix(ctx, stmt, k)] = uint16_t(value);
}
uint16_t getw(EngineContext* ctx, unsigned stmt, int k) {
  return img(ctx).pars[wordix(ctx, stmt, k)];
}

// Symbol 0 and numbers beyond the table give type 0 instead of an out-of-range read.
vartype symtype(EngineContext* ctx, uint16_t sym) {
  PgmImage& g = img(ctx);
  return sym != 0 && sym < g.nsyms ? g.syms[sym].type : 0;
}

// A jump: the stepping loop adds one, so statement t runs next.
inline void jumpto(EngineContext* ctx, uint16_t t) { img(ctx).curstmt = uint16_t(t - 1); }

void blkerr(EngineContext* ctx, int num, unsigned stmt) {
  stmterr(ctx, ZEL_Msg(ctx, num, MA_END), img(ctx).lines[stmt].lineno);
}

// Appends to BREAKS or WHENS (entries counted from 1), growing the table before the next entry
// would reach its limit.
void blkadd(EngineContext* ctx, BlkRef*& tab, uint16_t& n, int16_t kind, uint16_t stmt,
            uint16_t depth) {
  const LimKindInfo& k = limkind(kind);
  // A reference to the limit word itself, so an expansion is seen by the next call and by whoever
  // else reads that limit.
  uint16_t& cap = ctx->run->lim[k.word];
  if (!tab || unsigned(n) + 1 >= cap) {
    void* t = tab;
    if (!tab) {
      // Not allocated at the start of the compilation: take the table at its limit now.
      size_t sz = size_t(cap ? cap : 1) * sizeof(BlkRef);
      t = memalloc(ctx, sz);
      std::memset(t, 0, sz);
      if (!cap) cap = 1;
    }
    // Entry 0 is never filled, so the last usable entry is cap - 1. With cap 100 and n 98, entry
    // 99 still fits; with n 99 the next would be entry 100, so the table grows first.
    if (unsigned(n) + 1 >= cap) limexpand(ctx, &t, &cap, sizeof(BlkRef), k.spare, k.maximum, 1, k.name);
    tab = static_cast<BlkRef*>(t);
  }
  ++n;
  tab[n] = BlkRef{stmt, depth};
}

// An open block on the resolver's stack. The statement numbers are kept because jump targets
// become known only at later statements and are then written back into the earlier ones.
struct Blk {
  uint16_t stmt;   // opening statement
  uint16_t cmd;    // IF, WHILE or EVALUATE
  uint16_t other;  // its ELSE or WHEN-OTHER, 0 none yet
  uint8_t vt;      // type of the EVALUATE value
};

// One pass over the whole program: pairs every block and writes its jump targets.
void resolve(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  LangState& d = *lang(ctx);
  Blk stack[MAXBLOCKS];
  int depth = 0, nev = 0;
  uint16_t evflag[MAXEVALS + 1] = {};
  uint16_t nbrk = 0, nwhen = 0;
  static const BlkRef none{0, 0};

  // A block closed by the wrong END: the top goes, and a block of `cmd` below it with it.
  auto popwrong = [&](int cmd) {
    auto pop1 = [&]() {
      if (stack[depth - 1].cmd == CMD_EVALUATE && nev > 0) --nev;
      --depth;
    };
    // Two pops at most: for IF, WHILE, END-IF the WHILE is reported and dropped, and the IF is
    // closed as well, which avoids a further error about the IF.
    pop1();
    if (depth > 0 && stack[depth - 1].cmd == cmd) pop1();
  };

  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline l = g.lines[s];
    if (depth == MAXBLOCKS) {
      stmterr(ctx, ZEL_Msg(ctx, 1560, MA_INT, MAXBLOCKS, MA_END), l.lineno);
      return;
    }
    Blk* top = depth ? &stack[depth - 1] : nullptr;
    switch (l.cmd) {
      case CMD_IF:
      case CMD_WHILE:
        stack[depth++] = Blk{uint16_t(s), uint16_t(l.cmd), 0, 0};
        break;
      case CMD_ELSE:
        if (!top) blkerr(ctx, 1564, s);
        else if (top->cmd != CMD_IF) blkerr(ctx, 1565, s);
        else if (top->other) blkerr(ctx, 1566, s);
        else {
          top->other = uint16_t(s);
          // A false IF goes to the statement after the ELSE, not to the ELSE itself, since
          // executing the ELSE is the jump that ends the true branch.
          setw(ctx, top->stmt, 1, s + 1);
        }
        break;
      case CMD_END_IF:
        if (!top) blkerr(ctx, 1567, s);
        else if (top->cmd != CMD_IF) {
          blkerr(ctx, 1568, s);
          popwrong(CMD_IF);
        } else {
          // With IF at 10, ELSE at 14 and END-IF at 18, the IF already holds 15 and the ELSE gets
          // 19. Without an ELSE the IF itself gets 19.
          setw(ctx, top->other ? top->other : top->stmt, 1, s + 1);
          --depth;
        }
        break;
      case CMD_END_WHILE:
        if (!top) blkerr(ctx, 1562, s);
        else if (top->cmd != CMD_WHILE) {
          blkerr(ctx, 1563, s);
          popwrong(CMD_WHILE);
        } else {
          setw(ctx, top->stmt, 1, s + 1);
          // The loop goes back to the WHILE statement itself, so the condition is evaluated again
          // on each pass.
          setw(ctx, s, 1, top->stmt);
          // The BREAKs of this loop carry its depth, even those standing inside an IF within it,
          // because they were tagged with the loop's level and not with the level they stand at.
          for (; nbrk > 0 && d.blkbrks[nbrk].depth == depth; --nbrk)
            setw(ctx, d.blkbrks[nbrk].stmt, 1, s + 1);
          --depth;
        }
        break;
      case CMD_BREAK: {
        // Open IFs are passed over: a BREAK leaves the nearest WHILE or EVALUATE. Its target lies
        // ahead, so it is parked until that block's END.
        int i = depth - 1;
        while (i >= 0 && stack[i].cmd != CMD_WHILE && stack[i].cmd != CMD_EVALUATE) --i;
        if (i < 0) blkerr(ctx, 1561, s);
        else blkadd(ctx, d.blkbrks, nbrk, LK_BREAKS, uint16_t(s), uint16_t(i + 1));
        break;
      }
      case CMD_CONTINUE: {
        // EVALUATEs are passed over too, unlike for BREAK. The WHILE is already behind, so the
        // target can be written at once.
        int i = depth - 1;
        while (i >= 0 && stack[i].cmd != CMD_WHILE) --i;
        if (i < 0) blkerr(ctx, 1581, s);
        else setw(ctx, s, 1, stack[i].stmt);
        break;
      }
      case CMD_EVALUATE:
        if (++nev > MAXEVALS) {
          stmterr(ctx, ZEL_Msg(ctx, 1569, MA_INT, MAXEVALS, MA_END), l.lineno);
          // Holding the count at the maximum keeps the evflag index in range while the pass goes
          // on to look for more errors.
          nev = MAXEVALS;
        }
        stack[depth++] = Blk{uint16_t(s), CMD_EVALUATE, 0, symtype(ctx, getw(ctx, s, 1))};
        // Word 2 of the EVALUATE is its matched flag. Its index is handed to the WHENs and the
        // WHEN-OTHER, which all work on that one word at run time.
        evflag[nev] = wordix(ctx, s, 2);
        break;
      case CMD_WHEN: {
        if (!top) {
          blkerr(ctx, 1570, s);
          break;
        }
        if (top->cmd != CMD_EVALUATE) {
          blkerr(ctx, 1571, s);
          break;
        }
        blkadd(ctx, d.blkwhens, nwhen, LK_WHENS, uint16_t(s), uint16_t(depth));
        setw(ctx, s, 6, evflag[nev]);
        // A numeric value needs a numeric WHEN, and a text or date value refuses one. Text against
        // date passes in both directions; cmpwhen converts the text.
        vartype v = top->vt, w = symtype(ctx, getw(ctx, s, 3));
        if ((isnumtyp(v) && !isnumtyp(w)) || (istxttyp(v) && isnumtyp(w)) ||
            (isdattyp(v) && isnumtyp(w)))
          blkerr(ctx, 1572, s);
        break;
      }
      case CMD_WHEN_OTHER:
        if (!top) blkerr(ctx, 1573, s);
        else if (top->cmd != CMD_EVALUATE) blkerr(ctx, 1574, s);
        else if (top->other) blkerr(ctx, 1575, s);
        else {
          top->other = uint16_t(s);
          // Word 1, the jump taken when a WHEN has matched, has to wait for the END-EVALUATE.
          setw(ctx, s, 2, evflag[nev]);
        }
        break;
      case CMD_END_EVALUATE: {
        if (!top) {
          blkerr(ctx, 1576, s);
          break;
        }
        if (top->cmd != CMD_EVALUATE) {
          blkerr(ctx, 1577, s);
          popwrong(CMD_EVALUATE);
          break;
        }
        // BREAKs of an EVALUATE go to the END-EVALUATE itself, where those of a WHILE go to the
        // statement after its END.
        for (; nbrk > 0 && d.blkbrks[nbrk].depth == depth; --nbrk)
          setw(ctx, d.blkbrks[nbrk].stmt, 1, s);
        // Entry 0 of the table is not a real WHEN, so an EVALUATE with nothing recorded looks at a
        // zero entry, whose depth 0 matches no open block.
        const BlkRef& last = nwhen ? d.blkwhens[nwhen] : none;
        unsigned nomatch = s;
        if (top->other) {
          // WHEN-OTHER must follow the last WHEN, since it is where the last WHEN goes when it
          // fails.
          if (top->other < last.stmt) {
            blkerr(ctx, 1578, top->other);
          } else {
            nomatch = top->other;
            setw(ctx, top->other, 1, s);
          }
        }
        // The newest WHEN belongs to another level or there is none: this EVALUATE has no WHEN of
        // its own.
        if (last.depth != depth) blkerr(ctx, 1579, top->stmt);
        unsigned match = last.stmt + 1u;
        uint16_t value = getw(ctx, top->stmt, 1);
        // Going from the last WHEN to the first, each one's failure target is the WHEN handled
        // just before it. For WHENs at 21, 22 and 25 with END-EVALUATE at 28 and no WHEN-OTHER, 25
        // gets match 26 and no-match 28, 22 gets 23 and 25, and 21 gets 23 and 22.
        for (; nwhen > 0 && d.blkwhens[nwhen].depth == depth; --nwhen) {
          unsigned w = d.blkwhens[nwhen].stmt;
          setw(ctx, w, 5, nomatch);
          setw(ctx, w, 4, match);
          // Each WHEN carries the value's symbol number itself, so xwhen need not find its
          // EVALUATE.
          setw(ctx, w, 1, value);
          nomatch = w;
          // Adjacent WHENs share the body after the last of them.
          const BlkRef& prev = nwhen > 1 ? d.blkwhens[nwhen - 1] : none;
          // A gap before this WHEN means the earlier one has a body of its own, which starts right
          // after it. Without a gap the target stays, so both lead to the same body.
          if (prev.stmt + 1u != w) match = prev.stmt + 1u;
        }
        if (nev > 0) --nev;
        --depth;
        break;
      }
      default:
        break;
    }
    uint8_t k = cmdkind(l.cmd);
    // Blocks may not reach across a section or paragraph boundary, except that SELECT and SQL
    // paragraphs may stand inside one. The error is placed at the innermost open block's first
    // line.
    if ((k == CK_BEGIN || k == CK_END || k == CK_PARA || k == CK_ENDPARA) && depth > 0 &&
        l.cmd != CMD_BEGIN_SELECT && l.cmd != CMD_END_SELECT && l.cmd != CMD_BEGIN_SQL &&
        l.cmd != CMD_END_SQL) {
      stmterr(ctx, ZEL_Msg(ctx, 1580, MA_END), g.lines[stack[depth - 1].stmt].lineno);
      // Everything pending is dropped, otherwise BREAKs and WHENs of the abandoned blocks could be
      // taken for those of later blocks at the same depth.
      depth = 0;
      nev = 0;
      nbrk = nwhen = 0;
    }
  }
}

// The unit a GOTO stands in, and the END that closes it.
bool isopener(int cmd) {
  // BEGIN-SELECT is left out because whether it encloses a GOTO depends on the walk; sgoto tests
  // it separately.
  return cmd == CMD_BEGIN_SETUP || cmd == CMD_BEGIN_REPORT || cmd == CMD_BEGIN_HEADING ||
         cmd == CMD_BEGIN_FOOTING || cmd == CMD_BEGIN_PROCEDURE || cmd == CMD_BEGIN_PROGRAM;
}
// Each opener sgoto can settle on has its case here, BEGIN-SELECT included; a new kind of unit
// must be added in both functions.
int unitend(int cmd) {
  switch (cmd) {
    case CMD_BEGIN_SETUP: return CMD_END_SETUP;
    case CMD_BEGIN_SELECT: return CMD_END_SELECT;
    case CMD_BEGIN_REPORT: return CMD_END_REPORT;
    case CMD_BEGIN_HEADING: return CMD_END_HEADING;
    case CMD_BEGIN_FOOTING: return CMD_END_FOOTING;
    case CMD_BEGIN_PROCEDURE: return CMD_END_PROCEDURE;
    case CMD_BEGIN_PROGRAM: return CMD_END_PROGRAM;
    default: return -1;
  }
}

// A label statement's name, lower-cased into buf (LOCNAME_MAX units).
void labelname(EngineContext* ctx, unsigned s, char16_t* buf) {
  const char16_t* t = nullptr;
  if (getpar(ctx, img(ctx).lines[s].a1, &t) == NOPAR || !t || !*t)
    internalerr(ctx, ZEL_Msg(ctx, 1040, MA_END));
  // sgoto cuts and lower-cases the wanted name in the same way, so labels match whatever their
  // case.
  ustrncpy(buf, t, LOCNAME_MAX - 1);
  buf[LOCNAME_MAX - 1] = 0;
  wcslower(ctx, buf);
}

}  // namespace

// Reads a numeric symbol in the widest form the comparison needs.
double fltof(EngineContext* ctx, const varent* v) {
  if (!v) return 0.0;
  switch (v->type) {
    // Column values are held as text in buf and converted on each read; an absent or empty buffer
    // counts as zero, in the two functions below as well.
    case VT_FLTCOL: return v->buf && v->buf[0] ? uatof(ctx, v->buf) : 0.0;
    case VT_FLTVAR: case VT_FLTLIT: return v->val.f;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return v->val.em ? Em2Float(ctx, v->val.em) : 0.0;
    case VT_INTVAR: case VT_INTLIT: return double(v->val.i);
    case VT_INTCOL: return v->buf && v->buf[0] ? double(uatol(ctx, v->buf)) : 0.0;
    default: return 0.0;
  }
}
int32_t intof(EngineContext* ctx, const varent* v) {
  if (!v) return 0;
  switch (v->type) {
    case VT_FLTCOL: return v->buf && v->buf[0] ? int32_t(uatol(ctx, v->buf)) : 0;
    case VT_FLTVAR: case VT_FLTLIT: return dblint(v->val.f);
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return v->val.em ? Em2Int(ctx, v->val.em) : 0;
    case VT_INTVAR: case VT_INTLIT: return v->val.i;
    case VT_INTCOL: return v->buf && v->buf[0] ? int32_t(uatol(ctx, v->buf)) : 0;
    default: return 0;
  }
}
void decof(EngineContext* ctx, const varent* v, Em* out) {
  // Cleared first, so a null symbol, an empty column or a type without a case leaves zero in out.
  EmZero(ctx, out);
  if (!v) return;
  switch (v->type) {
    case VT_FLTCOL: if (v->buf && v->buf[0]) String2Em(ctx, out, v->buf); break;
    case VT_FLTVAR: case VT_FLTLIT: Float2Em(ctx, out, v->val.f); break;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: if (v->val.em) EmCopy(ctx, out, v->val.em); break;
    case VT_INTVAR: case VT_INTLIT: Int2Em(ctx, out, v->val.i); break;
    case VT_INTCOL: if (v->buf && v->buf[0]) Int2Em(ctx, out, int32_t(uatol(ctx, v->buf))); break;
    default: break;
  }
}

namespace {

bool isdec(vartype t) { return t == VT_DECVAR || t == VT_DECCOL || t == VT_DECLIT; }
bool isflt(vartype t) { return t == VT_FLTCOL || t == VT_FLTVAR || t == VT_FLTLIT; }
bool isdatvc(vartype t) { return t == VT_DATVAR || t == VT_DATCOL; }

// An operator code outside 0-5.
[[noreturn]] void badop(EngineContext* ctx, int num, int op) {
  internalerr(ctx, ZEL_Msg(ctx, num, MA_INT, op, MA_END));
}

// The comparison's truth from an order (<0, 0, >0).
int byorder(int order, int op) {
  // The default is the >= case, so an unknown code would pass for it; callers check that op is 0
  // to 5 beforehand.
  switch (op) {
    case OP_EQ: return order == 0;
    case OP_NE: return order != 0;
    case OP_LT: return order < 0;
    case OP_GT: return order > 0;
    case OP_LE: return order <= 0;
    default: return order >= 0;
  }
}

}  // namespace

// ---- comparisons ----

int cmpflt(EngineContext* ctx, double a, int op, double b) {
  // Compared directly and not through byorder: a NaN has no order, and this way it satisfies !=
  // alone.
  switch (op) {
    case OP_EQ: return a == b;
    case OP_NE: return a != b;
    case OP_LT: return a < b;
    case OP_GT: return a > b;
    case OP_LE: return a <= b;
    case OP_GE: return a >= b;
    default: badop(ctx, 1041, op);
  }
}

int cmptxt(EngineContext* ctx, const char16_t* a, int op, const char16_t* b) {
  if (op < 0 || op > 5) badop(ctx, 1042, op);
  return byorder(ustrcmp(a ? a : u"", b ? b : u""), op);
}

int cmpdec(EngineContext* ctx, const Em* a, int op, const Em* b) {
  if (op < 0 || op > 5) badop(ctx, 1042, op);
  return byorder(EmCompare(ctx, a, b), op);
}

// The text, read by mask, is turned into the internal date form. out must have room for
// DATETEXT_LEN + 1 units, as the terminator is written at index DATETEXT_LEN.
void txt2date(EngineContext* ctx, const char16_t* text, const char16_t* mask, char16_t* out,
              int lineno, int selector) {
  DateConvRec d{};
  d.intext = text ? text : u"";
  d.inmask = mask;
  d.selector = int16_t(selector);
  d.intype = VT_TXTVAR;
  d.outmask = DATE_INTMASK;
  d.outtype = VT_DATVAR;
  d.outbuf = out;
  d.outcap = DATETEXT_LEN;
  if (const char* m = dateconv(ctx, &d)) runerr(ctx, m, lineno);
  out[DATETEXT_LEN] = 0;
}

void date2txt(EngineContext* ctx, const char16_t* date, const char16_t* mask, char16_t* out,
              int cap, int lineno) {
  DateConvRec d{};
  d.intext = date ? date : DATE_NULL;
  d.intype = VT_DATVAR;
  d.outmask = mask;
  d.outtype = VT_TXTVAR;
  d.outbuf = out;
  // The capacity leaves out the terminator: out needs cap + 1 units, and cap must fit in 16 bits.
  d.outcap = int16_t(cap);
  out[0] = 0;
  if (const char* m = dateconv(ctx, &d)) runerr(ctx, m, lineno);
  out[cap] = 0;
}

// The value's type picks the comparison: text first, then date, then the numeric forms, where the
// wider of the two operands decides. A missing symbol has type 0 and ends among the numeric forms,
// where it reads as 0.
int cmpwhen(EngineContext* ctx, uint16_t value, int op, uint16_t when) {
  PgmImage& g = img(ctx);
  const varent* a = value && value < g.nsyms ? &g.syms[value] : nullptr;
  const varent* b = when && when < g.nsyms ? &g.syms[when] : nullptr;
  vartype at = a ? a->type : 0, bt = b ? b->type : 0;
  int lineno = g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
  if (istxttyp(at)) {
    const char16_t* ta = a->buf ? a->buf : u"";
    if (isdatvc(bt)) {
      char16_t da[DATETEXT_LEN + 1];
      // The text is read in the date symbol's own format, and the two internal forms are then
      // compared as text.
      txt2date(ctx, ta, datefmt(ctx, b->datekind), da, lineno);
      return cmptxt(ctx, da, op, b->buf ? b->buf : DATE_NULL);
    }
    const char16_t* tb = b ? vartext(ctx, when) : u"";
    return cmptxt(ctx, ta, op, tb ? tb : u"");
  }
  if (isdattyp(at)) {
    // Checked here because this path goes to byorder without cmptxt or cmpdec, which make the same
    // check.
    if (op < 0 || op > 5) badop(ctx, 1042, op);
    const char16_t* da = a->buf ? a->buf : DATE_NULL;
    char16_t conv[DATETEXT_LEN + 1];
    const char16_t* db;
    int bkind = a->datekind;
    if (isdatvc(bt)) {
      db = b->buf ? b->buf : DATE_NULL;
      bkind = b->datekind;
    } else {
      const char16_t* t = b ? vartext(ctx, when) : u"";
      txt2date(ctx, t ? t : u"", datefmt(ctx, a->datekind), conv, lineno);
      db = conv;
    }
    int order = 0;
    int16_t status = 0;
    // Dates that cannot be compared make the WHEN fail whatever the operator, so even a "not
    // equal" does not match.
    if (datecmp(ctx, da, a->datekind, db, bkind, &order, &status)) return 0;
    return byorder(order, op);
  }
  // One decimal operand is enough to compare both as decimals, which spares it a conversion to
  // binary floating point.
  if (isdec(at) || isdec(bt)) {
    Em x = EmLocal(EM_MAXCAP), y = EmLocal(EM_MAXCAP);
    decof(ctx, a, &x);
    decof(ctx, b, &y);
    return cmpdec(ctx, &x, op, &y);
  }
  if (isflt(at) || isflt(bt)) return cmpflt(ctx, fltof(ctx, a), op, fltof(ctx, b));
  int32_t x = intof(ctx, a), y = intof(ctx, b);
  // Every 32-bit integer is exact in a double, so sharing the floating comparison loses nothing.
  return cmpflt(ctx, double(x), op, double(y));
}

// ---- tables and reset ----

void alcblks(EngineContext* ctx) {
  // Both tables are released and taken anew, zeroed, at their current limits; a limit of 0 still
  // gets one entry.
  LangState& d = *lang(ctx);
  for (BlkRef** t : {&d.blkbrks, &d.blkwhens}) {
    uint16_t cap = ctx->run->lim[t == &d.blkbrks ? LW_BREAKS : LW_WHENS];
    size_t sz = size_t(cap ? cap : 1) * sizeof(BlkRef);
    memfree(ctx, *t);
    *t = static_cast<BlkRef*>(memzalloc(ctx, sz));
  }
}

// A reset other than RM_FULL keeps the tables, the save area and blkdone, so a resolved program is
// not resolved again; just the call depth and the count of saved flags start over.
void armblks(EngineContext* ctx, ResetMode mode) {
  LangState& r = *lang(ctx);
  if (mode == RM_FULL) {
    // The tracked memory is gone already: only forget.
    r.blkdone = 0;
    r.blkbrks = r.blkwhens = nullptr;
    r.evsave = nullptr;
    r.evsavecap = 0;
  }
  r.dodepth = 0;
  r.nevsave = 0;
}

void chkcancel(EngineContext* ctx) {
  if (!ctx->run->cancel) return;
  // Cleared before the abort, so one request raises one abort and later checks pass unless a new
  // request comes.
  ctx->run->cancel = 0;
  runabort(ctx, ZEL_Msg(ctx, 1348, MA_END));
}

// Must be called before the flag is changed, since it records the present value. The flags live in
// the program image, where a recursive call would otherwise overwrite those its caller is still
// using.
void evkeep(EngineContext* ctx, uint16_t word) {
  LangState& r = *lang(ctx);
  // Outside any procedure call there is no return that would restore the flag.
  if (r.dodepth <= 0) return;
  // The first save within a call holds the value from before that call, so later changes at the
  // same depth add nothing. Entries of this depth lie together on top, and the scan stops at the
  // first of another.
  for (uint32_t i = r.nevsave; i > 0 && r.evsave[i - 1].depth == r.dodepth; --i)
    if (r.evsave[i - 1].word == word) return;
  if (r.nevsave == r.evsavecap) {
    // The area starts at 32 entries and doubles when full: 32, 64, 128.
    uint32_t cap = r.evsavecap ? r.evsavecap * 2 : 32;
    auto* t = static_cast<EvSave*>(memalloc(ctx, cap * sizeof(EvSave)));
    if (r.nevsave) std::memcpy(t, r.evsave, r.nevsave * sizeof(EvSave));
    memfree(ctx, r.evsave);
    r.evsave = t;
    r.evsavecap = cap;
  }
  r.evsave[r.nevsave++] = EvSave{word, img(ctx).pars[word], r.dodepth};
}

// Puts back the matched flags that the call at the current depth changed, newest first.
void evrestore(EngineContext* ctx) {
  LangState& r = *lang(ctx);
  PgmImage& g = img(ctx);
  // Must run while dodepth still counts the returning call. At depth 2 the entries of depth 2 and
  // deeper are put back, and those of depth 1 stay for the caller's own return.
  while (r.nevsave > 0 && r.evsave[r.nevsave - 1].depth >= r.dodepth) {
    const EvSave& e = r.evsave[--r.nevsave];
    g.pars[e.word] = e.value;
  }
}

// ---- fix-ups ----

void sifwhl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  int cmd = g.lines[stmt].cmd;
  // IF and WHILE carry an expression that needs its own fix-up for each statement, so this comes
  // before the early return below.
  if (cmd == CMD_IF || cmd == CMD_WHILE) slet(ctx, stmt, a1, a2, lineno);
  LangState& d = *lang(ctx);
  if (d.blkdone) return;
  // The first statement to come here resolves the blocks of the whole program; later ones find the
  // work done.
  d.blkdone = 1;
  resolve(ctx);
}

void sgoto(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  const char16_t* t = nullptr;
  if (getpar(ctx, a1, &t) == NOPAR || !t || !*t) internalerr(ctx, ZEL_Msg(ctx, 1038, MA_END));
  char16_t want[LOCNAME_MAX], have[LOCNAME_MAX];
  ustrncpy(want, t, LOCNAME_MAX - 1);
  want[LOCNAME_MAX - 1] = 0;
  wcslower(ctx, want);

  // The enclosing unit: a SELECT paragraph only when the walk did not pass its END-SELECT.
  int unit = 0;
  bool passedend = false;
  for (int s = stmt - 1; s >= 1 && !unit; --s) {
    int c = g.lines[s].cmd;
    // Going backwards, an END-SELECT shows that the paragraph lies wholly before the GOTO, so its
    // BEGIN-SELECT does not enclose it and the walk goes on to the outer unit.
    if (c == CMD_END_SELECT) passedend = true;
    else if (isopener(c) || (c == CMD_BEGIN_SELECT && !passedend)) unit = s;
  }
  if (!unit) internalerr(ctx, ZEL_Msg(ctx, 1039, MA_END));
  int ucmd = g.lines[unit].cmd, uend = unitend(ucmd);
  // From a procedure's own level, labels inside its SELECT paragraphs are not seen. A GOTO inside
  // such a paragraph has the paragraph as its unit and finds them.
  bool skipsel = ucmd == CMD_BEGIN_PROCEDURE;

  int found = 0, dups = 0;
  auto check = [&](int s) {
    labelname(ctx, unsigned(s), have);
    if (ustrcmp(have, want) != 0) return;
    // The search runs on after a hit so that duplicates are found; three equal labels give dups =
    // 2 and the error twice.
    if (!found) found = s;
    else ++dups;
  };
  bool insel = false;  // walking through a SELECT paragraph of a procedure
  for (int s = stmt - 1; s > unit; --s) {
    int c = g.lines[s].cmd;
    // In this backward walk the END enters the paragraph and the BEGIN leaves it; the forward walk
    // below has them the other way round.
    if (skipsel && c == CMD_END_SELECT) insel = true;
    else if (skipsel && c == CMD_BEGIN_SELECT) insel = false;
    else if (c == CMD_LABEL && !insel) check(s);
  }
  insel = false;
  for (int s = stmt + 1; s < g.nlines; ++s) {
    int c = g.lines[s].cmd;
    if (c == uend && !(skipsel && insel)) break;
    if (skipsel && c == CMD_BEGIN_SELECT) insel = true;
    else if (skipsel && c == CMD_END_SELECT) insel = false;
    else if (c == CMD_LABEL && !insel) check(s);
  }
  for (int i = 0; i < dups; ++i) stmterr(ctx, ZEL_Msg(ctx, 1183, MA_END), lineno);
  if (!found) {
    stmterr(ctx, ZEL_Msg(ctx, 1184, MA_END), lineno);
    return;
  }
  // Word 1 keeps the label's name and word 2 takes the target, the statement after the label: a
  // label at 30 gives 31.
  g.pars[wordix(ctx, unsigned(stmt), 2)] = uint16_t(found + 1);
}

namespace {
// STOP's one word.
const CmdWord stopwords[] = {
    {u"quiet", "the run ends as at the program's end, its status #return-status; without it STOP "
               "ends the run with an error"},
    {},
};
}  // namespace

extern const CmdKeys stopkeys[] = {
    {CMD_STOP, nullptr, nullptr, cmdwords<stopwords>},
    {0, nullptr, nullptr, nullptr},
};

void sstop(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  const char16_t* t = nullptr;
  // STOP without a word is valid and needs no check.
  if (!a1 || getpar(ctx, a1, &t) == NOPAR || !t) return;
  char16_t w[16];
  ustrncpy(w, t, 15);
  w[15] = 0;
  wcslower(ctx, w);
  // The length is tested on the uncut text, as a longer word cut to 15 units could otherwise pass
  // for a known one.
  if (ustrlen(t) > 15 || cmdwordat(stopwords, w) < 0) stmterr(ctx, ZEL_Msg(ctx, 1267, MA_END), lineno);
}

void sexsel(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  int begin = 0, end = 0;
  // Meeting an END-SELECT first means the statement stands after a closed paragraph and not inside
  // one; the forward search applies the same test with BEGIN-SELECT.
  for (int s = stmt - 1; s >= 1; --s) {
    int c = g.lines[s].cmd;
    if (c == CMD_END_SELECT) break;
    if (c == CMD_BEGIN_SELECT) {
      begin = s;
      break;
    }
  }
  if (begin) {
    for (int s = stmt + 1; s < g.nlines; ++s) {
      int c = g.lines[s].cmd;
      if (c == CMD_BEGIN_SELECT) break;
      if (c == CMD_END_SELECT) {
        end = s;
        break;
      }
    }
  }
  // The BEGIN-SELECT must have words of its own, because its first is copied below.
  if (!begin || !end || !g.lines[begin].a1) {
    stmterr(ctx, ZEL_Msg(ctx, 1182, MA_END), lineno);
    return;
  }
  // Word 2 takes the cursor from the BEGIN-SELECT, and word 1 the statement after the END-SELECT,
  // since landing on the END-SELECT would jump back into the loop.
  setw(ctx, unsigned(stmt), 2, getw(ctx, unsigned(begin), 1));
  setw(ctx, unsigned(stmt), 1, unsigned(end + 1));
}

// ---- execute routines ----

void xifwhl(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  // A true condition just falls into the next statement, the start of the body; a false one takes
  // the target resolve wrote.
  if (!xlet(ctx, a1, a2, lineno)) jumpto(ctx, img(ctx).pars[a1 + XW_JUMP]);
}

// ELSE, END-WHILE, BREAK, CONTINUE and END-SELECT: every pass of a loop comes here, so a
// cancel asked for ends the loop wherever it runs (main section, procedure or heading).
void xjump(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  pumpmsgs();
  if (ctx->run->cancel) chkcancel(ctx);
  jumpto(ctx, img(ctx).pars[a1]);
}

void xeval(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  uint16_t flag = uint16_t(a1 + 1);
  // Saved before it is cleared, so a procedure that runs this EVALUATE again leaves the caller's
  // flag as it was.
  evkeep(ctx, flag);
  img(ctx).pars[flag] = 0;
}

void xwhen(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  // In order: value symbol, operator, WHEN symbol, match target, no-match target and the index of
  // the matched flag.
  const linepar* w = g.pars + a1;
  if (cmpwhen(ctx, w[0], int16_t(w[1]), w[2])) {
    uint16_t flag = w[5];
    if (flag >= g.npars)
      internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "WHEN", MA_INT, int(flag), MA_END));
    evkeep(ctx, flag);
    // Remembered for WHEN-OTHER: a body that ends without BREAK runs on into the following WHENs
    // and may reach it.
    g.pars[flag] = 1;
    jumpto(ctx, w[3]);
  } else {
    jumpto(ctx, w[4]);
  }
}

void xwhnoth(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  uint16_t flag = g.pars[a1 + 1];
  // After a match, control goes to the END-EVALUATE; otherwise it falls into the WHEN-OTHER body.
  if (flag < g.npars && g.pars[flag] == 1) jumpto(ctx, g.pars[a1]);
}

void xgoto(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  jumpto(ctx, img(ctx).pars[a1 + 1]);
}

void xstop(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  RunState& r = *ctx->run;
  PgmImage& g = img(ctx);
  // Taken before the two ways of stopping part, so the exit code follows #return-status in both;
  // it is 0 when the symbol table does not reach that variable.
  r.exitcode = g.nsyms > SYM_RETURNSTATUS ? dblint(g.syms[SYM_RETURNSTATUS].val.f) : 0;
  const char16_t* t = nullptr;
  // Either way the reports keep the pages written so far.
  r.stopflag = 1;
  if (!a1 || getpar(ctx, a1, &t) == NOPAR || !t) runerr(ctx, ZEL_Msg(ctx, 1268, MA_END), lineno);
  r.announce = 0;
  if (!r.nobanner) logprintf(ctx, "%s", ZEL_Msg(ctx, 1648, MA_STR, ctx->prof->selfname, MA_END));
  // The stop ends each report as the normal end would: its last procedures, its last page.
  r.normalend = 1;
  runabort(ctx, "");
}

void lstop(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  if (a1) ldpool(ctx, a1, 0);
}

void xexsel(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  // Read before the hooks run, so both work on the same cursor.
  uint16_t cursor = g.pars[a1 + 1];
  // The database layer closes the cursor; the layout runs its ON-BREAK after-procedures.
  langhooks(ctx, &LangHooks::exselclose, cursor);
  langhooks(ctx, &LangHooks::brkfinal, cursor);
  pumpmsgs();
  // Continues after the END-SELECT, so the row loop is not entered again.
  jumpto(ctx, g.pars[a1]);
}
