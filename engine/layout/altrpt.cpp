// ALTER-REPORT: the heading and footing the current report uses (now on a page not yet begun,
// else from the next page) and the PDF document options it gathers for its end: information,
// viewer preferences, open action, page mode, page transition and security.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/cpfio.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/layout/docrec.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/ustr.h"
#include "platform/pdfkit/pdfkit.h"
#include "platform/unikit/utf.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

// The numbers are written into the compiled statement, where a 0 ends the pairs, so they begin at
// 1. Their order counts: keyname and altrpttab follow it, islist takes everything from AR_INFO on
// as a list, and galtrpt writes the pairs in it. AR_COUNT sizes the arrays indexed by parameter,
// so a new last entry must move it.
enum {
  AR_HEAD = 1, AR_HEADSIZE, AR_FOOT, AR_FOOTSIZE, AR_INFO, AR_VIEWER, AR_OPEN, AR_MODE,
  AR_TRANS, AR_SEC, AR_COUNT = AR_SEC
};
const kwent altrpttab[] = {{u"heading", nullptr, AR_HEAD, KW_TXTSYM},
                           {u"heading-size", nullptr, AR_HEADSIZE, KW_INTVAR},
                           {u"footing", nullptr, AR_FOOT, KW_TXTSYM},
                           {u"footing-size", nullptr, AR_FOOTSIZE, KW_INTVAR},
                           {u"pdf-information", nullptr, AR_INFO, KW_LIST},
                           {u"pdf-viewer-preference", nullptr, AR_VIEWER, KW_LIST},
                           {u"pdf-open-action", nullptr, AR_OPEN, KW_LIST},
                           {u"pdf-appearance", nullptr, AR_MODE, KW_LIST},
                           {u"pdf-page-transition", nullptr, AR_TRANS, KW_LIST},
                           {u"pdf-security", nullptr, AR_SEC, KW_LIST},
                           {nullptr, nullptr, 0, 0}};

// The name a message shows for a parameter. The table is indexed by the AR_ numbers, with an empty
// entry for 0, and must grow along with them; a number outside it gives an empty text.
const char* keyname(int parm) {
  static const char* const names[] = {"",
                                      "heading",
                                      "heading-size",
                                      "footing",
                                      "footing-size",
                                      "pdf-information",
                                      "pdf-viewer-preference",
                                      "pdf-open-action",
                                      "pdf-appearance",
                                      "pdf-page-transition",
                                      "pdf-security"};
  return parm >= 1 && parm <= AR_COUNT ? names[parm] : "";
}

// ---- word tables ----
const char* const reserved[] = {"CreationDate", "ModDate", "Producer", "Trapped", nullptr};
// The position is the slot pdfopts works with: 0 to 5 take false or true, 6 takes a word of
// nfsmodes and 7 a word of directions. Moving a word changes which values it accepts and where it
// is stored.
const char* const viewkeys[] = {"toolbar",   "menubar",         "windowui",
                                "fitwindow", "centerwindow",    "displaydoctitle",
                                "nonfullscreen-pagemode", "direction", nullptr};
// The position is the value stored, so "false" must stay at 0 and "true" at 1.
const char* const truefalse[] = {"false", "true", nullptr};
const char* const nfsmodes[] = {"usenone", "usethumbs", "useoutlines", nullptr};
const char* const directions[] = {"l2r", "r2l", nullptr};
const char* const fitkinds[] = {"window",  "fixed",   "width",        "height",
                                "rectangle", "visible", "visiblewidth", "visibleheight", nullptr};
// The position is the index into the report's open array and also picks the upper limit of the
// value in pdfopts.
const char* const openkeys[] = {"page", "zoom", "left", "top", "bottom", "right", nullptr};
const char* const pagemodes[] = {"none", "bookmarks", "thumbnails", "fullscreen", nullptr};
const char* const transkinds[] = {"replace", "glitter", "dissolve", "wipe",
                                  "box",     "blinds",  "split",    nullptr};
// Slots 0 and 1 are held to the password length, slot 2 is read as a list of permission words;
// pdfopts relies on this order.
const char* const seckeys[] = {"user-password", "master-password", "permissions", nullptr};
// The same as a compile error shows them beside the passwords it hides.
const char16_t* const seckeywords[] = {u"user-password", u"master-password", u"permissions",
                                       nullptr};
// The permission words with the least PDF compatibility level of each.
const char* const permnames[] = {"noprint", "nomodify", "nocopy", "noannots", "noforms",
                                 "noaccessible", "noassemble", "nohiresprint", nullptr};
// Runs parallel to permnames: "noannots" at 3 needs level 4, "noforms" at 4 needs level 5.
const int permlevels[] = {4, 4, 4, 4, 5, 5, 5, 5};

// The position of a word in a table, compared without regard to case; -1 when absent.
int wordat(const char* const* words, const std::u16string& w) {
  // Only the word is put in lower case, not the table, so a table searched here must be written in
  // lower case. The names in reserved have capitals and are compared apart, in pdfopts.
  std::string n = asciitext(w);
  for (char& c : n) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (int i = 0; words[i]; ++i)
    if (n == words[i]) return i;
  return -1;
}

