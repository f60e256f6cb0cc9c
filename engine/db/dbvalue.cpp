// Values between the program's variables and the driver's buffers.
#include "engine/db/dbvalue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/db/dbstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

// Date literals by database kind (ODBC, DB2, SYBASE, ORACLE, INFORMIX, TERADATA, REDBRICK).
const char16_t* const dbkindmasks[7] = {
    u"SYYYYMMDD HH24:MI:SS.NNN",     u"YYYY-MM-DD-HH24.MI.SS.NNNNNN",
    u"SYYYYMMDD HH24:MI:SS.NNN",     u"YYYY-MM-DD HH24:MI:SS.NNNNNN",
    u"YYYY-MM-DD HH24:MI:SS",        u"YYYY-MM-DD",
    u"MM/DD/YYYY HH24:MI:SS.NNNNNN",
};

namespace {

bool isdig(char c) { return c >= '0' && c <= '9'; }

// The SQL types of whole numbers: integer, small, tiny and big integers.
bool wholetype(int sqltype) {
  return sqltype == 4 || sqltype == 5 || sqltype == -6 || sqltype == -5;
}

void putback(char* buf, int cap, const std::string& s) {
  size_t n = s.size() < size_t(cap - 1) ? s.size() : size_t(cap - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
}

// A number in exponent form as its significant digits and where the point stands among them
// (digits before it); false for zero.
bool expdigits(const char* buf, int epos, bool* neg, std::string* digits, long* point) {
  const char* p = buf;
  while (*p == ' ') ++p;
  *neg = false;
  if (*p == '+' || *p == '-') *neg = *p++ == '-';
  // The mantissa's digits without its point; `at` digits stand before the point.
  std::string& d = *digits;
  d.clear();
  long at = -1;
  for (; p < buf + epos && *p; ++p) {
    if (isdig(*p)) d += *p;
    else if (*p == '.' && at < 0) at = long(d.size());
  }
  if (at < 0) at = long(d.size());
  long exp = std::strtol(buf + epos + 1, nullptr, 10);
  if (exp > 100000) exp = 100000;
  if (exp < -100000) exp = -100000;
  at += exp;
  size_t lead = 0;
  while (lead < d.size() && d[lead] == '0') ++lead;
  d.erase(0, lead);
  at -= long(lead);
  while (!d.empty() && d.back() == '0') d.pop_back();
  *point = at;
  return !d.empty();
}

}  // namespace

int numexppos(const char* buf, int cap) {
  auto at = [&](int i) { return i < cap ? buf[i] : 0; };
  for (int i = 1; at(i); ++i)
    if ((buf[i] == 'e' || buf[i] == 'E') && (isdig(buf[i - 1]) || buf[i - 1] == '.') &&
        (isdig(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && isdig(at(i + 2)))))
      return i;
  return -1;
}

namespace {

// A driver's number text as a plain one: the sign, the digits, and the decimal character where
// it stands. A currency sign before or after the number ("$12.34", "-$1,234.56", "12,34 €") and
// group separators ("1,234.56", "1.234,56", "1 234,56") are no part of it. The decimal character
// is the one character after the last group of digits that the text holds once, unlike the
// separators before it; a separator alone is the decimal character ("1234567,5"). A text in
// exponent form keeps its form, with the sign it has around it ("(1e3)", "1e3-") put in front.
// False for a text that is no number: no digit, a letter among the digits, digits grouped
// otherwise than by threes, more than one sign, or anything but the number's own characters
// after an exponent ("1e3e3", "1e3.5") or a second decimal character before it ("1.5.e3").
bool plainnum(const char* buf, std::string* out, char* dec) {
  const size_t n = std::strlen(buf);
  size_t f = 0, l = n;
  while (f < n && !isdig(buf[f])) ++f;
  if (f == n) return false;
  while (!isdig(buf[l - 1])) --l;  // one past the last digit
  *dec = '.';
  auto issep = [](char c) { return c == '.' || c == ','; };
  // Around the number: blanks, a sign, a currency sign, or parentheses round a negative amount;
  // never a digit or a separator. The characters from..to are left out.
  auto around = [&](size_t from, size_t to, bool* neg) {
    int signs = 0, opens = 0, closes = 0;
    *neg = false;
    for (size_t i = 0; i < n; ++i) {
      if (i == from) i = to;
      if (i >= n) break;
      const char c = buf[i];
      if (c == '-' || c == '+') ++signs, *neg = *neg || c == '-';
      else if (c == '(') ++opens, *neg = true;
      else if (c == ')') ++closes;
      else if (issep(c) || isdig(c)) return false;
    }
    return signs + opens <= 1 && opens == closes;
  };
  if (const int epos = numexppos(buf, int(n)); epos >= 0) {
    // The exponent form: digits with at most one decimal character before the exponent letter,
    // a signed whole number after it, and the sign where a plain amount may have it.
    size_t m = size_t(epos);
    while (m > 0 && (isdig(buf[m - 1]) || issep(buf[m - 1]))) --m;
    std::string mant(buf + m, size_t(epos) - m);
    const size_t at = mant.find_first_of(".,");
    if (at != std::string::npos) {
      if (mant.find_first_of(".,", at + 1) != std::string::npos) return false;  // "1.5.e3"
      *dec = mant[at];
    }
    if (mant.find_first_of("0123456789") == std::string::npos) return false;
    size_t e = size_t(epos) + 1;
    const size_t esign = e;
    if (buf[e] == '+' || buf[e] == '-') ++e;
    while (isdig(buf[e])) ++e;
    bool neg;
    if (!around(m, e, &neg)) return false;  // "1e3e3", "1e3.5", "--1e3"
    *out = (neg ? "-" : "") + mant + buf[epos] + std::string(buf + esign, e - esign);
    return true;
  }
  // A decimal character right before the first digit (".5") or right after the last ("12.").
  const char lead = f > 0 && issep(buf[f - 1]) ? buf[f - 1] : 0;
  const char trail = l < n && issep(buf[l]) ? buf[l] : 0;
  if (lead && trail) return false;
  bool neg;
  if (!around(f - (lead ? 1 : 0), l + (trail ? 1 : 0), &neg)) return false;
  // The digits in groups, and the separators between them.
  std::vector<std::string> groups(1), seps;
  for (size_t i = f; i < l; ++i) {
    if (isdig(buf[i])) {
      groups.back() += buf[i];
      continue;
    }
    if ((buf[i] | 0x20) >= 'a' && (buf[i] | 0x20) <= 'z') return false;  // "12a34"
    if (isdig(buf[i - 1])) seps.emplace_back(), groups.emplace_back();
    seps.back() += buf[i];
  }
  if (lead && !seps.empty()) return false;
  // Which separator is the decimal one: the last, seen once, unlike the others, never a blank
  // or a sign.
  size_t decat = seps.size();  // the separator index of the decimal character; none
  if (trail || lead) {
    *dec = trail ? trail : lead;
  } else if (!seps.empty()) {
    const std::string& last = seps.back();
    bool once = true, alike = true;
    for (size_t i = 0; i + 1 < seps.size(); ++i) {
      once = once && seps[i] != last;
      alike = alike && seps[i] == seps[0];
    }
    if (last.size() == 1 && last[0] != ' ' && last[0] != '+' && last[0] != '-' && once && alike) {
      decat = seps.size() - 1;
      *dec = last[0];
    }
  }
  // Every group separator is the same one, and it stands before groups of three digits (or of
  // two before the last, as Indian amounts are grouped).
  for (size_t i = 0; i < decat; ++i) {
    const std::string& g = seps[i];
    if (g != seps[0] || g.find_first_of("+-") != std::string::npos) return false;
    const size_t len = groups[i + 1].size();
    if (len != 3 && !(len == 2 && i + 1 < decat)) return false;
  }
  if (decat > 0 && groups[0].size() > 3) return false;
  out->assign(neg ? "-" : "");
  if (lead) *out += lead;
  for (size_t i = 0; i <= decat && i < groups.size(); ++i) *out += groups[i];
  if (decat < seps.size()) *out += *dec + groups[decat + 1];
  if (trail) *out += trail;
  return true;
}

}  // namespace

bool numexpfits(const char* buf, int epos) {
  bool neg;
  std::string digits;
  long point;
  if (!expdigits(buf, epos, &neg, &digits, &point)) return true;
  long norm = point - 1;
  return norm < 77 && norm > -77;
}

void numexpand(EngineContext* ctx, char* buf, int epos, int cap) {
  if (cap < 2) return;
  bool neg;
  std::string digits;
  long point;
  if (!expdigits(buf, epos, &neg, &digits, &point)) return putback(buf, cap, "0");
  long norm = point - 1;  // exponent with one digit before the point
  if (norm >= 77) return putback(buf, cap, std::string(78, '*'));
  if (norm <= -77) return putback(buf, cap, "0.000000");
  std::string whole, frac;
  if (point <= 0) {
    whole = "0";
    frac = std::string(size_t(-point), '0') + digits;
  } else if (size_t(point) >= digits.size()) {
    whole = digits + std::string(size_t(point) - digits.size(), '0');
  } else {
    whole = digits.substr(0, size_t(point));
    frac = digits.substr(size_t(point));
  }
  std::string out = neg ? "-" : "";
  out += whole;
  // What does not fit are the last fraction digits: they go, never the whole part.
  if (!frac.empty() && out.size() + 1 < size_t(cap - 1)) {
    size_t room = size_t(cap - 1) - out.size() - 1;
    if (frac.size() > room) frac.resize(room);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) out += "." + frac;
  }
  putback(buf, cap, out);
  (void)ctx;
}

