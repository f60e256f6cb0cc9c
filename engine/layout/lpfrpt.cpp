// The report's LPF file: the policy of lpfemit (the file, the dispatcher, or both), the header
// and the page-start records, the patch of the header counts, and the insertion of records
// behind the header of the finished file. The framing of records is the output side's.
#include "engine/layout/lpfrpt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/lang/expr.h"
#include "engine/lang/valcmds.h"
#include "engine/layout/color.h"
#include "engine/layout/report.h"
#include "engine/output/outdisp.h"
#include "platform/os/os.h"

namespace {

// The current report; records can only be written for one.
ReportDef* currep(EngineContext* ctx) {
  ReportDef* rp = layout(ctx)->currpt;
  if (!rp) internalerr(ctx, "lpfemit: no current report");
  return rp;
}

// What the output side asks of the reports: the current one's files, and each one's LPF file.
LpfFile* curfile(EngineContext* ctx, const char16_t** outname) {
  ReportDef* rp = layout(ctx)->currpt;
  if (!rp) return nullptr;
  if (outname) *outname = rp->outname;
  return &rp->lpf;
}

LpfFile* fileat(EngineContext* ctx, int i) {
  ReportDef* p = layout(ctx)->rpts;
  while (p && i-- > 0) p = p->next;
  return p ? &p->lpf : nullptr;
}

int outat(EngineContext* ctx, int i, LpfRptOut* row) {
  LayoutState* s = layout(ctx);
  ReportDef* p = s->rpts;
  while (p && i-- > 0) p = p->next;
  if (!p) return 0;
  row->outname = p->outname;
  row->pages = p->pages - 1 - p->lpf.frontpages;
  if (row->pages < 0) row->pages = 0;
  row->flags = p->flags;
  row->current = p == s->currpt;
  row->kind = p->printerkind;
  return 1;
}

}  // namespace

const LpfReports lpfreports = {curfile, fileat, outat};

void lpfpatch(EngineContext* ctx, int mode) {
  ReportDef* rp = currep(ctx);
  LpfFile* f = &rp->lpf;
  if (!f->fp) lpfcreate(ctx, f, f->written);
  if (f->buf) lpflineout(ctx, f);
  if (fflush(f->fp) != 0) lpfwritefail(ctx, f);
  if (mode == 2) return;
  off_t here = ftello(f->fp);
  rewind(f->fp);
  char head[255];
  size_t got = fread(head, 1, sizeof head, f->fp);
  if (got < sizeof head) {
    int e = errno;
    if (ferror(f->fp)) runabort(ctx, ZEL_Msg(ctx, 1689, MA_INT, e, MA_STR, errnostr(), MA_END));
    // A file shorter than one line is patched as far as it goes; one without the counts is not.
    if (got < 41) runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
  }
  bool lf = ctx->out->lpflfmode != 0;
  char num[24];
  // The last page number is the number the report's last page had: #page-count counts on from
  // whatever the program set it to, and a table of contents keeps numbers of its own. The page
  // count is the pages the file holds, those of a table of contents in front included.
  const double* pagevar = rsvnum(ctx, SYM_PAGECOUNT);
  const uint32_t lastno = pagevar ? uint32_t(dblint(*pagevar)) - 1u
                                  : uint32_t(rp->pages - 1 - f->frontpages);
  snprintf(num, sizeof num, "%.8X%.8X", lastno, uint32_t(rp->pages - 1));
  memcpy(head + (lf ? 11 : 10), num, 16);
  snprintf(num, sizeof num, "%.8X", uint32_t(f->dumps));
  memcpy(head + (lf ? 33 : 31), num, 8);
  rewind(f->fp);
  if (fwrite(head, 1, got, f->fp) != got) lpfwritefail(ctx, f);
  if (fflush(f->fp) != 0) lpfwritefail(ctx, f);
  fseeko(f->fp, here, SEEK_SET);
  if (mode == 0) {
    lpfclosefp(ctx, f);
    memfree(ctx, f->buf);
    f->buf = nullptr;
    f->len = 0;
  }
}

// ---- lpfemit and the page-start records ----

namespace {

// The payload of a state record, built in place.
struct StateBuf {
  LpfSlot pay[8];
  char16_t texts[8][16];
};

void emitstate(EngineContext* ctx, int code) { lpfemit(ctx, code, nullptr); }

}  // namespace

