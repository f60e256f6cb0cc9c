// BEGIN-DOCUMENT ... END-DOCUMENT: the body reader that turns a form letter into code words,
// its markers, and the run that prints it with the current values of its fields.
#include "engine/layout/document.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/reader.h"
#include "engine/lang/runtime.h"
#include "engine/lang/valcmds.h"
#include "engine/layout/report.h"
#include "engine/values/editmask.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

DocState* docstate(EngineContext* ctx, bool make) {
  LayoutState* s = layout(ctx);
  if (!s->docs && make) {
    s->docs = static_cast<DocState*>(memalloc(ctx, sizeof(DocState)));
    std::memset(s->docs, 0, sizeof(DocState));
  }
  return s->docs;
}

void docreset(EngineContext* ctx, ResetMode mode) {
  LayoutState* s = layout(ctx);
  DocState* d = s->docs;
  if (!d) return;
  if (mode == RM_FULL) {
    for (int m = 1; m <= d->nmarks; ++m) memfree(ctx, d->marks[m].name);
    memfree(ctx, d);
    s->docs = nullptr;
    return;
  }
  std::memset(d->origin, 0, sizeof d->origin);
}

int docmark(EngineContext* ctx, const char16_t* name) {
  const DocState* d = docstate(ctx, false);
  if (!d || !name) return 0;
  for (int m = 1; m <= d->nmarks; ++m)
    if (ustricmpa(d->marks[m].name, name) == 0) return m;
  return 0;
}

void docplace(EngineContext* ctx, int doc, int line, int col, int* pline, int* pcol) {
  const DocState* d = docstate(ctx, false);
  const bool known = d && doc >= 0 && doc < DOC_MAX;
  *pline = line + (known ? d->origin[doc][0] : 0);
  *pcol = col + (known ? d->origin[doc][1] : 0);
}

namespace {

bool fieldchar(char16_t c) { return c == u'&' || c == u'$' || c == u'#' || c == u'@'; }

// A variable or column named in a body line, and where its value goes.
struct Field {
  std::u16string name;
  uint16_t sym;  // 0 for a column not yet known: a forward reference is made for it
  uint16_t off;
};

// The line that closes the body: its first word is END-DOCUMENT in any case.
bool isend(const char16_t* ln) {
  while (*ln == u' ') ++ln;
  static const char16_t word[] = u"end-document";
  size_t n = std::char_traits<char16_t>::length(word);
  for (size_t i = 0; i < n; ++i)
    if (!ln[i] || (ln[i] >= u'A' && ln[i] <= u'Z' ? ln[i] + 32 : ln[i]) != word[i]) return false;
  return ln[n] == 0 || ln[n] == u' ';
}

// Reads body line k of document `no` into its code words; markers go to the table.
void docline(EngineContext* ctx, DocState* d, const char16_t* ln, int k, int no) {
  std::u16string src(ln);
  size_t lead = src.find_first_not_of(u' ');
  // ".b" stands for an empty line: the reader drops lines with nothing on them.
  if (lead != std::u16string::npos && src.size() > lead + 1 && src[lead] == u'.' &&
      (src[lead + 1] == u'b' || src[lead + 1] == u'B'))
    src.clear();
  std::u16string out;
  std::vector<Field> fields;
  bool blanked = false;
  for (size_t i = 0; i < src.size();) {
    const char16_t c = src[i];
    if (!fieldchar(c)) {
      out += c;
      ++i;
      continue;
    }
    // Twice the character is the character itself; alone before a blank it is plain text too.
    if (i + 1 < src.size() && src[i + 1] == c) {
      out += c;
      i += 2;
      continue;
    }
    size_t end = src.find(u' ', i);
    if (end == std::u16string::npos) end = src.size();
    if (end == i + 1) {
      out += c;
      ++i;
      continue;
    }
    std::u16string name = src.substr(i, end - i);
    wcslower(ctx, name.data());
    const uint16_t off = uint16_t(out.size());
    out.append(end - i, u' ');
    blanked = true;
    i = end;
    switch (c) {
      case u'#':
        fields.push_back({name, defvar(ctx, name.c_str(), VT_FLTVAR, 0, ln), off});
        break;
      case u'$':
        fields.push_back({name, defvar(ctx, name.c_str(), VT_TXTVAR, 0, ln), off});
        break;
      case u'&': {
        vartype t;
        fields.push_back({name, findvar(ctx, name.c_str(), &t), off});
        break;
      }
      default:
        if (d->nmarks >= DOC_MARKS) {
          cmperr(ctx, ZEL_Msg(ctx, 1369, MA_INT, DOC_MARKS, MA_END), ln);
        } else if (docmark(ctx, name.c_str())) {
          cmperr(ctx, ZEL_Msg(ctx, 1370, MA_WSTR, name.c_str(), MA_END), ln);
        } else {
          DocMark& m = d->marks[++d->nmarks];
          m.name = memwcsdup(ctx, name.c_str());
          m.line = int16_t(k);
          m.col = int16_t(off);
          m.doc = int16_t(no);
        }
        break;
    }
  }
  if (blanked)
    while (!out.empty() && out.back() == u' ') out.pop_back();
  addpar(ctx, out.c_str(), 0);
  PgmImage& g = img(ctx);
  for (const Field& f : fields) {
    addpar(ctx, nullptr, f.sym ? f.sym : addfref(ctx, f.name.c_str(), g.npars, 1));
    addpar(ctx, nullptr, f.off);
  }
  addnopar(ctx);
}

// A field's value as the document prints it: numbers with two decimals, dates in the default
// format of their kind, texts as they are.
std::u16string docval(EngineContext* ctx, uint16_t sym, int lineno) {
  PgmImage& g = img(ctx);
  if (sym == 0 || sym >= g.nsyms) wordfault(ctx, "xdoc()", int(sym));
  const varent& v = g.syms[sym];
  char16_t buf[EDIT_OUTCAP];
  std::u16string s;
  switch (v.type) {
    case VT_FLTCOL: {
      // The column's text as it came from the database, read as a number; always a point.
      char16_t* p = dtow(ctx, uatof(ctx, v.buf ? v.buf : u""), 2, buf);
      s = p;
      if (p != buf) memfree(ctx, p);
      break;
    }
    case VT_DECCOL:
      if (v.buf && v.buf[0]) {
        Em2StdString(ctx, buf, 56, v.val.em, 2);
        locsep(ctx, buf, 1);
        s = buf;
      }
      break;
    default: {
      char16_t* owned;
      const char16_t* t = valtext(ctx, sym, nullptr, buf, &owned, 1, lineno, 2);
      s = t ? t : u"";
      memfree(ctx, owned);
      break;
    }
  }
  return s;
}

}  // namespace

