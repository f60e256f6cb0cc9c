// Processing limits: the starting sizes of the compiler's and the run time's growable tables,
// read from [Processing-Limits] or a -M limits file, and the rule by which a full table grows.
#include <stdio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "platform/os/os.h"

// One row of the limit table.
struct LimitDef {
  const char16_t* name;  // lower case; matched without regard to case
  const char* aname;     // the same name as narrow text
  long minimum, maximum, deflt;
  int slot;              // limit word, -1 for none
};

static const LimitDef limtab[] = {
    {u"queries", "queries", 1, 32767, 1024, LW_QUERIES},
    {u"queryargs", "queryargs", 1, 65535, 4096, LW_QUERYARGS},
    {u"variables", "variables", 1, 32767, 16384, LW_VARIABLES},
    {u"numvariables", "numvariables", 1, 65535, 65535, -1},
    {u"proglines", "proglines", 1, 32767, 16384, LW_PROGLINES},
    {u"proglinepars", "proglinepars", 1, 65535, 32767, LW_PROGLINEPARS},
    {u"stringspace", "stringspace", 1, 65535, 32767, LW_STRINGSPACE},
    {u"positions", "positions", 1, 65535, 32767, LW_POSITIONS},
    {u"sqlsize", "sqlsize", 1, 65535, 16384, LW_SQLSIZE},
    {u"subvars", "subvars", 1, 32767, 4096, LW_SUBVARS},
    {u"dynamicargs", "dynamicargs", 1, 32767, 4096, LW_DYNAMICARGS},
    {u"forwardrefs", "forwardrefs", 1, 32767, 1024, LW_FORWARDREFS},
    {u"expressionspace", "expressionspace", 1, 65535, 65535, LW_EXPRESSIONSPACE},
    {u"breaks", "breaks", 1, 65535, 1024, LW_BREAKS},
    {u"whens", "whens", 1, 65535, 1024, LW_WHENS},
    {u"onbreaks", "onbreaks", 1, 65535, 1024, LW_ONBREAKS},
    {u"longspace", "longspace", 1, 32766, 32766, LW_LONGSPACE},
    {nullptr, nullptr, 0, 0, 0, -1},
};

// One growable table per LimKind. The tables and their entries belong to the subsystems that own
// them; limgrow hands the growth to the owner's grow step.
static const LimKindInfo kindtab[LK_COUNT] = {
    {"QUERYARGS", LW_QUERYARGS, 0, 65535},
    {"PROGLINES", LW_PROGLINES, 0, 32767},  // and its side table (spare entry)
    {"SUBVARS", LW_SUBVARS, 0, 32767},
    {"ONBREAKS", LW_ONBREAKS, 1, 65535},
    {"DYNAMICARGS", LW_DYNAMICARGS, 1, 32767},
    {"PROGLINEPARS", LW_PROGLINEPARS, 0, 65535},
    {"STRINGSPACE", LW_STRINGSPACE, 1, 65535},
    {"VARIABLES", LW_VARIABLES, 1, 32767},
    {"FORWARDREFS", LW_FORWARDREFS, 0, 32767},
    {"POSITIONS", LW_POSITIONS, 0, 65535},
    {"BREAKS", LW_BREAKS, 0, 65535},
    {"WHENS", LW_WHENS, 0, 65535},
    {"SQLSIZE", LW_SQLSIZE, 1, 65535},  // database block's SQL text
    {"QUERIES", LW_QUERIES, 0, 32767},
    {"SQLSIZE", LW_SQLSIZE, 1, 65535},  // driver block's SQL text
};

const LimKindInfo& limkind(int16_t kind) { return kindtab[kind]; }

void limreset(EngineContext* ctx, ResetMode mode) {
  if (mode != RM_FULL) return;  // a kept program's tables keep their sizes
  for (const LimitDef* r = limtab; r->name; r++)
    if (r->slot >= 0) ctx->run->lim[r->slot] = uint16_t(r->deflt);
}

void limexpand(EngineContext* ctx, void** table, uint16_t* capacity, size_t entsize, int spare,
               unsigned maximum, unsigned needed, const char* name) {
  unsigned cap = *capacity;
  uint64_t want = uint64_t(cap) + needed;
  // A table that cannot take what is asked stops the run rather than come back too small.
  if (cap >= maximum || want > maximum)
    runabort(ctx, ZEL_Msg(ctx, 1527, MA_STR, name, MA_UINT, maximum, MA_END));
  uint64_t grown = want + (cap + 4) / 5;
  unsigned ncap = unsigned(grown < maximum ? grown : maximum);
  size_t oldbytes = size_t(cap + spare) * entsize, newbytes = size_t(ncap + spare) * entsize;
  auto* nt = static_cast<char*>(memalloc(ctx, newbytes));
  if (!nt) runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
  size_t keep = *table ? oldbytes : 0;
  if (keep) memcpy(nt, *table, keep);
  memset(nt + keep, 0, newbytes - keep);
  memfree(ctx, *table);
  *table = nt;
  *capacity = uint16_t(ncap);
}

void limgrow(EngineContext* ctx, int16_t kind, unsigned needed) {
  if (kind < 0 || kind >= LK_COUNT) return;
  for (int i = 0; i < ctx->nmods; i++)
    if (ctx->mods[i]->grow && ctx->mods[i]->grow(ctx, kind, needed)) return;
  // The other tables belong to subsystems that are not built.
  internalerr(ctx, "limgrow: table of this kind is not built");
}