// What goes before a record while the document, the page or the settings are pending.
static void pagepending(EngineContext* ctx, ReportDef* rp, int code);
// Once the page is begun and its settings are out, a record needs nothing before it.
static constexpr int32_t PAGE_PENDING = RF_NOOUTPUT | RF_PAGESTART | RF_PRINTER | RF_LOCALE;

namespace {

// A record with its payload as it goes out: to the file unless direct, to the dispatcher when
// passed; then what the record changes in the report.
void emitrec(EngineContext* ctx, ReportDef* rp, const LpfRow* row, int code, const LpfSlot* p,
             bool direct, bool pass) {
  if (!direct) lpfwrec(ctx, &rp->lpf, code, p);

  if (pass && !(row->flags & LR_NOPASS)) {
    LpfSlot h[2]{};
    if (code == LPF_BEGIN_DOC) {
      h[0].i = direct ? 1 : 0;
      outdisp(ctx, code, h);
    } else if (code == LPF_PAGE_TOTALS_1 || code == LPF_PAGE_TOTALS || code == LPF_DUMP_COUNT) {
      outdisp(ctx, code, h);
    } else {
      outdisp(ctx, code, p);
    }
  }

  if (code == LPF_END_DOC) {
    if (!direct && rp->lpf.written) lpfpatch(ctx, 0);
    rp->flags |= RF_NOOUTPUT;
  } else if (code == LPF_END_PAGE) {
    rp->flags |= RF_PAGESTART | RF_PRINTER | RF_LOCALE;
  }
  if (code == LPF_TABLE_DUMP) rp->lpf.dumps++;
  if (ctx->out->lpflfmode && !direct && code != LPF_END_DOC && rp->lpf.len >= 1 &&
      rp->lpf.len <= LPF_LINE) {
    char lf = 10;
    lpfput(ctx, &rp->lpf, &lf, 1);
  }
}

// A record whose payload the writer builds: the palette of records 540 and 547 (not its name),
// the colour map of record 897, or the report's state.
void emitbuilt(EngineContext* ctx, ReportDef* rp, const LpfRow* row, int code, const LpfSlot* pay,
               bool direct, bool pass) {
  if (code == LPF_CHART_PALETTE || code == LPF_CHART_Y2_PALETTE) {
    std::u16string pal;
    const int32_t* v = pay[0].t ? palfind(ctx, pay[0].t) : nullptr;
    char b[16];
    int n = v ? v[0] : 0;
    snprintf(b, sizeof b, "%.4X", unsigned(n) & 0xFFFF);
    for (const char* c = b; *c; ++c) pal += char16_t(*c);
    for (int i = 1; i <= n; ++i) {
      snprintf(b, sizeof b, "%.8X", unsigned(v[i]));
      for (const char* c = b; *c; ++c) pal += char16_t(*c);
    }
    LpfSlot palslot[1];
    palslot[0].t = pal.c_str();
    emitrec(ctx, rp, row, code, palslot, direct, pass);
  } else if (code == LPF_COLOR_MAP) {
    std::vector<LpfSlot> map;  // as long as the colour map
    lpfmapstate(ctx, map);
    emitrec(ctx, rp, row, code, map.data(), direct, pass);
  } else {
    StateBuf sb;
    memset(&sb, 0, sizeof sb);
    lpfstate(ctx, code, sb.pay, sb.texts);
    emitrec(ctx, rp, row, code, sb.pay, direct, pass);
  }
}

}  // namespace

