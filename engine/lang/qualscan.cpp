// The qualifier scanner: the trailing name or name=value words of a statement, matched against
// its command's table in its fix-up.
#include <algorithm>
#include <string>
#include <string_view>

#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/qualscan.h"
#include "engine/lang/wordscan.h"
#include "engine/values/ustr.h"

namespace {

// A statement error, then the command's name and the words of a list on one line.
void qualerr(EngineContext* ctx, const char* cmd, const char* msg, int lineno,
             const char16_t* const* words, int nwords) {
  stmterr(ctx, msg, lineno);
  std::string list = std::string(cmd) + ":  ";
  // The list ends at nwords or at the first null or empty word, so a full array of ten words needs
  // no terminator.
  for (int i = 0; i < nwords && words[i] && words[i][0]; ++i) {
    for (const char16_t* p = words[i]; *p; ++p) list += char(*p < 0x80 ? *p : '?');
    list += "  ";
  }
  errprintf(ctx, "%s\n", list.c_str());
}

}  // namespace

// A refused word is reported and clears ok, but the scan goes on, so one pass reports the bad
// qualifiers of the whole statement. Results are placed by table row, not by the order written: a
// repeated qualifier overwrites the earlier result, and the result word of a qualifier that is not
// given or is refused is not written here.
int qualscan(EngineContext* ctx, const QualRow* tab, uint16_t first, uint16_t res,
             const char* cmd, int lineno) {
  int ok = 1;
  int nrows = 0;
  const char16_t* rownames[64];
  for (const QualRow* r = tab; r->name && r->name[0] && nrows < 64; ++r) rownames[nrows++] = r->name;
  for (uint16_t w = first; getpar(ctx, w, nullptr) != NOPAR; ++w) {
    const char16_t* t = nullptr;
    getpar(ctx, w, &t);
    if (!t) continue;
    // 1. The name ends at a blank or "="; blanks and "=" after it lead to the value.
    const std::u16string_view s(t);
    const std::u16string_view word = s.substr(0, std::min(s.find(u' '), s.size()));
    const NameEq ne = nameeq(word, s.substr(word.size()), 0);
    const bool eq = ne.eq != EQ_NONE;
    // The offset for EQ_IN counts from the start of the word, the one for EQ_AFTER from the text
    // behind it, hence the added word length.
    size_t v = ne.eq == EQ_IN ? ne.value : ne.eq == EQ_AFTER ? word.size() + ne.value : word.size();
    while (v < s.size() && (s[v] == u' ' || s[v] == u'=')) ++v;
    // These are copies, so lower-casing them leaves the statement's own text alone; value keeps
    // its case until a kind below needs it folded.
    std::u16string name(word.substr(0, ne.namelen)), value(s.substr(v));
    wcslower(ctx, name.data());
    // 2. The row of that name.
    int r = 0;
    while (r < nrows && name != tab[r].name) ++r;
    if (r == nrows) {
      qualerr(ctx, cmd, ZEL_Msg(ctx, 1589, MA_WSTR, name.c_str(), MA_END), lineno, rownames,
              nrows);
      ok = 0;
      continue;
    }
    const QualRow& row = tab[r];
    // With res 20, the third row (r = 2) stores into code word 22.
    const uint16_t dst = uint16_t(res + r);
    const std::u16string kind = row.words[0] ? row.words[0] : u"";
    // Tested before the check for "=", since a bare name is enough here; a value written after it
    // is ignored.
    if (kind == u"bool") {
      putpar(ctx, dst, nullptr, 1);
      continue;
    }
    if (!eq) {
      stmterr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, name.c_str(), MA_END), lineno);
      ok = 0;
      continue;
    }
    if (kind == u"n") {
      char16_t* end = nullptr;
      long n = value.empty() ? 0 : ustrtol(ctx, value.c_str(), &end, 10);
      // Text left over after the digits refuses the value, so "12x" is an error rather than 12.
      if (value.empty() || !end || *end) {
        stmterr(ctx, ZEL_Msg(ctx, 1587, MA_WSTR, row.name, MA_WSTR, value.c_str(), MA_END),
                lineno);
        ok = 0;
        continue;
      }
      putpar(ctx, dst, nullptr, uint16_t(n));
    } else if (kind == u"N") {
      wcslower(ctx, value.data());
      vartype type = 0;
      uint16_t s = value.empty() ? 0 : findvar(ctx, value.c_str(), &type);
      if (s && !isnumtyp(type)) s = 0;
      // A plain number not found as a symbol is defined as a literal; names starting with '#' or
      // '&' never are, so an unknown one is an error.
      if (!s && !value.empty() && value[0] != u'#' && value[0] != u'&' && isnumstr(value.c_str()))
        s = defvar(ctx, value.c_str(), VT_FLTLIT, 0);
      if (!s) {
        bool var = !value.empty() && (value[0] == u'#' || value[0] == u'&');
        stmterr(ctx,
                var ? ZEL_Msg(ctx, 1591, MA_WSTR, value.c_str(), MA_END)
                    : ZEL_Msg(ctx, 1590, MA_WSTR, row.name, MA_END),
                lineno);
        ok = 0;
        continue;
      }
      // Stores a symbol index, where kind "n" stores the number itself.
      putpar(ctx, dst, nullptr, s);
    } else if (kind == u"{}") {
      putpar(ctx, dst, value.c_str(), 0);
    } else {
      wcslower(ctx, value.data());
      int i = 0;
      while (i < 10 && row.words[i] && row.words[i][0] && value != row.words[i]) ++i;
      if (i == 10 || !row.words[i] || !row.words[i][0]) {
        qualerr(ctx, cmd, ZEL_Msg(ctx, 1588, MA_WSTR, row.name, MA_END), lineno, row.words, 10);
        ok = 0;
        continue;
      }
      // Choices count from 1: the first word of the row gives 1, the second 2.
      putpar(ctx, dst, nullptr, uint16_t(i + 1));
    }
  }
  return ok;
}

// Walks the rows from 0 up to i, so an index beyond the end row returns 0 without reading past the
// table.
int qualword(const QualRow* tab, int i, CmdWord* out) {
  for (int k = 0; k <= i; ++k)
    if (!tab[k].name || !tab[k].name[0]) return 0;
  const QualRow& r = tab[i];
  const std::u16string_view kind = r.words[0] ? r.words[0] : u"";
  *out = CmdWord{r.name, r.what, nullptr, kind != u"bool"};
  if (kind == u"bool") return 1;
  if (kind == u"n") out->value = "a whole number";
  else if (kind == u"N") out->value = "a number, a numeric variable or a column";
  else if (kind != u"{}") out->value = "one of", out->choices = r.words;
  // A row's own text replaces the general wording set above; choices, once set, stay.
  if (r.what && kind != u"{}") out->value = r.what;
  return 1;
}
