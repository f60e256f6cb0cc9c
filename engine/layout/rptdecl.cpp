// DECLARE-REPORT, DECLARE-LAYOUT and DECLARE-PRINTER: their keyword tables and checks, the
// measures of a layout, and the FOR-REPORTS and FOR-TOCS lists that make report and TOC sets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/printers.h"
#include "engine/lang/declare.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/scanner.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/outdisp.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

constexpr int WORDMAX = 2048;

// Decipoints per unit, by unit number.
constexpr double unitfactor[7] = {0, 0.5, 1, 10, 28.3464, 283.464, 720};

// A value in whole units of f per one (decipoints, tenths of a point), rounded as the
// declarations store it.
int32_t scaled(double v, double f) {
  // Adding 0.51 and truncating rounds to nearest with a half going up, and the extra hundredth
  // covers halves that binary fractions hold slightly low. A size of 12.25 at f = 10 gives 122.5 +
  // 0.51 = 123.01, stored as 123.
  double m = v * f + 0.51;
  // The cap comes before the cast because converting a double beyond the int32_t range is
  // undefined.
  return m >= 2147483647.0 ? 2147483647 : int32_t(m);
}

bool isletter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Splits a measure into its number and unit; false when the text is no measure.
bool measparts(EngineContext* ctx, const char16_t* text, int unit, double* num, int* u) {
  // A null text becomes an empty one and so ends as "no measure" further down.
  std::u16string t(text ? text : u"");
  while (!t.empty() && t.back() == u' ') t.pop_back();
  size_t n = t.size();
  *u = unit;
  // Two trailing letters are taken as the unit and override the caller's default: "1.5in" splits
  // into "1.5" and the unit of "in", while "1.5" keeps the unit passed in.
  if (n >= 2 && isletter(t[n - 1]) && isletter(t[n - 2])) {
    *u = unitsfx(ctx, t.c_str() + n - 2);
    // An unknown suffix fails the whole text, and *u is then negative, so callers must test the
    // result before they use the unit.
    if (*u < 0) return false;
    t.resize(n - 2);
  }
  while (!t.empty() && t.back() == u' ') t.pop_back();
  // Blanks between number and unit are gone by now. A unit with no number before it leaves an
  // empty text and is refused here.
  if (t.empty() || !isnumstr(t.c_str())) return false;
  *num = uatof(ctx, t.c_str());
  return true;
}

// Lower-cases names the way the registry keeps them.
void lowname(EngineContext* ctx, char16_t* s) { wcslower(ctx, s); }

std::u16string scantext(EngineContext* ctx, int parm) {
  // Stays null when the scan holds no text for the parameter. The caller then gets an empty
  // string, so optional parameters can be read without asking first whether they were given.
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  return t ? t : u"";
}

// The elements of a stored list "(a\x01b)" (or a bare value), blanks around each removed.
std::vector<std::u16string> listparts(const std::u16string& v) {
  // Works on a copy, so the stored list keeps its brackets. The result has at least one element:
  // an empty value yields a single empty string, which lets callers look at element 0 without a
  // size test.
  std::u16string s = v;
  if (!s.empty() && s.front() == u'(') s.erase(0, 1);
  if (!s.empty() && s.back() == u')') s.pop_back();
  std::vector<std::u16string> out;
  size_t at = 0;
  for (;;) {
    // Both the stored separator and a plain comma end an element, so "(a, b)" gives "a" and "b".
    // Two separators in a row give an empty element, which listbits refuses.
    size_t e = s.find_first_of(u"\x01,", at);
    std::u16string part = s.substr(at, e == std::u16string::npos ? e : e - at);
    size_t b = part.find_first_not_of(u' ');
    part = b == std::u16string::npos ? u"" : part.substr(b);
    while (!part.empty() && part.back() == u' ') part.pop_back();
    out.push_back(part);
    if (e == std::u16string::npos) break;
    at = e + 1;
  }
  return out;
}

// A FOR-REPORTS or FOR-TOCS list into a bitmap (all bits for "(all)" or an empty value); -1
// after an error, 1 for every one, else 0.
int listbits(EngineContext* ctx, char16_t* list, const char16_t* line, bool tocs, uint8_t* bits) {
  // Lower-cases the caller's buffer in place, so the list must be writable; callers here pass a
  // copy of the scanned text.
  lowname(ctx, list);
  std::memset(bits, 0, 32);
  std::u16string v(list);
  // Only the exact text "(all)" counts as the whole set. A bare "all", or "all" among other names,
  // goes through the loop below and is refused with 1738.
  if (v.empty() || v == u"(all)") {
    std::memset(bits, 0xff, 32);
    return 1;
  }
  // An error marks the list bad but the loop goes on, so one compile reports each faulty element
  // rather than just the first.
  bool bad = false;
  for (const std::u16string& e : listparts(v)) {
    if (e.empty() || e[0] == u'\'') {
      cmperr(ctx, ZEL_Msg(ctx, tocs ? 1761 : 1737, MA_WSTR, e.c_str(), MA_END), line);
      bad = true;
      continue;
    }
    if (e == u"all") {
      cmperr(ctx, ZEL_Msg(ctx, 1738, MA_END), line);
      bad = true;
      continue;
    }
    if (!chkname(ctx, e.c_str(), line)) {
      bad = true;
      continue;
    }
    int n;
    if (tocs) {
      // A name not yet known is entered in the registry at once, undeclared, because it needs a
      // number for its bit. A later declaration finds this same entry and completes it.
      TocDef* t = tocfind(ctx, e.c_str());
      if (!t) t = tocget(ctx, e.c_str());
      if (!t) continue;  // more than a set holds: the cross-check refuses the program
      n = t->number;
    } else {
      ReportDef* r = rptfind(ctx, e.c_str());
      if (!r) r = rptget(ctx, e.c_str(), nullptr, nullptr);
      if (!r) continue;
      n = r->number;
    }
    // Bits run from the high end of each byte: number 10 sets 0x20 in byte 1. The 32 bytes cover
    // numbers 0 to 255, and setprocs tests the bits in this same order.
    bits[n / 8] = uint8_t(bits[n / 8] | (0x80 >> n % 8));
  }
  return bad ? -1 : 0;
}

