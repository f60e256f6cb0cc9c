#include "viewer/lpfdoc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/output/wpout.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "viewer/vmsg.h"

int IsLpfControlByte(int byte) {
  int c = int(int8_t(byte));
  return (c >= 1 && c <= 30) || c == 127;
}

int LpfCheckFile(const char* name) {
  FILE* f = fopen(name, "rb");
  if (!f) return 1;
  char b[5] = {};
  int c = fgetc(f);
  size_t want = 4, at = 0;
  if (c != 2 && c != EOF) b[0] = char(c), want = 3, at = 1;
  bool bad = c == EOF || fread(b + at, 1, want, f) != want;
  fclose(f);
  if (bad) return 1;
  long v = strtol(b, nullptr, 16);
  return v == 1 || v == 2 ? 0 : 2;
}

namespace {

// The first code, control bytes passed over: 0, 1 cut short or unreadable, 2 not LPF.
int firstcode(FILE* f, int* tolerant) {
  char b[32] = {};
  int c = fgetc(f);
  if (c == EOF) return 1;
  int n = 0;
  if (c == 2) *tolerant = 2;
  else if (c == '0') *tolerant = 0, b[n++] = '0';
  else return 2;
  while (n < 4) {
    c = fgetc(f);
    if (c == EOF) return 1;
    if (!IsLpfControlByte(c)) b[n++] = char(c);
  }
  unsigned long v = strtoul(b, nullptr, 16);
  return v == 1 || v == 2 ? 0 : 2;
}

bool samefile(const ViewerDoc* doc) {
  struct stat st;
  return doc->rd && fstat(fileno(doc->rd->fp), &st) == 0 && st.st_size == doc->size &&
         st.st_mtim.tv_sec == doc->mtime.tv_sec && st.st_mtim.tv_nsec == doc->mtime.tv_nsec;
}

[[noreturn]] void badencoding(EngineContext* ctx, const char16_t* name) {
  ViewerFatal(ctx, ZEL_Msg(ctx, 1948, MA_WSTR, name, MA_END));
}

bool seekto(ViewerDoc* doc, int64_t pos) {
  if (!samefile(doc) || !lpfrseek(doc->rd, pos)) return false;
  return true;
}

}  // namespace

int LpfOpen(EngineContext* ctx, ViewerDoc* doc, const char16_t* name) {
  LpfClose(ctx, doc);
  char path[4096];
  if (!pathbytes(ctx, name, path)) return errno = ENAMETOOLONG, 1;
  // The unfinished file of a killed run, under its temporary name, is no report.
  if (osouttemp(path, ".lpf")) return 2;
  FILE* f = fopen(path, "rb");
  if (!f) return 1;
  int tolerant = 0;
  int rc = firstcode(f, &tolerant);
  fclose(f);
  if (rc) return rc;
  try {
    doc->rd = lpfopen(ctx, name);
  } catch (const ZelAbort&) {
    return 1;
  }
  struct stat st;
  if (fstat(fileno(doc->rd->fp), &st) != 0) return LpfClose(ctx, doc), 1;
  doc->size = st.st_size, doc->mtime = st.st_mtim;
  doc->tolerant = tolerant;
  doc->rd->tolerant = tolerant;
  viewerstate(ctx)->once = 0;
  // The printer back-end draws for the viewer from now on: onto no device until one is handed.
  WpTarget none = {};
  wptarget(ctx, &none);
  outstate(ctx)->tolerant = tolerant;
  // Pages are played again after the document's end record: its definitions stay until closing.
  outstate(ctx)->keepdefs = 1;
  return 0;
}

void LpfClose(EngineContext* ctx, ViewerDoc* doc) {
  // The document's device definitions go with it (its end record leaves them in place).
  if (doc->rd) {
    outdone(ctx);
    outstate(ctx)->keepdefs = 0;
  }
  lpfrclose(ctx, doc->rd);
  doc->rd = nullptr;
  doc->index.clear();
  doc->curpage = 0;
}

