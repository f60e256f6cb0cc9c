// The conversion entry, the clock, the database date formats and the two-digit-year warning.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/values/dateint.h"
#include "engine/values/ustr.h"

const char16_t DATE_NULL[DATETEXT_LEN + 1] = u"N00000000000000000000";
const char16_t DATE_INTMASK[] = u"SYYYYMMDDHH24MISSNNNNNN";

const char* dateconv(EngineContext* ctx, DateConvRec* rec) {
  if (const char* m = dateparse(ctx, rec)) return m;
  if (rec->parseonly) return nullptr;
  return dateedit(ctx, rec);
}

static void systemclock(int64_t* sec, int32_t* nsec) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  *sec = ts.tv_sec;
  *nsec = static_cast<int32_t>(ts.tv_nsec);
}

void nowdate(EngineContext* ctx, char16_t* buf) {
  int64_t sec = 0;
  int32_t nsec = 0;
  (ctx->run->dateclock ? ctx->run->dateclock : systemclock)(&sec, &nsec);
  time_t t = static_cast<time_t>(sec);
  tm lt{};
  localtime_r(&t, &lt);
  long micro = nsec / 1000000 * 1000L;  // the clock's milliseconds, as six digits
  if (micro >= 1000000 || micro < 0) micro = 0;
  int year = lt.tm_year + 1900;
  if (year < 1 || year > 9999) year = year < 1 ? 1 : 9999;
  char narrow[32];
  snprintf(narrow, sizeof narrow, " %04d%02d%02d%02d%02d%02d%06ld", year, lt.tm_mon + 1,
           lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, micro);
  for (int i = 0; i <= DATETEXT_LEN; i++) buf[i] = static_cast<unsigned char>(narrow[i]);
}

// Built-in database formats by date kind (date-time, date only, time only).
static const char16_t* const dbdefaults[3] = {u"Mon DD YYYY HH:MIPM", u"DD-MON-YYYY", u"HH24:MI:SS"};
static const char16_t* const dbsettings[3] = {u"ZEL_DB_DATE_FORMAT", u"ZEL_DB_DATE_ONLY_FORMAT",
                                              u"ZEL_DB_TIME_ONLY_FORMAT"};

static int fmtindex(int kind) { return kind == DK_DATE ? 1 : kind == DK_TIME ? 2 : 0; }

const char16_t* datefmt(EngineContext* ctx, int kind) {
  int i = fmtindex(kind);
  const char16_t* f = ctx->run->dbfmt[i];
  return f ? f : dbdefaults[i];
}

// Reads the three formats afresh; called at the start of every run.
void datefmtload(EngineContext* ctx) {
  for (int i = 0; i < 3; i++) {
    const char16_t* old = ctx->run->dbfmt[i];
    if (old && old != dbdefaults[i]) memfree(ctx, const_cast<char16_t*>(old));
    ctx->run->dbfmt[i] = dbdefaults[i];
    const char16_t* v = getenvini(ctx, dbsettings[i]);
    if (v && *v) ctx->run->dbfmt[i] = memwcsdup(ctx, v);
  }
}

// Module reset: after a full reset the tracked copies are gone, so only the pointers go.
void datefmtreset(EngineContext* ctx, ResetMode mode) {
  if (mode == RM_FULL)
    for (auto& f : ctx->run->dbfmt) f = nullptr;
}

void datewarnyy(EngineContext* ctx, const char* elem, const char16_t* mask, const char16_t* input,
                int year) {
  if (ctx->run->yywarnoff) return;  // OutputTwoDigitYearWarningMsg=FALSE, reading or writing
  char16_t yeartext[12];
  if (!input) input = itow(yeartext, year);
  char inner[896];
  snprintf(inner, sizeof inner, "%s",
           ZEL_Msg(ctx, 1962, MA_STR, elem, MA_WSTR, mask, MA_WSTR, input, MA_END));
  const char* text = ZEL_Msg(ctx, 1517, MA_INT, ctx->run->stmtline, MA_STR, inner, MA_END);
  errprintf(ctx, "%.896s%s", text, lineend(text));
}