void lpfemit(EngineContext* ctx, int code, const LpfSlot* pay) {
  RunState* r = ctx->run;
  ReportDef* rp = currep(ctx);
  // A line's text in direct mode, its page under way: nothing goes to a file and nothing changes
  // in the report; the dispatcher takes it at once.
  if (lpflinetext(code) && r->directout && !(rp->flags & PAGE_PENDING))
    return outdisp(ctx, code, pay);
  OutState* o = outstate(ctx);
  const LpfRow* row = lpfrow(code);
  if (!row || !(row->flags & LR_WRITE))
    internalerr(ctx, ZEL_Msg(ctx, 1079, MA_INT, code, MA_END));

  // A back-end that needs the finished file always goes through it.
  if ((rp->flags & RF_NOOUTPUT) && backviafile(rp->printerkind)) throughfile(r, VF_BACKEND);
  bool direct = r->directout != 0;
  bool pass = direct || (r->dispval != -1 && !o->noimmediate && rp == layout(ctx)->rpts &&
                         (rp->printerkind == 0 || outprinter(ctx) == 0));

  if (rp->flags & PAGE_PENDING) pagepending(ctx, rp, code);

  if (code == LPF_CHART_PALETTE || code == LPF_CHART_Y2_PALETTE || code == LPF_COLOR_MAP ||
      (row->flags & LR_STATE))
    emitbuilt(ctx, rp, row, code, pay, direct, pass);
  else
    emitrec(ctx, rp, row, code, pay, direct, pass);
}

void lpfpage(EngineContext* ctx, int code) {
  ReportDef* rp = currep(ctx);
  if (rp->flags & PAGE_PENDING) pagepending(ctx, rp, code);
}

static void pagepending(EngineContext* ctx, ReportDef* rp, int code) {
  RunState* r = ctx->run;
  OutState* o = outstate(ctx);
  LpfFile* f = &rp->lpf;
  bool raw = code == LPF_DIRECT || code == LPF_DIRECT_LONG;
  if (rp->flags & RF_NOOUTPUT) {
    rp->flags &= ~(RF_PAGESTART | RF_PRINTER | RF_LOCALE | RF_NOOUTPUT | RF_LPFWRITTEN);
    f->written = 0;
    f->dumps = 0;
    f->frontpages = 0;
    if (!r->directout) {
      if (!f->buf) f->buf = static_cast<char*>(memalloc(ctx, 257));
      f->len = 0;
      lpfcreate(ctx, f, 0);
    }
    static const int head1[] = {LPF_FILE_START, LPF_PAGE_TOTALS, LPF_DUMP_COUNT};
    static const int head2[] = {LPF_ENCODING, LPF_FORMAT_LEVEL, LPF_PRINTER_KIND, LPF_VERSION,
                                LPF_BUILD, LPF_DATABASE, LPF_HEADING_DEPTH, LPF_FOOTING_DEPTH,
                                LPF_PAGE_SIZE, LPF_PAPER_SIZE};
    // Per printer kind: the device records in the order a reader builds its definition.
    static const int dev[] = {
        LPF_DEV_KIND,        LPF_DEV_INIT,        LPF_DEV_RESET,      LPF_DEV_ORIENTATION,
        LPF_DEV_LEFT_MARGIN, LPF_DEV_TOP_MARGIN,  LPF_DEV_CHAR_WIDTH, LPF_DEV_POINT_SIZE,
        LPF_DEV_LINE_HEIGHT, LPF_DEV_PITCH,       LPF_DEV_FONT_TYPE,  LPF_DEV_FONT,
        LPF_DEV_SYMBOL_SET,  LPF_DEV_STARTUP,     LPF_DEV_BEFORE_BOLD, LPF_DEV_AFTER_BOLD,
        LPF_DEV_COLOR};
    for (int c : head1) emitstate(ctx, c);
    o->unicode = r->enc.unicode != 0;
    if (o->unicode) emitstate(ctx, LPF_UNICODE);
    for (int c : head2) emitstate(ctx, c);
    if (lpfpaperdeclared(ctx)) emitstate(ctx, LPF_PAPER_DECLARED);
    for (int k = 0; k <= 4; k++) {
      o->hdrkind = k;
      for (int c : dev) emitstate(ctx, c);
    }
    o->hdrkind = -1;
    char16_t money = r->money.sym ? r->money.sym : u'$';
    emitstate(ctx, money >= 256 ? LPF_MONEY_WCHAR : LPF_MONEY_CHAR);
    emitstate(ctx, LPF_FORMFEED);
    if (o->htmldirect) emitstate(ctx, LPF_COLOR_MAP);
    lpfbegdoc(ctx);  // the header ends here: insertions go behind it
    rp->flags &= ~(RF_LOCALE | RF_PRINTER);
    rp->flags |= RF_PAGESTART;
    emitstate(ctx, LPF_SYMBOLS);
  } else if (rp->flags & RF_PAGESTART) {
    rp->flags &= ~RF_PAGESTART;
    if (code == LPF_END_DOC) return;
    emitstate(ctx, LPF_PAGE_INFO);
    for (int slot = 1; slot <= 2; slot++) {
      // The colours SET-COLOR set for the text are sent again on every page.
      if (rp->colors[slot] == int32_t(0x80000000)) continue;
      LpfSlot c[2];
      c[0].i = slot;
      c[1].i = rp->colors[slot];
      lpfemit(ctx, LPF_SET_COLOR, c);
    }
    return;
  } else if (!(rp->flags & RF_PRINTER)) {
    if (rp->flags & RF_LOCALE) {
      rp->flags &= ~RF_LOCALE;
      if (code == LPF_END_DOC) return;
      if (raw) rp->flags |= RF_LOCALE;
      else emitstate(ctx, LPF_SYMBOLS);
    }
    return;
  }
  // Printer settings: also reached after the header.
  rp->flags &= ~RF_PRINTER;
  if (code == LPF_END_DOC) return;
  if (raw) {
    rp->flags |= RF_PRINTER;
    return;
  }
  StateBuf sb;
  memset(&sb, 0, sizeof sb);
  lpfstate(ctx, LPF_FONT, sb.pay, sb.texts);
  lpfemit(ctx, LPF_FONT, sb.pay);
}

