// Print positions: compiling "(line,column,length)" into the POSITIONS table and reading an
// entry back as numbers at run time; the unit suffixes of measures.
#include <cstring>

#include "engine/lang/cpfio.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {


// One comma-separated part of a position: its text without surrounding blanks.
struct Part {
  char16_t text[2048];
  bool comma;  // a ',' ended it
  bool ok;     // not longer than 2046 units
};

const char16_t* nextpart(const char16_t* p, Part& out) {
  while (*p == u' ' || *p == u'\t') ++p;
  size_t n = 0;
  out.ok = true;
  while (*p && *p != u',') {
    if (n < 2046) out.text[n++] = *p;
    else out.ok = false;
    ++p;
  }
  while (n > 0 && (out.text[n - 1] == u' ' || out.text[n - 1] == u'\t')) --n;
  out.text[n] = 0;
  out.comma = *p == u',';
  return out.comma ? p + 1 : p;
}

// Row or column: a signed number, a '#' variable, or empty; a sign makes it relative.
bool coord(EngineContext* ctx, Part& part, int16_t* num, uint16_t* var, bool* rel) {
  char16_t* t = part.text;
  *num = 0;
  *var = 0;
  *rel = false;
  if (t[0] == u'+' || t[0] == u'-') {
    *rel = true;
    if (t[1] == u'#') {
      // A negated variable cannot be expressed; it is reported and read as an offset.
      if (t[0] == u'-') cmperr(ctx, ZEL_Msg(ctx, 1471, MA_WSTR, t, MA_END), nullptr);
      ++t;
    }
  }
  if (t[0] == u'#') {
    *var = defvar(ctx, t, VT_FLTVAR, 0);
    return true;
  }
  if (t[0] && !wcstoi16(ctx, t, num)) return false;
  if (*num == 0) *rel = true;
  return true;
}

// A position variable's value as an integer, kept whole (an integer is not cut to 16 bits,
// which would put 65537 at 1); one beyond 32 bits stops the run at the statement (1100).
int varval(EngineContext* ctx, uint16_t sym, int lineno) {
  PgmImage& g = img(ctx);
  if (sym == 0 || sym >= g.nsyms) return 0;
  return intsrc(ctx, g.syms[sym], lineno);
}

}  // namespace

void alcpos(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  size_t n = ctx->run->lim[LW_POSITIONS];
  g.pos = static_cast<posent*>(memzalloc(ctx, n * sizeof(posent)));
  g.npos = 1;
}

void rstpos(EngineContext* ctx, ResetMode mode) {
  if (mode == RM_FULL) {
    img(ctx).pos = nullptr;
    img(ctx).npos = 1;
  }
}

int addpos(EngineContext* ctx, const char16_t* text, uint16_t* entry) {
  if (!text || text[0] != u'(') return 0;
  posent e{};
  Part part;
  const char16_t* p = text + 1;
  while (*p == u' ' || *p == u'\t') ++p;
  if (*p == 0) {
    e.flags = POS_ROWREL | POS_COLREL;
  } else {
    bool rel;
    p = nextpart(p, part);
    if (!part.ok || !coord(ctx, part, &e.row, &e.rowvar, &rel)) return 0;
    if (rel) e.flags |= POS_ROWREL;
    if (!part.comma) {
      e.flags |= POS_COLREL;
    } else {
      p = nextpart(p, part);
      if (!part.ok || !coord(ctx, part, &e.col, &e.colvar, &rel)) return 0;
      if (rel) e.flags |= POS_COLREL;
      if (part.comma) {
        p = nextpart(p, part);
        if (!part.ok || part.comma) return 0;
        if (part.text[0] == u'#') {
          e.lenvar = defvar(ctx, part.text, VT_FLTVAR, 0);
        } else if (part.text[0]) {
          if (part.text[0] == u'-' || !wcstoi16(ctx, part.text, &e.len) || e.len < 0) return 0;
        }
      }
    }
  }
  PgmImage& g = img(ctx);
  if (g.npos >= ctx->run->lim[LW_POSITIONS]) imggrow(ctx, LK_POSITIONS, 1);
  g.pos[g.npos] = e;
  *entry = g.npos++;
  return 1;
}

namespace {

// A position with a variable in it, or one its numbers put off the page: the values read and
// checked, with the statement's line for the messages.
[[gnu::noinline]] void posvars(EngineContext* ctx, const posent& e, int* row, int rowrel,
                               int* col, int colrel, int* len) {
  PgmImage& g = img(ctx);
  int line = g.lines && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
  *row = e.rowvar ? varval(ctx, e.rowvar, line) : e.row;
  *col = e.colvar ? varval(ctx, e.colvar, line) : e.col;
  *len = e.lenvar ? varval(ctx, e.lenvar, line) : e.len;
  if (*row < 1 && !rowrel) runerr(ctx, ZEL_Msg(ctx, 1472, MA_INT, *row, MA_END), line);
  if (*col < 1 && !colrel) runerr(ctx, ZEL_Msg(ctx, 1473, MA_INT, *col, MA_END), line);
  if (*len < 0) runerr(ctx, ZEL_Msg(ctx, 1474, MA_INT, *len, MA_END), line);
}

}  // namespace

void getpos(EngineContext* ctx, uint16_t entry, int* row, int* rowrel, int* col, int* colrel,
            int* len) {
  PgmImage& g = img(ctx);
  if (entry == 0 || entry >= g.npos) {
    // A loaded program's word that names no position is damage the load let pass.
    if (ctx->run->runmode == 2) cpfdamaged(ctx);
    runabort(ctx, ZEL_Msg(ctx, 1067, MA_INT, static_cast<int>(entry), MA_END));
  }
  const posent& e = g.pos[entry];
  const int rr = (e.flags & POS_ROWREL) != 0, cr = (e.flags & POS_COLREL) != 0;
  *rowrel = rr;
  *colrel = cr;
  // Numbers that pass the checks are taken as they stand.
  if (!(e.rowvar | e.colvar | e.lenvar) && (rr || e.row >= 1) && (cr || e.col >= 1) &&
      e.len >= 0) {
    *row = e.row;
    *col = e.col;
    *len = e.len;
    return;
  }
  posvars(ctx, e, row, rr, col, cr, len);
}

int unitsfx(EngineContext* ctx, const char16_t* text) {
  static const struct { const char16_t* name; int code; } units[] = {
      {u"tw", 1}, {u"dp", 2}, {u"pt", 3}, {u"mm", 4}, {u"cm", 5}, {u"in", 6}};
  for (const auto& u : units)
    if (ustricmpa(text, u.name) == 0) return u.code;
  return -1;
}