bool dbfloattype(int sqltype) { return sqltype == 6 || sqltype == 7 || sqltype == 8; }

bool dbfixedfloat(EngineContext* ctx, int sqltype) {
  return ctx->db->fixaccuracy && dbfloattype(sqltype);
}

bool dbnumplain(EngineContext* ctx, const char* buf, int sqltype, Em* em) {
  // The usual column text, [-]digits[.digits] with no more digits than the record holds, is
  // read as it stands; dbnumtext's road gives the same record and text.
  if (dbfixedfloat(ctx, sqltype)) return false;
  if (!EmReadPlain(em, buf)) return false;
  dbstate(ctx)->decchar = '.';
  return true;
}

bool dbnumtext(EngineContext* ctx, char* buf, int cap, int sqltype, Em* em) {
  std::string text;
  char dec;
  if (!plainnum(buf, &text, &dec)) {
    if (em) EmZero(ctx, em);
    return false;
  }
  if (dbfixedfloat(ctx, sqltype)) {
    // Ten significant digits: the float's last digits are noise of its binary form.
    if (dec != '.') std::replace(text.begin(), text.end(), dec, '.');
    char t[64];
    std::snprintf(t, sizeof t, "%.9E", std::strtod(text.c_str(), nullptr));
    text = t;
    dec = '.';
  } else if (const int ep = numexppos(text.c_str(), int(text.size()));
             ep >= 0 && numexpfits(text.c_str(), ep)) {
    // A number in exponent form is read, and shown, in its digits where they can be written.
    char t[600];
    putback(t, int(sizeof t), text);
    if (char* d = dec != '.' ? std::strchr(t, dec) : nullptr) *d = '.';
    numexpand(ctx, t, ep, int(sizeof t));
    text = t;
  }
  if (em && text == buf && dbnumplain(ctx, buf, sqltype, em)) return true;
  dbstate(ctx)->decchar = dec;
  const size_t decat = dec != '.' ? text.find(dec) : std::string::npos;
  if (decat != std::string::npos) text[decat] = '.';
  size_t len = text.size() - (text.find('.') != std::string::npos ? 1 : 0);
  if (!text.empty() && !isdig(text[0]) && len > 0) --len;
  // A driver may type a column of 64-bit integers as INTEGER (SQLite types every integer
  // column so): a whole number longer than its column's record is read as a BIGINT column
  // reads it, exactly up to 19 digits. Every record has the full digit area, so the record
  // takes the wider capacity where it lies.
  if (em && wholetype(sqltype) && long(len) > em->capacity && em->capacity < DB_BIGINT_DIGITS)
    em->capacity = DB_BIGINT_DIGITS;
  // A float column's record keeps 20 digits of the driver's float, but its text may hold an
  // amount of more (a text stored in the column): up to 38 digits are read exactly, as every
  // decimal holds them.
  if (em && dbfloattype(sqltype) && long(len) > em->capacity && len <= size_t(EM_MAXCAP))
    em->capacity = EM_MAXCAP;
  if (em && long(len) > em->capacity) {
    // More digits than the record holds: through a double, 15 significant digits.
    char t[64];
    std::snprintf(t, sizeof t, "%.14le", std::strtod(text.c_str(), nullptr));
    text = t;
  }
  if (em) {
    std::u16string w(text.begin(), text.end());
    String2Em(ctx, em, w.c_str());
  }
  if (dec != '.') {
    size_t at = text.find('.');
    if (at != std::string::npos) text[at] = dec;
  }
  if (text != buf) putback(buf, cap, text);
  return true;
}