// The accepted words after a message: two blanks before each, lines broken before 76.
std::string wordlist(const char* const* words) {
  std::string out, line;
  for (int i = 0; words[i]; ++i) {
    std::string w = std::string("  ") + words[i];
    // A line at 70 characters does not take "  left", as 70 + 6 reaches 76; it is ended and the
    // word opens the next one. The test for an empty line keeps an overlong word from producing a
    // blank line.
    if (!line.empty() && line.size() + w.size() >= 76) out += line + "\n", line.clear();
    line += w;
  }
  return out + line + "\n";
}

// ---- the lists as compiled: a count word, then one symbol per element ----

struct Check {
  EngineContext* ctx;
  int mode;                 // 1 compile, 2 final check, 3 run
  const char16_t* line;     // compile: the source line
  int lineno;
  bool failed = false;

  // Sends the message by the channel of the phase and remembers the failure. The flag is never
  // reset, so one bad element makes pdfopts return 1 even though it goes on to check the others.
  void report(const std::string& msg) {
    failed = true;
    if (mode == 1) cmperr(ctx, msg.c_str(), line);
    else if (mode == 2) stmterr(ctx, msg.c_str(), lineno);
    else runerr(ctx, msg.c_str(), lineno);
  }
};

// Symbol 0, which stands for a column not met yet, is no literal, so pdfopts treats it as a value
// it cannot read before the run.
bool islit(EngineContext* ctx, uint16_t s) {
  PgmImage& g = img(ctx);
  return s && s < g.nsyms && islittyp(g.syms[s].type);
}

// An element's text for messages: a literal's value, else the variable's name.
std::u16string elname(EngineContext* ctx, uint16_t s) {
  PgmImage& g = img(ctx);
  if (!s || s >= g.nsyms) return u"";
  if (islittyp(g.syms[s].type)) return vartext(ctx, s);
  char16_t buf[LOCNAME_MAX];
  const char16_t* n = plainname(g.syms[s].name, buf, LOCNAME_MAX);
  return n ? n : u"";
}

// The block is made at the first PDF list a report meets. It is zeroed because the has... flags
// must read as unset, the text pointers as null and the information list as empty.
PdfOpts* opts(EngineContext* ctx, ReportDef* c) {
  if (!c->pdf) {
    c->pdf = static_cast<PdfOpts*>(memalloc(ctx, sizeof(PdfOpts)));
    memset(c->pdf, 0, sizeof(PdfOpts));
  }
  return c->pdf;
}

// The old text is released before the new one is stored. A fresh entry still holds null here, so
// memfree must accept null.
void settext(EngineContext* ctx, char16_t** dst, const std::u16string& v) {
  memfree(ctx, *dst);
  *dst = memwcsdup(ctx, v.c_str());
}

// Whether a PDF option list may hold n elements: the open action an odd count, the page mode
// one, the transition two, the others pairs.
bool listcountok(int parm, int n) {
  // An open action is its fit word followed by pairs: 1, 3 or 5 elements pass, 2 do not. Zero
  // passes as an even count, which is why chkaltrpt refuses an empty list before it gets this far.
  // laltrpt applies the same rule to a loaded program.
  return parm == AR_OPEN ? n % 2 == 1 : parm == AR_MODE ? n == 1 : parm == AR_TRANS ? n == 2
                                                                                   : n % 2 == 0;
}

}  // namespace

