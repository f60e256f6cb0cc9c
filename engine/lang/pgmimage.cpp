// Statements, code words, the string pool and query arguments of the program image, and the
// growth of the image's tables.
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"

#include <cstring>

#include "engine/values/ustr.h"

namespace {


// Grows a table through limexpand without type-punning the table pointer.
template <typename T>
void grow(EngineContext* ctx, T*& table, const LimKindInfo& k, unsigned needed) {
  void* t = table;
  limexpand(ctx, &t, &ctx->run->lim[k.word], sizeof(T), k.spare, k.maximum, needed, k.name);
  table = static_cast<T*>(t);
}

// Tracked, zeroed block of n entries.
template <typename T>
T* zalloc(EngineContext* ctx, size_t n) {
  return static_cast<T*>(memzalloc(ctx, n * sizeof(T)));
}

[[noreturn]] void badword(EngineContext* ctx, const char* who, unsigned index) {
  wordfault(ctx, who, static_cast<int>(index));
}

// Pool size in units (capacity + 1).
uint32_t poolsize(EngineContext* ctx) { return ctx->run->lim[LW_STRINGSPACE] + 1u; }

// Stores a text at the end of the pool and returns its offset; grows STRINGSPACE as needed.
uint16_t poolput(EngineContext* ctx, const char16_t* text) {
  PgmImage& g = img(ctx);
  size_t n = ustrlen(text);
  // An offset equal to NOPAR would read as an absent argument: leave that unit empty.
  if (g.poolnext == NOPAR && g.poolleft > 0) {
    g.pool[g.poolnext++] = 0;
    g.poolleft--;
  }
  while (g.poolleft < n + 1 || g.poolnext == NOPAR) {
    uint16_t old = ctx->run->lim[LW_STRINGSPACE];
    imggrow(ctx, LK_STRINGSPACE, static_cast<unsigned>(n + 1));
    g.poolleft += ctx->run->lim[LW_STRINGSPACE] - old;
    if (g.poolnext == NOPAR) {
      g.pool[g.poolnext++] = 0;
      g.poolleft--;
    }
  }
  uint16_t off = static_cast<uint16_t>(g.poolnext);
  std::memcpy(g.pool + off, text, (n + 1) * sizeof(char16_t));
  g.poollast = off;
  g.poolnext += static_cast<uint32_t>(n + 1);
  g.poolleft -= static_cast<uint32_t>(n + 1);
  return off;
}

// True when a word value can point at a stored pool text.
bool ispooloff(EngineContext* ctx, uint16_t off) {
  return off >= 5 && off != NOPAR && off < img(ctx).poolnext && off < poolsize(ctx);
}

}  // namespace

void imggrow(EngineContext* ctx, int kind, unsigned needed) {
  PgmImage& g = img(ctx);
  const LimKindInfo& k = limkind(int16_t(kind));
  switch (kind) {
    case LK_QUERYARGS: grow(ctx, g.qargs, k, needed); break;
    case LK_PROGLINES: grow(ctx, g.lines, k, needed); break;
    case LK_PROGLINEPARS: grow(ctx, g.pars, k, needed); break;
    case LK_STRINGSPACE: grow(ctx, g.pool, k, needed); break;
    case LK_VARIABLES: grow(ctx, g.syms, k, needed); break;
    case LK_FORWARDREFS: grow(ctx, g.frefs, k, needed); break;  // the count is 32-bit
    case LK_POSITIONS: grow(ctx, g.pos, k, needed); break;
    default: break;
  }
}

void alclins(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  g.lines = zalloc<progline>(ctx, ctx->run->lim[LW_PROGLINES]);
  g.nlines = 1;
}

void addlin(EngineContext* ctx, int cmd, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  if (g.nlines >= ctx->run->lim[LW_PROGLINES]) imggrow(ctx, LK_PROGLINES, 1);
  progline& l = g.lines[g.nlines];
  l.cmd = static_cast<int16_t>(cmd);
  l.a1 = a1;
  l.a2 = a2;
  l.lineno = lineno;
  g.curstmt = g.nlines++;
}

uint16_t addpar(EngineContext* ctx, const char16_t* text, uint16_t value) {
  PgmImage& g = img(ctx);
  if (text) {
    value = poolput(ctx, text);
  } else if (value == NOPAR) {
    cmperr(ctx, ZEL_Msg(ctx, 1467, MA_INT, -32760, MA_END), nullptr);
  }
  if (g.npars >= ctx->run->lim[LW_PROGLINEPARS]) imggrow(ctx, LK_PROGLINEPARS, 1);
  g.pars[g.npars] = value;
  return g.npars++;
}

uint16_t addnopar(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  if (g.npars >= ctx->run->lim[LW_PROGLINEPARS]) imggrow(ctx, LK_PROGLINEPARS, 1);
  g.pars[g.npars] = NOPAR;
  return g.npars++;
}

void putpar(EngineContext* ctx, uint16_t index, const char16_t* text, uint16_t value) {
  PgmImage& g = img(ctx);
  if (index >= g.npars) badword(ctx, "putpar()", index);
  if (!text) {
    g.pars[index] = value;
    return;
  }
  uint16_t off = g.pars[index];
  size_t n = ustrlen(text);
  // In place only over a stored text at least as long; anything else (NOPAR, a placeholder, a
  // symbol number) gets new room, so the word never ends up reading as an absent argument.
  if (ispooloff(ctx, off)) {
    size_t room = 0;
    uint32_t lim = g.poolnext;
    while (off + room < lim && g.pool[off + room]) ++room;
    if (n <= room) {
      std::memcpy(g.pool + off, text, (n + 1) * sizeof(char16_t));
      return;
    }
  }
  g.pars[index] = poolput(ctx, text);
}

uint16_t getpar(EngineContext* ctx, uint16_t index, const char16_t** text) {
  PgmImage& g = img(ctx);
  if (index == 0) return NOPAR;
  if (index >= g.npars) badword(ctx, "getpar()", index);
  uint16_t w = g.pars[index];
  if (!text) return w;
  if (w == NOPAR) {
    *text = nullptr;
    return NOPAR;
  }
  if (w >= poolsize(ctx)) badword(ctx, "getpar()", index);
  *text = g.pool + w;
  return 0;
}

void alcqargs(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  g.qargs = zalloc<qarg>(ctx, ctx->run->lim[LW_QUERYARGS]);
  g.nqargs = 1;
}

void addqarg(EngineContext* ctx, uint16_t sym) {
  PgmImage& g = img(ctx);
  if (g.nqargs >= ctx->run->lim[LW_QUERYARGS]) imggrow(ctx, LK_QUERYARGS, 1);
  g.qargs[g.nqargs].sym = sym;
  g.qargs[g.nqargs].bound = nullptr;
  g.qargs[g.nqargs].len = 0;
  g.nqargs++;
}

void rstqargs(EngineContext* ctx, ResetMode mode) {
  if (mode == RM_FULL) {
    img(ctx).qargs = nullptr;
    img(ctx).nqargs = 1;
  }
}
