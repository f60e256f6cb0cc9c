// The error report of the database layer: the driver's records into the error file, the
// native code into #sql-status and the driver's texts into $sql-error; the failing SQL text
// into the error file in lines of 73 characters.
#include <cstring>
#include <initializer_list>

#include "engine/db/db.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"

namespace {

constexpr int SQLERROR_ROOM = 2052;  // characters of $sql-error one report fills

bool havevars(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  return g.syms && g.nsyms > SYM_SQLERROR;
}

// The value of PWD= (or PASSWORD=) in a connection text, braces removed, into out.
void password(const char* text, char* out, size_t size) {
  out[0] = 0;
  for (const char* p = text; p && *p;) {
    const char* eq = strchr(p, '=');
    if (!eq) return;
    bool secret = (eq - p == 3 && strncasecmp(p, "PWD", 3) == 0) ||
                  (eq - p == 8 && strncasecmp(p, "PASSWORD", 8) == 0);
    const char* v = eq + 1;
    size_t n = 0;
    if (*v == '{') {
      for (v++; *v && !(*v == '}' && v[1] != '}'); v++) {
        if (*v == '}') v++;
        if (secret && n + 1 < size) out[n++] = *v;
      }
      if (*v) v++;
    }
    for (; *v && *v != ';'; v++)
      if (secret && n + 1 < size) out[n++] = *v;
    if (secret) {
      out[n] = 0;
      return;
    }
    p = *v ? v + 1 : v;
  }
}

bool alnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c >= 0x80;
}

// A character that joins the text at p to its neighbour on the side `dir` (-1 before, +1 after)
// into one word or file name: a letter, a digit, '_', a slash, or '.' and '-' with a letter or
// digit beyond them ("x86", "/x/", "x.so"; not the full stop after a word).
bool joins(const char16_t* msg, const char16_t* p, int dir) {
  char16_t c = *p;
  if (alnum(c) || c == u'_' || c == u'/' || c == u'\\') return true;
  if (c != u'.' && c != u'-') return false;
  const char16_t* q = p + dir;
  return q >= msg && *q && alnum(*q);
}

// The attribute at p is PWD= or PASSWORD= (any case) standing on its own; its length, else 0.
size_t secretkey(const char16_t* msg, const char16_t* p) {
  if (p > msg && alnum(p[-1])) return 0;
  for (const char16_t* key : {u"PWD=", u"PASSWORD="}) {
    size_t n = 0;
    while (key[n] && p[n] && (p[n] == key[n] || p[n] == key[n] + 32)) n++;
    if (!key[n]) return n;
  }
  return 0;
}

// Hides the password in a driver's message where it stands, each place as one '*': the
// password as a field of its own (between blanks, quotes, brackets or separators), and the
// value of a PWD= or PASSWORD= attribute of a connection text the driver echoes. The same
// letters inside a longer word or a file name (the driver manager's name, a library's path)
// are other text and stay. The message only shrinks, so it is rewritten in place.
void scrub(char16_t* msg, const char16_t* secret) {
  size_t n = secret ? ustrlen(secret) : 0;
  char16_t* out = msg;
  for (const char16_t* p = msg; *p;) {
    if (n && ustrncmp(p, secret, int(n)) == 0 && !(p > msg && joins(msg, p - 1, -1)) &&
        !(p[n] && joins(msg, p + n, 1))) {
      *out++ = u'*';
      p += n;
      continue;
    }
    if (size_t k = secretkey(msg, p)) {
      for (size_t i = 0; i < k; i++) *out++ = *p++;
      if (*p == u'{') {  // a braced value runs to its single closing brace
        for (p++; *p; p++) {
          if (*p == u'}' && p[1] == u'}') p++;
          else if (*p == u'}') { p++; break; }
        }
      } else if (n && ustrncmp(p, secret, int(n)) == 0) {
        p += n;  // the password, blanks of its own included
      } else {
        while (*p && !ustrchr(u"; '\"]),\n", *p)) p++;
      }
      *out++ = u'*';
      continue;
    }
    *out++ = *p++;
  }
  *out = 0;
}

// The characters of a text as a message shows them: at most 60, and "..." after a longer one.
std::u16string shortened(const char16_t* p, size_t n) {
  std::u16string out(p, n < 60 ? n : 60);
  if (n > 60) out += u"...";
  return out;
}