// Checks one PDF option list and, when the statement runs, stores it in the current report.
int pdfopts(EngineContext* ctx, int parm, int mode, const uint16_t* syms, int n,
            const char16_t* line, int lineno) {
  // The same walk serves all three modes, so a literal is judged by the same rules while compiling
  // and while running. What differs is how much can be read: before the run only literals have a
  // value, and only at run is there an options block to store into.
  Check k{ctx, mode, line, lineno};
  const char* key = keyname(parm);
  PgmImage& g = img(ctx);
  // Whether an element can be compared now, and its text.
  auto known = [&](uint16_t s) { return mode == 3 || islit(ctx, s); };
  auto text = [&](uint16_t s) { return std::u16string(s < g.nsyms ? vartext(ctx, s) : u""); };
  // A column not met yet (0 while compiling) is checked once it is known.
  auto istext = [&](uint16_t s) { return s == 0 || (s < g.nsyms && istxtsym(ctx, s)); };
  auto isnum = [&](uint16_t s) { return s == 0 || (s < g.nsyms && isnumsym(ctx, s, nullptr)); };
  // Types are tested in modes 1 and 2 only; at run an element is taken as it is. The final check
  // is what catches a column that was still 0 while compiling.
  auto needtext = [&](uint16_t s) {
    if (mode == 3 || istext(s)) return true;
    k.report(ZEL_Msg(ctx, 1550, MA_STR, key, MA_WSTR, elname(ctx, s).c_str(), MA_END));
    return false;
  };
  auto neednum = [&](uint16_t s) {
    if (mode == 3 || isnum(s)) return true;
    k.report(ZEL_Msg(ctx, 1549, MA_STR, key, MA_WSTR, elname(ctx, s).c_str(), MA_END));
    return false;
  };
  auto number = [&](uint16_t s) {
    bool num;
    return symnum(ctx, s, &num);
  };
  // A word of a table: its position, -1 when not comparable now, -2 after an error.
  auto word = [&](uint16_t s, const char* const* words) {
    // The type is tested before the value, so a number variable is reported at compile time
    // although its content is unknown. The two negative results matter to the security list: -1
    // puts off its pair rules until the run, while -2 means a message has already gone out.
    if (!needtext(s)) return -2;
    if (!known(s)) return -1;
    int i = wordat(words, text(s));
    if (i >= 0) return i;
    k.report(std::string(ZEL_Msg(ctx, 1551, MA_STR, key, MA_WSTR, text(s).c_str(), MA_END)) +
             wordlist(words));
    return -2;
  };
  if (mode == 1) {
    if (!listcountok(parm, n)) {
      k.report(ZEL_Msg(ctx, 1553, MA_STR, key, MA_END));
      return 1;
    }
    // The transition is the exception here just as it is in altrpdf; the two conditions have to
    // agree.
    if (parm != AR_TRANS) throughfile(ctx->run, VF_PDFOPTS);
  }
  ReportDef* c = mode == 3 ? layout(ctx)->currpt : nullptr;
  // Outside mode 3 this is null, and the cases below use that to check without storing.
  PdfOpts* o = c ? opts(ctx, c) : nullptr;
  switch (parm) {
    case AR_INFO:
      for (int i = 0; i + 1 < n; i += 2) {
        if (!needtext(syms[i])) continue;
        if (!known(syms[i])) continue;
        std::u16string kk = text(syms[i]);
        // The comparison with the reserved names minds capitals: 'Producer' is refused, while
        // 'producer' passes as a name of its own.
        std::string nk = asciitext(kk);
        bool bad = kk.empty();
        for (int r = 0; reserved[r]; ++r) bad = bad || nk == reserved[r];
        if (bad) {
          k.report(std::string(ZEL_Msg(ctx, 1554, MA_STR, key, MA_WSTR, kk.c_str(), MA_END)) +
                   wordlist(reserved));
          continue;
        }
        if (!o) continue;
        std::u16string v = text(syms[i + 1]);
        // Entries outlive the statement that made them. A name already in the chain, capitals
        // included, keeps its place and only gets a new value; a new one goes to the tail through
        // infolast, so the order of first mention is kept.
        PdfInfo* e = o->info;
        while (e && ustrcmp(e->key, kk.c_str()) != 0) e = e->next;
        if (!e) {
          e = static_cast<PdfInfo*>(memalloc(ctx, sizeof(PdfInfo)));
          memset(e, 0, sizeof(PdfInfo));
          e->key = memwcsdup(ctx, kk.c_str());
          (o->infolast ? o->infolast->next : o->info) = e;
          o->infolast = e;
        }
        settext(ctx, &e->value, v);
        o->hasinfo = 1;
      }
      break;
    case AR_VIEWER:
      // A new list replaces the former one entirely: preferences it does not name fall back to 0,
      // which is also the position of "false", "usenone" and "l2r".
      if (o) memset(o->viewer, 0, sizeof o->viewer), o->nfspagemode = o->direction = 0;
      for (int i = 0; i + 1 < n; i += 2) {
        int slot = word(syms[i], viewkeys);
        // needtext stands first so that a value of the wrong type is reported even when its key
        // was already refused.
        if (!needtext(syms[i + 1]) || slot < 0 || !known(syms[i + 1])) continue;
        const char* const* vals = slot < 6 ? truefalse : slot == 6 ? nfsmodes : directions;
        int v = wordat(vals, text(syms[i + 1]));
        if (v < 0) {
          k.report(std::string(ZEL_Msg(ctx, 1552, MA_STR, key, MA_STR, viewkeys[slot], MA_WSTR,
                                       text(syms[i + 1]).c_str(), MA_END)) +
                   wordlist(vals));
          continue;
        }
        if (!o) continue;
        if (slot < 6) o->viewer[slot] = v;
        else if (slot == 6) o->nfspagemode = int16_t(v);
        else o->direction = int16_t(v);
        o->hasviewer = 1;
      }
      break;
    case AR_OPEN: {
      int fit = n > 0 ? word(syms[0], fitkinds) : -2;
      // Zero can mean "not given" in this array because values below 1 are refused further down.
      if (o) memset(o->open, 0, sizeof o->open);
      for (int i = 1; i + 1 < n; i += 2) {
        int slot = word(syms[i], openkeys);
        // Before the run only the types are checked, even for literals, since the limits below
        // depend on the layout current at that moment.
        if (!neednum(syms[i + 1]) || slot < 0 || mode != 3) continue;
        double v = number(syms[i + 1]);
        LayoutDef* l = layout(ctx)->curlyt;
        // Left and right (2 and 5) are bound by the layout's columns, top and bottom by its lines.
        // Without a current layout that bound is 0 and any such value is refused. The page limit
        // is the largest 32-bit integer, so the conversion below cannot overflow.
        double hi = slot == 0 ? 2147483647.0 : slot == 1 ? 100
                    : slot == 2 || slot == 5 ? (l ? l->maxcolumns : 0) : (l ? l->maxlines : 0);
        if (v < 1 || v > hi) {
          char b[64];
          snprintf(b, sizeof b, "%g", v);
          k.report(ZEL_Msg(ctx, 1556, MA_STR, key, MA_STR, openkeys[slot], MA_STR, b, MA_END));
          continue;
        }
        // A fraction is dropped: 2.9 is stored as 2, while 0.9 was already refused as less than 1.
        o->open[slot] = int32_t(v);
      }
      if (o && fit >= 0) o->openkind = int16_t(fit), o->hasopen = 1;
      break;
    }
    case AR_MODE: {
      int m = n > 0 ? word(syms[0], pagemodes) : -2;
      // Stored one higher than its position, so "none" becomes 1 and "fullscreen" 4, and 0 remains
      // for a report that never set a mode.
      if (o && m >= 0) o->pagemode = int16_t(m + 1), o->hasmode = 1;
      break;
    }
    case AR_TRANS: {
      int t = n > 0 ? word(syms[0], transkinds) : -2;
      // The duration's type is checked even if the kind was refused, so both errors show in one
      // compile. A duration of 0 is allowed; only a negative one is reported.
      if (n < 2 || !neednum(syms[1]) || mode != 3) break;
      double d = number(syms[1]);
      if (d < 0) {
        char b[64];
        snprintf(b, sizeof b, "%g", d);
        k.report(ZEL_Msg(ctx, 1556, MA_STR, key, MA_WSTR, text(syms[0]).c_str(), MA_STR, b,
                         MA_END));
        break;
      }
      if (t < 0) break;
      o->transkind = int16_t(t);
      o->transdur = d;
      // Besides being stored, the transition is emitted at once as a record of kind and duration,
      // which no other list here does. The order of the two slots is part of that record.
      LpfSlot rec[2];
      rec[0].i = t;
      rec[1].d = d;
      lpfemit(ctx, LPF_PDF_TRANSITION, rec);
      break;
    }
    case AR_SEC: {
      // The values are gathered here first and stored only after the rules between the keys have
      // passed, so a list with an error leaves the report's earlier passwords and permissions as
      // they were.
      std::u16string pw[3];
      // given: the key is in the list; known: its value can be read now. A key that cannot be
      // read yet (a variable while compiling) leaves the pairs to be checked when it runs.
      bool given[3] = {}, valknown[3] = {}, keysknown = true;
      for (int i = 0; i + 1 < n; i += 2) {
        int slot = word(syms[i], seckeys);
        keysknown = keysknown && slot != -1;
        if (!needtext(syms[i + 1]) || slot < 0) continue;
        given[slot] = true;
        if (!known(syms[i + 1])) continue;
        std::u16string v = text(syms[i + 1]);
        if (slot < 2 && (v.empty() || v.size() > 32)) {
          k.report(ZEL_Msg(ctx, 1555, MA_STR, key, MA_STR, seckeys[slot], MA_END));
          continue;
        }
        if (slot == 2) {
          // A compatibility setting outside 4 to 6 counts as 5. At level 4 "noforms" is reported
          // at run and "noprint" passes; at 5 and 6 all the words pass.
          const int level = ctx->out->pdfcompat >= 4 && ctx->out->pdfcompat <= 6
                                ? ctx->out->pdfcompat : 5;
          // The words, apart by blanks or commas as the PDF kit reads them.
          std::u16string w;
          // The loop takes one step past the last character so that the last word is closed too.
          // In "noprint, nocopy" the comma closes the first word, the blank finds w empty and is
          // skipped, and the step at v.size() closes the second.
          for (size_t at = 0; at <= v.size(); ++at) {
            if (at < v.size() && v[at] != u' ' && v[at] != u',') {
              w += v[at];
              continue;
            }
            if (w.empty()) continue;
            // An unknown word is reported in every mode, but the level is compared only at run,
            // when the output's setting applies.
            const int p = wordat(permnames, w);
            if (p < 0)
              k.report(std::string(ZEL_Msg(ctx, 1551, MA_STR, key, MA_WSTR, w.c_str(), MA_END)) +
                       wordlist(permnames));
            else if (mode == 3 && permlevels[p] > level)
              k.report(ZEL_Msg(ctx, 1557, MA_STR, key, MA_STR, seckeys[2], MA_STR, permnames[p],
                               MA_INT, level, MA_INT, permlevels[p], MA_END));
            w.clear();
          }
          wcslower(ctx, v.data());
        }
        pw[slot] = v;
        valknown[slot] = true;
      }
      // With an unread key a missing master password cannot be told from one named by a variable,
      // so the rules between the keys wait.
      if (k.failed || !keysknown) break;
      // This rule asks only whether the keys are given, so a master password held in a variable
      // satisfies it while compiling. The comparison of the two passwords needs both values and is
      // skipped until they can be read.
      if (given[0] && !given[1]) {
        k.report(ZEL_Msg(ctx, 1558, MA_STR, key, MA_STR, "user-password", MA_STR,
                         "master-password", MA_END));
      } else if (valknown[0] && valknown[1] && pw[0] == pw[1]) {
        k.report(ZEL_Msg(ctx, 1559, MA_STR, key, MA_END));
      } else if (given[2] && !given[1]) {
        k.report(ZEL_Msg(ctx, 1558, MA_STR, key, MA_STR, "permissions", MA_STR,
                         "master-password", MA_END));
      }
      if (!o || k.failed) break;
      char16_t** dst[3] = {&o->userpw, &o->masterpw, &o->perms};
      // All three are replaced together: a list without "permissions" clears those set by an
      // earlier statement.
      for (int s = 0; s < 3; ++s) {
        memfree(ctx, *dst[s]);
        *dst[s] = given[s] ? memwcsdup(ctx, pw[s].c_str()) : nullptr;
      }
      o->hassec = 1;
      break;
    }
  }
  if (o && !k.failed) o->present = 1;
  return k.failed ? 1 : 0;
}

