// BEGIN-HEADING and BEGIN-FOOTING: their arguments, their bodies, the reports and tables of
// contents they belong to or the name ALTER-REPORT switches to, and the check after compilation
// that gives each report its heading and footing and makes sure they fit its page.
#include <string>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/scanner.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"

// Finds where a body ends: the first END statement of the same kind after first, with an END of
// the other kind passed over. The search starts at first + 1, so 0 is never a real answer and
// stands for no END found. The check of a loaded program calls this again and compares the result
// with the stored end, so both must keep the same rule.
int16_t bodyend(EngineContext* ctx, int first, int kind) {
  PgmImage& g = img(ctx);
  const int end = kind ? CMD_END_FOOTING : CMD_END_HEADING;
  for (int s = first + 1; s < g.nlines; ++s)
    if (g.lines[s].cmd == end) return int16_t(s);
  return 0;
}

// Checks each declared report against its page and goes on after a fault, so one call reports on
// all of them, with at most one message each. The caller passes the fault routine: the compiler
// gives stmterr, the loader ldfault. Returns 1 if everything fits, otherwise 0.
int hdftroom(EngineContext* ctx, ChkFault fault) {
  const LayoutState* s = layout(ctx);
  const PgmImage& g = img(ctx);
  int ok = 1;
  auto lineof = [&](int stmt) { return stmt > 0 && stmt < g.nlines ? g.lines[stmt].lineno : 0; };
  for (const ReportDef* r = s->rpts; r; r = r->next) {
    // Without a declared layout there is no page size to measure against, so such a report is
    // passed over.
    if (!(r->flags & RF_DECLARED) || !r->layout || !(r->layout->flags & LF_DECLARED)) continue;
    const int lines = r->layout->maxlines, head = r->heading[HF_SIZE], foot = r->footing[HF_SIZE];
    if (lines < head) {
      fault(ctx, ZEL_Msg(ctx, 1532, MA_WSTR, r->name, MA_END), lineof(r->heading[HF_FIRST]));
      ok = 0;
    } else if (lines < foot) {
      fault(ctx, ZEL_Msg(ctx, 1533, MA_WSTR, r->name, MA_END), lineof(r->footing[HF_FIRST]));
      ok = 0;
    } else if (foot != 0 && head >= lines - foot) {
      // At least one line must stay free between the two. With 60 lines and a footing of 5, a
      // heading of 54 passes and one of 55 is refused. With no footing, a heading may fill the
      // whole page.
      fault(ctx, ZEL_Msg(ctx, 1539, MA_WSTR, r->name, MA_END), lineof(r->heading[HF_FIRST]));
      ok = 0;
    }
  }
  return ok;
}

namespace {

enum { HD_SIZE = 1, HD_FORRPTS, HD_FORTOCS, HD_NAME };
// The size has no keyword and is known by its place. Both commands scan with this one table.
const kwent hdfttab[] = {
    {u"", nullptr, HD_SIZE, KW_INT | KW_POSITIONAL},
    {u"for-reports", nullptr, HD_FORRPTS, KW_LIST},
    {u"for-tocs", nullptr, HD_FORTOCS, KW_LIST},
    {u"name", nullptr, HD_NAME, KW_TEXT},
    {nullptr, nullptr, 0, 0}};

// Returns a copy of the scanned value, or an empty string if there is none, so callers need no
// null test and may change the text.
std::u16string scantext(EngineContext* ctx, int parm) {
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  return t ? t : u"";
}

// Bits count from the high end of each byte: number 10 is byte 1, mask 0x80 >> 2 = 0x20. There is
// no range check, so n must lie within the caller's array, 0 to 255 for 32 bytes.
bool inset(const uint8_t* bits, int n) { return bits[n / 8] & (0x80 >> n % 8); }

// Which section the scanner's check is looking at: 0 heading, 1 footing. The check has no
// command argument of its own, so the section sets it before scanning.
int& scankind(EngineContext* ctx) { return layout(ctx)->hdftkind; }

const char* cmdname(int kind) { return kind ? "begin-footing" : "begin-heading"; }

// The callback that hdftsec hands to ScanParms: 0 accepts a value, 1 refuses it.
int chkhdft(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  const int kind = scankind(ctx);
  switch (parm) {
    case HD_SIZE:
      if (uatoi(ctx, scantext(ctx, parm).c_str()) >= 1) return 0;
      cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, cmdname(kind), MA_STR, ">", MA_END), line);
      return 1;
    case HD_FORRPTS:
    case HD_FORTOCS: {
      std::u16string l = scantext(ctx, parm);
      // Only the sign of the result counts here. The list is matched to actual reports or tables
      // of contents later, through forbits in hdftsec.
      return (parm == HD_FORRPTS ? forrpts : fortocs)(ctx, l.data(), line, 0) < 0 ? 1 : 0;
    }
    case HD_NAME: {
      std::u16string n = scantext(ctx, parm);
      for (char16_t c : n)
        if (c > 255 || !(uisalnum(ctx, c) || c == u'_' || c == u'-')) {
          cmperr(ctx, ZEL_Msg(ctx, 1541, MA_WSTR, n.c_str(), MA_END), line);
          return 1;
        }
      if (ustricmpa(n.c_str(), u"none") == 0 || ustricmpa(n.c_str(), u"default") == 0) {
        cmperr(ctx, ZEL_Msg(ctx, 1542, MA_WSTR, n.c_str(), MA_END), line);
        return 1;
      }
      // Names need to be unique only within their kind, so a heading and a footing may share one.
      for (HeadFootDef* h = layout(ctx)->hdfts; h; h = h->next)
        if (h->kind == kind && ustricmpa(h->name, n.c_str()) == 0) {
          cmperr(ctx, ZEL_Msg(ctx, 1543, MA_WSTR, n.c_str(), MA_END), line);
          return 1;
        }
      return 0;
    }
    default:
      return 0;
  }
}