// Where in a statement's text the unit at `at` stands: the literal it is in, quotes and all, or
// else the word of the text it is part of.
std::u16string placein(const char16_t* text, size_t at) {
  size_t open = SIZE_MAX;
  for (size_t i = 0; i < at; i++) {
    if (text[i] != u'\'') continue;
    if (open == SIZE_MAX) open = i;
    else if (text[i + 1] == u'\'' && i + 1 < at) i++;  // a doubled quote inside the literal
    else open = SIZE_MAX;
  }
  if (open != SIZE_MAX) {
    size_t end = at;
    while (text[end] && !(text[end] == u'\'' && text[end + 1] != u'\''))
      end += text[end] == u'\'' ? 2 : 1;  // a doubled quote goes on
    if (text[end]) end++;
    return shortened(text + open, end - open);
  }
  auto part = [](char16_t c) { return c && !ustrchr(u" \t\r\n,;()=<>'\"", c); };
  size_t from = at, end = at;
  while (from > 0 && part(text[from - 1])) from--;
  while (part(text[end])) end++;
  return shortened(text + from, end - from);
}

}  // namespace

int dbholds(EngineContext* ctx, const char16_t* text, const char* bytes, int enc, uint16_t var) {
  DbState* db = dbstate(ctx);
  if (db->unheld[0]) return 0;        // the refusal already made stands
  if (BytesPerUnit(enc) == 2) return 1;  // UCS-2 holds every unit
  char16_t* back = ToUnicodeDup(ctx, bytes, enc);
  const bool same = ustrcmp(back, text) == 0;
  memfree(ctx, back);
  if (same) return 1;
  // The first character that does not come back from the encoding's bytes as it went.
  const bool unicode = unicodeunits(ctx);
  const char16_t* p = text;
  size_t n = 1;
  for (; *p; p += n) {
    n = unicode && surrogatepair(p) ? 2 : 1;
    char16_t one[3] = {p[0], n == 2 ? p[1] : u'\0', 0}, again[8];
    char b[32];
    FromUnicode(ctx, one, b, sizeof b, enc);
    ToUnicode(ctx, b, again, 8, enc);
    if (ustrcmp(again, one) != 0) break;
  }
  if (!*p) return 1;  // each character comes back: the text is held
  char code[24];
  unsigned cp = p[0];
  if (n == 2) cp = 0x10000u + ((cp - 0xD800u) << 10) + (unsigned(p[1]) - 0xDC00u);
  snprintf(code, sizeof code, unicode ? " (U+%04X)" : " (0x%04X)", cp);
  std::u16string shown(p, n);
  for (const char* c = code; *c; c++) shown += char16_t(*c);
  const char16_t* encname = ctx->run->enc.names[EN_DATABASE];
  std::u16string name = encname ? encname : std::u16string();
  if (name.empty())
    for (const char* c = EncodingName(ctx, enc); c && *c; c++) name += char16_t(*c);
  const std::u16string where =
      var ? plainname(img(ctx).syms[var].name) : placein(text, size_t(p - text));
  snprintf(db->unheld, sizeof db->unheld, "%s",
           ZEL_Msg(ctx, var ? 1994 : 1993, MA_WSTR, shown.c_str(), MA_WSTR, where.c_str(), MA_WSTR,
                   name.c_str(), MA_END));
  db->unheldmsg = (var ? 1994 : 1993) - 999;  // the number the message shows
  return 0;
}