namespace {

// What the scan of one statement gathers beyond the vector: the symbol of each heading and
// footing name, and each PDF list as its symbols.
struct AltScan {
  // Indexed by parameter number, with entry 0 unused. sym serves the heading and footing
  // parameters; a list fills lists and cols in step, and an element has a name in cols just when
  // its symbol is 0.
  uint16_t sym[AR_COUNT + 1];
  std::vector<uint16_t> lists[AR_COUNT + 1];
  std::vector<std::u16string> cols[AR_COUNT + 1];  // "&" names not known yet, by element
};
// chkaltrpt has no argument for data of its own, so galtrpt hands it the scan through this
// pointer, set just before ScanParms and cleared right after. Only one statement can be scanned at
// a time.
AltScan* scanning;

int chkaltrpt(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  AltScan& a = *scanning;
  const char* key = keyname(parm);
  const char16_t* t = nullptr;
  switch (parm) {
    case AR_HEAD: case AR_FOOT: {
      uint16_t sym = GetScanParm(ctx, parm, nullptr);
      a.sym[parm] = sym;
      // Only a literal can be judged now; the content of a variable is looked up as a name when
      // the statement runs.
      if (!islit(ctx, sym)) return 0;
      std::u16string v = vartext(ctx, sym);
      for (char16_t ch : v)
        if (!((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
              (ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'-')) {
          cmperr(ctx, ZEL_Msg(ctx, 1541, MA_WSTR, v.c_str(), MA_END), line);
          return 1;
        }
      return 0;
    }
    case AR_HEADSIZE: case AR_FOOTSIZE: {
      uint16_t s = GetScanParm(ctx, parm, nullptr);
      a.sym[parm] = s;
      bool num;
      // A literal size below 1 is refused here; one held in a variable meets the same limit in
      // xaltrpt.
      if (islit(ctx, s) && symnum(ctx, s, &num) < 1) {
        cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, key, MA_STR, ">", MA_END), line);
        return 1;
      }
      return 0;
    }
    default: break;
  }
  GetScanParm(ctx, parm, &t);
  std::u16string v = t ? t : u"";
  // One parenthesis is taken off each end if present, so a single element written without them is
  // read the same way.
  if (!v.empty() && v.front() == u'(') v.erase(0, 1);
  if (!v.empty() && v.back() == u')') v.pop_back();
  std::vector<uint16_t>& out = a.lists[parm];
  out.clear();
  a.cols[parm].clear();
  if (v.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1548, MA_STR, key, MA_END), line);
    return 1;
  }
  size_t at = 0;
  for (;;) {
    size_t e = v.find(KW_LISTSEP, at);
    // An empty element, as after a trailing separator, matches none of the forms below and ends in
    // message 1547.
    std::u16string el = v.substr(at, e == std::u16string::npos ? e : e - at);
    uint16_t sym = 0;
    std::u16string col;
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (el.size() >= 2 && el.front() == u'\'' && el.back() == u'\'') {
      sym = defvar(ctx, el.c_str(), VT_TXTLIT, 0, line);
    } else if (!el.empty() && (el[0] == u'$' || el[0] == u'#')) {
      wcslower(ctx, el.data());
      vartype ty;
      sym = findvar(ctx, el.c_str(), &ty);
      // A variable not met before is defined here, its first character giving the type. A "&" name
      // below is only looked up, never defined, and is kept by name when unknown.
      if (!sym) sym = defvar(ctx, el.c_str(), el[0] == u'$' ? VT_TXTVAR : VT_FLTVAR, 0, line);
    } else if (!el.empty() && el[0] == u'&') {
      wcslower(ctx, el.data());
      vartype ty;
      sym = findvar(ctx, el.c_str(), &ty);
      if (!sym) col = el;  // a column met later in the program
    } else if (!el.empty() && isnumstr(el.c_str())) {
      sym = defvar(ctx, el.c_str(), VT_FLTLIT, 0, line);
    }
    if (!sym && col.empty()) {
      cmperr(ctx, ZEL_Msg(ctx, 1547, MA_STR, key, MA_WSTR, el.c_str(), MA_END), line);
      return 1;
    }
    // Both vectors grow together, as galtrpt reads them with one index.
    out.push_back(sym);
    a.cols[parm].push_back(col);
    if (e == std::u16string::npos) break;
    at = e + 1;
  }
  return pdfopts(ctx, parm, 1, out.data(), int(out.size()), line, 0);
}

