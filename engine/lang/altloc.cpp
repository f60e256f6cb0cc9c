// Locales at run time: the chain of locales read from [Locale:<name>] sections of the settings
// file, the start-up and current locale, $zel-locale, and ALTER-LOCALE with its four slots.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/locales.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/values/editmask.h"
#include "engine/values/encoding.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"

namespace {

constexpr int VALMAX = 2048;
// Characters refused as thousand or decimal separator. Date and time separators are checked
// against the digits alone.
const char16_t SEPBAD[] = u"0123456789@|#%=!";
const char16_t DIGITS[] = u"0123456789";

const char16_t* const dflsys[] = {u"default", u"system", nullptr};
// A word's index is the number stored in the locale record: left is 0 and right is 1. The words
// from "default" on name a source for the value and are never stored, so they must stay at the
// end.
const char16_t* const locwords[] = {u"left", u"right", u"default", u"system", nullptr};
const char16_t* const casewords[] = {u"upper", u"lower", u"edit", u"no-change", u"default",
                                     u"system", nullptr};

constexpr uint32_t TXT = KW_CHOICETXT, LOW = KW_CHOICETXT | KW_LOWER, LST = KW_LIST;
// The keys in key-number order; the parameter number is the key number.
const kwent lockeys[] = {
    {u"locale", dflsys, LOC_LOCALE, TXT},
    {u"number-edit-mask", dflsys, LOC_NUMMASK, TXT},
    {u"money-edit-mask", dflsys, LOC_MONEYMASK, TXT},
    {u"date-edit-mask", dflsys, LOC_DATEMASK, TXT},
    {u"input-date-edit-mask", dflsys, LOC_INDATEMASK, TXT},
    {u"date-time-edit-mask", dflsys, LOC_DTMASK, TXT},
    {u"money-sign", dflsys, LOC_MONEYSIGN, TXT},
    {u"money-sign-location", locwords, LOC_MONEYLOC, LOW},
    {u"thousand-separator", dflsys, LOC_THOUSEP, TXT},
    {u"decimal-separator", dflsys, LOC_DECSEP, TXT},
    {u"date-separator", dflsys, LOC_DATESEP, TXT},
    {u"time-separator", dflsys, LOC_TIMESEP, TXT},
    {u"edit-option-na", dflsys, LOC_OPTNA, LOW},
    {u"edit-option-am", dflsys, LOC_OPTAM, LOW},
    {u"edit-option-pm", dflsys, LOC_OPTPM, LOW},
    {u"edit-option-bc", dflsys, LOC_OPTBC, LOW},
    {u"edit-option-ad", dflsys, LOC_OPTAD, LOW},
    {u"day-of-week-case", casewords, LOC_DAYCASE, LOW},
    {u"day-of-week-full", dflsys, LOC_DAYSFULL, LST},
    {u"day-of-week-short", dflsys, LOC_DAYSSHORT, LST},
    {u"months-case", casewords, LOC_MONTHCASE, LOW},
    {u"months-full", dflsys, LOC_MONTHSFULL, LST},
    {u"months-short", dflsys, LOC_MONTHSSHORT, LST},
    {nullptr, nullptr, 0, 0}};


// Both ends are included. Callers use it for runs of neighbouring keys, such as thousand to time
// separator, so those key numbers must stay consecutive.
bool iskey(int k, int a, int b) { return k >= a && k <= b; }
bool islist(int k) {
  return k == LOC_DAYSFULL || k == LOC_DAYSSHORT || k == LOC_MONTHSFULL || k == LOC_MONTHSSHORT;
}
// Null for a key whose value is free text or a list; choiceidx and listwords then find no words.
const char16_t* const* choicesof(int k) {
  return k == LOC_MONEYLOC ? locwords : k == LOC_DAYCASE || k == LOC_MONTHCASE ? casewords : nullptr;
}
// Meaningful for list keys only: any key that is not a weekday list gives 12.
int listlen(int k) { return k == LOC_DAYSFULL || k == LOC_DAYSSHORT ? 7 : 12; }

// The index of a choice word (any case) among the first `n` words, -1 when none.
int choiceidx(EngineContext* ctx, int key, const char16_t* v) {
  const char16_t* const* w = choicesof(key);
  // The search ends at "default", so neither "default" nor "system" gets an index. For
  // money-sign-location "Right" gives 1 and "system" gives -1.
  for (int i = 0; w && w[i] && ustrcmp(w[i], u"default") != 0; ++i)
    if (ustricmp(ctx, w[i], v) == 0) return i;
  return -1;
}

// The valid words of a choice key in the error file: two blanks before each, wrapped before
// 76 columns, an empty line after them.
void listwords(EngineContext* ctx, int key) {
  const char16_t* const* w = choicesof(key);
  std::string line;
  for (int i = 0; w && w[i] && ustrcmp(w[i], u"default") != 0; ++i) {
    std::string word = "  ";
    for (const char16_t* p = w[i]; *p; ++p) word += char(*p);
    // The full line goes out before the word is added, so a word is never split. The last line is
    // printed after the loop.
    if (line.size() + word.size() >= 76) {
      errprintf(ctx, "%s\n", line.c_str());
      line.clear();
    }
    line += word;
  }
  errprintf(ctx, "%s\n\n", line.c_str());
}

// The money sign of a setting: "<<" is '<', '<' code '>' the character of that code (1..255).
// Returns 0, or the message number 1928 / 1929.
int signtext(const char16_t* v, char16_t* out) {
  int o = 0;
  // At most VALMAX - 1 characters are written, which leaves room for the closing zero; out must
  // hold VALMAX characters. A longer sign is cut without an error.
  for (const char16_t* p = v; *p && o < VALMAX - 1;) {
    if (p[0] == u'<' && p[1] == u'<') {
      out[o++] = u'<';
      p += 2;
    } else if (*p == u'<') {
      const char16_t* q = p + 1;
      // For example "<36>" gives '$' and "<<" gives '<'. Digits stop being read once the number
      // reaches 100000, so it cannot overflow; a longer number then ends at a digit instead of '>'
      // and gives 1928.
      long n = 0;
      while (*q >= u'0' && *q <= u'9' && n < 100000) n = n * 10 + (*q++ - u'0');
      if (*q != u'>') return 1928;
      // "<>" has no digits, leaves n at 0 and so also ends here with 1929.
      if (n < 1 || n > 255) return 1929;
      out[o++] = char16_t(n);
      p = q + 1;
    } else {
      out[o++] = *p++;
    }
  }
  out[o] = 0;
  return 0;
}

// Whether a separator value is acceptable: one character not in the key's forbidden set.
const char16_t* sepbad(int key) { return key == LOC_THOUSEP || key == LOC_DECSEP ? SEPBAD : DIGITS; }
// An empty value and one of two or more characters both fail, so callers may use v[0] as the whole
// separator afterwards.
bool sepok(int key, const char16_t* v) {
  return v[0] && !v[1] && !ustrchr(sepbad(key), v[0]);
}

void settext(EngineContext* ctx, char16_t** field, const char16_t* v) {
  // The old text is freed before the new one is copied, so v must not point into the field's own
  // text.
  memfree(ctx, *field);
  *field = memwcsdup(ctx, v);
}

// ---- reading a [Locale:<name>] section ----

// Reports one error of the section being read: 1926 first (a statement error), then every text
// on its own line, indented by three blanks.
void locerror(EngineContext* ctx, const char16_t* name, const char* text) {
  char msg[MSG_COPYMAX];
  // The text usually comes from ZEL_Msg, whose buffer is shared. It is copied first because the
  // call for 1926 below would overwrite it.
  std::snprintf(msg, sizeof msg, "%s", text);
  // The flag makes the 1926 header appear once per section. readloc clears it before reading and
  // tests it at the end to decide whether the run stops.
  if (!lang(ctx)->locerr) {
    lang(ctx)->locerr = 1;
    PgmImage& g = img(ctx);
    // The line of the current statement, or 0 when no statement table exists or the index lies
    // outside it.
    int line = g.lines && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
    stmterr(ctx, ZEL_Msg(ctx, 1926, MA_WSTR, name, MA_END), line);
  }
  errprintf(ctx, "   %s%s", msg, lineend(msg));
}

// A list "('a', 'b', ...)" into the record's names; 1 when it held exactly `count` names.
bool readnames(EngineContext* ctx, const char16_t* v, char16_t** names, int count) {
  const char16_t* p = v;
  while (*p == u' ') ++p;
  if (*p++ != u'(') return false;
  // The names are collected here and copied to the record only when the whole list is good, so a
  // refused list leaves the record's names as they were. Twelve places are enough for the longest
  // list, the months.
  std::u16string got[12];
  int n = 0;
  for (;;) {
    while (*p == u' ') ++p;
    if (*p != u'\'') return false;
    std::u16string s;
    for (++p;; ++p) {
      if (!*p) return false;
      // A doubled quote stands for one quote inside a name: 'It''s' gives It's. A single quote
      // ends the name.
      if (*p == u'\'') {
        if (p[1] != u'\'') break;
        ++p;
      }
      s += *p;
    }
    ++p;
    // The count is tested before the name is stored, so a list that is too long can never write
    // past the array.
    if (s.empty() || n >= count || s.size() > size_t(VALMAX)) return false;
    got[n++] = s;
    while (*p == u' ') ++p;
    // After a comma the loop demands another quoted name, so a comma just before the closing
    // bracket makes the list fail.
    if (*p == u',') {
      ++p;
      continue;
    }
    if (*p++ != u')') return false;
    while (*p == u' ') ++p;
    if (*p) return false;
    break;
  }
  if (n != count) return false;
  for (int i = 0; i < count; ++i) settext(ctx, &names[i], got[i].c_str());
  return true;
}

// Reads the section of `name` into a new chain record; null when the section is missing or
// empty. Every error is reported; any error stops the run once the section is read.
Locale* readloc(EngineContext* ctx, const char16_t* name) {
  std::u16string sec = u"Locale:";
  sec += name;
  static char16_t keys[VALMAX + 2];
  // Without a key name the call fills the buffer with the section's key names, each closed by a
  // zero and the last followed by an empty one. The loop below walks them that way.
  if (iniget(ctx, sec.c_str(), nullptr, u"", keys, VALMAX) <= 0) return nullptr;
  lang(ctx)->locloading = 1;
  lang(ctx)->locerr = 0;
  char16_t val[VALMAX + 1], tmp[VALMAX + 1];
  for (const char16_t* k = keys; *k; k += ustrlen(k) + 1) {
    bool known = false;
    // The table is searched from its second entry, so "locale" itself counts as an unknown key
    // inside a section.
    for (const kwent* r = lockeys + 1; r->keyword; ++r) known |= ustricmp(ctx, r->keyword, k) == 0;
    if (!known) {
      iniget(ctx, sec.c_str(), k, u"", val, VALMAX + 1);
      locerror(ctx, name, ZEL_Msg(ctx, 1932, MA_WSTR, k, MA_WSTR, val, MA_END));
    }
  }
  auto* loc = static_cast<Locale*>(memalloc(ctx, sizeof(Locale)));
  std::memset(loc, 0, sizeof(Locale));
  // The record starts with the default values. A key that is absent, empty or refused below leaves
  // its default standing.
  dfltloc(ctx, loc);
  settext(ctx, &loc->name, name);
  for (const kwent* r = lockeys + 1; r->keyword; ++r) {
    int key = int(r->parm);
    if (iniget(ctx, sec.c_str(), r->keyword, u"", val, VALMAX + 1) <= 0) continue;
    // In a section these two words are errors: they refer to another locale's value, which only
    // ALTER-LOCALE looks up.
    if (ustricmp(ctx, val, u"default") == 0 || ustricmp(ctx, val, u"system") == 0) {
      locerror(ctx, name, ZEL_Msg(ctx, 1927, MA_WSTR, r->keyword, MA_END));
      continue;
    }
    if (key == LOC_MONEYSIGN) {
      if (int m = signtext(val, tmp)) {
        locerror(ctx, name, ZEL_Msg(ctx, m, MA_WSTR, r->keyword, MA_WSTR, val, MA_END));
        continue;
      }
      settext(ctx, &loc->moneysign, tmp);
      // The length is taken after decoding: "<36>" is stored as one character with length 1.
      loc->moneysignlen = int16_t(ustrlen(tmp));
    } else if (int16_t* c = lockeychoice(loc, key)) {
      int i = choiceidx(ctx, key, val);
      if (i < 0) {
        locerror(ctx, name, ZEL_Msg(ctx, 1923, MA_WSTR, r->keyword, MA_WSTR, val, MA_END));
        listwords(ctx, key);
        continue;
      }
      *c = int16_t(i);
    } else if (iskey(key, LOC_THOUSEP, LOC_TIMESEP)) {
      if (!sepok(key, val)) {
        locerror(ctx, name, ZEL_Msg(ctx, 1922, MA_WSTR, r->keyword, MA_WSTR, val, MA_WSTR,
                                    sepbad(key), MA_END));
        continue;
      }
      settext(ctx, lockeytext(loc, key), val);
    } else if (islist(key)) {
      int n = 0;
      // lockeynames also sets n, the number of names the key needs, which goes into message 1931
      // as well.
      char16_t** names = lockeynames(loc, key, &n);
      if (!readnames(ctx, val, names, n))
        locerror(ctx, name, ZEL_Msg(ctx, 1931, MA_WSTR, r->keyword, MA_WSTR, val, MA_INT, n,
                                    MA_END));
    } else {
      if (iskey(key, LOC_OPTNA, LOC_OPTAD)) wcslower(ctx, val);
      settext(ctx, lockeytext(loc, key), val);
    }
  }
  lang(ctx)->locloading = 0;
  // Tested only after all keys were handled, so one run lists every error of the section. The
  // record joins the chain after this check.
  if (lang(ctx)->locerr) runabort(ctx, ZEL_Msg(ctx, 1926, MA_WSTR, name, MA_END));
  // The tail must exist already; loadloc creates the head record before it calls this function.
  lang(ctx)->loctail->next = loc;
  lang(ctx)->loctail = loc;
  return loc;
}

// Stores the current locale's name, with '+' when single keys were changed, in $zel-locale.
void setlocvar(EngineContext* ctx, bool changed) {
  // A program that has no such variable has no symbol for it, and nothing is stored.
  uint16_t s = findvar(ctx, u"$zel-locale", nullptr);
  if (!s) return;
  std::u16string v = ctx->run->locale->name;
  // With locale "german" and one key changed the variable holds "german+". loadloc and xaltloc cut
  // a name at '+', so a program can give the saved value back and gets the unchanged locale.
  if (changed) v += u'+';
  settxtvar(ctx, s, int32_t(v.size()), v.c_str());
}

// Letters, digits, '_', '-' and the characters 128 to 255 are accepted; '+' is not, so callers
// must cut it off first. An empty name passes.
bool locnameok(const char16_t* v) {
  for (const char16_t* p = v; *p; ++p)
    if (!((*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z') || (*p >= u'0' && *p <= u'9') ||
          *p == u'_' || *p == u'-' || (*p > 127 && *p <= 255)))
      return false;
  return true;
}

// The character of a money sign that stands next to the number.
char16_t signedge(const char16_t* sign, int location) {
  size_t n = ustrlen(sign);
  if (!n) return 0;
  // A sign on the left touches the number with its last character, one on the right with its
  // first: "US$" on the left gives '$', "kr" on the right gives 'k'.
  return location == 0 ? sign[n - 1] : sign[0];
}
bool edgebad(char16_t c, char16_t tsep, char16_t dsep) {
  // A digit, a minus or a separator next to the number could be read as part of it. An empty sign
  // arrives as 0 and is never bad, and a separator passed as 0 means not known and never matches.
  return (c >= u'0' && c <= u'9') || c == u'-' || (c && (c == tsep || c == dsep));
}

}  // namespace

const Locale* loadloc(EngineContext* ctx, const char16_t* name) {
  RunState* run = ctx->run;
  // The head of the chain holds the built-in values and needs no section in the settings file. It
  // is made on first use and is what "system" refers to for single keys.
  if (!lang(ctx)->lochead) {
    auto* h = static_cast<Locale*>(memalloc(ctx, sizeof(Locale)));
    std::memset(h, 0, sizeof(Locale));
    dfltloc(ctx, h);
    lang(ctx)->lochead = lang(ctx)->loctail = h;
  }
  // Working on a copy lets the name be cut at '+' and replaced, and keeps it valid when the
  // current locale is freed below.
  char16_t nm[LOCNAME_MAX];
  ustrncpy(nm, name, LOCNAME_MAX - 1);
  nm[LOCNAME_MAX - 1] = 0;
  if (char16_t* plus = ustrchr(nm, u'+')) *plus = 0;
  // "default" means the start-up locale, which is known only after initloc has finished; initloc
  // therefore replaces that word itself before calling here.
  if (ustricmp(ctx, nm, u"default") == 0 && lang(ctx)->locstart) ustrcpy(nm, lang(ctx)->locstart->name);
  Locale* found = nullptr;
  for (Locale* l = lang(ctx)->lochead; l && !found; l = l->next)
    if (ustricmp(ctx, l->name, nm) == 0) found = l;
  // A section is read from the settings file only when the chain does not hold it yet. On failure
  // the current locale has not been touched.
  if (!found && !(found = readloc(ctx, nm))) return nullptr;
  if (run->locale) {
    freeloc(ctx, run->locale);
    memfree(ctx, run->locale);
  }
  // The run works on a copy of the chain record. ALTER-LOCALE changes only the copy, so loading
  // the same name again, or asking for "default" on one key, still finds the stored values.
  run->locale = copyloc(ctx, found);
  setlocvar(ctx, false);
  return found;
}

void initloc(EngineContext* ctx) {
  RunState* run = ctx->run;
  // The fallback follows the report's encoding: Shift-JIS and EUC output each have their own
  // locale name, and all others use "system".
  const char16_t* dflt = run->enc.reportout == ENC_SJIS   ? u"DBCS-SJIS"
                         : run->enc.reportout == ENC_EUCJ ? u"DBCS-JEUC"
                                                          : u"system";
  char16_t name[LOCNAME_MAX];
  iniget(ctx, u"Default-Settings", u"Locale", u"", name, LOCNAME_MAX);
  if (!name[0] || ustricmp(ctx, name, u"default") == 0) ustrcpy(name, dflt);
  lang(ctx)->locstart = nullptr;
  const Locale* l = loadloc(ctx, name);
  // Unlike ALTER-LOCALE, which reports 1918, an unknown name in the settings file ends the run
  // with 1930.
  if (!l) runabort(ctx, ZEL_Msg(ctx, 1930, MA_WSTR, name, MA_STR, "Default-Settings", MA_END));
  // This points at the record in the chain, not at the run's copy, so it becomes invalid when
  // locreset frees the chain.
  lang(ctx)->locstart = const_cast<Locale*>(l);
}

void locreset(EngineContext* ctx, ResetMode mode) {
  RunState* run = ctx->run;
  lang(ctx)->locerr = lang(ctx)->locloading = 0;
  if (mode != RM_FULL && lang(ctx)->lochead) {
    // The head is kept because its values do not come from the settings file. The successor is
    // read before the record is freed.
    for (Locale* l = lang(ctx)->lochead->next; l;) {
      Locale* n = l->next;
      freeloc(ctx, l);
      memfree(ctx, l);
      l = n;
    }
    lang(ctx)->lochead->next = nullptr;
    lang(ctx)->loctail = lang(ctx)->lochead;
    if (run->locale) {
      freeloc(ctx, run->locale);
      memfree(ctx, run->locale);
    }
    run->locale = nullptr;
    // The start-up locale may have been one of the records just freed, so initloc must set it
    // again before use.
    lang(ctx)->locstart = nullptr;
    return;
  }
  // A full reset only forgets the pointers and frees nothing here.
  lang(ctx)->lochead = lang(ctx)->loctail = lang(ctx)->locstart = run->locale = nullptr;
}

// ---- ALTER-LOCALE ----

// Code words: the LOCAL procedure number, the locale value's symbol or 0, then each given key
// (2..23) with its value's symbol, and a closing 0. A name list's symbol is a text literal
// "<proc>~<symbol>~<symbol>..." naming each item.
void galtloc(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  PgmImage& g = img(ctx);
  *a1 = *a2 = 0;
  uint8_t seen[4] = {};
  // The error count at entry. Code words are written only if it has not moved by the end, so
  // several errors can be reported in one go.
  unsigned e0 = lang(ctx)->cmpcount;
  if (!ScanParms(ctx, lockeys, seen, nullptr, rest, line)) return;
  uint16_t val[LOC_COUNT] = {};
  bool any = false;
  // Gives the text of a literal and null for anything else. A variable's value is not known while
  // compiling, so the checks below skip it and leave it to xaltloc.
  auto litof = [&](uint16_t s) -> const char16_t* {
    return s && s < g.nsyms && g.syms[s].type == VT_TXTLIT ? vartext(ctx, s) : nullptr;
  };
  auto special = [&](const char16_t* v) {
    return ustricmp(ctx, v, u"default") == 0 || ustricmp(ctx, v, u"system") == 0;
  };
  for (int k = LOC_LOCALE; k < LOC_COUNT; ++k) {
    if (!scanseen(seen, unsigned(k))) continue;
    any = true;
    // Key numbers start at 1 and the table follows their order, hence the index k - 1.
    const char16_t* kw = lockeys[k - 1].keyword;
    if (islist(k)) {
      const char16_t* t;
      GetScanParm(ctx, k, &t);
      std::u16string lit = u"'";
      // The part before the first '~' is the number of the LOCAL procedure, or 0 outside one.
      // Readers of the list start at the first '~' and skip it.
      lit += std::u16string(u"0");
      if (g.local) {
        char16_t nb[12];
        lit = u"'";
        lit += itow(nb, int(g.procno));
      }
      int n = 0;
      bool bad = !t || t[0] != u'(';
      const char16_t* p = t ? t + 1 : u"";
      while (!bad && *p && *p != u')') {
        const char16_t* e = p;
        while (*e && *e != KW_LISTSEP && *e != u')') ++e;
        std::u16string item(p, size_t(e - p));
        while (!item.empty() && item.back() == u' ') item.pop_back();
        while (!item.empty() && item.front() == u' ') item.erase(0, 1);
        uint16_t s = 0;
        char16_t nb[12];
        // A size above 2 demands at least one character between the quotes, so an empty literal
        // falls through to the error.
        if (item.size() > 2 && item.front() == u'\'' && item.back() == u'\'') {
          s = defvar(ctx, item.c_str(), VT_TXTLIT, 0, line);
        } else if (item.size() > 1 && (item[0] == u'$' || item[0] == u'&') &&
                   item.find_first_of(u" #$&'+*/()%^<>!,|", 1) == std::u16string::npos) {
          wcslower(ctx, item.data());
          vartype vt = 0;
          s = item[0] == u'$' ? defvar(ctx, item.c_str(), VT_TXTVAR, 0, line)
                              : findvar(ctx, item.c_str(), &vt);
          // Columns may be defined after this command, so an unknown one is not an error yet;
          // resloclst replaces its name later.
          if (!s) {
            // A column not known yet keeps its name until the names are resolved.
            lit += u'~';
            lit += item;
            while (item.size() < 5) item += u' ', lit += u' ';
            ++n;
            p = *e == KW_LISTSEP ? e + 1 : e;
            continue;
          }
        } else {
          bad = true;
          break;
        }
        lit += u'~';
        lit += itow(nb, s);
        ++n;
        p = *e == KW_LISTSEP ? e + 1 : e;
      }
      // The count must be exact, 7 for weekdays and 12 for months. The remaining keys are still
      // checked after the error.
      if (bad || n != listlen(k)) {
        cmperr(ctx, ZEL_Msg(ctx, 1920, MA_WSTR, kw, MA_INT, listlen(k), MA_END), line);
        continue;
      }
      lit += u'\'';
      val[k] = defvar(ctx, lit.c_str(), VT_TXTLIT, 0, line);
      continue;
    }
    uint16_t s = GetScanParm(ctx, k, nullptr);
    val[k] = s;
    const char16_t* v = litof(s);
    // Variables and the words "default" and "system" are settled at run time, so only plain
    // literals go through the checks below.
    if (!v || special(v)) continue;
    if (k == LOC_LOCALE && !locnameok(v)) {
      cmperr(ctx, ZEL_Msg(ctx, 1743, MA_WSTR, v, MA_END), line);
    } else if (k == LOC_MONEYSIGN) {
      char16_t sign[VALMAX];
      if (int m = signtext(v, sign)) {
        cmperr(ctx, ZEL_Msg(ctx, m, MA_WSTR, kw, MA_WSTR, v, MA_END), line);
      } else {
        std::u16string q = u"'";
        q += sign;
        q += u"'";
        // The symbol is replaced by a new literal with the decoded sign, so "<36>" becomes '$'.
        // This has to happen here because xaltloc stores a sign as it stands and does not decode
        // codes.
        val[k] = defvar(ctx, q.c_str(), VT_TXTLIT, 0, line);
      }
    } else if (choicesof(k) && choiceidx(ctx, k, v) < 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1588, MA_WSTR, kw, MA_END), line);
      ListScanWords(ctx, choicesof(k), line);
    } else if (iskey(k, LOC_THOUSEP, LOC_TIMESEP) && !sepok(k, v)) {
      cmperr(ctx, ZEL_Msg(ctx, 1922, MA_WSTR, kw, MA_WSTR, v, MA_WSTR, sepbad(k), MA_END), line);
    }
  }
  if (!any) cmperr(ctx, ZEL_Msg(ctx, 1919, MA_END), line);
  const char16_t* ts = litof(val[LOC_THOUSEP]);
  const char16_t* ds = litof(val[LOC_DECSEP]);
  // The separators are compared only when both are literals. If either comes from a variable, the
  // check at the end of xaltloc catches equal ones.
  if (ts && ds && !special(ts) && ustrcmp(ts, ds) == 0)
    cmperr(ctx, ZEL_Msg(ctx, 1921, MA_STR, "thousand-separator", MA_STR, "decimal-separator",
                        MA_END),
           line);
  const char16_t* ms = litof(val[LOC_MONEYSIGN]);
  const char16_t* ml = litof(val[LOC_MONEYLOC]);
  if (ms && ml && !special(ms) && !special(ml)) {
    int where = choiceidx(ctx, LOC_MONEYLOC, ml);
    char16_t c = signedge(ms, where);
    // A separator that is not given here, or is given as a variable, counts as 0, which edgebad
    // ignores.
    char16_t t = ts && !special(ts) ? ts[0] : 0, d = ds && !special(ds) ? ds[0] : 0;
    // A location word already refused above gives -1 and is not reported a second time through
    // this check.
    if (where >= 0 && edgebad(c, t, d)) {
      char16_t cs[2] = {c, 0};
      cmperr(ctx, ZEL_Msg(ctx, where == 0 ? 1924 : 1925, MA_STR, "money-sign", MA_WSTR, cs,
                          MA_END),
             line);
    }
  }
  // After an error a1 stays 0, which caltloc and resloclst take as a command without code words.
  if (lang(ctx)->cmpcount != e0) return;
  *a1 = addpar(ctx, nullptr, g.local ? uint16_t(g.procno) : 0);
  addpar(ctx, nullptr, val[LOC_LOCALE]);
  // Outside a LOCAL procedure, setting only the thousand and decimal separators gives the words 0,
  // 0, 9, s1, 10, s2, 0. Readers step by two from the third word and stop at a key of 0.
  for (int k = LOC_NUMMASK; k < LOC_COUNT; ++k)
    if (val[k]) {
      addpar(ctx, nullptr, uint16_t(k));
      addpar(ctx, nullptr, val[k]);
    }
  addpar(ctx, nullptr, 0);
}