// Shared body of forrpts and fortocs. It gives -1 after an error, 0 when reg is 0 and the list is
// merely checked, and otherwise what registering the set returns. Even a check enters unknown
// names in the registry, since listbits needs their numbers.
int forlist(EngineContext* ctx, char16_t* list, const char16_t* line, int reg, bool tocs) {
  uint8_t bits[32];
  int all = listbits(ctx, list, line, tocs, bits);
  if (all < 0) return -1;
  if (!reg) return 0;
  // A null bitmap stands for the whole set, so a list of all members is not stored as a pattern of
  // bits.
  if (tocs) return tsetadd(ctx, all ? nullptr : bits);
  return rsetadd(ctx, all ? nullptr : bits);
}

// The order carries meaning: "no" and "n" sit at even indexes, "yes" and "y" at odd ones, so users
// take the answer as the index & 1.
const char16_t* const yesno[] = {u"no", u"yes", u"n", u"y", nullptr};

// ---- DECLARE-REPORT ----

enum { DR_NAME = 1, DR_TOC, DR_LAYOUT, DR_TYPE, DR_END };
// The printer-type words come in pairs, two per kind, which is why the chosen index is halved
// wherever a kind is needed.
const kwent dclrpttab[] = {
    {u"", nullptr, DR_NAME, KW_TEXT | KW_POSITIONAL},
    {u"toc", nullptr, DR_TOC, KW_TEXT},
    {u"layout", nullptr, DR_LAYOUT, KW_TEXT},
    {u"printer-type", printertypes.data(), DR_TYPE, KW_CHOICE},
    {u"end-declare", nullptr, DR_END, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0}};

// Lower-cases a name parameter in the vector and checks its characters; the name.
std::u16string lowparm(EngineContext* ctx, int parm, const char16_t* line, bool* ok) {
  // The lowered name is put back into the scan's parameters, so the declaring code that runs after
  // the scan reads the same spelling the registry is searched with.
  std::u16string n = scantext(ctx, parm);
  lowname(ctx, n.data());
  PutScanParm(ctx, parm, n.c_str(), 0);
  *ok = chkname(ctx, n.c_str(), line) == 1;
  return n;
}