bool islist(int parm) { return parm >= AR_INFO; }

// The arguments with the bare word after HEADING= or FOOTING= put in quotes.
std::u16string bareheads(const std::u16string& in) {
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    // The keyword counts only at the start of the text or after a blank, so the end of a longer
    // word is not taken for it.
    bool start = i == 0 || in[i - 1] == u' ';
    size_t klen = 0;
    for (const char16_t* k : {u"heading", u"footing"}) {
      size_t n = ustrlen(k);
      bool same = in.size() - i > n;
      for (size_t j = 0; same && j < n; ++j)
        same = (in[i + j] | 0x20) == k[j];
      if (same && start) klen = n;
    }
    if (!klen) {
      out += in[i++];
      continue;
    }
    size_t j = i + klen;
    while (j < in.size() && in[j] == u' ') ++j;
    // "heading-size=5" comes here: after "heading" stands "-" and not "=", so it is copied one
    // character at a time and left unchanged.
    if (j >= in.size() || in[j] != u'=') {
      out += in[i++];
      continue;
    }
    ++j;
    while (j < in.size() && in[j] == u' ') ++j;
    out.append(in, i, j - i);
    size_t e = j;
    while (e < in.size() && in[e] != u' ') ++e;
    // heading=top becomes heading='top', while heading=$name and a value already in quotes stay as
    // written. A quoted value with a blank is copied up to the blank and the main loop carries
    // over the rest.
    if (e > j && in[j] != u'\'' && in[j] != u'$' && in[j] != u'#' && in[j] != u'&')
      out.append(1, u'\'').append(in, j, e - j).append(1, u'\'');
    else
      out.append(in, j, e - j);
    i = e;
  }
  return out;
}