// ---- insertion behind the header ----

void lpfinsopen(EngineContext* ctx) {
  ReportDef* rp = currep(ctx);
  LpfFile* f = &rp->lpf;
  if (f->fp) lpfclosefp(ctx, f);
  if (!f->disk) lpfopenfail(ctx, f, ENOENT);
  // The body stays under its temporary name and is read from there; the file starts afresh
  // under a new one, so that nothing of it takes the report's name before the insertion ends.
  f->body = f->disk;
  f->disk = nullptr;
  for (int attempt = 0; attempt < 2 && !f->ins; attempt++) {
    f->ins = osoutreopenf(f->body, "r");
    if (!f->ins && attempt == 0) lpfclose(ctx);
  }
  if (!f->ins) lpfopenfail(ctx, f, errno);
  setvbuf(f->ins, nullptr, _IOFBF, 1 << 16);
  f->written = 0;
  lpfcreate(ctx, f, 0);
  char b[8192];
  for (int64_t left = f->hdrend; left > 0;) {
    size_t want = size_t(left < int64_t(sizeof b) ? left : int64_t(sizeof b));
    size_t got = fread(b, 1, want, f->ins);
    if (got < want) lpfreadfail(ctx, f->ins);
    if (fwrite(b, 1, got, f->fp) != got) lpfwritefail(ctx, f);
    left -= int64_t(got);
  }
  if (fflush(f->fp) != 0) lpfwritefail(ctx, f);
  // The old record 33 is dropped: skip up to the next record's STX and leave it to be copied.
  int c = fgetc(f->ins);
  while ((c = fgetc(f->ins)) != EOF && c != 2) {
  }
  if (c != 2) lpfreadfail(ctx, f->ins);  // a body ends with record 34 after its 33
  ungetc(c, f->ins);
  rp->flags &= ~(RF_PRINTER | RF_LOCALE | RF_NOOUTPUT);
  f->written = 1;
  if (!f->buf) f->buf = static_cast<char*>(memalloc(ctx, 257));
  f->len = 0;
}

void lpfbegdoc(EngineContext* ctx) {
  LpfFile* f = &currep(ctx)->lpf;
  if (f->fp) {
    lpfpatch(ctx, 2);
    f->hdrend = ftello(f->fp);
  } else {
    f->hdrend = 0;
  }
  lpfemit(ctx, LPF_BEGIN_DOC, nullptr);
}

void lpfinsclose(EngineContext* ctx) {
  LpfFile* f = &currep(ctx)->lpf;
  lpfpatch(ctx, 2);
  char b[8192];
  size_t got;
  while ((got = fread(b, 1, sizeof b, f->ins)) > 0)
    if (fwrite(b, 1, got, f->fp) != got) lpfwritefail(ctx, f);
  if (ferror(f->ins)) lpfreadfail(ctx, f->ins);
  lpfpatch(ctx, 0);
  fclose(f->ins);
  f->ins = nullptr;
  osoutdone(f->body, false);
  f->body = nullptr;
}