// Every value, and every variable of a name list, must be text.
void caltloc(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  auto chk = [&](uint16_t s, int key) {
    // A missing value has symbol 0 and passes, and so does a field reference, which is exempt from
    // the text check.
    if (s && s < g.nsyms && !isfref(ctx, s) && !istxtsym(ctx, s))
      stmterr(ctx, ZEL_Msg(ctx, 1592, MA_WSTR, lockeys[key - 1].keyword, MA_END), lineno);
  };
  chk(g.pars[a1 + 1], LOC_LOCALE);
  for (uint16_t w = uint16_t(a1 + 2); g.pars[w]; w = uint16_t(w + 2)) {
    int k = g.pars[w];
    uint16_t s = g.pars[w + 1];
    if (!islist(k)) {
      chk(s, k);
      continue;
    }
    const char16_t* t = vartext(ctx, s);
    for (const char16_t* p = t ? ustrchr(t, u'~') : nullptr; p; p = ustrchr(p + 1, u'~')) {
      // An item that does not start with a digit is a column name still waiting to be resolved; it
      // has no symbol to check.
      if (p[1] < u'0' || p[1] > u'9') continue;
      chk(uint16_t(uatol(ctx, p + 1)), k);
    }
  }
}

int resloclst(EngineContext* ctx, int warned) {
  PgmImage& g = img(ctx);
  for (uint16_t st = 1; st < g.nlines; ++st) {
    if (g.lines[st].cmd != CMD_ALTER_LOCALE || !g.lines[st].a1) continue;
    for (uint16_t w = uint16_t(g.lines[st].a1 + 2); g.pars[w]; w = uint16_t(w + 2)) {
      if (!islist(g.pars[w])) continue;
      varent& v = g.syms[g.pars[w + 1]];
      // The result is built in a second string, because the names and the numbers that replace
      // them differ in length.
      std::u16string t = v.buf ? v.buf : u"", out;
      bool changed = false;
      size_t i = 0;
      while (i < t.size()) {
        // Everything except "~&" is copied unchanged. With &abc as symbol 87, "0~12~&abc~15"
        // becomes "0~12~87~15".
        if (t[i] != u'~' || i + 1 >= t.size() || t[i + 1] != u'&') {
          out += t[i++];
          continue;
        }
        size_t e = t.find(u'~', i + 1);
        std::u16string name = t.substr(i + 1, e == std::u16string::npos ? e : e - i - 1);
        while (!name.empty() && name.back() == u' ') name.pop_back();
        uint16_t s = findvar(ctx, name.c_str(), nullptr);
        char16_t nb[12];
        out += u'~';
        if (s) {
          out += itow(nb, s);
          changed = true;
        } else {
          // The heading 1468 goes out once, before the first unknown name. The flag comes in from
          // the caller and is handed back, so a heading already printed elsewhere is not repeated.
          if (!warned) errprintf(ctx, "%s", ZEL_Msg(ctx, 1468, MA_END));
          warned = 1;
          errprintf(ctx, "%s", ZEL_Msg(ctx, 1470, MA_WSTR, name.c_str(), MA_END));
          // An unknown name becomes symbol 0, which keeps the later names at their positions in
          // the list.
          out += u'0';
        }
        i = e == std::u16string::npos ? t.size() : e;
      }
      // The literal is updated in place, so the code words that hold its symbol need no change.
      if (changed || out != t) settxtvar(ctx, g.pars[w + 1], int32_t(out.size()), out.c_str());
    }
  }
  return warned;
}