// The statement's pairs {parameter, value} from a1 + 1 up to the 0 that ends them.
template <class F>
void eachpair(EngineContext* ctx, uint16_t a1, F f) {
  // The word at a1 itself holds g.local, hence the start at a1 + 1. The callback gets the position
  // of the value word, not its content, because caltrpt must ask whether that word still awaits a
  // reference.
  PgmImage& g = img(ctx);
  for (uint16_t w = uint16_t(a1 + 1); w + 1 < g.npars && g.pars[w] != 0; w = uint16_t(w + 2))
    f(int(g.pars[w]), uint16_t(w + 1));
}

// A list's words: its count, then its symbols.
std::vector<uint16_t> listof(EngineContext* ctx, uint16_t at) {
  // Expects the count and all its symbols to lie within the table, which laltrpt checks for a
  // loaded program.
  PgmImage& g = img(ctx);
  std::vector<uint16_t> out;
  for (uint16_t i = 0; i < g.pars[at]; ++i) out.push_back(g.pars[at + 1 + i]);
  return out;
}

}  // namespace

// Compiles the statement. On any error *a1 stays 0, which the later steps take as nothing to do. A
// statement with only a heading becomes the words local, 1, symbol, 0, with *a1 at the first; a
// list adds its count and symbols ahead of them.
void galtrpt(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  // Marks where this statement's forward references begin, so the loop at the end leaves those of
  // earlier statements alone.
  int32_t fr0 = g.nfrefs;
  AltScan scan{};
  scanning = &scan;
  uint8_t seen[2] = {};
  // The passwords stay out of the lines that compile errors show.
  HideQuoted hide(ctx, u"pdf-security", seckeywords, line);
  // A heading or footing named by a bare word is that name as a literal.
  std::u16string args = bareheads(rest ? rest : u"");
  int ok = ScanParms(ctx, altrpttab, seen, chkaltrpt, args.data(), line);
  scanning = nullptr;
  if (!ok) return;
  bool any = false;
  for (int p = 1; p <= AR_COUNT; ++p) any = any || scanseen(seen, unsigned(p));
  if (!any) {
    cmperr(ctx, ZEL_Msg(ctx, 1919, MA_END), line);
    return;
  }
  // The lists first, each a count and its symbols; then the statement's own words.
  uint16_t listat[AR_COUNT + 1] = {};
  // The lists have to be written before the pairs because each pair holds the position of its
  // list's count word. They cannot stand between the pairs, which eachpair reads two words at a
  // time.
  for (int p = AR_INFO; p <= AR_COUNT; ++p) {
    if (!scanseen(seen, unsigned(p))) continue;
    listat[p] = addpar(ctx, nullptr, uint16_t(scan.lists[p].size()));
    for (size_t i = 0; i < scan.lists[p].size(); ++i) {
      uint16_t w = addpar(ctx, nullptr, scan.lists[p][i]);
      // The element's word was written as 0; the reference records its position so that the
      // column's symbol can be put there once it is known.
      if (!scan.cols[p][i].empty()) putpar(ctx, w, nullptr, addfref(ctx, scan.cols[p][i].c_str(), w, 1));
    }
  }
  *a1 = addpar(ctx, nullptr, uint16_t(g.local));
  uint16_t valat[AR_COUNT + 1] = {};
  for (int p = 1; p <= AR_COUNT; ++p) {
    if (!scanseen(seen, unsigned(p))) continue;
    addpar(ctx, nullptr, uint16_t(p));
    valat[p] = addpar(ctx, nullptr, islist(p) ? listat[p] : scan.sym[p]);
  }
  addpar(ctx, nullptr, 0);
  addnopar(ctx);
  // Names met before their definition are resolved into their parameter's value word.
  for (int32_t i = fr0; i < g.nfrefs; ++i)
    if (g.frefs[i].kind == 6 && g.frefs[i].index <= AR_COUNT) {
      // Such a reference carries a parameter number in its index, as the value word did not exist
      // during the scan. With index 2 it is now pointed at valat[2], the value word of
      // heading-size, so this must follow the loop that fills valat.
      g.frefs[i].kind = 1;
      g.frefs[i].index = valat[g.frefs[i].index];
    }
}