static const LimitDef* limfind(const char16_t* name) {
  for (const LimitDef* r = limtab; r->name; r++) {
    size_t i = 0;
    for (; r->name[i] && name[i]; i++) {
      char16_t c = name[i];
      if (c >= 'A' && c <= 'Z') c += 32;
      if (c != r->name[i]) break;
    }
    if (!r->name[i] && !name[i]) return r;
  }
  return nullptr;
}

// A decimal integer with optional leading blanks and sign; *end is the first unread unit.
// Values beyond the range of long are held at its ends.
template <class C>
static long declong(const C* s, const C** end, bool* digits) {
  while (*s == ' ' || *s == '\t') s++;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  long v = 0;
  *digits = false;
  for (; *s >= '0' && *s <= '9'; s++) {
    *digits = true;
    int d = *s - '0';
    if (v > (LONG_MAX - d) / 10) v = LONG_MAX;
    else v = v * 10 + d;
  }
  *end = s;
  return neg ? -v : v;
}

static size_t wlen(const char16_t* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

static const char16_t SECTION[] = u"Processing-Limits";

// Reads [Processing-Limits]: every fault is listed, then the run stops.
static void limsection(EngineContext* ctx) {
  static const char16_t absent[2] = {1, 0};
  char16_t keys[8192];
  iniget(ctx, SECTION, nullptr, absent, keys, 8192);
  if (!keys[0]) return;
  int reported = 0;
  char16_t val[256];
  for (const char16_t* k = keys; *k; k += wlen(k) + 1) {
    if (limfind(k)) continue;
    iniget(ctx, SECTION, k, absent, val, 256);
    if (val[0] == 1) val[0] = 0;
    iniwarn(ctx, &reported, SECTION, ZEL_Msg(ctx, 1932, MA_WSTR, k, MA_WSTR, val, MA_END));
  }
  for (const LimitDef* r = limtab; r->name; r++) {
    iniget(ctx, SECTION, r->name, absent, val, 256);
    if (!val[0] || val[0] == 1) continue;
    const char16_t* end;
    bool digits;
    long v = declong(val, &end, &digits);
    if (!digits || *end) {
      iniwarn(ctx, &reported, SECTION, ZEL_Msg(ctx, 1094, MA_WSTR, r->name, MA_WSTR, val, MA_END));
    } else if (v < r->minimum) {
      iniwarn(ctx, &reported, SECTION,
              ZEL_Msg(ctx, 1092, MA_WSTR, r->name, MA_WSTR, val, MA_LONG, r->minimum, MA_END));
    } else if (v > r->maximum) {
      iniwarn(ctx, &reported, SECTION,
              ZEL_Msg(ctx, 1093, MA_WSTR, r->name, MA_WSTR, val, MA_LONG, r->maximum, MA_END));
    } else if (v > r->deflt && r->slot >= 0) {
      ctx->run->lim[r->slot] = uint16_t(v);
    }
  }
  if (reported) runabort(ctx, "");
}

// Stops the run with the message in the buffer, the limits file closed first.
[[noreturn]] static void limfail(EngineContext* ctx, FILE* fp, const char* text) {
  if (fp) fclose(fp);
  runabort(ctx, text);
}

// Reads a -M limits file: the first bad line stops the run.
static void limfile(EngineContext* ctx, const char16_t* name) {
  char path[PATH_MAX];
  errno = 0;
  FILE* fp = nullptr;
  if (!FromUnicode(ctx, name, path, sizeof path, ctx->run->enc.defltbyte)) errno = ENAMETOOLONG;
  else fp = osfopenfile(path, "r");
  if (!fp) {
    int e = errno;
    runabort(ctx, ZEL_Msg(ctx, 1087, MA_WSTR, name, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  // Each line is read whole, however long: a long remark is one remark, and no part of a line
  // is ever read as a line of its own.
  struct Line {
    char* text = nullptr;
    size_t cap = 0;
    ~Line() { free(text); }
  } held;
  ssize_t got;
  while ((got = getline(&held.text, &held.cap, fp)) > 0) {
    char* line = held.text;
    size_t n = size_t(got);
    if (line[n - 1] == '\n') line[--n] = 0;
    if (n && line[n - 1] == '\r') line[n - 1] = 0;  // a line end written the DOS way
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p || *p == '!') continue;
    const char* eq = strchr(p, '=');
    const LimitDef* r = nullptr;
    bool ok = false;
    long v = 0;
    if (eq) {
      size_t nl = strcspn(p, " \t=");
      char16_t wname[64];
      if (nl < 64) {
        for (size_t i = 0; i < nl; i++) wname[i] = char16_t((unsigned char)p[i]);
        wname[nl] = 0;
        r = limfind(wname);
      }
      const char* end;
      bool digits;
      v = declong(eq + 1, &end, &digits);
      ok = r && digits && (!*end || *end == ' ' || *end == '\t' || *end == '!');
    }
    if (!ok) limfail(ctx, fp, ZEL_Msg(ctx, 1090, MA_STR, line, MA_END));
    if (v < r->minimum)
      limfail(ctx, fp, ZEL_Msg(ctx, 1088, MA_STR, r->aname, MA_LONG, r->minimum, MA_END));
    if (v > r->maximum)
      limfail(ctx, fp, ZEL_Msg(ctx, 1089, MA_STR, r->aname, MA_LONG, r->maximum, MA_END));
    if (v > r->deflt && r->slot >= 0) ctx->run->lim[r->slot] = uint16_t(v);
  }
  if (fclose(fp) != 0) {
    int e = errno;
    runabort(ctx, ZEL_Msg(ctx, 1091, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
}

void limload(EngineContext* ctx, const char16_t* name) {
  if (!name) limsection(ctx);
  else if (name[0]) limfile(ctx, name);
}
