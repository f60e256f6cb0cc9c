// The database layer's records of compiled program files: the SQL statements with their bind
// arguments and their parts put in at run time; and their relinking once the file is read.
#include "engine/db/dbmod.h"

#include <cstring>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/pgmrecs.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

// Saves and restores the SQL part of a compiled program. Each put routine writes a count and then
// its table's entries, and the matching get routine reads them back in the same order into the
// program image. The tables refer to each other and to the symbols by index, so dbrelink checks
// those indexes once the tables are filled and only then hands each statement to sqlloaded.
enum : uint16_t { RK_QARGS = 0x0003, RK_DYNARGS = 0x0004, RK_CURSORS = 0x0032 };

// ---- SQL statements ----

void putcursors(CpfOut& o) {
  EngineContext* ctx = o.ctx;
  const PgmImage& g = img(ctx);
  cpfputn(o, ncurs(g), 4);
  for (unsigned c = 0; c < ncurs(g); ++c) {
    const QueryCursor& q = g.curs[c];
    cpfputs(o, q.sql);
    // The signed kind travels as 16 unsigned bits and getcursors casts it back: -1 would go out as
    // 65535 and return as -1.
    for (uint16_t w : {q.firstcol, q.lastcol, q.firstarg, q.firstdyn, uint16_t(q.kind)})
      cpfputn(o, w, 4);
    // 32-bit fields keep all their bits.
    cpfputn(o, uint32_t(q.dynamic), 8);
    cpfputn(o, q.firstbrk, 4);
    // A constant zero that getcursors reads and drops; taking it out on one side alone would shift
    // the fields after it.
    cpfputn(o, 0, 8);
    cpfputn(o, q.convar, 4);
    cpfputn(o, q.fetchrows, 4);
    cpfputn(o, uint32_t(q.execid), 8);
    // The connection text is held in dbbytes' encoding but filed as UTF-16, so the reader converts
    // it to its own database encoding.
    char16_t* con = q.connect ? ToUnicodeDup(ctx, q.connect, dbbytes(ctx)) : nullptr;
    cpfputs(o, con);
    memfree(ctx, con);
  }
}

void getcursors(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  PgmImage& g = img(ctx);
  uint16_t n = cpfcount(in, 0, ctx->run->lim[LW_QUERIES]);
  // The loop below clears slots from 0 up, which would lose the text pointers of statements
  // already loaded.
  cpfneed(in, ncurs(g) == 0);
  if (n && !g.curs) {
    size_t bytes = size_t(ctx->run->lim[LW_QUERIES]) * sizeof(QueryCursor);
    g.curs = static_cast<QueryCursor*>(memalloc(ctx, bytes));
    std::memset(static_cast<void*>(g.curs), 0, bytes);
  }
  std::u16string t;
  for (unsigned c = 0; c < n; ++c) {
    QueryCursor& q = g.curs[c];
    std::memset(static_cast<void*>(&q), 0, sizeof q);
    // The slot is counted once it is zeroed and before its strings are made, so ncurs never covers
    // a slot with stale pointers.
    g.ncurs = uint16_t(c + 1);
    cpfgets(in, t);
    q.sql = memwcsdup(ctx, t.c_str());
    q.firstcol = uint16_t(cpfgetn(in, 4));
    q.lastcol = uint16_t(cpfgetn(in, 4));
    q.firstarg = uint16_t(cpfgetn(in, 4));
    q.firstdyn = uint16_t(cpfgetn(in, 4));
    q.kind = int16_t(cpfgetn(in, 4));
    q.dynamic = int32_t(cpfgetn(in, 8));
    q.firstbrk = uint16_t(cpfgetn(in, 4));
    cpfgetn(in, 8);
    q.convar = uint16_t(cpfgetn(in, 4));
    q.fetchrows = uint16_t(cpfgetn(in, 4));
    q.execid = int32_t(cpfgetn(in, 8));
    cpfneed(in, q.kind >= SK_OTHER && q.kind <= SK_SELECT && q.fetchrows >= 1);
    if (cpfgets(in, t)) {
      q.connect = FromUnicodeDup(ctx, t.c_str(), dbbytes(ctx));
      // For text starting with $ or &, conlit stays null from the memset.
      if (t[0] != u'$' && t[0] != u'&') q.conlit = memwcsdup(ctx, t.c_str());
    }
  }
}