// Repeats the type checks once the whole program has been read, when columns that were unknown at
// the statement have their symbols. A plain value still waiting for its reference is passed over.
void caltrpt(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  eachpair(ctx, a1, [&](int parm, uint16_t w) {
    uint16_t s = g.pars[w];
    if (islist(parm)) {
      std::vector<uint16_t> l = listof(ctx, s);
      pdfopts(ctx, parm, 2, l.data(), int(l.size()), nullptr, lineno);
      return;
    }
    if (!s || isfref(ctx, w) || s >= g.nsyms) return;
    bool text = parm == AR_HEAD || parm == AR_FOOT;
    if (text ? !istxtsym(ctx, s) : !isnumsym(ctx, s, nullptr))
      stmterr(ctx, ZEL_Msg(ctx, text ? 1592 : 1590, MA_STR, keyname(parm), MA_END), lineno);
  });
}

void laltrpt(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 0);
  // The pairs end with a 0 inside the table; each names a parameter of the command and holds a
  // symbol of the right kind, or, for a list, the place of its count and elements.
  for (unsigned w = a1 + 1u;; w += 2) {
    // Each bound is tested before the word it guards is read. The position is kept in an unsigned
    // wider than the 16-bit words, so that w + 1 cannot wrap round to the start of the table.
    cpfcheck(ctx, w < g.npars);
    const int parm = g.pars[w];
    if (parm == 0) break;
    cpfcheck(ctx, parm >= 1 && parm <= AR_COUNT && w + 1 < g.npars);
    const unsigned v = g.pars[w + 1];
    if (islist(parm)) {
      // The last symbol of a list lies at v plus its count: a list of 3 at word 10 needs word 13
      // to be in the table. The first test must precede the second, which reads the count.
      cpfcheck(ctx, v < g.npars && v + g.pars[v] < g.npars && listcountok(parm, g.pars[v]));
      // Every element is known by now, and has a text to give.
      for (unsigned i = 1; i <= g.pars[v]; ++i) cpfcheck(ctx, ldhastext(g, g.pars[v + i]));
      continue;
    }
    cpfcheck(ctx, v != 0 && ldsymok(g, v));
    const bool text = parm == AR_HEAD || parm == AR_FOOT;
    cpfcheck(ctx, text ? ldtext(g.syms[v].type) : ldnumber(g.syms[v].type));
  }
}

int altrpdf(EngineContext* ctx, uint16_t a1) {
  int any = 0;
  if (!a1) return 0;
  eachpair(ctx, a1, [&](int parm, uint16_t) {
    // The transition alone gives 0, matching what pdfopts does while compiling.
    any = any || (islist(parm) && parm != AR_TRANS);
  });
  return any;
}