// The locale's symbol (0 none), then pairs of a key number and its value's symbol up to a 0.
void laltloc(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldsym(ctx, a1, 1);
  for (unsigned at = 2;; at += 2) {
    ldword(ctx, a1, at);
    uint16_t k = g.pars[a1 + at];
    if (!k) return;
    // A key names a setting the locale holds: a list, a choice or a text.
    static Locale probe{};
    // xaltloc uses the key as an index into the table and writes through the field it names
    // without further tests, so a key outside the table or without a field must be refused at load
    // time.
    cpfcheck(ctx, k <= std::size(lockeys) &&
                      (islist(k) || lockeychoice(&probe, k) || lockeytext(&probe, k)));
    ldsym(ctx, a1, at + 1);
  }
}

void xaltloc(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  RunState* run = ctx->run;
  PgmImage& g = img(ctx);
  // The locale is changed before the single keys, since loadloc replaces the current record with a
  // fresh copy and would undo changes made earlier.
  if (uint16_t s = g.pars[a1 + 1]) {
    const char16_t* v = vartext(ctx, s);
    char16_t nm[LOCNAME_MAX];
    ustrncpy(nm, v ? v : u"", LOCNAME_MAX - 1);
    nm[LOCNAME_MAX - 1] = 0;
    if (char16_t* plus = ustrchr(nm, u'+')) *plus = 0;
    if (!locnameok(nm)) runerr(ctx, ZEL_Msg(ctx, 1743, MA_WSTR, nm, MA_END), lineno);
    if (!loadloc(ctx, nm)) runerr(ctx, ZEL_Msg(ctx, 1918, MA_WSTR, nm, MA_END), lineno);
  }
  if (!run->locale) initloc(ctx);
  // Taken only after a possible loadloc or initloc, both of which put a new record in place.
  Locale* cur = run->locale;
  bool applied = false;
  for (uint16_t w = uint16_t(a1 + 2); g.pars[w]; w = uint16_t(w + 2)) {
    int k = g.pars[w];
    const char16_t* kw = lockeys[k - 1].keyword;
    const char16_t* v = vartext(ctx, g.pars[w + 1]);
    // An empty value leaves its setting alone and does not count as a change for the '+' in
    // $zel-locale.
    if (!v || !*v) continue;
    Locale* from = nullptr;
    // "default" copies the key from the start-up locale, or from the built-in record when there is
    // none yet; "system" always copies from the built-in record.
    if (ustricmp(ctx, v, u"default") == 0) from = lang(ctx)->locstart ? lang(ctx)->locstart : lang(ctx)->lochead;
    else if (ustricmp(ctx, v, u"system") == 0) from = lang(ctx)->lochead;
    applied = true;
    if (islist(k)) {
      int n = 0;
      char16_t** names = lockeynames(cur, k, &n);
      if (from) {
        char16_t** src = lockeynames(from, k, &n);
        for (int i = 0; i < n; ++i) settext(ctx, &names[i], src[i]);
        continue;
      }
      int i = 0;
      // The position in the list decides the name: the first symbol after '~' is name 0. An item
      // whose text is empty keeps the name that was there.
      for (const char16_t* p = ustrchr(v, u'~'); p && i < n; p = ustrchr(p + 1, u'~'), ++i) {
        const char16_t* t = vartext(ctx, uint16_t(uatol(ctx, p + 1)));
        if (t && *t) settext(ctx, &names[i], t);
      }
      continue;
    }
    if (int16_t* c = lockeychoice(cur, k)) {
      if (from) {
        *c = *lockeychoice(from, k);
        continue;
      }
      int i = choiceidx(ctx, k, v);
      // Only a variable's value can still be wrong here, since galtloc has checked literals. The
      // message is kept in out because it is printed before the word list and used again to end
      // the run.
      if (i < 0) {
        char out[MSG_COPYMAX];
        msgatline(ctx, ZEL_Msg(ctx, 1923, MA_WSTR, kw, MA_WSTR, v, MA_END), lineno, out,
                  sizeof out);
        errprintf(ctx, "%s%s", out, lineend(out));
        listwords(ctx, k);
        runabort(ctx, out);
      }
      *c = int16_t(i);
      continue;
    }
    char16_t** f = lockeytext(cur, k);
    if (from) {
      settext(ctx, f, *lockeytext(from, k));
      // The sign and its length are separate fields and must be copied together.
      if (k == LOC_MONEYSIGN) cur->moneysignlen = from->moneysignlen;
      continue;
    }
    if (iskey(k, LOC_THOUSEP, LOC_TIMESEP) && !sepok(k, v))
      runerr(ctx, ZEL_Msg(ctx, 1922, MA_WSTR, kw, MA_WSTR, v, MA_WSTR, sepbad(k), MA_END), lineno);
    settext(ctx, f, v);
    // Folded after storing, so the copy in the record changes and the program's variable does not.
    if (iskey(k, LOC_OPTNA, LOC_OPTAD)) wcslower(ctx, *f);
    if (k == LOC_MONEYSIGN) cur->moneysignlen = int16_t(ustrlen(v));
  }
  // Checked after all keys are applied, not after each one. Swapping ',' and '.' makes both
  // separators equal for a moment, which is fine as long as the final pair differs.
  if (ustrcmp(cur->thousandsep, cur->decimalsep) == 0)
    runerr(ctx, ZEL_Msg(ctx, 1921, MA_STR, "thousand-separator", MA_STR, "decimal-separator",
                        MA_END),
           lineno);
  char16_t c = signedge(cur->moneysign, cur->moneysignloc);
  // This uses the combined record, so it also catches a new separator that clashes with a money
  // sign set earlier.
  if (edgebad(c, cur->thousandsep[0], cur->decimalsep[0])) {
    char16_t cs[2] = {c, 0};
    runerr(ctx, ZEL_Msg(ctx, cur->moneysignloc == 0 ? 1924 : 1925, MA_STR, "money-sign", MA_WSTR,
                        cs, MA_END),
           lineno);
  }
  setlocvar(ctx, applied);
  langhooks(ctx, &LangHooks::localechanged);  // each report shows it from its next output
}