// Records a named section for ALTER-REPORT. It must run after the body has been compiled, because
// bodyend looks for the END among the lines already in the image.
void hdftadd(EngineContext* ctx, const std::u16string& name, int size, int first, int kind) {
  LayoutState* s = layout(ctx);
  auto* h = static_cast<HeadFootDef*>(memalloc(ctx, sizeof(HeadFootDef)));
  h->next = nullptr;
  h->name = memwcsdup(ctx, name.c_str());
  h->kind = int16_t(kind);
  h->first = int16_t(first);
  h->last = bodyend(ctx, first, kind);
  h->size = int16_t(size);
  // Walking the links rather than the entries makes an empty list no special case, and keeps the
  // entries in order of declaration.
  HeadFootDef** tail = &s->hdfts;
  while (*tail) tail = &(*tail)->next;
  *tail = h;
  s->nhdfts++;
}

// Compiles either section: scans the arguments, ties the section to its owners, then adds the
// BEGIN line and its body. An error in the arguments is reported but does not stop the rest.
void hdftsec(EngineContext* ctx, int cmd, int kind, char16_t* rest, const char16_t* line,
             int lineno) {
  LayoutState* s = layout(ctx);
  PgmImage& g = img(ctx);
  uint8_t seen[1] = {};
  // The BEGIN statement keeps its options as written, as every compiled image has them.
  std::u16string opts = rest ? rest : u"";
  // Drops leading blanks. Options of blanks alone become empty, and then no parameter is added
  // below.
  opts.erase(0, opts.find_first_not_of(u' ') == std::u16string::npos ? opts.size()
                                                                      : opts.find_first_not_of(u' '));
  scankind(ctx) = kind;
  const bool ok = ScanParms(ctx, hdfttab, seen, chkhdft, rest, line) == 1;
  int size = 0;
  if (ok && !scanseen(seen, HD_SIZE)) cmperr(ctx, ZEL_Msg(ctx, 1440, MA_END), line);
  else if (ok) size = uatoi(ctx, scantext(ctx, HD_SIZE).c_str());
  // This is the number the BEGIN statement will get from addlin further down, so nothing in
  // between may add a line to the image.
  const int first = g.nlines;
  const bool named = ok && scanseen(seen, HD_NAME);
  const bool forrpt = ok && scanseen(seen, HD_FORRPTS), fortoc = ok && scanseen(seen, HD_FORTOCS);
  std::u16string name = named ? scantext(ctx, HD_NAME) : u"";
  // A named section belongs to no report until it is switched to, so a name cannot be combined
  // with either list.
  if (named && (forrpt || fortoc)) {
    cmperr(ctx, ZEL_Msg(ctx, 1545, MA_END), line);
  } else if (ok && !named) {
    if (forrpt || fortoc) ctx->run->decls = 1;
    std::u16string rl = forrpt ? scantext(ctx, HD_FORRPTS) : u"";
    // Lowered first, so that (ALL) matches the test below as well.
    wcslower(ctx, rl.data());
    if (!forrpt || rl == u"(all)") {
      // The program's heading (footing): every report without its own gets it after compiling.
      int16_t* d = kind ? s->dfltfoot : s->dflthead;
      // A nonzero statement number marks the default as already taken. The error is reported, and
      // the later section still replaces the earlier one.
      if (d[0]) cmperr(ctx, ZEL_Msg(ctx, 1538, MA_WSTR, cmdtab[cmd].name, MA_END), line);
      d[0] = int16_t(first);
      d[1] = int16_t(size);
    } else {
      uint8_t bits[32] = {};
      if (forbits(ctx, rl.data(), line, 0, bits) >= 0)
        for (ReportDef* r = s->rpts; r; r = r->next) {
          if (!inset(bits, r->number)) continue;
          int16_t* hf = kind ? r->footing : r->heading;
          // A report keeps the section it got first; the other reports in the list still get this
          // one.
          if (hf[HF_FIRST]) {
            cmperr(ctx, ZEL_Msg(ctx, 1537, MA_WSTR, r->name, MA_WSTR, cmdtab[cmd].name, MA_END),
                   line);
            continue;
          }
          hf[HF_FIRST] = int16_t(first);
          hf[HF_SIZE] = int16_t(size);
        }
    }
    if (fortoc) {
      std::u16string tl = scantext(ctx, HD_FORTOCS);
      uint8_t bits[32] = {};
      // The argument 1 asks for tables of contents, where the call for reports passes 0.
      if (forbits(ctx, tl.data(), line, 1, bits) >= 0)
        for (TocDef* t = s->tocs; t; t = t->next) {
          if (!inset(bits, t->number)) continue;
          int16_t* hf = kind ? t->footing : t->heading;
          if (hf[HF_FIRST]) {
            cmperr(ctx, ZEL_Msg(ctx, 1540, MA_WSTR, t->name, MA_WSTR, cmdtab[cmd].name, MA_END),
                   line);
            continue;
          }
          hf[HF_FIRST] = int16_t(first);
          hf[HF_SIZE] = int16_t(size);
        }
    }
  }
  // The body is read whatever the arguments were, so that its lines are not taken for others.
  uint16_t a1 = 0;
  if (!opts.empty()) {
    a1 = addpar(ctx, opts.c_str(), 0);
    addnopar(ctx);
  }
  addlin(ctx, cmd, a1, 0, lineno);
  secbody(ctx, cmd, cmdmask(cmd), false);
  // Comes last because the END line exists only once secbody has read the body.
  if (named && !forrpt && !fortoc) hdftadd(ctx, name, size, first, kind);
}

}  // namespace