void putqargs(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, nqargs(g), 4);
  // Slot 0 is unused but counted: nqargs of 3 writes the count 3 and then entries 1 and 2.
  for (unsigned k = 1; k < nqargs(g); ++k) cpfputn(o, g.qargs[k].sym, 4);
}

void getqargs(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = cpfcount(in, 1, in.ctx->run->lim[LW_QUERYARGS]);
  for (unsigned k = 1; k < n; ++k) {
    g.qargs[k] = qarg{};
    g.qargs[k].sym = uint16_t(cpfgetn(in, 4));
  }
  g.nqargs = n;
}

void putdyns(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, ndyns(g), 4);
  for (unsigned k = 1; k < ndyns(g); ++k) {
    const DynamicArg& d = g.dyns[k];
    for (uint16_t w : {d.offset, d.length, d.var, uint16_t(d.col)}) cpfputn(o, w, 4);
  }
}

void getdyns(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  // The count includes unused slot 0, hence one more than the limit: 50 arguments give a count of
  // 51.
  uint16_t n = cpfcount(in, 1, in.ctx->run->lim[LW_DYNAMICARGS] + 1u);
  if (n > 1 && !g.dyns) dynalloc(in.ctx);
  for (unsigned k = 1; k < n; ++k) {
    DynamicArg& d = g.dyns[k];
    d = DynamicArg{};
    d.offset = uint16_t(cpfgetn(in, 4));
    d.length = uint16_t(cpfgetn(in, 4));
    d.var = uint16_t(cpfgetn(in, 4));
    d.col = int16_t(cpfgetn(in, 4));
  }
  g.ndyns = n;
}

}  // namespace

const CpfRec dbrecs[] = {
    {RK_CURSORS, 8, nullptr, putcursors, getcursors},
    {RK_QARGS, 9, nullptr, putqargs, getqargs},
    {RK_DYNARGS, 10, nullptr, putdyns, getdyns},
    {0, 0, nullptr, nullptr, nullptr},
};

void dbrelink(EngineContext* ctx, int) {
  const PgmImage& g = img(ctx);
  for (unsigned k = 1; k < g.nqargs; ++k) cpfcheck(ctx, ldsymok(g, g.qargs[k].sym));
  for (unsigned k = 1; g.dyns && k < g.ndyns; ++k) cpfcheck(ctx, ldsymok(g, g.dyns[k].var));
  for (unsigned c = 0; g.curs && c < g.ncurs; ++c) {
    const QueryCursor& q = g.curs[c];
    // The fetch code walks the symbols from firstcol to lastcol, so both ends must be valid and in
    // order.
    cpfcheck(ctx, ldsymok(g, q.firstcol) && ldsymok(g, q.lastcol) && q.firstcol <= q.lastcol);
    cpfcheck(ctx, q.firstarg < g.nqargs && ldsymok(g, q.convar));
    // Entries start at 1, so firstdyn 0 means no dynamic parts and needs no dyns table.
    cpfcheck(ctx, q.firstdyn == 0 || (g.dyns && q.firstdyn < g.ndyns));
    // A statement's own connection is made while it runs; compiled, it has none, or -XC's mark.
    cpfcheck(ctx, q.execid == 0 || q.execid == -1);
  }
  // The statements are prepared as after a compilation.
  for (unsigned c = 0; g.curs && c < g.ncurs; ++c) sqlloaded(ctx, int(c));
}
