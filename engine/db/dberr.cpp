// The error report of the database layer: the driver's records into the error file, the
// native code into #sql-status and the driver's texts into $sql-error; the failing SQL text
// into the error file in lines of 73 characters.
#include <cstring>
#include <initializer_list>

#include "engine/db/db.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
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

}  // namespace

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