int PageLookup(EngineContext* ctx, const ViewerDoc* doc, int page, int64_t* pos) {
  if (page < 1 || page > int(doc->index.size())) return 0;
  const PageEntry& e = doc->index[size_t(page - 1)];
  *pos = e.pos;
  if (DeviceDef* v = dispstate(ctx)->dev) {
    v->fontno = e.fontno;
    v->fonttype = int16_t((v->fonttype & 0xFF00) | uint8_t(e.fonttype));
    int i = 0;
    for (; i < 8 && e.sizet[i]; i++) v->sizet[i] = char16_t(uint8_t(e.sizet[i]));
    if (i < 8) v->sizet[i] = 0;
  }
  return 1;
}

int PageAdd(ViewerDoc* doc, int page, int64_t pos, int fontno, int fonttype, const char16_t* sizet) {
  if (page > int(doc->index.size()) + 1) return -1;
  PageEntry e = {pos, {}, int16_t(fontno), char(fonttype)};
  for (int i = 0; i < 8 && sizet && sizet[i]; i++) e.sizet[i] = char(sizet[i] < 256 ? sizet[i] : '?');
  doc->index.push_back(e);
  return 1;
}

int GoToPage(EngineContext* ctx, ViewerDoc* doc, int n) {
  int64_t pos;
  if (PageLookup(ctx, doc, n, &pos)) {
    if (!seekto(doc, pos)) return 0;
    doc->curpage = n;
    return 1;
  }
  int k = int(doc->index.size());
  if (n <= k) return 0;
  if (PageLookup(ctx, doc, k, &pos) && !seekto(doc, pos)) return 0;
  if (k == 0 && !seekto(doc, doc->rd->pos)) return 0;
  doc->curpage = k;
  while (doc->curpage < n) {
    if (!LpfPlayPage(ctx, doc, 0)) return 0;
    PageEnded(ctx, doc, doc->curpage++);
  }
  return 2;
}

void PageEnded(EngineContext* ctx, ViewerDoc* doc, int n) {
  if (int(doc->index.size()) != n) return;
  DeviceDef* v = dispstate(ctx)->dev;
  PageAdd(doc, n + 1, doc->rd->pos, v ? v->fontno : 0, v ? v->fonttype & 0xFF : 'p', v ? v->sizet : u"");
}

int LpfPlayPage(EngineContext* ctx, ViewerDoc* doc, int draw) {
  ViewerState* v = viewerstate(ctx);
  v->drawPage = draw != 0;
  // Each play answers for itself: a page played again after the document's end was met once
  // is not taken for the end.
  v->docEnded = 0;
  LpfReadRecords(ctx, doc);
  return v->docEnded ? 0 : 1;
}

void LpfReadRecords(EngineContext* ctx, ViewerDoc* doc) {
  ViewerState* v = viewerstate(ctx);
  OutState* o = outstate(ctx);
  DispState* d = dispstate(ctx);
  d->paperdecl = 0;
  d->fmtlevel = 1;
  o->recv = LpfHandleRecord;
  o->badenc = badencoding;
  v->inPlayback = 1;
  try {
    lpfplay(ctx, doc->rd);
  } catch (const ZelAbort&) {
    // Only the engine's fatal stop is caught here: a fault is never swallowed.
    ctx->drv->abortguard = 0;
    v->docEnded = 1;
    ViewerMessageBox(ctx, VM_WARNING, viewertext(VT_PLAYFAIL));
  }
  v->inPlayback = 0;
  o->recv = nullptr;
  o->badenc = nullptr;
}