void gbhead(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  hdftsec(ctx, cmd, 0, rest, line, lineno);
}

void gbfoot(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  hdftsec(ctx, cmd, 1, rest, line, lineno);
}

// The steps depend on their order: defaults are filled in before the ends are looked up, and the
// declared state is saved once both are known. Returns what hdftroom found.
int hdftchk(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  // 1. Reports without their own take the program's heading and footing.
  for (ReportDef* r = s->rpts; r; r = r->next) {
    // Heading and footing are settled separately, so a report with its own heading can still take
    // the program's footing.
    if (s->dflthead[0] && !r->heading[HF_FIRST]) {
      r->heading[HF_FIRST] = s->dflthead[0];
      r->heading[HF_SIZE] = s->dflthead[1];
    }
    if (s->dfltfoot[0] && !r->footing[HF_FIRST]) {
      r->footing[HF_FIRST] = s->dfltfoot[0];
      r->footing[HF_SIZE] = s->dfltfoot[1];
    }
  }
  // 2. Each body ends at its END statement.
  for (ReportDef* r = s->rpts; r; r = r->next) {
    if (r->heading[HF_FIRST]) r->heading[HF_LAST] = bodyend(ctx, r->heading[HF_FIRST], 0);
    if (r->footing[HF_FIRST]) r->footing[HF_LAST] = bodyend(ctx, r->footing[HF_FIRST], 1);
  }
  for (TocDef* t = s->tocs; t; t = t->next) {
    if (t->heading[HF_FIRST]) t->heading[HF_LAST] = bodyend(ctx, t->heading[HF_FIRST], 0);
    if (t->footing[HF_FIRST]) t->footing[HF_LAST] = bodyend(ctx, t->footing[HF_FIRST], 1);
  }
  // 3. Heading and footing must leave room on the page between them.
  int ok = hdftroom(ctx, stmterr);
  // 4. What was declared, which ALTER-REPORT can come back to.
  for (ReportDef* r = s->rpts; r; r = r->next) {
    // Saved after the ends are set, so the copy is complete. Relinking a loaded program makes the
    // same copy.
    for (int i = 0; i < 3; ++i) r->dclhead[i] = r->heading[i], r->dclfoot[i] = r->footing[i];
  }
  return ok;
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys hdftkeys[] = {
    {CMD_BEGIN_HEADING, nullptr, hdfttab, nullptr},
    {CMD_BEGIN_FOOTING, nullptr, hdfttab, nullptr},
    {0, nullptr, nullptr, nullptr},
};