int dbts2date(EngineContext* ctx, const DbTimestamp* ts, char16_t* date) {
  // The null date's bytes in the database encoding, made once for each encoding: every date
  // column of every row is compared with them.
  DbState* db = dbstate(ctx);
  if (db->nulltsenc != ctx->run->enc.database + 1) {
    char null[64];
    nulldatebytes(ctx, null, sizeof null);
    std::memcpy(db->nullts, null, sizeof db->nullts);
    db->nulltsenc = ctx->run->enc.database + 1;
  }
  if (std::memcmp(ts, db->nullts, sizeof(DbTimestamp)) == 0) {
    ustrcpy(date, DATE_NULL);
    return 1;
  }
  // A report's dates run from 4713 BC to 9999 AD. A timestamp outside them (a database's
  // infinities, a later year) would lose its digits in the text, so it is not taken.
  int year = ts->year;
  if (year < -4713 || year > 9999 || ts->month < 1 || ts->month > 12 ||
      ts->day < 1 || ts->day > 31 || ts->hour > 23 || ts->minute > 59 || ts->second > 59 ||
      ts->fraction > 999999999u) {
    ustrcpy(date, DATE_NULL);
    return 0;
  }
  date[0] = year < 1 ? u'-' : u' ';
  // Two digits at a time, from a table of 00 to 99.
  static constexpr auto pairs = [] {
    std::array<std::array<char16_t, 2>, 100> t{};
    for (int i = 0; i < 100; ++i) t[size_t(i)] = {char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
    return t;
  }();
  auto put = [&](int at, unsigned v) { std::memcpy(date + at, pairs[v].data(), sizeof pairs[v]); };
  // Every element below 100 after the checks above; the year and the microseconds split.
  unsigned y = unsigned(std::abs(year)), us = ts->fraction / 1000u;
  put(1, y / 100u);
  put(3, y % 100u);
  put(5, ts->month);
  put(7, ts->day);
  put(9, ts->hour);
  put(11, ts->minute);
  put(13, ts->second);
  put(15, us / 10000u);
  put(17, us / 100u % 100u);
  put(19, us % 100u);
  date[DATETEXT_LEN] = 0;
  return 1;
}

void dbdate2ts(EngineContext* ctx, const char16_t* date, DbTimestamp* ts) {
  if (!date || ustrcmp(date, DATE_NULL) == 0) return;
  DateConvRec r{};
  r.intext = date;
  r.inmask = DATE_INTMASK;
  r.intype = VT_DATVAR;
  r.parseonly = 1;
  if (const char* m = dateconv(ctx, &r)) runerr(ctx, m, ctx->run->stmtline);
  ts->year = r.year;
  ts->month = uint16_t(r.month);
  ts->day = uint16_t(r.day);
  ts->hour = uint16_t(r.hour);
  ts->minute = uint16_t(r.minute);
  ts->second = uint16_t(r.second);
  ts->fraction = uint32_t(r.microsecond) * 1000u;
}

int nulldatebytes(EngineContext* ctx, char* out, int cap) {
  int enc = ctx->run->enc.database;
  std::memset(out, 0, size_t(cap));
  FromUnicode(ctx, DATE_NULL, out, cap, enc);
  return (DATETEXT_LEN + 1) * BytesPerUnit(enc);
}

void datelit(EngineContext* ctx, const char16_t* date, int dbkind, char16_t* out, int cap) {
  if (!date || ustrcmp(date, DATE_NULL) == 0) {
    ustrncpy(out, u"null", cap - 1);
    out[cap - 1] = 0;
    return;
  }
  if (dbkind < 0 || dbkind > 6) dbkind = 0;
  DateConvRec r{};
  r.intext = date;
  r.intype = VT_DATVAR;
  r.outmask = dbkindmasks[dbkind];
  char16_t text[80];
  r.outbuf = text;
  r.outcap = 79;
  if (const char* m = dateconv(ctx, &r)) runerr(ctx, m, ctx->run->stmtline);
  int n = 0;
  out[n++] = u'\'';
  for (const char16_t* p = text; *p && n < cap - 2; ++p) out[n++] = *p;
  out[n++] = u'\'';
  out[n] = 0;
}

int enclen(const char* text, int enc) {
  if (BytesPerUnit(enc) == 2) return int(ustrlen(reinterpret_cast<const char16_t*>(text)));
  return int(std::strlen(text));
}

const char* encchr(const char* text, int ch, int enc) {
  if (BytesPerUnit(enc) == 2)
    return reinterpret_cast<const char*>(
        ustrchr(reinterpret_cast<const char16_t*>(text), char16_t(ch)));
  return std::strchr(text, ch);
}