void LpfHandleRecord(EngineContext* ctx, int code, const LpfSlot* pay) {
  ViewerState* v = viewerstate(ctx);
  OutState* o = outstate(ctx);
  // An export replays pages into its back-end, which the export itself begins and ends: the
  // file's own document records are not passed on, and the reader stops at each page's end.
  if (ctx->run->ehtmlmode || ctx->run->pdfmode) {
    if (code == LPF_BEGIN_DOC || code == LPF_END_DOC) {
      v->docEnded = code == LPF_END_DOC;
      o->replaying = 0;
      return;
    }
    if (!ctx->run->ehtmlmode) pdout(ctx, code, pay);
    if (code == LPF_END_PAGE) o->replaying = 0;
    return;
  }
  switch (code) {
    case LPF_BEGIN_DOC:
      v->docEnded = 0;
      wpout(ctx, code, pay);
      o->replaying = 0;
      return;
    case LPF_END_DOC:
      v->docEnded = 1;
      wpout(ctx, code, pay);
      o->replaying = 0;
      return;
    case LPF_END_PAGE:
      if (v->drawPage) wpout(ctx, code, pay);
      o->replaying = 0;
      return;
    case 521: case 525: v->chartOpen = 1; break;
    case 519: case 536: v->chartOpen = 0; break;
  }
  // Charts are drawn by the chart kit on a page being drawn; a page played for its state only
  // skips them.
  if (v->drawPage) return wpout(ctx, code, pay);
  if (code >= 512 && code <= 548) return;
  // A pass that only keeps state: fonts and colours apply, texts use up what they take.
  switch (code) {
    case 266: case 271: case 272: case 896: wpout(ctx, code, pay); break;
    case 257: case 258: case 260: case 273:
      outtextof(ctx, code, pay);
      outattrdone(ctx);
      break;
  }
}

namespace {
// The back-end's message, the viewer's, and whether it is shown once a document.
struct WarnRow {
  int engine, viewer, once;
};
constexpr WarnRow warnrows[] = {
    {1877, 1868, 0},  // a [Fonts] entry without a face
    {1879, 1870, 0},  // a font that cannot be made
    {1884, 1875, 1},  // a picture that cannot be drawn
    {1885, 1876, 1}, {1886, 1877, 1}, {1887, 1878, 1}, {1888, 1879, 1}, {1889, 1880, 1},
};
}  // namespace

void GdiWarn(EngineContext* ctx, int no, const char16_t* subject, const char* why) {
  ViewerState* v = viewerstate(ctx);
  int vno = 0, once = 0;
  for (const WarnRow& r : warnrows)
    if (r.engine == no) vno = r.viewer, once = r.once;
  if (!vno) return;
  if (no == 1884 && !why) vno = 1898;  // the picture's file was not found
  if (once) {
    uint32_t bit = 1u << (vno - 1868);
    if (v->once & bit) return;
    v->once |= bit;
  }
  const char* text = why ? ZEL_Msg(ctx, vno, MA_WSTR, subject ? subject : u"", MA_STR, why, MA_END)
                         : ZEL_Msg(ctx, vno, MA_WSTR, subject ? subject : u"", MA_END);
  ViewerMessage(ctx, text);
}

void ReadEncodingSettings_v(EngineContext* ctx) {
  EncodingSlots& e = ctx->run->enc;
  auto byteform = [](int code) { return BytesPerUnit(code) > 1 ? int(ENC_UTF8) : code; };
  // The code of a setting, -1 when it is absent; an unknown name stops.
  auto code = [&](const char16_t* key) {
    const char16_t* v = getenvini(ctx, key);
    if (!v) return -1;
    int c = EncodingByName(ctx, v);
    if (c >= 0) return c;
    std::u16string what = std::u16string(key) + u" = " + v;
    ViewerFatal(ctx, ZEL_Msg(ctx, 1948, MA_WSTR, what.c_str(), MA_END));
  };
  if (int c = code(u"ENCODING"); c >= 0) {
    e.deflt = e.fileinput = e.fileoutput = e.source = e.reportout = e.database = c;
    e.defltbyte = e.reportoutbyte = byteform(c);
    e.console = c, e.consolebyte = byteform(c);
  }
  if (int c = code(u"ENCODING-CONSOLE"); c >= 0) e.console = c, e.consolebyte = byteform(c);
}
