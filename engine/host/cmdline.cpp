// The command line: cutting it into words, the flag table and its effects, the report and
// connection texts with their prompts, and the input-argument list with argument files.
#include "engine/host/cmdline.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/console.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/host/printers.h"
#include "engine/host/profile.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"

namespace {

char16_t g_progname[] = u"zel";

// ASCII text `p` against engine text: whole word, or as a prefix.
bool weq(const char16_t* s, const char* p) {
  for (; *p; s++, p++)
    if (*s != char16_t(static_cast<unsigned char>(*p))) return false;
  return *s == 0;
}
bool wpre(const char16_t* s, const char* p) {
  for (; *p; s++, p++)
    if (*s != char16_t(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Leading decimal digits of s: 1 with the value, 0 when there are none or the value does not
// fit an int (a number that large is no sensible count either).
int leadnum(const char16_t* s, int* out) {
  long long v = 0;
  int n = 0;
  for (; *s >= u'0' && *s <= u'9'; s++, n++) {
    v = v * 10 + (*s - u'0');
    if (v > INT_MAX) return 0;
  }
  *out = int(v);
  return n > 0;
}

// Whole text a decimal number.
int wholenum(const char16_t* s, int* out) {
  const char16_t* p = s;
  while (*p >= u'0' && *p <= u'9') p++;
  return *p == 0 && leadnum(s, out);
}

char16_t* wdup(EngineContext* ctx, const char16_t* s) { return memwcsdup(ctx, s); }

// Concatenation of two engine texts into a tracked block.
char16_t* wjoin(EngineContext* ctx, const char16_t* a, const char16_t* b) {
  size_t na = ustrlen(a), nb = ustrlen(b);
  auto* d = static_cast<char16_t*>(memalloc(ctx, (na + nb + 1) * sizeof(char16_t)));
  memcpy(d, a, na * sizeof(char16_t));
  memcpy(d + na, b, (nb + 1) * sizeof(char16_t));
  return d;
}

void setstr(EngineContext* ctx, char16_t** slot, char16_t* v) {
  memfree(ctx, *slot);
  *slot = v;
}

// A flag error: shown and written, remembered; parsing goes on.
void flagerr(EngineContext* ctx, const char* text, int* errs) {
  if (text && *text) {
    errbox(ctx, text);
    errprintf(ctx, "%s", text);
  }
  (*errs)++;
}

// How a row of the flag table matches the lower-cased flag text.
enum FlagMatch : uint8_t {
  FM_WHOLE,   // the whole flag
  FM_PREFIX,  // the flag begins with the form
  FM_OPT,     // the form alone or followed by ':'
};

enum FlagCode : uint8_t {
  FC_TB, FC_T, FC_ZCF, FC_XLFF, FC_XTOC, FC_ZPLF, FC_XNAV, FC_ZIV, FC_XMB, FC_EARLY, FC_S, FC_A,
  FC_XB, FC_XI, FC_XL, FC_XTB, FC_KEEP, FC_NOLIS, FC_PRINTER, FC_XC, FC_ZPP, FC_ZZZ, FC_ZDB,
  FC_BURST, FC_EHSCALE, FC_EHAPPLETS, FC_EHFULL, FC_EHBROWSER, FC_EHLANG, FC_EHTEXT, FC_EHCSVONLY,
  FC_LLD, FC_RT, FC_RS, FC_M, FC_DEBUG, FC_DNT, FC_DB, FC_B, FC_C, FC_CB, FC_XCB, FC_O, FC_IGNORE,
  FC_F, FC_I, FC_E, FC_D
};

struct FlagRow {
  const char* form;  // lower case, without the dash
  FlagMatch match;
  FlagCode code;
  int param;
  const char* arg;   // what follows the flag, for --help
  const char* help;  // one line for --help
  bool cmp = false;  // the flag only feeds the compiler: a build without one does not know it
};

// Tried in this order. "tb" comes before "t<n>", and the single letters after every longer form
// that begins with the same letter, since they take whatever reaches them.
const FlagRow flagtab[] = {
  {"tb", FM_PREFIX, FC_TB, 0, "", "sets the TB flag of every BEGIN-SELECT"},
  {"t", FM_PREFIX, FC_T, 0, "<n>", "test run: the report stops after page n"},
  {"zcf", FM_PREFIX, FC_ZCF, 0, "<file>",
    "reads the command line from a command file (only as the first word)"},
  {"xlff", FM_WHOLE, FC_XLFF, 0, "", "no form feed after the last page"},
  {"xtoc", FM_WHOLE, FC_XTOC, 0, "", "no table of contents"},
  {"zplf", FM_WHOLE, FC_ZPLF, 0, "", "the page file flag read by the output dispatcher"},
  {"xnav", FM_WHOLE, FC_XNAV, 0, "", "no navigation bar in HTML output"},
  {"ziv", FM_WHOLE, FC_ZIV, 0, "",
    "opens the output in the viewer after the run; keeps the LPF file"},
  {"xmb", FM_WHOLE, FC_XMB, 0, "", "no error message boxes; console echo off"},
  {"zmf", FM_PREFIX, FC_EARLY, 0, "<file>", "the message file (read before the run starts)"},
  {"zif", FM_PREFIX, FC_EARLY, 0, "<file>", "the settings file in place of zel.ini"},
  {"zen", FM_PREFIX, FC_EARLY, 0, "<name>",
    "the run's encoding where no ENCODING setting names another: of the report source, the "
    "files, console, log, messages and output (read before the run starts)"},
  {"s", FM_WHOLE, FC_S, 0, "", "a cursor report at the end of the run"},
  {"a", FM_WHOLE, FC_A, 0, "", "appends to the report output file instead of replacing it"},
  {"xb", FM_WHOLE, FC_XB, 0, "", "no banner"},
  {"xi", FM_WHOLE, FC_XI, 0, "", "no interaction: INPUT and ASK do not prompt"},
  {"xl", FM_WHOLE, FC_XL, 0, "", "no logon: the program runs without a database connection"},
  {"xtb", FM_WHOLE, FC_XTB, 0, "", "keeps trailing blanks of line-printer text"},
  {"keep", FM_WHOLE, FC_KEEP, 0, "", "keeps the LPF file after it is turned into the output"},
  {"nolis", FM_WHOLE, FC_NOLIS, 0, "", "writes only the LPF file, not the final output"},
  {"printer:", FM_PREFIX, FC_PRINTER, 0, "<kind>",
    "the output kind: lp, hp, ps, ht, pd, wp[:<queue>], ..."},
  {"xc", FM_WHOLE, FC_XC, 0, "", "accepted for callers of the engine library"},
  {"zpp", FM_WHOLE, FC_ZPP, 0, "", "a line feed after each LPF record"},
  {"zzz", FM_WHOLE, FC_ZZZ, 0, "", "unknown flags after this one are ignored"},
  {"zdb", FM_PREFIX, FC_ZDB, 0, "<kind>",
    "the database kind, which names the settings section of the database"},
  {"burst:", FM_PREFIX, FC_BURST, 0, "<pages>",
    "writes the output in parts by page or by table of contents level"},
  {"eh_scale:", FM_PREFIX, FC_EHSCALE, 0, "<n>", "enhanced HTML: the scale, 50 to 200"},
  {"eh_applets:", FM_PREFIX, FC_EHAPPLETS, 0, "<value>", "enhanced HTML: the applet setting"},
  {"eh_fullhtml:", FM_PREFIX, FC_EHFULL, 0, "<value>",
    "enhanced HTML: the HTML level (TRUE, FALSE, 30, 32, 40, X10)"},
  {"eh_browser:", FM_PREFIX, FC_EHBROWSER, 0, "<name>",
    "enhanced HTML: ALL, IE, NETSCAPE or BASIC"},
  {"eh_language:", FM_PREFIX, FC_EHLANG, 0, "<code>",
    "enhanced HTML: the language of the navigation texts"},
  {"eh_icons:", FM_PREFIX, FC_EHTEXT, EHO_ICONS, "<dir>",
    "enhanced HTML: the folder of the navigation icons"},
  {"eh_images:", FM_PREFIX, FC_EHTEXT, EHO_IMAGES, "<dir>",
    "enhanced HTML: the folder of the images"},
  {"eh_pdf", FM_OPT, FC_EHTEXT, EHO_PDF, "[:...]", "enhanced HTML: a PDF file too"},
  {"eh_bqd", FM_OPT, FC_EHTEXT, EHO_BQD, "[:...]", "enhanced HTML: a query file too"},
  {"eh_zip", FM_OPT, FC_EHTEXT, EHO_ZIP, "[:...]", "enhanced HTML: the files zipped"},
  {"eh_keep", FM_WHOLE, FC_EHTEXT, EHO_KEEP, "", "enhanced HTML: keeps the intermediate files"},
  {"eh_ximg", FM_WHOLE, FC_EHTEXT, EHO_XIMG, "", "enhanced HTML: no images"},
  {"eh_csv", FM_OPT, FC_EHTEXT, EHO_CSV, "[:...]", "enhanced HTML: a CSV file too"},
  {"eh_xml", FM_OPT, FC_EHTEXT, EHO_XML, "[:...]", "enhanced HTML: an XML file too"},
  {"eh_debug", FM_OPT, FC_EHTEXT, EHO_DEBUG, "[:...]",
    "enhanced HTML: the converter's debug output"},
  {"eh_csvonly", FM_WHOLE, FC_EHCSVONLY, 0, "", "enhanced HTML: the CSV file only"},
  {"lldc", FM_WHOLE, FC_LLD, 1, "",
    "LOAD-LOOKUP: the database sorts, case-sensitive comparisons", true},
  {"lldi", FM_WHOLE, FC_LLD, 2, "",
    "LOAD-LOOKUP: the database sorts, comparisons ignore case", true},
  {"llsc", FM_WHOLE, FC_LLD, 3, "",
    "LOAD-LOOKUP: the engine sorts, case-sensitive comparisons (the default)", true},
  {"llsi", FM_WHOLE, FC_LLD, 4, "", "LOAD-LOOKUP: the engine sorts, comparisons ignore case", true},
  {"rt", FM_WHOLE, FC_RT, 0, "", "runs a compiled program (.zlt) without compiling", true},
  {"rs", FM_WHOLE, FC_RS, 0, "",
    "compiles and saves the program (.zlt) instead of running it", true},
  {"m", FM_PREFIX, FC_M, 0, "<file>", "the processing-limits file", true},
  {"debug", FM_PREFIX, FC_DEBUG, 0, "<letters>",
    "defines the substitution variables debug and debug<letter>", true},
  {"dnt:", FM_PREFIX, FC_DNT, 0, "<type>",
    "default numeric type: float, integer, decimal[:<p>] or V30", true},
  {"db", FM_PREFIX, FC_DB, 0, "<name>", "the database name of the run"},
  {"b", FM_PREFIX, FC_B, 0, "<n>", "rows fetched at a time by BEGIN-SELECT (10 unless given)"},
  {"c", FM_WHOLE, FC_C, 0, "", "shows the status window during the run"},
  {"cb", FM_WHOLE, FC_CB, 0, "", "console echo on"},
  {"xcb", FM_WHOLE, FC_XCB, 0, "", "console echo off"},
  {"o", FM_PREFIX, FC_O, 0, "[<file>]", "the log file; alone: named after the report"},
  {"id", FM_WHOLE, FC_IGNORE, 0, "", "accepted and ignored"},
  {"did", FM_WHOLE, FC_IGNORE, 0, "", "accepted and ignored"},
  {"f", FM_PREFIX, FC_F, 0, "<file>",
    "one more output file name for the reports of the run (up to 99)"},
  {"i", FM_PREFIX, FC_I, 0, "<dirs>",
    "the folders searched for include files, separated by commas", true},
  {"e", FM_PREFIX, FC_E, 0, "[<file>]", "the error file; alone: named after the report with .err"},
  {"d", FM_PREFIX, FC_D, 0, "[<n>]", "the display value read by the line-printer and HTML outputs"},
};

// Whether a build of the given profile takes the row's flag at all.
bool rowtaken(const FlagRow& r, const BuildProfile* prof) {
  if (r.code == FC_XC && !g_callable) return false;
  return !r.cmp || prof->compiler;
}

bool rowmatch(const FlagRow& r, const char16_t* low) {
  switch (r.match) {
    case FM_WHOLE: return weq(low, r.form);
    case FM_PREFIX: return wpre(low, r.form);
    case FM_OPT: {
      if (!wpre(low, r.form)) return false;
      char16_t next = low[strlen(r.form)];
      return next == 0 || next == u':';
    }
  }
  return false;
}

}  // namespace

void printerset(EngineContext* ctx, const PrinterRow& p) {
  RunState* r = ctx->run;
  if (p.kind != -2) r->printerkind = p.kind;
  ctx->out->pdfmode = p.pdf;
  ctx->out->ehtmlmode = p.eh < 0 ? !ctx->out->htstandard : p.eh;
  if (p.wp) ctx->out->wpmode = 1;
  if (p.pdf && p.eh) setstr(ctx, &ctx->out->ehopt[EHO_PDF], wdup(ctx, u"pdf"));
}

namespace {

// Whether the build has a back-end for what the value chooses; else message 1662 names the value
// and those the build has.
bool printerok(EngineContext* ctx, const PrinterRow& p, const char16_t* typed, int* errs) {
  auto ok = modstep(ctx, &ModRow::printerok);
  if (!ok || ok(ctx, &p)) return true;
  std::string kinds;
  for (const PrinterRow& q : printerrows)
    if (ok(ctx, &q)) kinds += std::string(kinds.empty() ? "" : ", ") + q.flag;
  flagerr(ctx, ZEL_Msg(ctx, 1662, MA_WSTR, typed, MA_STR, kinds.c_str(), MA_END), errs);
  return false;
}

void doprinter(EngineContext* ctx, const char16_t* low, const char16_t* typed, int* errs) {
  RunState* r = ctx->run;
  ctx->out->pdfmode = ctx->out->ehtmlmode = 0;
  // A kind named on the command line prints through the LPF file; a program that wants its
  // pages drawn as they come chooses its printer type itself (USE-PRINTER-TYPE).
  throughfile(r, VF_PRINTER);
  if (wpre(low, "wp:")) {
    for (const PrinterRow& p : printerrows)
      if (p.wp && !printerok(ctx, p, typed, errs)) return;
    ctx->out->wpmode = 1;
    const char16_t* name = typed + 3;
    // The printer layer describes a named printer; without it the name is kept as given.
    if (auto printername = modstep(ctx, &ModRow::printername)) {
      char* desc = nullptr;
      const char* msg = printername(ctx, name, &desc);
      if (msg) {
        flagerr(ctx, msg, errs);
      } else {
        memfree(ctx, ctx->out->winprinter);
        ctx->out->winprinter = desc;
      }
    } else {
      memfree(ctx, ctx->out->winprinter);
      ctx->out->winprinter = FromUnicodeDup(ctx, name, r->enc.defltbyte);
    }
    return;
  }
  for (const PrinterRow& p : printerrows) {
    if (!weq(low, p.flag)) continue;
    if (printerok(ctx, p, typed, errs)) printerset(ctx, p);
    return;
  }
  flagerr(ctx, ZEL_Msg(ctx, 1654, MA_WSTR, typed, MA_STR, printerflags().c_str(), MA_END),
          errs);
}

// -DNT:<type>: the default numeric type of the compiler.
void dodnt(EngineContext* ctx, const char16_t* type, int* errs) {
  CompileOpts* c = ctx->copts;
  c->v30 = 0;
  if (weq(type, "float")) {
    c->numtype = 4;
  } else if (weq(type, "integer")) {
    c->numtype = 10;
  } else if (weq(type, "decimal")) {
    c->numtype = 7;
    c->decprec = 16;
  } else if (wpre(type, "decimal:")) {
    int p = 0;
    if (!wholenum(type + 8, &p) || p < 1 || p > 38) {
      // The precision as given: one past the integers is not read as some other number.
      flagerr(ctx, ZEL_Msg(ctx, 1658, MA_WSTR, type[8] ? type + 8 : u"0", MA_INT, 1, MA_INT, 38,
                           MA_END),
              errs);
      return;
    }
    c->numtype = 7;
    c->decprec = uint16_t(p);
  } else if (weq(type, "v30")) {
    c->numtype = 4;
    c->v30 = 1;
  } else {
    flagerr(ctx, ZEL_Msg(ctx, 1657, MA_WSTR, type, MA_END), errs);
  }
}

// Keeps "<keyword>" or "<keyword>:<value>" for the HTML converter: the keyword as matched, the
// value as typed.
char16_t* ehtext(EngineContext* ctx, const char16_t* low, const char16_t* typed) {
  char16_t* d = wdup(ctx, typed);
  for (char16_t* p = d; *p && *low; p++, low++) {
    *p = *low;
    if (*low == u':') break;
  }
  return d;
}

// Copies at most CMD_NAMELEN units and a terminator.
void copyname(char16_t* dst, const char16_t* src) {
  ustrncpy(dst, src, CMD_NAMELEN);
  dst[CMD_NAMELEN] = 0;
}

// Appends an answer in the console's byte encoding to a name buffer, in the room left.
void appendanswer(EngineContext* ctx, char16_t* dst, const char* answer) {
  size_t n = ustrlen(dst);
  if (n >= CMD_NAMELEN) return;
  ToUnicode(ctx, answer, dst + n, int(CMD_NAMELEN + 1 - n), ctx->run->enc.consolebyte);
}

// One prompt for a name part: 1 with the answer in buf, 0 when cancelled or not possible. The
// password (1652) is typed unseen and never echoed to the log.
int askpart(EngineContext* ctx, int msgnum, char* buf, int size) {
  char prompt[513];
  snprintf(prompt, sizeof prompt, "%s", ZEL_Msg(ctx, msgnum, MA_END));
  memset(buf, 0, size_t(size));
  return promptinput(ctx, prompt, buf, size, msgnum == 1652);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int cmdsplit(char16_t* line, char16_t** words, int* pos, int max) {
  int count = 1;
  words[0] = g_progname;
  if (pos) pos[0] = 0;
  char16_t* p = line;
  for (;;) {
    while (*p == u' ' || *p == u'\t') p++;
    if (!*p) break;
    if (count >= max) return 0;
    if (pos) pos[count] = int(p - line);
    if (*p == u'"' || *p == u'\'') {
      char16_t q = *p++;
      words[count++] = p;
      char16_t* w = p;  // the word is rebuilt in place: a doubled quote stands for one
      for (;;) {
        if (!*p) break;  // unclosed: the word runs to the end of the line
        if (*p == q) {
          if (p[1] == q) {
            *w++ = q;
            p += 2;
            continue;
          }
          p++;
          break;
        }
        *w++ = *p++;
      }
      *w = 0;
      continue;
    }
    words[count++] = p;
    while (*p && *p != u' ' && *p != u'\t') p++;
    if (*p) *p++ = 0;
  }
  if (pos) pos[count] = int(p - line);
  return count;
}

char16_t** splitcmd(EngineContext* ctx, int* count, char16_t* line) {
  auto** argv = static_cast<char16_t**>(memalloc(ctx, (CMD_MAXWORDS + 1) * sizeof(char16_t*)));
  // Words past the last that fits are left out.
  int n = cmdsplit(line, argv, nullptr, CMD_MAXWORDS);
  if (n == 0) n = CMD_MAXWORDS;
  argv[n] = nullptr;
  *count = n;
  return argv;
}

void cmddflt(EngineContext* ctx) {
  RunState* r = ctx->run;
  r->statusflag = r->nologon = r->ziv = r->testpages = 0;
  ctx->out->append = ctx->out->lpflfmode = ctx->out->zplf = ctx->out->xnav = ctx->out->nolastff = 0;
  ctx->db->curreport = 0;
  r->eflag = r->oflag = 0;
  r->errname = nullptr;
  r->nffiles = 0;
  ctx->out->wpmode = 0;
  ctx->out->winprinter = nullptr;
  r->printerkind = -1;
  r->directout = r->lpfreplay = r->toc = 1;
  r->viafile = 0;
  ctx->out->lpfdelete = ctx->copts->interact = 1;
  ctx->db->lldmode = 3;
  r->dispval = -1;
  r->runmode = ctx->prof->runmode;
  ctx->copts->incpath = nullptr;
  ctx->out->burstmode = ctx->out->burstn = 0;
  ctx->out->burstlist = nullptr;
  ctx->out->bursttext = nullptr;
  for (char16_t*& t : ctx->out->ehopt) t = nullptr;
  ctx->out->ehcsvonly = 0;
  r->conecho = 1;
}

bool utf8outasked(EngineContext* ctx) {
  const char16_t* v = getenvini(ctx, u"ENCODING-REPORT-OUTPUT");
  if (!v) v = getenvini(ctx, u"ENCODING_REPORT_OUTPUT");
  if (!v) v = getenvini(ctx, u"ENCODING");
  return v ? EncodingByName(ctx, v) == ENC_UTF8 : ctx->run->enc.zencode == ENC_UTF8;
}

void cmdenccheck(EngineContext* ctx) {
  RunState* r = ctx->run;
  // Standard HTML is not written in a UTF-8 output encoding that the run asked for (-ZEN, the
  // ENCODING settings): enhanced HTML or another output encoding is needed. The machine's own
  // encoding, UTF-8 here, is no such request: the starting settings write standard HTML.
  if (r->printerkind != 3 || ctx->out->ehtmlmode || !utf8outasked(ctx)) return;
  int errs = 0;
  flagerr(ctx, ZEL_Msg(ctx, 1669, MA_END), &errs);
  r->exitcode = r->exitcodes[EK_CMDLINE];
  runabort(ctx, "");
}

int parseburst(EngineContext* ctx, const char16_t* text) {
  OutOpts* o = ctx->out;
  memfree(ctx, o->burstlist);
  o->burstlist = nullptr;
  o->burstmode = o->burstn = 0;
  const char16_t* p = text;
  int n = 0;
  switch (*p++) {
    case u'p': {
      const char16_t* q = p;
      while (*q >= u'0' && *q <= u'9') q++;
      if (q > p && !leadnum(p, &n)) return 0;
      p = q;
      if (*p && *p != u',') return 0;
      // count the items first: each becomes one pair, plus the closing pair
      int items = 0;
      for (const char16_t* s = p; *s; s++)
        if (*s == u',') items++;
      int* list = static_cast<int*>(memalloc(ctx, size_t(items + 1) * 2 * sizeof(int)));
      int k = 0;
      bool bad = false;
      while (!bad && *p == u',') {
        p++;
        int a = 1, b = 0;
        bool hasa = false, dash = false, hasb = false;
        if (*p >= u'0' && *p <= u'9') {
          hasa = leadnum(p, &a) && a >= 1;
          while (*p >= u'0' && *p <= u'9') p++;
          if (!hasa) bad = true;
        }
        if (*p == u'-') {
          dash = true;
          p++;
          if (*p >= u'0' && *p <= u'9') {
            hasb = leadnum(p, &b) && b >= 1;
            while (*p >= u'0' && *p <= u'9') p++;
            if (!hasb) bad = true;
          }
        }
        if (!hasa && !hasb) bad = true;  // empty item, "-" alone, trailing comma
        if (*p && *p != u',') bad = true;
        if (bad) break;
        if (!dash) b = a;                 // a
        else if (!hasb) b = INT_MAX;      // a-: to the end of the report
        else if (b < a) bad = true;       // b below a
        else if (!hasa) a = 1;            // -b
        if (bad) break;
        list[2 * k] = a;
        list[2 * k + 1] = b;
        k++;
      }
      if (bad || *p) {
        memfree(ctx, list);
        return 0;
      }
      list[2 * k] = list[2 * k + 1] = 0;
      o->burstlist = list;
      o->burstmode = 2;
      o->burstn = n;
      return 1;
    }
    case u's':
      if (!*p) {
        n = 1;
      } else if (!wholenum(p, &n) || n < 1) {
        return 0;
      }
      o->burstmode = 1;
      o->burstn = n;
      return 1;
    case u't':
      if (*p) return 0;
      o->burstmode = 3;
      return 1;
    default:
      return 0;
  }
}

namespace {

// What the parser keeps between the words of the command line.
struct CmdScan {
  int errs = 0;    // flag errors so far
  int zzz = 0;     // -ZZZ: unknown flags are passed over quietly
  int atseen = 0;  // an @ word was seen: every plain word after it is an input argument
  int plain = 0;   // plain words taken so far (the report, the connection)
};

// A flag word as its effect reads it.
struct FlagWord {
  const FlagRow* row;
  const char16_t* word;   // the word, from its dash
  const char16_t* low;    // the flag lower-cased, without the dash
  const char16_t* typed;  // the flag's argument as typed
  const char16_t* larg;   // and lower-cased
  int dval;               // the number of -D
};

// The row of the lower-cased flag text low, nullptr when no row takes it.
const FlagRow* findflag(EngineContext* ctx, const char16_t* low, int* dval) {
  const FlagRow* row = nullptr;
  for (const FlagRow& fr : flagtab) {
    if (!rowmatch(fr, low) || !rowtaken(fr, ctx->prof)) continue;
    row = &fr;
    break;
  }
  // -D takes only a number or nothing; anything else is an unknown flag
  *dval = 0;
  if (row && row->code == FC_D && low[1] && !wholenum(low + 1, dval)) row = nullptr;
  return row;
}

// The flags of where and how the output goes; false for any other flag.
bool setoutputflag(EngineContext* ctx, const FlagWord& f, int* errs) {
  RunState* r = ctx->run;
  switch (f.row->code) {
    case FC_XLFF: ctx->out->nolastff = 1; break;
    case FC_XTOC: r->toc = 0; break;
    case FC_ZPLF: ctx->out->zplf = 1; break;
    case FC_XNAV: ctx->out->xnav = 1; break;
    case FC_ZIV: r->ziv = 1; throughfile(r, VF_KEEP); ctx->out->lpfdelete = 0; break;
    case FC_A: ctx->out->append = 1; break;
    case FC_XTB: ctx->out->trailblank = 0; break;
    case FC_KEEP: throughfile(r, VF_KEEP); ctx->out->lpfdelete = 0; break;
    case FC_NOLIS: r->lpfreplay = 0; throughfile(r, VF_NOLIS); ctx->out->lpfdelete = 0; break;
    case FC_PRINTER: doprinter(ctx, f.larg, f.typed, errs); break;
    case FC_ZPP: ctx->out->lpflfmode = 1; break;
    case FC_BURST:
      if (!parseburst(ctx, f.larg)) flagerr(ctx, ZEL_Msg(ctx, 1664, MA_WSTR, f.typed, MA_END), errs);
      throughfile(r, VF_BURST);
      setstr(ctx, &ctx->out->bursttext, wdup(ctx, f.low));
      break;
    default: return false;
  }
  return true;
}

// The enhanced-HTML converter's flags; false for any other flag.
bool setehtmlflag(EngineContext* ctx, const FlagWord& f, int* errs) {
  const char16_t* larg = f.larg;
  int num = 0;
  switch (f.row->code) {
    case FC_EHSCALE:
      if (!wholenum(larg, &num) || num < 50 || num > 200) {
        flagerr(ctx, ZEL_Msg(ctx, 1964, MA_WSTR, f.typed, MA_INT, 50, MA_INT, 200, MA_END), errs);
      } else {
        setstr(ctx, &ctx->out->ehopt[EHO_SCALE], wdup(ctx, f.low + 3));
      }
      break;
    case FC_EHAPPLETS: setstr(ctx, &ctx->out->ehopt[EHO_APPLETS], wdup(ctx, f.typed)); break;
    case FC_EHFULL:
      if (weq(larg, "true")) setstr(ctx, &ctx->out->ehfullhtml, wdup(ctx, u"32"));
      else if (weq(larg, "false")) setstr(ctx, &ctx->out->ehfullhtml, wdup(ctx, u"30"));
      else if (weq(larg, "30") || weq(larg, "32") || weq(larg, "40") || weq(larg, "x10"))
        setstr(ctx, &ctx->out->ehfullhtml, wdup(ctx, larg));
      else flagerr(ctx, ZEL_Msg(ctx, 1670, MA_WSTR, f.typed, MA_END), errs);
      break;
    case FC_EHBROWSER: {
      static const char* const browsers[] = {"all", "ie", "netscape", "basic"};
      int b = 0;
      for (int k = 0; k < 4; k++)
        if (weq(larg, browsers[k])) b = k + 1;
      if (b) ctx->out->ehbrowser = b;
      else flagerr(ctx, ZEL_Msg(ctx, 1671, MA_WSTR, f.typed, MA_END), errs);
      break;
    }
    case FC_EHLANG: {
      int code = LanguageCode(ctx, larg);
      if (code < 0) flagerr(ctx, ZEL_Msg(ctx, 1672, MA_WSTR, f.typed, MA_END), errs);
      else ctx->out->ehlanguage = code;
      break;
    }
    case FC_EHTEXT: setstr(ctx, &ctx->out->ehopt[f.row->param], ehtext(ctx, f.low + 3, f.word + 4)); break;
    case FC_EHCSVONLY: ctx->out->ehcsvonly = 1; break;
    default: return false;
  }
  return true;
}

// The flags of the run itself: its database, messages, files and limits.
void setrunflag(EngineContext* ctx, const FlagWord& f, CmdScan& scan) {
  RunState* r = ctx->run;
  CompileOpts* c = ctx->copts;
  int* errs = &scan.errs;
  const char16_t* typed = f.typed;
  const char16_t* larg = f.larg;
  int num = 0;
  switch (f.row->code) {
    case FC_TB: ctx->db->tbflag = 1; break;
    case FC_T:
      if (!leadnum(larg, &num) || num == 0) flagerr(ctx, ZEL_Msg(ctx, 1634, MA_END), errs);
      else r->testpages = num;
      break;
    case FC_ZCF: flagerr(ctx, ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1025, MA_END), errs); break;
    case FC_XMB: r->noerrbox = 1; r->conecho = 0; break;
    case FC_EARLY: case FC_IGNORE: case FC_XC: break;
    case FC_S: ctx->db->curreport = 1; break;
    case FC_XB: r->nobanner = NB_ASKED; break;
    case FC_XI: ctx->copts->interact = 0; break;
    case FC_XL: r->nologon = 1; break;
    case FC_ZZZ: scan.zzz = 1; break;
    case FC_ZDB: {
      char16_t up[64];
      ustrncpy(up, typed, 63);
      up[63] = 0;
      wcsupper(ctx, up);
      ustrcpy(g_dbname, up);
      break;
    }
    case FC_LLD: ctx->db->lldmode = f.row->param; break;
    case FC_RT: r->runmode = 2; break;
    case FC_RS: r->runmode = 1; break;
    case FC_M: setstr(ctx, &c->limfile, wdup(ctx, typed)); break;
    case FC_DEBUG:
      ustrncpy(c->debugflags, f.low, 15);
      c->debugflags[15] = 0;
      break;
    case FC_DNT: dodnt(ctx, larg, errs); break;
    case FC_DB:
      if (!*typed) flagerr(ctx, ZEL_Msg(ctx, 1621, MA_END), errs);
      else setstr(ctx, &ctx->db->dbname, wjoin(ctx, u"-", typed));
      break;
    case FC_B:
      if (!leadnum(larg, &num) || num == 0) flagerr(ctx, ZEL_Msg(ctx, 1643, MA_END), errs);
      else ctx->db->fetchrows = num;
      break;
    case FC_C: r->statusflag = 1; break;
    case FC_CB: r->conecho = 1; r->noerrbox = 0; ctx->db->dbprompt = 1; break;
    case FC_XCB: r->conecho = 0; break;
    case FC_O:
      r->oflag = 1;
      setstr(ctx, &r->logname, *typed ? wdup(ctx, typed) : nullptr);
      r->logname_built = 0;
      break;
    case FC_F:
      if (r->nffiles >= CMD_MAXFFILES) {
        flagerr(ctx, ZEL_Msg(ctx, 1655, MA_INT, CMD_MAXFFILES, MA_END), errs);
        break;
      }
      if (!r->ffiles)
        r->ffiles = static_cast<char16_t**>(memalloc(ctx, CMD_MAXFFILES * sizeof(char16_t*)));
      r->ffiles[r->nffiles++] = wdup(ctx, typed);
      break;
    case FC_I: {
      char16_t* list = wdup(ctx, typed);
      for (char16_t* p = list; *p; p++)
        if (*p == u',') *p = u';';
      setstr(ctx, &c->incpath, list);
      break;
    }
    case FC_E:
      r->eflag = 1;
      setstr(ctx, &r->errname, *typed ? wdup(ctx, typed) : nullptr);
      break;
    case FC_D: r->dispval = f.low[1] ? f.dval : 0; break;
    default: break;
  }
}

// A flag word (one dash): its row found and its effect applied; an unknown flag is an error
// unless -ZZZ came before it.
void flagword(EngineContext* ctx, CmdScan& scan, const char16_t* word) {
  // Lower-cased whole: a flag's value may be a name as long as any path.
  std::u16string lowered(word + 1);
  char16_t* low = lowered.data();
  wcslower(ctx, low);
  int dval = 0;
  const FlagRow* row = findflag(ctx, low, &dval);
  if (!row) {
    if (!scan.zzz) flagerr(ctx, ZEL_Msg(ctx, 1635, MA_WSTR, word, MA_END), &scan.errs);
    return;
  }
  size_t flen = strlen(row->form);
  const FlagWord f{row, word, low, word + 1 + flen, low + flen, dval};
  if (!setoutputflag(ctx, f, &scan.errs) && !setehtmlflag(ctx, f, &scan.errs))
    setrunflag(ctx, f, scan);
}

// A plain word (arg as it stands in the word array, word without the first dash of a double
// dash): the report, then the connection, then input arguments; from the first @ word on,
// every word is an input argument.
void plainword(EngineContext* ctx, CmdScan& scan, char16_t* arg, char16_t* word, char16_t* report,
               char16_t* connect) {
  if (word[0] == u'@' || scan.atseen) {
    scan.atseen = 1;
    argadd(ctx, word);
  } else if (scan.plain == 0) {
    copyname(report, word);
    scan.plain++;
  } else if (scan.plain == 1) {
    copyname(connect, word);
    // the connection text holds the password: it must not stay in the word array
    for (char16_t* p = arg; *p; p++) *p = 0;
    scan.plain++;
  } else {
    argadd(ctx, word);
  }
}

// Flags that need one another; the run stops when any flag was in error.
void checkflags(EngineContext* ctx, CmdScan& scan) {
  RunState* r = ctx->run;
  if (ctx->out->burstmode) {
    if (!r->lpfreplay) flagerr(ctx, ZEL_Msg(ctx, 1665, MA_END), &scan.errs);
    if (!ctx->out->ehtmlmode && r->printerkind != 3) flagerr(ctx, ZEL_Msg(ctx, 1666, MA_END), &scan.errs);
  }
  if (ctx->out->ehtmlmode) {
    const char16_t* exe = getenvini(ctx, u"ZEL_JRE_EXE");
    bool haveexe = exe && *exe;
    const char16_t* ver = getenvini(ctx, u"ZEL_JRE_VER");
    bool havever = ver ? *ver != 0 : true;  // built-in "141"
    if (!haveexe && !havever) flagerr(ctx, ZEL_Msg(ctx, 1965, MA_END), &scan.errs);
  }
  if (scan.errs) runabort(ctx, "");
}

// The report, from the input arguments or asked for when the command line has none.
// Nobody to ask for a missing part: the run ends with the reason.
void askreport(EngineContext* ctx, char16_t* report) {
  char ans[CMD_NAMELEN + 1];
  if (report[0] == u'?' || (report[0] == 0 && !argnext(ctx, ans, sizeof ans))) {
    if (!askpart(ctx, 1649, ans, sizeof ans)) runabort(ctx, ZEL_Msg(ctx, 1653, MA_END));
    report[0] = 0;
    appendanswer(ctx, report, ans);
    if (!report[0]) runabort(ctx, ZEL_Msg(ctx, 1653, MA_END));
  } else if (report[0] == 0) {
    ToUnicode(ctx, ans, report, CMD_NAMELEN + 1, ctx->run->enc.defltbyte);
  }
}

// The connection: data source, user name and password; without a database (-XL) none is
// asked for. When the run dialog found nobody to ask for a missing one, the run ends as a
// start that could not ask.
void askconnect(EngineContext* ctx, char16_t* connect) {
  char ans[CMD_NAMELEN + 1];
  RunState* r = ctx->run;
  bool noconn = r->nologon && connect[0] == 0;
  if (noconn) {
    // nothing to ask: the run makes no logon
  } else if (connect[0] == 0 && ctx->drv->noconnask) {
    r->exitcode = r->exitcodes[EK_WINDOW];
    runabort(ctx, ZEL_Msg(ctx, 1684, MA_END));
  } else if (connect[0] == u'?' || (connect[0] == 0 && !argnext(ctx, ans, sizeof ans))) {
    connect[0] = 0;
    if (!askpart(ctx, 1650, ans, sizeof ans)) runabort(ctx, ZEL_Msg(ctx, 1684, MA_END));
    appendanswer(ctx, connect, ans);
    ustrncat(connect, u"/", int(CMD_NAMELEN - ustrlen(connect)));
    if (!askpart(ctx, 1651, ans, sizeof ans)) runabort(ctx, ZEL_Msg(ctx, 1684, MA_END));
    appendanswer(ctx, connect, ans);
    if (!strchr(ans, '/')) {
      ustrncat(connect, u"/", int(CMD_NAMELEN - ustrlen(connect)));
      if (askpart(ctx, 1652, ans, sizeof ans)) appendanswer(ctx, connect, ans);
    }
    memset(ans, 0, sizeof ans);
  } else if (connect[0] == 0) {
    ToUnicode(ctx, ans, connect, CMD_NAMELEN + 1, ctx->run->enc.defltbyte);
    memset(ans, 0, sizeof ans);
  }
}

}  // namespace

int parsecmd(EngineContext* ctx, int argc, char16_t** argv, char16_t* report, char16_t* connect) {
  RunState* r = ctx->run;
  r->exitcode = r->exitcodes[EK_CMDLINE];
  r->testpages = 0;
  r->nffiles = 0;
  CmdScan scan;
  for (int i = 1; i < argc; i++) {
    char16_t* word = argv[i];
    if (word[0] == u'-' && word[1] == u'-') {
      word++;  // a word of two dashes is a plain word from its second dash
    } else if (word[0] == u'-') {
      flagword(ctx, scan, word);
      continue;
    }
    plainword(ctx, scan, argv[i], word, report, connect);
  }
  checkflags(ctx, scan);
  askreport(ctx, report);
  askconnect(ctx, connect);
  r->exitcode = r->exitcodes[EK_SUCCESS];
  return 1;
}

// ---- input arguments ----

void argadd(EngineContext* ctx, char16_t* word) {
  DriverState* d = ctx->drv;
  if (d->argcnt >= d->argcap) {
    int cap = d->argcap + 10;
    auto** list = static_cast<char16_t**>(memalloc(ctx, size_t(cap) * sizeof(char16_t*)));
    if (d->argcnt) memcpy(list, d->arglist, size_t(d->argcnt) * sizeof(char16_t*));
    memfree(ctx, d->arglist);
    d->arglist = list;
    d->argcap = cap;
  }
  d->arglist[d->argcnt++] = word;
}

void argfclose(EngineContext* ctx) {
  DriverState* d = ctx->drv;
  if (!d->argfile) return;
  FileStream* fs = d->argfile;
  d->argfile = nullptr;  // forgotten first: the fatal stop closes it too
  if (fsclose(ctx, fs) != 0) {
    int e = errno;
    runabort(ctx, ZEL_Msg(ctx, 1086, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
}

namespace {

// The next line of the argument file, whole however long it is, without its line end, in the
// default byte encoding; false at the end of the file.
bool argline(EngineContext* ctx, FileStream* fs, std::string& line) {
  line.clear();
  bool any = false;
  if (BytesPerUnit(fs->encoding) >= 2) {
    // A UCS-2 file: its line is handed out in the default byte encoding like any other.
    std::u16string wide;
    char16_t part[1024];
    while (fsgets(ctx, reinterpret_cast<char*>(part), int(sizeof part), fs)) {
      any = true;
      part[1023] = 0;
      wide += part;
      if (wide.back() == u'\n') break;
    }
    if (!any) return false;
    if (size_t end = wide.find_first_of(u"\r\n"); end != std::u16string::npos) wide.resize(end);
    if (char* b = FromUnicodeDup(ctx, wide.c_str(), ctx->run->enc.defltbyte)) {
      line = b;
      memfree(ctx, b);
    }
    return true;
  }
  char part[4096];
  while (fsgets(ctx, part, int(sizeof part), fs)) {
    any = true;
    line += part;
    if (!line.empty() && line.back() == '\n') break;
  }
  if (!any) return false;
  size_t lf = line.find('\n');
  if (lf != std::string::npos) line.resize(lf > 0 && line[lf - 1] == '\r' ? lf - 1 : lf);
  return true;
}

}  // namespace

int argnext(EngineContext* ctx, char* buf, int size) {
  DriverState* d = ctx->drv;
  if (size < 1) return 0;
  for (;;) {
    while (d->argfile) {
      FileStream* fs = d->argfile;
      fsaccess(ctx, fs);  // a byte-order mark makes the file UCS-2 before its first line
      std::string line;
      if (argline(ctx, fs, line)) {
        // One line is one answer: one longer than the answer's room is cut, never carried over
        // into the next, and the cut is said.
        size_t n = line.size();
        if (n > size_t(size - 1)) {
          n = size_t(size - 1);
          // Never half a character of a UTF-8 answer.
          if (ctx->run->enc.defltbyte == ENC_UTF8)
            while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) n--;
          const char16_t* w = d->argpos > 0 ? d->arglist[d->argpos - 1] : u"@";
          errprintf(ctx, "%s", ZEL_Msg(ctx, 1624, MA_WSTR, w + 1, MA_INT, int(line.size()), MA_INT,
                                      size - 1, MA_END));
        }
        memcpy(buf, line.data(), n);
        buf[n] = 0;
        return 1;
      }
      argfclose(ctx);
    }
    if (d->argpos >= d->argcnt) return 0;
    const char16_t* w = d->arglist[d->argpos++];
    if (w[0] != u'@' || w[1] == u'@') {
      if (w[0] == u'@') w++;
      FromUnicode(ctx, w, buf, size, ctx->run->enc.defltbyte);
      return 1;
    }
    FileStream* fs = fsopenfile(ctx, ctx->run->enc.fileinput, w + 1);
    if (!fs) {
      int e = errno;
      runabort(ctx, ZEL_Msg(ctx, 1085, MA_WSTR, w + 1, MA_INT, e, MA_STR, strerror(e), MA_END));
    }
    d->argfile = fs;
  }
}

void cmdreset(EngineContext* ctx, ResetMode mode) {
  RunState* r = ctx->run;
  char16_t** texts[] = {&ctx->out->bursttext, &ctx->out->ehfullhtml, &ctx->out->pdfembed,
                        &r->errname, &ctx->db->dbname};
  if (mode != RM_FULL) {
    for (char16_t** t : texts) memfree(ctx, *t);
    for (char16_t* t : ctx->out->ehopt) memfree(ctx, t);
    memfree(ctx, ctx->out->burstlist);
    memfree(ctx, ctx->out->winprinter);
    if (NavImages* n = ctx->out->navimg) {
      memfree(ctx, n->wallpaper);
      for (NavImage& im : n->img) memfree(ctx, im.name);
      memfree(ctx, n);
    }
  }
  for (char16_t** t : texts) *t = nullptr;
  for (char16_t*& t : ctx->out->ehopt) t = nullptr;
  ctx->out->burstlist = nullptr;
  ctx->out->winprinter = nullptr;
  ctx->out->navimg = nullptr;
  argreset(ctx, mode);
}

void argreset(EngineContext* ctx, ResetMode mode) {
  DriverState* d = ctx->drv;
  if (mode != RM_FULL) {
    memfree(ctx, d->arglist);
    if (d->argfile) fsclose(ctx, d->argfile);
  }
  d->arglist = nullptr;
  d->argfile = nullptr;
  d->argcap = d->argcnt = d->argpos = 0;
}

void conuser(const char16_t* connect, char16_t* out, size_t cap) {
  out[0] = 0;
  const char16_t* p = connect ? ustrchr(connect, u'/') : nullptr;
  if (!p || cap == 0) return;
  size_t n = 0;
  for (++p; p[n] && p[n] != u'/'; ++n) {}
  // Only a text of all three parts names its user: "ds/x" is no logon with a user.
  if (p[n] != u'/') return;
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, p, n * sizeof(char16_t));
  out[n] = 0;
}

// One line of the launcher's --help for flag i (0 up) of those the library's build takes: the
// flag as typed, what follows it and what it does, cut to fit buf. 0 past the last flag.
extern "C" __attribute__((visibility("default"))) int ZELFlagHelp(int i, char* buf, int size) {
  if (i < 0 || !buf || size <= 0) return 0;
  const BuildProfile* prof = g_build ? g_build : &hostprofile;
  const FlagRow* row = nullptr;
  for (const FlagRow& fr : flagtab)
    if (rowtaken(fr, prof) && i-- == 0) {
      row = &fr;
      break;
    }
  if (!row) return 0;
  const FlagRow& r = *row;
  std::string flag = "-";
  for (const char* c = r.form; *c; ++c) flag += char(toupper((unsigned char)*c));
  flag += r.arg;
  snprintf(buf, size_t(size), "  %-20s %s", flag.c_str(), r.help);
  return 1;
}