int dberrh(EngineContext* ctx, int stmtno, OdbcHandle hdbc, OdbcHandle hstmt, int print,
           const char* func, const char16_t* sql, int flags, const char* conntext,
           OdbcHandle hdesc) {
  DbState* db = dbstate(ctx);
  PgmImage& g = img(ctx);
  const OdbcApi& api = dbapi(ctx);
  snprintf(db->errfunc, sizeof db->errfunc, "%s", func ? func : "");

  char16_t text[SQLERROR_ROOM + 1];
  text[0] = 0;
  if (flags & DBE_RESTART) {
    db->errcount = 0;
    db->errpos = 0;
  } else if (havevars(ctx) && g.syms[SYM_SQLERROR].buf) {
    // A report that continues the one before it extends its texts.
    ustrncpy(text, g.syms[SYM_SQLERROR].buf, SQLERROR_ROOM);
    text[SQLERROR_ROOM] = 0;
    if (db->errpos < int32_t(ustrlen(text))) text[db->errpos] = 0;
  }
  if (havevars(ctx)) settxtvar(ctx, SYM_SQLERROR, SQLERROR_ROOM, nullptr), g.syms[SYM_SQLERROR].buf[0] = 0;

  char16_t secret[512] = u"";
  if (conntext) {
    char pw[512];
    password(conntext, pw, sizeof pw);
    ToUnicode(ctx, pw, secret, 512, dbbytes(ctx));
    memset(pw, 0, sizeof pw);
  }

  int start = db->errcount;
  bool first = true;
  if (db->unheld[0]) {
    // The layer refused the statement itself: its message is the report, in the driver's place.
    if (havevars(ctx)) g.syms[SYM_SQLSTATUS].val.f = db->unheldmsg;
    if (print) errprintf(ctx, "%s", db->unheld);
    char16_t msg[sizeof db->unheld];
    ToUnicode(ctx, db->unheld, msg, int(std::size(msg)), ctx->run->enc.defltbyte);
    ustrncat(text, msg, int(SQLERROR_ROOM - ustrlen(text)));
    text[SQLERROR_ROOM] = 0;
    db->unheld[0] = 0;
    db->errcount++;
    flags |= DBE_NOREAD;
  }
  while (!(flags & DBE_NOREAD) && db->errcount < 4 - start) {
    char16_t state[6] = u"", msg[1026];
    int32_t native = 0;
    int16_t len = 0;
    msg[0] = 0;
    // A descriptor's records stay where they are: they are read by their number.
    db->errrc = hdesc ? api.diagrec(OH_DESC, hdesc, int16_t(db->errcount - start + 1), state,
                                    &native, msg, 1026, &len)
                      : api.error(db->henv, hdbc, hstmt, state, &native, msg, 1026, &len);
    if (first && havevars(ctx)) g.syms[SYM_SQLSTATUS].val.f = odbcok(db->errrc) ? native : 0;
    first = false;
    if (!odbcok(db->errrc)) break;
    msg[1025] = 0;
    memcpy(db->sqlstate, state, sizeof db->sqlstate);
    db->sqlstate[5] = 0;
    scrub(msg, secret);
    if (print) {
      const char* line = ZEL_Msg(ctx, 1618, MA_STR, db->errfunc, MA_INT, int(native), MA_INT,
                                 stmtno, MA_WSTR, msg, MA_END);
      errprintf(ctx, "%s", line);
    }
    size_t have = ustrlen(text);
    if (have < size_t(SQLERROR_ROOM)) {
      ustrncat(text, msg, int(SQLERROR_ROOM - have));
      text[SQLERROR_ROOM] = 0;
      have = ustrlen(text);
      if (have < size_t(SQLERROR_ROOM)) text[have++] = u'\n', text[have] = 0;
    }
    db->errcount++;
  }
  memset(secret, 0, sizeof secret);
  db->errpos = int32_t(ustrlen(text));
  if (havevars(ctx)) {
    ustrcpy(g.syms[SYM_SQLERROR].buf, text);
  }
  if (print && sql) dberrsql(ctx, sql);
  return 0;
}

int dberr(EngineContext* ctx, int cur, int print, const char* func, const char16_t* sql,
          int flags) {
  OdbcHandle hdbc = nullptr, hstmt = nullptr;
  if (cur >= 0) {
    QueryCursor& q = curget(ctx, cur);
    hstmt = q.hstmt;
    hdbc = q.con ? q.con->hdbc : nullptr;
  } else if (dbstate(ctx)->pooltail) {
    hdbc = dbstate(ctx)->pooltail->hdbc;
  }
  return dberrh(ctx, cur + 1, hdbc, hstmt, print, func, sql, flags, nullptr);
}

int dberrsql(EngineContext* ctx, const char16_t* sql) {
  constexpr int WIDTH = 73;
  const int enc = ctx->run->enc.consolebyte;
  bool first = true;
  textlines(sql ? sql : u"", WIDTH, [&](const char16_t* p, int n) {
    char16_t part[WIDTH + 1];
    memcpy(part, p, size_t(n) * sizeof(char16_t));
    part[n] = 0;
    // 73 characters of up to four bytes each; "%s" then takes the line whole.
    char line[4 * WIDTH + 1];
    FromUnicode(ctx, part, line, sizeof line, enc);
    errprintf(ctx, "%s", ZEL_Msg(ctx, first ? 1616 : 1617, MA_STR, line, MA_END));
    first = false;
  });
  return 1;
}