void gdoc(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  uint16_t a1 = 0, a2 = 0;
  gtmpl(ctx, cmd, rest, &a1, &a2, line);
  DocState* d = docstate(ctx, true);
  int no = d->ndocs;
  if (no >= DOC_MAX) {
    cmperr(ctx, ZEL_Msg(ctx, 1368, MA_INT, DOC_MAX, MA_END), line);
    no = DOC_MAX - 1;
  }
  a1 = addpar(ctx, nullptr, uint16_t(no));
  addlin(ctx, cmd, a1, a2, lineno);
  int n;
  for (int k = 0;; ++k) {
    const char16_t* ln = readln(ctx, &n);
    if (!ln) {
      cmperr(ctx, ZEL_Msg(ctx, 1371, MA_END), nullptr);
      break;
    }
    if (isend(ln)) {
      if (d->ndocs < DOC_MAX) ++d->ndocs;
      break;
    }
    docline(ctx, d, ln, k, no);
  }
  addnopar(ctx);
}

void ldoc(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 0);
  cpfcheck(ctx, g.pars[a1] < DOC_MAX);
  for (unsigned w = a1 + 1u;; ++w) {
    cpfcheck(ctx, w < g.npars);
    if (g.pars[w] == NOPAR) return;
    // A line's text, then its fields up to the line's end mark: every field a symbol.
    cpfcheck(ctx, g.pars[w] < g.poolnext);
    for (++w;; w += 2) {
      cpfcheck(ctx, w < g.npars);
      if (g.pars[w] == NOPAR) break;
      cpfcheck(ctx, g.pars[w] != 0 && ldsymok(g, g.pars[w]) && w + 1 < g.npars);
    }
  }
}

void xdoc(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  int line, linerel, col, colrel, len;
  getpos(ctx, a2, &line, &linerel, &col, &colrel, &len);
  // The words end with NOPAR; a program file damaged past its last word reads as ended.
  auto word = [&](unsigned i) { return i < g.npars ? g.pars[i] : NOPAR; };
  uint16_t w = uint16_t(a1 + 1);
  if (word(w) == NOPAR) return;
  puttext(ctx, nullptr, line, linerel, col, colrel, 0);
  const ReportDef* c = layout(ctx)->currpt;
  const int org[2] = {c->curline - c->lineorg, c->curcol - c->colorg};
  const int no = word(a1) < DOC_MAX ? word(a1) : DOC_MAX - 1;
  DocState* d = docstate(ctx, true);
  d->origin[no][0] = org[0];
  d->origin[no][1] = org[1];
  for (int k = 0; word(w) != NOPAR; ++k, ++w) {
    const char16_t* t = nullptr;
    getpar(ctx, w++, &t);
    std::u16string text = t ? t : u"";
    puttext(ctx, text.empty() ? nullptr : text.data(), org[0] + k, 0, org[1], 0, 0);
    for (; word(w) != NOPAR; w = uint16_t(w + 2)) {
      std::u16string v = docval(ctx, word(w), lineno);
      puttext(ctx, v.empty() ? nullptr : v.data(), org[0] + k, 0, org[1] + word(w + 1u), 0, 0);
    }
  }
}