// Called back by ScanParms for a parameter it has read. A result of 1 follows a reported error;
// gdclrpt stops when the scan fails, so it can rely on these checks.
int chkdclrpt(EngineContext* ctx, int parm, const kwent*, uint8_t* seen, const char16_t* line) {
  bool ok = true;
  switch (parm) {
    case DR_NAME: {
      std::u16string n = scantext(ctx, parm);
      lowname(ctx, n.data());
      PutScanParm(ctx, parm, n.c_str(), 0);
      // A report called "all" could not be told from the word that means all reports in a
      // FOR-REPORTS list.
      if (n == u"all") {
        cmperr(ctx, ZEL_Msg(ctx, 1742, MA_END), line);
        return 1;
      }
      if (!chkname(ctx, n.c_str(), line)) return 1;
      ReportDef* r = rptfind(ctx, n.c_str());
      // An entry may already exist because a list or USE-REPORT referred to the name first. Only
      // one flagged as declared makes this a duplicate.
      if (r && (r->flags & RF_DECLARED)) {
        cmperr(ctx, ZEL_Msg(ctx, 1731, MA_WSTR, n.c_str(), MA_END), line);
        return 1;
      }
      return 0;
    }
    case DR_LAYOUT:
    case DR_TOC:
      lowparm(ctx, parm, line, &ok);
      return ok ? 0 : 1;
    case DR_END:
      // The name is positional and not marked as required in the table, so its absence is caught
      // here, at the keyword that must be present.
      if (!scanseen(seen, DR_NAME)) {
        cmperr(ctx, ZEL_Msg(ctx, 1739, MA_END), line);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// ---- DECLARE-LAYOUT ----

enum {
  // These numbers index the keyword table, the seen flags and lytgroups alike. DL_END is 15, and a
  // longer list would need more than the two flag bytes gdcllyt passes.
  DL_NAME = 1, DL_PAPER, DL_FORMFEED, DL_ORIENT, DL_LMARGIN, DL_TMARGIN, DL_RMARGIN, DL_BMARGIN,
  DL_CHARW, DL_LINEH, DL_LINEW, DL_DEPTH, DL_MAXCOLS, DL_MAXLINES, DL_END
};
const char16_t* const orients[] = {u"portrait", u"landscape", nullptr};
const kwent dcllyttab[] = {
    {u"", nullptr, DL_NAME, KW_TEXT | KW_POSITIONAL},
    {u"paper-size", nullptr, DL_PAPER, KW_LIST},
    {u"formfeed", yesno, DL_FORMFEED, KW_CHOICE},
    {u"orientation", orients, DL_ORIENT, KW_CHOICE},
    {u"left-margin", nullptr, DL_LMARGIN, KW_MEASURE},
    {u"top-margin", nullptr, DL_TMARGIN, KW_MEASURE},
    {u"right-margin", nullptr, DL_RMARGIN, KW_MEASURE},
    {u"bottom-margin", nullptr, DL_BMARGIN, KW_MEASURE},
    {u"char-width", nullptr, DL_CHARW, KW_MEASURE},
    {u"line-height", nullptr, DL_LINEH, KW_MEASURE},
    {u"line-width", nullptr, DL_LINEW, KW_MEASURE},
    {u"page-depth", nullptr, DL_DEPTH, KW_MEASURE},
    {u"max-columns", nullptr, DL_MAXCOLS, KW_INT},
    {u"max-lines", nullptr, DL_MAXLINES, KW_INT},
    {u"end-declare", nullptr, DL_END, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0}};

// Sizes are in decipoints, 720 to the inch, and stand as the paper lies in its own orientation:
// letter is 8.5 by 11 inches, so 6120 by 7920. The envelopes are listed as landscape with the long
// side already as width.
struct Paper {
  const char16_t* name;
  char16_t orient;
  int32_t width, height;
};
const Paper papers[] = {
    {u"letter", u'p', 6120, 7920},   {u"legal", u'p', 6120, 10080}, {u"a4", u'p', 5954, 8416},
    {u"executive", u'p', 5220, 7560}, {u"b5", u'p', 5162, 7286},    {u"com-10", u'l', 6840, 2970},
    {u"monarch", u'l', 5400, 2790},  {u"dl", u'l', 6235, 3117},    {u"c5", u'l', 6491, 4592}};
// Serves the message that lists the accepted names. It repeats the names in papers, so a paper
// added there belongs here too.
const char16_t* const papernames[] = {u"letter", u"legal",   u"a4", u"executive", u"b5",
                                      u"com-10", u"monarch", u"dl", u"c5",        nullptr};

const Paper* findpaper(const std::u16string& name) {
  for (const Paper& p : papers)
    if (ustricmpa(name.c_str(), p.name) == 0) return &p;
  return nullptr;
}

// The groups of which a layout names one member at most.
const int lytgroups[2][3] = {{DL_MAXLINES, DL_BMARGIN, DL_DEPTH}, {DL_MAXCOLS, DL_RMARGIN, DL_LINEW}};

// Yields an empty text instead of null, since the result goes straight into a message argument.
const char16_t* keyof(const kwent* tab, int parm) {
  const char16_t* k = ScanParmName(parm, tab);
  return k ? k : u"";
}

// The default unit of a layout measure: points for the cell sizes, inches for the rest.
int lytunit(int parm) { return parm == DL_CHARW || parm == DL_LINEH ? MU_PT : MU_IN; }

// Refuses what gdcllyt could not compute with: contradictory members of a group, negative margins,
// and sizes that round to nothing or exceed the stored range.
int chkdcllyt(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen,
              const char16_t* line) {
  // Each member of a group fixes the same extent in its own way, so two of them could disagree.
  // Whichever comes second is refused: with max-lines already seen, page-depth reports the pair
  // through 1735.
  for (const auto& g : lytgroups)
    for (int m : g)
      if (m == parm)
        for (int o : g)
          if (o != parm && scanseen(seen, unsigned(o))) {
            cmperr(ctx, ZEL_Msg(ctx, 1735, MA_WSTR, keyof(tab, parm), MA_WSTR, keyof(tab, o),
                                MA_END),
                   line);
            return 1;
          }
  // Gives 0 for a good value and 1 after reporting, so a case can chain it with fits by || and
  // report one error at most.
  auto bound = [&](bool ok, const char* rel) {
    if (ok) return 0;
    cmperr(ctx, ZEL_Msg(ctx, 1746, MA_WSTR, keyof(tab, parm), MA_STR, rel, MA_END), line);
    return 1;
  };
  // The layout keeps a measure as whole decipoints: one beyond 32 bits of them is refused with
  // the value as written, rather than taken as the largest measure.
  auto fits = [&](double dp, const std::u16string& text, const char* rel) {
    // Uses the same 0.51 as getmeas, so the limit is tested on the rounded value the layout would
    // store.
    if (dp + 0.51 < 2147483648.0) return 0;
    cmperr(ctx, ZEL_Msg(ctx, 2082, MA_WSTR, keyof(tab, parm), MA_WSTR, text.c_str(), MA_STR, rel,
                        MA_STR, "0", MA_STR, "<=", MA_STR, "2147483647dp", MA_END),
           line);
    return 1;
  };
  switch (parm) {
    case DL_NAME: {
      bool ok;
      std::u16string n = lowparm(ctx, parm, line, &ok);
      if (!ok) return 1;
      LayoutDef* l = lytfind(ctx, n.c_str());
      // An entry that exists without the flag was only referred to so far, and this declaration
      // fills it in.
      if (l && (l->flags & LF_DECLARED)) {
        cmperr(ctx, ZEL_Msg(ctx, 1732, MA_WSTR, n.c_str(), MA_END), line);
        return 1;
      }
      return 0;
    }
    case DL_PAPER: {
      std::vector<std::u16string> parts = listparts(scantext(ctx, parm));
      // One element is read as a paper name and two as width and height. A single measure such as
      // "(8in)" is therefore looked up as a name and refused with the list of names.
      if (parts.size() == 1) {
        if (findpaper(parts[0])) return 0;
        cmperr(ctx, ZEL_Msg(ctx, 1758, MA_WSTR, parts[0].c_str(), MA_END), nullptr);
        ListScanWords(ctx, papernames, line);
        return 1;
      }
      bool ok = parts.size() == 2;
      for (size_t i = 0; ok && i < parts.size(); ++i) {
        const std::u16string& p = parts[i];
        size_t n = p.size();
        // A trailing letter without a known two-letter unit gets its own message, 1602, ahead of
        // the general refusal. The length test comes first so that a one-character part is not
        // read from before its start.
        if (n >= 1 && isletter(p[n - 1]) && (n < 2 || unitsfx(ctx, p.c_str() + n - 2) < 0)) {
          cmperr(ctx, ZEL_Msg(ctx, 1602, MA_WSTR, keyof(tab, parm), MA_END), line);
          return 1;
        }
        double v = 0;
        // A size must round to at least one decipoint. 0.001in is 0.72, and 0.72 + 0.51 reaches 1;
        // 0.0005in is 0.36 and falls short.
        ok = getmeasf(ctx, p.c_str(), MU_IN, &v) && v > 0 && v + 0.51 >= 1;
        if (ok && fits(v, p, ">")) return 1;
      }
      if (ok) return 0;
      cmperr(ctx, ZEL_Msg(ctx, 1734, MA_WSTR, keyof(tab, parm), MA_END), line);
      return 1;
    }
    case DL_LMARGIN: case DL_TMARGIN: case DL_RMARGIN: case DL_BMARGIN: {
      double v = 0;
      const std::u16string t = scantext(ctx, parm);
      getmeasf(ctx, t.c_str(), MU_IN, &v);
      // A margin of zero is allowed, unlike a paper size or a cell size.
      return bound(v >= 0, ">=") || fits(v, t, ">=");
    }
    case DL_CHARW: case DL_LINEH: case DL_LINEW: case DL_DEPTH: {
      // The layout holds whole decipoints: a measure that rounds to none is no cell and no
      // line, and the grid would be divided by it.
      double v = 0;
      const std::u16string t = scantext(ctx, parm);
      getmeasf(ctx, t.c_str(), lytunit(parm), &v);
      // Tests the rounded size as well as the sign: a char-width of 0.05pt is 0.5 decipoints and
      // rounds to 1, but 0.04pt gives 0.4 + 0.51 = 0.91, stored as 0, and is refused. The sign is
      // tested first, so scaled sees positive values only.
      return bound(v > 0 && scaled(v, 1) > 0, ">") || fits(v, t, ">");
    }
    case DL_MAXCOLS: case DL_MAXLINES:
      // Only the lower bound is held here; a count beyond the largest grid is met in gdcllyt,
      // which reports 1458.
      return bound(uatof(ctx, scantext(ctx, parm).c_str()) > 0, ">");
    case DL_END:
      if (scanseen(seen, DL_NAME)) return 0;
      cmperr(ctx, ZEL_Msg(ctx, 1740, MA_END), line);
      return 1;
    default:
      return 0;
  }
}

// ---- DECLARE-PRINTER ----

enum {
  // The order matters to the DP_END check, which walks from DP_FORRPTS up to DP_END: a new
  // parameter must go between those two to be tested against the printer's kind.
  DP_NAME = 1, DP_FORRPTS, DP_TYPE, DP_INIT, DP_RESET, DP_PTSIZE, DP_FONTTYPE, DP_SYMSET,
  DP_STARTUP, DP_FONT, DP_PITCH, DP_BBOLD, DP_ABOLD, DP_COLOR, DP_END
};
const char16_t* const fonttypes[] = {u"fixed", u"proportional", nullptr};
const kwent dclptrtab[] = {
    {u"", nullptr, DP_NAME, KW_TEXT | KW_POSITIONAL},
    {u"for-reports", nullptr, DP_FORRPTS, KW_LIST},
    {u"type", printertypes.data(), DP_TYPE, KW_CHOICE},
    {u"init-string", nullptr, DP_INIT, KW_TEXT},
    {u"reset-string", nullptr, DP_RESET, KW_TEXT},
    {u"point-size", nullptr, DP_PTSIZE, KW_NUM},
    {u"font-type", fonttypes, DP_FONTTYPE, KW_CHOICE},
    {u"symbol-set", nullptr, DP_SYMSET, KW_TEXT},
    {u"startup-file", nullptr, DP_STARTUP, KW_TEXT},
    {u"font", nullptr, DP_FONT, KW_INT},
    {u"pitch", nullptr, DP_PITCH, KW_NUM},
    {u"before-bold", nullptr, DP_BBOLD, KW_TEXT},
    {u"after-bold", nullptr, DP_ABOLD, KW_TEXT},
    {u"color", yesno, DP_COLOR, KW_CHOICE},
    {u"end-declare", nullptr, DP_END, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0}};

// The position of a name is its printer kind, so the order must agree with the kind numbers and
// with the bits in kindsof.
const char16_t* const builtins[] = {u"default-lp", u"default-hp", u"default-ps", u"default-ht",
                                    u"default-pd"};

// The built-in printer a name is, by kind; -1 for another name.
int builtinkind(const std::u16string& name) {
  for (int k = 0; k < 5; ++k)
    if (name == builtins[k]) return k;
  return -1;
}

// The printer kinds that accept a parameter, as a bit per kind; all kinds for the others.
int kindsof(int parm) {
  // Bit k belongs to kind k, so the caller tests a kind with 1 << kind.
  constexpr int LP = 1, HP = 2, PS = 4, HT = 8, PD = 16;
  switch (parm) {
    case DP_FONTTYPE: case DP_FONT: case DP_PITCH: return HP | PS | PD;
    case DP_PTSIZE: return HP | PS | HT | PD;
    case DP_SYMSET: return HP;
    case DP_STARTUP: return PS;
    case DP_BBOLD: case DP_ABOLD: return LP;
    default: return LP | HP | PS | HT | PD;
  }
}

int chkdclptr(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen,
              const char16_t* line) {
  // Read again on each call, because later cases need to know whether the printer is a built-in
  // one. It is empty until the name has been scanned.
  std::u16string name = scantext(ctx, DP_NAME);
  switch (parm) {
    case DP_NAME: {
      bool ok;
      name = lowparm(ctx, parm, line, &ok);
      if (!ok) return 1;
      PrinterDef* p = ptrfind(ctx, name.c_str());
      if (p && (p->flags & PF_DECLARED)) {
        cmperr(ctx, ZEL_Msg(ctx, 1733, MA_WSTR, name.c_str(), MA_END), line);
        return 1;
      }
      return 0;
    }
    case DP_FORRPTS:
    case DP_TYPE: {
      // A built-in printer has its kind fixed by its name, so neither a type nor a list of reports
      // may be given for it.
      if (builtinkind(name) >= 0) {
        cmperr(ctx, ZEL_Msg(ctx, 1736, MA_WSTR, keyof(tab, parm), MA_END), line);
        return 1;
      }
      if (parm == DP_TYPE) return 0;
      std::u16string l = scantext(ctx, parm);
      // Passes reg as 0 to check the list without making a set; gdclptr registers it once the
      // whole statement has been accepted.
      return forrpts(ctx, l.data(), line, 0) < 0 ? 1 : 0;
    }
    case DP_FONT: case DP_PTSIZE: case DP_PITCH: {
      // The bounds ALTER-PRINTER holds a printer to: a font number from 0 to 16 bits, a size
      // above 0 that the output side reads from the printer's text of seven units. A value
      // beyond them is refused as written, not cut to another number or drawn at size 0.
      const std::u16string t = scantext(ctx, parm);
      const bool font = parm == DP_FONT;
      const double v = uatof(ctx, t.c_str());
      // The limit keeps a font number within the int16_t that gdclptr casts it to. Sizes may not
      // be 0, but a font number may.
      if (font ? v >= 0 && v <= INT16_MAX : v > 0 && v <= PTR_SIZEMAX) return 0;
      cmperr(ctx, ZEL_Msg(ctx, 2082, MA_WSTR, keyof(tab, parm), MA_WSTR, t.c_str(), MA_STR,
                          font ? ">=" : ">", MA_STR, "0", MA_STR, "<=",
                          MA_STR, font ? "32767" : "9999999", MA_END),
             line);
      return 1;
    }
    case DP_INIT: case DP_RESET: case DP_BBOLD: case DP_ABOLD: {
      std::u16string t = scantext(ctx, parm);
      // The converted text is thrown away, as only the error result counts here; esccopy converts
      // again when the printer is filled in. The buffer relies on escstr not making a text longer
      // than it was written.
      std::u16string out(t.size() + 1, u'\0');
      return escstr(ctx, out.data(), t.c_str(), line);
    }
    case DP_END: {
      if (!scanseen(seen, DP_NAME)) {
        cmperr(ctx, ZEL_Msg(ctx, 1741, MA_END), line);
        return 1;
      }
      int bad = 0;
      // The two texts bracket bold print, so one without the other is refused. The check waits for
      // the end because they may come in either order.
      if (scanseen(seen, DP_BBOLD) != scanseen(seen, DP_ABOLD)) {
        cmperr(ctx, ZEL_Msg(ctx, 1529, MA_END), line);
        bad = 1;
      }
      // The type word decides the kind, else the built-in name, else kind 0, the line printer. For
      // "default-ps" without a type this is 2; for an unknown name builtinkind gives -1, which the
      // max turns into 0.
      int kind = scanseen(seen, DP_TYPE) ? GetScanParm(ctx, DP_TYPE, nullptr) / 2
                                         : std::max(builtinkind(name), 0);
      // Runs once the kind is certain, whatever order the keywords came in, and reports each
      // misfit. With kind 2 (PostScript), symbol-set allows bit 2 only while 1 << 2 is 4, so it is
      // refused.
      for (int p = DP_FORRPTS; p < DP_END; ++p)
        if (scanseen(seen, unsigned(p)) && !(kindsof(p) & (1 << kind))) {
          cmperr(ctx, ZEL_Msg(ctx, 1745, MA_WSTR, keyof(tab, p), MA_WSTR, printerkindname(kind),
                              MA_END),
                 line);
          bad = 1;
        }
      return bad;
    }
    default:
      return 0;
  }
}

// A printer text of at most seven units.
void text7(char16_t (&dst)[8], const std::u16string& src) {
  // Copies at most seven units and then sets the eighth itself, so a longer text is cut and still
  // ends inside the array.
  ustrncpy(dst, src.c_str(), 7);
  dst[7] = 0;
}

char16_t* esccopy(EngineContext* ctx, const std::u16string& t, const char16_t* line) {
  // The result of escstr is not looked at, as chkdclptr has already refused texts it cannot
  // convert. The copy returned belongs to the printer, and gdclptr frees it when a new text
  // replaces it.
  std::u16string out(t.size() + 1, u'\0');
  escstr(ctx, out.data(), t.c_str(), line);
  return memwcsdup(ctx, out.c_str());
}

}  // namespace

// ---- measures ----

int getmeasf(EngineContext* ctx, const char16_t* text, int unit, double* out) {
  // Gives the measure in decipoints, unrounded, so that checks can see values the stored integer
  // would hide. On failure *out is left alone, which is why callers set it beforehand. A unit
  // outside MU_TW to MU_IN passes the number through unscaled.
  double num;
  int u;
  if (!measparts(ctx, text, unit, &num, &u)) return 0;
  *out = u >= MU_TW && u <= MU_IN ? num * unitfactor[u] : num;
  return 1;
}

int getmeas(EngineContext* ctx, const char16_t* text, int unit, int32_t* out) {
  double num;
  int u;
  // Stricter than getmeasf: a unit outside the table is a failure here, since the result must be
  // decipoints.
  if (!measparts(ctx, text, unit, &num, &u) || u < MU_TW || u > MU_IN) return 0;
  // "8.5in" gives 6120 + 0.51, stored as 6120. The next line holds values beyond 32 bits at the
  // nearest end instead of casting them.
  double v = num * unitfactor[u] + 0.51;
  *out = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
  return 1;
}

void meastext(EngineContext*, int32_t dp, char16_t* buf, int size, int unit) {
  // With no room for even the terminator, the buffer is left untouched.
  if (size <= 0) return;
  char b[64];
  if (unit == MU_TW) {
    // A decipoint is two twips.
    snprintf(b, sizeof b, "%lld", static_cast<long long>(dp) * 2);
  } else if (unit == MU_DP || unit < MU_TW || unit > MU_IN) {
    // Decipoints need no conversion, and a unit outside the table is written as decipoints too,
    // which keeps the division below within unitfactor.
    snprintf(b, sizeof b, "%d", int(dp));
  } else {
    // Four decimals, then trailing zeros and a bare point are dropped: 360 in inches goes from
    // "0.5000" to "0.5", and 7200 in points from "720.0000" to "720". The point stops the loop
    // before it reaches zeros of the whole part.
    snprintf(b, sizeof b, "%.4f", dp / unitfactor[unit]);
    char* e = b + std::strlen(b);
    while (e > b && e[-1] == '0') *--e = 0;
    if (e > b && e[-1] == '.') *--e = 0;
  }
  int i = 0;
  // A text too long for the buffer is cut at size - 1 units, leaving room for the terminator.
  for (; b[i] && i < size - 1; ++i) buf[i] = char16_t(b[i]);
  buf[i] = 0;
}

// ---- report and TOC lists ----

int forrpts(EngineContext* ctx, char16_t* list, const char16_t* line, int reg) {
  return forlist(ctx, list, line, reg, false);
}

int fortocs(EngineContext* ctx, char16_t* list, const char16_t* line, int reg) {
  return forlist(ctx, list, line, reg, true);
}

int forbits(EngineContext* ctx, char16_t* list, const char16_t* line, int tocs, uint8_t* bits) {
  // Both a named list and "(all)" give 0, as the caller reads the difference from the bits. No set
  // is registered.
  return listbits(ctx, list, line, tocs != 0, bits) < 0 ? -1 : 0;
}

void setprocs(EngineContext* ctx, int rset, const uint16_t procs[4]) {
  // A negative set number means the current report alone. A number that leads to no set changes
  // nothing, rather than falling back to the current report.
  const uint8_t* bits = rset >= 0 ? rsetget(ctx, rset) : nullptr;
  if (rset >= 0 && !bits) return;
  for (ReportDef* r = layout(ctx)->rpts; r; r = r->next) {
    if (bits ? !(bits[r->number / 8] & (0x80 >> r->number % 8)) : r != layout(ctx)->currpt)
      continue;
    // 0xFFFF marks a procedure the statement did not name, so the report keeps the one it had.
    for (int i = 0; i < 4; ++i)
      if (procs[i] != 0xFFFF) r->procs[i] = procs[i];
  }
}

// ---- the declarations ----

void gdclrpt(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  uint8_t seen[2] = {};
  // The checks run inside the scan and write lowered names back, so the texts read below are
  // already in registry form.
  if (!ScanParms(ctx, dclrpttab, seen, chkdclrpt, rest, line)) return;
  std::u16string name = scantext(ctx, DR_NAME);
  // A report that names no layout uses the one called "default".
  std::u16string lyt = scanseen(seen, DR_LAYOUT) ? scantext(ctx, DR_LAYOUT) : u"default";
  std::u16string toc = scantext(ctx, DR_TOC);
  bool hastoc = scanseen(seen, DR_TOC);
  ReportDef* r = rptget(ctx, name.c_str(), lyt.c_str(), hastoc ? toc.c_str() : nullptr);
  if (!r) return;
  // A table of contents named here is referenced like one of a FOR-TOCS list, so that the
  // cross-check refuses it when no DECLARE-TOC declares it, as it refuses an unknown layout.
  if (hastoc && !tocfind(ctx, toc.c_str())) tocget(ctx, toc.c_str());
  if (scanseen(seen, DR_TYPE)) r->printerkind = GetScanParm(ctx, DR_TYPE, nullptr) / 2;
  // Refused now, or the report's pages would go to no back-end.
  if (const char* m = kindrefused(ctx, r->printerkind)) cmperr(ctx, m, line);
  // Set last; it is what makes chkdclrpt refuse a second declaration of the name.
  r->flags |= RF_DECLARED;
}

void gdcllyt(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  uint8_t seen[2] = {};
  // The numbered steps below depend on their order: orientation sets defaults, paper and margins
  // bound the room, the cell divides it, and explicit widths and counts then override what was
  // derived.
  if (!ScanParms(ctx, dcllyttab, seen, chkdcllyt, rest, line)) return;
  LayoutDef* l = lytget(ctx, scantext(ctx, DL_NAME).c_str());
  if (!l) return;
  auto given = [&](int p) { return scanseen(seen, unsigned(p)); };
  auto meas = [&](int p) {
    int32_t v = 0;
    getmeas(ctx, scantext(ctx, p).c_str(), lytunit(p), &v);
    return v;
  };
  l->flags &= ~LF_PAPER;
  // Half an inch each. The right and bottom margins are not kept in the layout; they count only
  // through the line width and page depth worked out from them.
  int32_t right = 360, bottom = 360;
  // 1. Orientation.
  if (given(DL_ORIENT) && GetScanParm(ctx, DL_ORIENT, nullptr) == 1) {
    // Landscape starts from a text area of 10 by 7.5 inches. The 100 columns and 45 lines
    // correspond to cells of 72 by 120 decipoints.
    l->orientation = u'l';
    l->linewidth = 7200;
    l->pagedepth = 5400;
    l->maxcolumns = 100;
    l->maxlines = 45;
  }
  // 2. The paper.
  if (given(DL_PAPER)) {
    l->flags |= LF_PAPER;
    std::vector<std::u16string> parts = listparts(scantext(ctx, DL_PAPER));
    if (parts.size() == 2) {
      getmeas(ctx, parts[0].c_str(), MU_IN, &l->paperwidth);
      getmeas(ctx, parts[1].c_str(), MU_IN, &l->paperheight);
    } else if (const Paper* p = findpaper(parts[0])) {
      // The paper's own orientation applies unless one was given. When the given one differs, the
      // sides are exchanged: a4 in landscape becomes 8416 by 5954.
      if (!given(DL_ORIENT)) l->orientation = p->orient;
      l->paperwidth = p->width;
      l->paperheight = p->height;
      if (l->orientation != p->orient) std::swap(l->paperwidth, l->paperheight);
    }
  } else {
    // Without a paper size, the paper is taken as the text area plus margins, using the margins
    // held before step 4. A new margin then eats into the text: with 360 + 7200 + 360 = 7920, a
    // left margin of 720 leaves 6840.
    l->paperwidth = l->leftmargin + l->linewidth + right;
    l->paperheight = l->topmargin + l->pagedepth + bottom;
  }
  // 3. Form feeds.
  if (given(DL_FORMFEED)) {
    if (GetScanParm(ctx, DL_FORMFEED, nullptr) & 1) l->flags |= LF_FORMFEED;
    else l->flags &= ~LF_FORMFEED;
  }
  // 4. Margins; the output side gets the left and top ones in inches.
  if (given(DL_LMARGIN)) {
    l->leftmargin = meas(DL_LMARGIN);
    // The size of 7 limits the text to six units and a terminator.
    meastext(ctx, l->leftmargin, l->leftin, 7, MU_IN);
  }
  if (given(DL_TMARGIN)) {
    l->topmargin = meas(DL_TMARGIN);
    meastext(ctx, l->topmargin, l->topin, 7, MU_IN);
  }
  if (given(DL_RMARGIN)) right = meas(DL_RMARGIN);
  if (given(DL_BMARGIN)) bottom = meas(DL_BMARGIN);
  // 5. The cell: its sizes, and their texts in points.
  for (int p : {DL_CHARW, DL_LINEH}) {
    if (!given(p)) continue;
    double v = 0;
    getmeasf(ctx, scantext(ctx, p).c_str(), MU_PT, &v);
    // The text is made from the rounded decipoints, not copied from the source, so the cell size
    // in points agrees with the one the grid is divided by.
    int32_t dp = scaled(v, 1);
    char16_t(&txt)[8] = p == DL_CHARW ? l->charpt : l->linept;
    meastext(ctx, dp, txt, 8, MU_PT);
    (p == DL_CHARW ? l->charwidth : l->lineheight) = dp;
  }
  // 6 and 7. The grid across and down; counts past the largest grid give 1458, and a width or
  // depth below none holds no line or column (which the registry's check reports).
  bool big = false;
  // Clamps to what an int16_t holds and remembers an overflow in big, so that one message covers
  // both directions.
  auto count = [&](int64_t n) -> int16_t {
    if (n > 0x7fff) big = true;
    return int16_t(n > 0x7fff ? 0x7fff : n < 0 ? 0 : n);
  };
  // The room between the margins, counted whole: margins whose sum passes the 32-bit end are
  // refused (1100) rather than wrapped round to some other width.
  auto room = [&](int64_t v) -> int32_t {
    if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
    cmperr(ctx, ZEL_Msg(ctx, 1100, MA_STR, std::to_string(v).c_str(), MA_END), line);
    return 0;
  };
  // Either cell size causes both directions to be worked out again from the paper.
  const bool cell = given(DL_CHARW) || given(DL_LINEH);
  if (given(DL_PAPER) || given(DL_LMARGIN) || given(DL_RMARGIN) || cell) {
    l->linewidth = room(int64_t(l->paperwidth) - l->leftmargin - right);
    // Whole columns only; a remainder stays unused. Letter paper with half-inch margins leaves
    // 6120 - 360 - 360 = 5400, or 75 columns of 72. The division needs a width above 0, which is
    // why chkdcllyt refuses a cell that rounds to none.
    l->maxcolumns = count(l->linewidth / l->charwidth);
  }
  if (given(DL_LINEW)) {
    l->linewidth = meas(DL_LINEW);
    l->maxcolumns = count(l->linewidth / l->charwidth);
  }
  // Here the derivation runs backwards: the count sets the width, so 80 columns of 72 give 5760.
  // The product is formed in 64 bits and capped before it is stored.
  if (given(DL_MAXCOLS)) {
    int64_t n = uatoi(ctx, scantext(ctx, DL_MAXCOLS).c_str());
    l->maxcolumns = count(n);
    l->linewidth = int32_t(std::min<int64_t>(n * l->charwidth, INT32_MAX));
  }
  if (given(DL_PAPER) || given(DL_TMARGIN) || given(DL_BMARGIN) || cell) {
    // The same reckoning down the page: 7920 - 360 - 360 = 7200, or 60 lines of 120.
    l->pagedepth = room(int64_t(l->paperheight) - l->topmargin - bottom);
    l->maxlines = count(l->pagedepth / l->lineheight);
  }
  if (given(DL_DEPTH)) {
    l->pagedepth = meas(DL_DEPTH);
    l->maxlines = count(l->pagedepth / l->lineheight);
  }
  // Comes last so that an explicit line count replaces the depth derived from the paper.
  if (given(DL_MAXLINES)) {
    int64_t n = uatoi(ctx, scantext(ctx, DL_MAXLINES).c_str());
    l->maxlines = count(n);
    l->pagedepth = int32_t(std::min<int64_t>(n * l->lineheight, INT32_MAX));
  }
  if (big) {
    // One overflow sets both counts to the limit, including the direction that fitted.
    l->maxlines = l->maxcolumns = 0x7fff;
    cmperr(ctx, ZEL_Msg(ctx, 1458, MA_END), line);
  }
  l->flags |= LF_DECLARED;
}

void gdclptr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  uint8_t seen[2] = {};
  if (!ScanParms(ctx, dclptrtab, seen, chkdclptr, rest, line)) return;
  std::u16string name = scantext(ctx, DP_NAME);
  PrinterDef* p = ptrget(ctx, name.c_str());
  if (!p) return;
  auto given = [&](int k) { return scanseen(seen, unsigned(k)); };
  // 1. The kind.
  p->kind = int16_t(given(DP_TYPE) ? GetScanParm(ctx, DP_TYPE, nullptr) / 2
                                   : std::max(builtinkind(name), 0));
  // 2. The reports that use it.
  if (given(DP_FORRPTS)) {
    std::u16string l = scantext(ctx, DP_FORRPTS);
    // This time the list is registered. The printer keeps the set's number, and keeps its former
    // set if registering fails.
    int set = forrpts(ctx, l.data(), line, 1);
    if (set >= 0) p->reportset = int16_t(set);
  }
  // 3. Device texts.
  struct {
    // Pairs each keyword with the string it replaces, so the four device texts share one loop. The
    // printer owns these strings.
    int parm;
    char16_t** dst;
  } texts[] = {{DP_INIT, &p->initstring}, {DP_RESET, &p->resetstring},
               {DP_BBOLD, &p->beforebold}, {DP_ABOLD, &p->afterbold}};
  for (const auto& t : texts)
    if (given(t.parm)) {
      // The printer may hold a text already, and it is released before its pointer is overwritten.
      memfree(ctx, *t.dst);
      *t.dst = esccopy(ctx, scantext(ctx, t.parm), line);
    }
  if (given(DP_STARTUP)) {
    memfree(ctx, p->startupfile);
    // Kept as written; unlike the device texts, a file name does not go through escstr.
    p->startupfile = memwcsdup(ctx, scantext(ctx, DP_STARTUP).c_str());
  }
  // 4. Sizes and the symbol set.
  if (given(DP_PTSIZE)) {
    std::u16string t = scantext(ctx, DP_PTSIZE);
    // Held twice: in tenths of a point for reckoning, so 10.5 becomes 105, and as the first seven
    // units of the text as written.
    p->pointsize10 = scaled(uatof(ctx, t.c_str()), 10);
    text7(p->ptsizetext, t);
  }
  if (given(DP_PITCH)) {
    std::u16string t = scantext(ctx, DP_PITCH);
    // Pitch is kept times 72: 12 becomes 864, and 16.67 gives 1200.24 + 0.51, stored as 1200.
    p->pitch72 = scaled(uatof(ctx, t.c_str()), 72);
    text7(p->pitchtext, t);
  }
  if (given(DP_SYMSET)) text7(p->symset, scantext(ctx, DP_SYMSET));
  // 5. The font.
  if (given(DP_FONTTYPE))
    p->fonttype = GetScanParm(ctx, DP_FONTTYPE, nullptr) == 1 ? u'p' : u'f';
  if (given(DP_FONT)) {
    std::u16string t = scantext(ctx, DP_FONT);
    memfree(ctx, p->fonttext);
    p->fonttext = memwcsdup(ctx, t.c_str());
    // The number and its text are replaced together so they keep naming the same font. The cast
    // loses nothing, as chkdclptr has held the value to 32767.
    p->font = int16_t(uatoi(ctx, t.c_str()));
  }
  if (given(DP_COLOR)) p->color = GetScanParm(ctx, DP_COLOR, nullptr) & 1;
  // 6. An HP PCL font that is not of fixed pitch is proportional unless the type was given.
  if (p->kind == PK_HP && !given(DP_FONTTYPE) && !isfixfnt(p->font)) p->fonttype = u'p';
  p->flags |= PF_DECLARED;
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys rptdeclkeys[] = {
    {CMD_DECLARE_REPORT, nullptr, dclrpttab, nullptr},
    {CMD_DECLARE_LAYOUT, nullptr, dcllyttab, nullptr},
    {CMD_DECLARE_PRINTER, nullptr, dclptrtab, nullptr,
     "<code>color=yes</code> makes the printer a colour printer: a chart with "
     "<code>fill=color</code> comes out in colour in the report's output of this printer's "
     "kind (PDF, HTML); on a printer without colour it is drawn in greys."},
    {0, nullptr, nullptr, nullptr},
};