// ---- DOLLAR-SYMBOL and MONEY-SYMBOL ----

void gdlrsym(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  bool dollar = cmd == CMD_DOLLAR_SYMBOL;
  if (!gtmplok(ctx, cmd, rest, a1, a2, line)) return;
  // Counted after gtmplok, which reports its own errors and has already returned on them.
  unsigned e0 = lang(ctx)->cmpcount;  // errors of the checks below
  const char16_t* t;
  getpar(ctx, *a1, &t);
  char16_t c[VALMAX];
  int msg = 0;
  // A negative result means that the argument could not be read, with the message number in msg.
  // Otherwise the decoded symbol must be exactly one character.
  int n = moneyarg(ctx, t ? t : u"", c, VALMAX, &msg);
  if (n < 0) {
    cmperr(ctx, ZEL_Msg(ctx, msg, MA_WSTR, t, MA_END), line);
  } else if (n != 1) {
    cmperr(ctx, ZEL_Msg(ctx, dollar ? 1176 : 1178, MA_WSTR, t, MA_END), line);
  } else if (!c[0] || ustrchr(MONEY_FORBIDDEN, utolower(ctx, c[0]))) {
    cmperr(ctx, ZEL_Msg(ctx, dollar ? 1177 : 1179, MA_WSTR, MONEY_FORBIDDEN, MA_END), line);
  }
  if (lang(ctx)->cmpcount != e0) {
    *a1 = 0;
    return;
  }
  // The stored argument is replaced by the decoded character, so the run-time step needs no
  // decoding.
  putpar(ctx, *a1, c, 0);
  // MONEY-SYMBOL takes effect when its statement runs, in xmnysym. DOLLAR-SYMBOL goes on and
  // changes the symbol while compiling.
  if (!dollar) return;
  RunState* run = ctx->run;
  setmoneysym(ctx, c[0]);
  // The start-up locale is changed along with the current one, so a later "default" for the money
  // sign gives the new symbol. Either may still be missing at this point.
  for (Locale* l : {lang(ctx)->locstart, run->locale})
    if (l) {
      settext(ctx, &l->moneysign, c);
      l->moneysignlen = 1;
      l->moneysignloc = 0;
    }
}

void lmnysym(EngineContext* ctx, int, uint16_t a1, uint16_t, int) { ldpool(ctx, a1, 0); }

void xmnysym(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  RunState* run = ctx->run;
  const char16_t* t;
  // Without a stored symbol the current one stays, and no report is told of a change.
  if (getpar(ctx, a1, &t) == NOPAR || !t || !t[0]) return;
  run->money.cur = t[0];
  if (!run->locale) initloc(ctx);
  char16_t c[2] = {t[0], 0};
  // Only the current locale changes here. The start-up locale keeps its sign, so ALTER-LOCALE with
  // "default" can bring it back.
  settext(ctx, &run->locale->moneysign, c);
  run->locale->moneysignlen = 1;
  run->locale->moneysignloc = 0;
  langhooks(ctx, &LangHooks::localechanged);  // each report shows it from its next output
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys altlockeys[] = {
    {CMD_ALTER_LOCALE, nullptr, lockeys, nullptr},
    {0, nullptr, nullptr, nullptr},
};