void xaltrpt(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  LayoutState* s = layout(ctx);
  ReportDef* c = s->currpt;
  if (!a1 || !c) return;
  PgmImage& g = img(ctx);
  // Bit 1 stands for the heading and bit 2 for the footing. Without a pending change the work
  // starts from the values in use, so heading-size alone keeps the present lines; with one it
  // builds on that change, and two statements on the same page add up.
  if (!(c->pending & 1)) memcpy(c->pendhead, c->heading, sizeof c->pendhead);
  if (!(c->pending & 2)) memcpy(c->pendfoot, c->footing, sizeof c->pendfoot);
  // The pairs come in the order of the AR_ numbers, not as written, so a name is applied before
  // its size. heading-size=5 heading=top therefore ends with size 5 and not with the size declared
  // for that heading.
  eachpair(ctx, a1, [&](int parm, uint16_t w) {
    uint16_t sym = g.pars[w];
    if (islist(parm)) {
      std::vector<uint16_t> l = listof(ctx, sym);
      pdfopts(ctx, parm, 3, l.data(), int(l.size()), nullptr, lineno);
      return;
    }
    const bool foot = parm == AR_FOOT || parm == AR_FOOTSIZE;
    int16_t* pend = foot ? c->pendfoot : c->pendhead;
    if (parm == AR_HEAD || parm == AR_FOOT) {
      std::u16string name = vartext(ctx, sym);
      std::u16string low = name;
      wcslower(ctx, low.data());
      if (low == u"none") {
        pend[HF_FIRST] = pend[HF_LAST] = pend[HF_SIZE] = 0;
      } else if (low == u"default") {
        memcpy(pend, foot ? c->dclfoot : c->dclhead, 3 * sizeof(int16_t));
      } else {
        HeadFootDef* h = s->hdfts;
        for (; h; h = h->next) {
          std::u16string hn = h->name ? h->name : u"";
          // Both names are lowered before comparing, so capitals do not matter, and the kind (0
          // heading, 1 footing) lets a heading and a footing share a name.
          wcslower(ctx, hn.data());
          if (h->kind == (foot ? 1 : 0) && hn == low) break;
        }
        if (!h)
          runerr(ctx, ZEL_Msg(ctx, 1544, MA_STR, keyname(parm), MA_WSTR, name.c_str(), MA_END),
                 lineno);
        pend[HF_FIRST] = h->first, pend[HF_LAST] = h->last, pend[HF_SIZE] = h->size;
      }
    } else {
      bool num;
      double v = symnum(ctx, sym, &num);
      dblfit(ctx, v, lineno);  // one beyond 32 bits is named, not taken as the largest size
      if (v < 1)
        runerr(ctx, ZEL_Msg(ctx, 1746, MA_STR, keyname(parm), MA_STR, ">", MA_END), lineno);
      // Sizes are 16-bit: a fraction is dropped and anything above 32767 becomes 32767, which the
      // comparison with the layout's lines then judges.
      pend[HF_SIZE] = int16_t(v > 32767 ? 32767 : v);
    }
    c->pending = int16_t(c->pending | (foot ? 2 : 1));
  });
  // A statement with PDF lists only ends here, unless an earlier one left a heading or footing
  // change waiting.
  if (!c->pending) return;
  const int maxlines = s->curlyt ? s->curlyt->maxlines : 0;
  std::string name = asciitext(c->name);
  if (c->pendhead[HF_SIZE] > maxlines)
    runerr(ctx, ZEL_Msg(ctx, 1532, MA_STR, name.c_str(), MA_END), lineno);
  if (c->pendfoot[HF_SIZE] > maxlines)
    runerr(ctx, ZEL_Msg(ctx, 1533, MA_STR, name.c_str(), MA_END), lineno);
  // The two together must leave at least one line for the body: with 60 lines and a footing of 5,
  // a heading of 55 is refused and 54 passes.
  if (c->pendfoot[HF_SIZE] && c->pendhead[HF_SIZE] >= maxlines - c->pendfoot[HF_SIZE])
    runerr(ctx, ZEL_Msg(ctx, 1539, MA_STR, name.c_str(), MA_END), lineno);
  // Otherwise the change stays in the pend fields with its bits set, and the page in progress
  // keeps its heading and footing.
  if (!s->inhead && !s->infoot && (c->flags & RF_NOTBEGUN)) {
    memcpy(c->footing, c->pendfoot, sizeof c->footing);
    memcpy(c->heading, c->pendhead, sizeof c->heading);
    c->pending = 0;
    // The body begins below the new heading: with a size of 3 the current line becomes 4, and the
    // depth marks move with it. With no heading the current line is left where it was.
    c->lineorg = c->heading[HF_SIZE];
    if (c->lineorg) {
      c->curline = c->lineorg + 1;
      c->deepused = c->deepprinted = c->curline;
    }
    pgsetpos(ctx, c->curline, c->curcol);
  }
}

namespace {

// The names of PDF-INFORMATION's list: the document's standard entries as the PDF writer knows
// them, then those it refuses (reserved), each quoted as the list writes it.
int infowords(int i, CmdWord* out) {
  // Built once and never changed afterwards, so the c_str() pointers handed out stay valid for
  // later calls.
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> v;
    for (int k = 0; const char* n = PDF_info_standard(k); ++k) v.push_back(u"'" + utf8to16(n) + u"'");
    for (int k = 0; reserved[k]; ++k) v.push_back(u"'" + utf8to16(reserved[k]) + u"'");
    return v;
  }();
  if (i < 0 || size_t(i) >= names.size()) return 0;
  // Works because the standard names fill the front of the list, so i means the same entry in
  // both. For the reserved names after them it relies on PDF_info_standard giving null beyond its
  // end.
  const bool standard = PDF_info_standard(i) != nullptr;
  *out = CmdWord{names[size_t(i)].c_str(),
                 standard ? "then its value, a quoted text, a text variable or a column: the "
                            "document's standard entry of that name"
                          : "refused: the PDF writer sets it"};
  return 1;
}

}  // namespace

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys altrptkeys[] = {
    {CMD_ALTER_REPORT, nullptr, altrpttab, nullptr},
    {CMD_ALTER_REPORT, "PDF-INFORMATION=", nullptr, infowords,
     "The list holds pairs of a name and its value: <code>pdf-information=('Title', 'Sales', "
     "'Author', $who)</code>. The standard entries are named as listed, with their capitals: "
     "<code>'Title'</code> is the document's title, while <code>'title'</code>, as any other name "
     "but those refused, is an entry of the report's own."},
    {0, nullptr, nullptr, nullptr},
};
