#include "viewer/lpfdoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/output/lpfops.h"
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
  // A file that ends before its first code is no read error: errno 0 tells the two apart.
  const int e = ferror(f) ? errno : 0;
  fclose(f);
  if (bad) return errno = e, 1;
  long v = strtol(b, nullptr, 16);
  return v == 1 || v == 2 ? 0 : 2;
}

namespace {

// The first code, control bytes passed over: 0, 1 cut short (errno 0) or unreadable, 2 not LPF.
int firstcode(FILE* f, int* tolerant) {
  char b[32] = {};
  int c = fgetc(f);
  if (c == EOF) return errno = ferror(f) ? errno : 0, 1;
  int n = 0;
  if (c == 2) *tolerant = 2;
  else if (c == '0') *tolerant = 0, b[n++] = '0';
  else return 2;
  while (n < 4) {
    c = fgetc(f);
    if (c == EOF) return errno = ferror(f) ? errno : 0, 1;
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

// PDF passwords that the key pair in use cannot decipher (only an export to PDF reads them): the
// file is sound and its pair another's, so the box says so in place of the damaged-file box.
[[noreturn]] void badpasswords(EngineContext* ctx) {
  const std::string m = ZEL_Msg(ctx, 1937, MA_END);
  ViewerMessage(ctx, m.c_str());
  viewerstate(ctx)->failsaid = 1;
  ViewerFatal(ctx, m.c_str());
}

bool seekto(ViewerDoc* doc, int64_t pos) {
  if (!samefile(doc) || !lpfrseek(doc->rd, pos)) return false;
  return true;
}

// What a record leaves to the pages after it when they are found without being played.
enum RecKind : uint8_t {
  RK_STATE,  // replayed, every one
  RK_DRAW,   // draws only, or is read and dropped
  RK_TEXT,   // a text: draws, but uses up an attribute list or delayed value before it
  RK_MOVE, RK_FONT, RK_SYMBOLS, RK_PAGENO,  // only the last of the kind in a page counts
};
constexpr int kLastKinds = 4;

// The kind of a code the catalogue has; the four kinds of which only a page's last counts by
// name, the rest from the record's properties.
constexpr RecKind reckindof(int code) {
  switch (code) {
    case LPF_MOVE_TO: return RK_MOVE;
    case LPF_GRAPHIC_FONT: case LPF_FONT: return RK_FONT;
    case LPF_SYMBOLS: return RK_SYMBOLS;
    case LPF_PAGE_INFO: return RK_PAGENO;
  }
  const unsigned p = lpfprops(code);
  return p & LP_TEXT ? RK_TEXT : p & LP_DOC ? RK_STATE : RK_DRAW;
}

// The kind of every code below LPF_CODES (codes above are state records).
constexpr auto kRecKind = [] {
  std::array<uint8_t, LPF_CODES> t{};
  for (int c = 0; c < LPF_CODES; c++) t[size_t(c)] = reckindof(c);
  return t;
}();

RecKind reckind(uint32_t code) { return code < kRecKind.size() ? RecKind(kRecKind[code]) : RK_STATE; }

// A hex digit's value, -1 for any other byte.
int hexdigit(int c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A play stopped at the end of the file: the file is cut short there. The page played counts
// when something of it came before the cut; page 1 always does (the document showed it).
void markcut(EngineContext* ctx, ViewerDoc* doc) {
  const ViewerState* v = viewerstate(ctx);
  if (!doc->rd || !doc->rd->atend || doc->curpage < 1) return;
  const int n = std::max(1, v->handed ? doc->curpage : doc->curpage - 1);
  doc->readable = doc->readable ? std::min(doc->readable, n) : n;
}

// Runs a playback with the viewer's receiver: every fatal stop inside it is the viewer's own,
// which ends this playback alone; a failure says so once a document, and the document counts as
// ended. With doc, a stop at the end of its file marks the file cut short.
template <class Body>
void playing(EngineContext* ctx, Body&& body, ViewerDoc* doc = nullptr) {
  ViewerState* v = viewerstate(ctx);
  OutState* o = outstate(ctx);
  o->recv = LpfHandleRecord;
  o->badenc = badencoding;
  o->badpw = badpasswords;
  ctx->drv->stophook = ViewerFatal;
  v->inPlayback = 1;
  v->failwhy[0] = 0;
  bool failed = false;
  try {
    body();
  } catch (const ZelAbort&) {
    // Only the engine's fatal stop is caught here: a fault is never swallowed.
    ctx->drv->abortguard = 0;
    v->docEnded = 1;
    v->playFailed = 1;
    failed = true;
  }
  v->inPlayback = 0;
  ctx->drv->stophook = nullptr;
  o->recv = nullptr;
  o->badenc = nullptr;
  o->badpw = nullptr;
  if (!failed) return;
  // What the play came to is taken before its box, whose wait may let the window paint a page.
  if (doc) markcut(ctx, doc);
  ViewerPlayFailed(ctx);
  v->docEnded = 1;
  v->playFailed = 1;
}

// Page n + 1 starts at pos in the font state the current definition holds.
void addpage(EngineContext* ctx, ViewerDoc* doc, int n, int64_t pos) {
  DeviceDef* v = dispstate(ctx)->dev;
  PageAdd(doc, n + 1, pos, v ? v->fontno : 0, v ? v->fonttype & 0xFF : 'p', v ? v->sizet : u"");
}

// Replays the state records of pages from..to - 1 without drawing, each page's end adding the
// next page to the index: 1, or 0 after a failed playback (its message shown).
int replaypages(EngineContext* ctx, ViewerDoc* doc, int from, int to) {
  ViewerState* v = viewerstate(ctx);
  DispState* d = dispstate(ctx);
  const PageScan& s = doc->scan;
  v->drawPage = 0;
  v->docEnded = 0;
  playing(ctx, [&] {
    for (int p = from; p < to; p++) {
      d->paperdecl = 0;
      d->fmtlevel = 1;
      for (uint32_t i = s.first[size_t(p - 1)]; i < s.first[size_t(p)]; i++) {
        if (!lpfrseek(doc->rd, s.recs[i])) runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
        lpfplayrec(ctx, doc->rd);
      }
      if (int(doc->index.size()) == p) addpage(ctx, doc, p, s.starts[size_t(p)]);
    }
  });
  return v->docEnded ? 0 : 1;
}

}  // namespace

const char* LpfRefused(EngineContext* ctx, const char* name, int check, int open, int err) {
  if (check == 2) return ZEL_Msg(ctx, 1894, MA_STR, name, MA_END);
  if (open == 2 || !err) return ZEL_Msg(ctx, 1681, MA_STR, name, MA_END);
  return ZEL_Msg(ctx, 1893, MA_STR, name, MA_INT, err, MA_STR, strerror(err), MA_END);
}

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
  const int e = errno;
  fclose(f);
  if (rc) return errno = e, rc;
  try {
    doc->rd = lpfopen(ctx, name);
  } catch (const ZelAbort&) {
    return 1;
  }
  struct stat st;
  if (fstat(fileno(doc->rd->fp), &st) != 0) return LpfClose(ctx, doc), 1;
  doc->size = st.st_size, doc->mtime = st.st_mtim;
  // Pages are shown without the report's PDF passwords; Save As PDF reads them for itself.
  doc->rd->pwskip = 1;
  doc->tolerant = tolerant;
  doc->rd->tolerant = tolerant;
  viewerstate(ctx)->once = 0;
  viewerstate(ctx)->failShown = 0;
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
  doc->scan = PageScan();
  doc->curpage = 0;
  // A cut is the closed file's: the next file opened is whole until it shows otherwise.
  doc->readable = 0;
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
  // Page 1 starts after the header, which is played first.
  if (k == 0 && n > 1 && doc->scan.state == 0) {
    if (!seekto(doc, doc->rd->pos) || !LpfPlayPage(ctx, doc, 0)) return 0;
    PageEnded(ctx, doc, 0);
    k = int(doc->index.size());
  }
  // Page 1 known, a framed file's later pages are found by their headers and reached by
  // replaying only what carries state from one page to the next.
  if (k >= 1 && doc->scan.state == 0) PageScanFile(ctx, doc);
  if (k >= 1 && doc->scan.state == 1) {
    const PageScan& s = doc->scan;
    int known = int(s.starts.size());
    if (!PageLookup(ctx, doc, k, &pos) || !samefile(doc)) return 0;
    if (!replaypages(ctx, doc, k, std::min(n, known))) return 0;
    if (n <= known) {
      if (!seekto(doc, s.starts[size_t(n - 1)])) return 0;
      doc->curpage = n;
      return 2;
    }
    // Beyond the pages found: past the document's end there is none; a file cut short is played
    // on from its last page found, so that the damage is shown as a failed playback.
    if (s.ended) return 0;
    k = int(doc->index.size());
  }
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
  if (int(doc->index.size()) == n) addpage(ctx, doc, n, doc->rd->pos);
}

int PageScanFile(EngineContext* ctx, ViewerDoc* doc) {
  PageScan& s = doc->scan;
  s = PageScan();
  s.state = -1;
  if (!doc->rd || doc->tolerant != 2 || doc->index.empty() || !samefile(doc)) return 0;
  const int fd = fileno(doc->rd->fp);
  const bool tocpages = ctx->run->toc || outprinter(ctx) == PK_HT;
  s.starts.push_back(doc->index[0].pos);
  s.first.push_back(0);
  int64_t last[kLastKinds] = {-1, -1, -1, -1};
  bool pending = false;   // an attribute list or delayed value waits for its text
  bool tocskip = false;   // inside table-of-contents pages that playback leaves out
  // The header being read: its STX's place, the characters still wanted (0: looking for an STX;
  // a page's end takes its two fields too) and the code so far.
  int64_t at = -1;
  int want = 0, got = 0;
  uint32_t code = 0;
  std::vector<unsigned char> buf(size_t(1) << 20);
  int64_t base = s.starts[0];
  for (;;) {
    ssize_t len = pread(fd, buf.data(), buf.size(), base);
    if (len < 0) return 0;
    if (len == 0) break;
    const unsigned char* b = buf.data();
    ssize_t i = 0;
    while (i < len) {
      if (!want) {
        const void* stx = memchr(b + i, 2, size_t(len - i));
        if (!stx) break;
        i = static_cast<const unsigned char*>(stx) - b;
        at = base + i++;
        want = 4, got = 0, code = 0;
        // Mostly the code's four digits follow the STX in the block.
        if (i + 4 <= len) {
          int d0 = hexdigit(b[i]), d1 = hexdigit(b[i + 1]), d2 = hexdigit(b[i + 2]), d3 = hexdigit(b[i + 3]);
          if ((d0 | d1 | d2 | d3) >= 0) {
            code = uint32_t(d0 << 12 | d1 << 8 | d2 << 4 | d3);
            i += 4, got = 4;
            if (code == LPF_END_PAGE && !tocskip) {
              want = 8;
              continue;
            }
          }
        }
        if (got < 4) continue;
      } else {
        int c = b[i++];
        if (IsLpfControlByte(c)) continue;
        if (got < 4) {
          int dv = hexdigit(c);
          if (dv < 0) return 0;  // a damaged code: playing finds the pages and says so
          code = code << 4 | uint32_t(dv);
          if (++got < 4) continue;
          if (code == LPF_END_PAGE && !tocskip) {
            want = 8;  // the page ends after its two fields
            continue;
          }
        } else if (--want) {
          continue;
        }
      }
      want = 0;
      // A whole header: what its record leaves to the pages after it.
      if (tocskip) {
        tocskip = code != LPF_TOC_END;
        continue;
      }
      if (code == LPF_TOC_PAGE && !tocpages) {
        tocskip = true;
        continue;
      }
      if (code == LPF_END_DOC) {
        s.state = 1, s.ended = 1;
        return 1;
      }
      if (code == LPF_END_PAGE) {
        size_t from = s.recs.size();
        std::sort(std::begin(last), std::end(last));
        for (int64_t& r : last)
          if (r >= 0) s.recs.push_back(r), r = -1;
        std::inplace_merge(s.recs.begin() + ptrdiff_t(s.first.back()), s.recs.begin() + ptrdiff_t(from),
                           s.recs.end());
        s.starts.push_back(base + i);
        s.first.push_back(uint32_t(s.recs.size()));
        continue;
      }
      // A code the reader does not know is passed over by playback too.
      const LpfRowOps* ro = lpfrowops(int(code));
      if (!ro || !(ro->row->flags & LR_READ)) continue;
      RecKind k = reckind(code);
      if (k >= RK_MOVE) {
        last[k - RK_MOVE] = at;
      } else if (k == RK_STATE || (k == RK_TEXT && pending)) {
        s.recs.push_back(at);
        if (code == LPF_DELAY_REF || code == LPF_TEXT_ATTRS) pending = true;
        else if (k == RK_TEXT) pending = false;
      }
    }
    base += len;
  }
  // The end of the file before record 34: the pages found are kept.
  s.state = 1;
  return 1;
}

int LpfFindCut(EngineContext* ctx, ViewerDoc* doc) {
  const char* why;
  if (!doc->rd || doc->index.empty() || lpfendsdoc(ctx, doc->rd, &why)) return 0;
  if (doc->scan.state == 0) PageScanFile(ctx, doc);
  if (doc->scan.state != 1 || doc->scan.ended) return 0;
  // The pages whose end was found are whole; the cut falls in the one after them, which is
  // played (from the state the pages before it leave) until it runs into the file's end.
  const int whole = int(doc->scan.starts.size()) - 1, back = doc->curpage;
  if (GoToPage(ctx, doc, whole + 1)) LpfPlayPage(ctx, doc, 0);
  if (!doc->readable) doc->readable = std::max(1, whole);
  if (back >= 1) GoToPage(ctx, doc, back);
  return 1;
}

int LpfPlayPage(EngineContext* ctx, ViewerDoc* doc, int draw, const BackEnd* to) {
  ViewerState* v = viewerstate(ctx);
  v->drawPage = draw != 0;
  struct Target {
    ViewerState* v;
    ~Target() { v->playto = nullptr; }
  } target{v};
  v->playto = to;
  // Each play answers for itself: a page played again after the document's end was met once
  // is not taken for the end.
  v->docEnded = 0;
  v->playFailed = 0;
  v->handed = 0;
  LpfReadRecords(ctx, doc);
  return v->docEnded ? 0 : 1;
}

void LpfReadRecords(EngineContext* ctx, ViewerDoc* doc) {
  DispState* d = dispstate(ctx);
  d->paperdecl = 0;
  d->fmtlevel = 1;
  playing(ctx, [&] { lpfplay(ctx, doc->rd); }, doc);
}

int LpfPlayHeader(EngineContext* ctx, ViewerDoc* doc, const BackEnd* to) {
  ViewerState* v = viewerstate(ctx);
  OutState* o = outstate(ctx);
  if (!seekto(doc, 0)) return 0;
  // A sink in place of the dispatcher: the header's device definitions are not added twice.
  const LpfSink kept = o->sink;
  o->sink = {[](EngineContext* c, void* self, int code, const LpfSlot* pay) {
               if (code == LPF_BEGIN_DOC || code == LPF_END_DOC) outstate(c)->replaying = 0;
               else if (lpfprops(code) & LP_DRAW) static_cast<const BackEnd*>(self)->out(c, code, pay);
             },
             const_cast<BackEnd*>(to)};
  v->docEnded = 0;
  playing(ctx, [&] { lpfplay(ctx, doc->rd); });
  o->sink = kept;
  return v->docEnded ? 0 : 1;
}

void LpfHandleRecord(EngineContext* ctx, int code, const LpfSlot* pay) {
  ViewerState* v = viewerstate(ctx);
  OutState* o = outstate(ctx);
  if (code != LPF_BEGIN_DOC && code != LPF_END_DOC) v->handed++;
  // The window draws through the printer's back-end; the PDF export writes through PDF's.
  const BackEnd& wp = backends[PK_WP];
  // A file without a printer definition has nothing to draw its pages with: its playback
  // fails at the document's beginning.
  if (code == LPF_BEGIN_DOC && !dispstate(ctx)->dev) ViewerFatal(ctx, nullptr);
  // An export replays pages into its back-end, which the export itself begins and ends: the
  // file's own document records are not passed on, and the reader stops at each page's end.
  // The HTML pre-pass takes its charts here; the converter reads the finished file itself.
  if (const BackEnd* to = v->playto) {
    if (code == LPF_BEGIN_DOC || code == LPF_END_DOC) {
      v->docEnded = code == LPF_END_DOC;
      o->replaying = 0;
      return;
    }
    to->out(ctx, code, pay);
    if (code == LPF_END_PAGE) o->replaying = 0;
    return;
  }
  switch (code) {
    case LPF_BEGIN_DOC:
      v->docEnded = 0;
      wp.out(ctx, code, pay);
      o->replaying = 0;
      return;
    case LPF_END_DOC:
      v->docEnded = 1;
      wp.out(ctx, code, pay);
      o->replaying = 0;
      return;
    case LPF_END_PAGE:
      if (v->drawPage) wp.out(ctx, code, pay);
      o->replaying = 0;
      return;
    case LPF_CHART_BEGIN: case LPF_CHART_NEW: v->chartOpen = 1; break;
    case LPF_CHART_END: case LPF_CHART_DRAW: v->chartOpen = 0; break;
  }
  // Charts are drawn by the chart kit on a page being drawn; a page played for its state only
  // skips them.
  if (v->drawPage) return wp.out(ctx, code, pay);
  if (lpfprops(code) & LP_CHART) return;
  // A pass that only keeps state: fonts and colours apply, texts use up what they take.
  switch (code) {
    case LPF_GRAPHIC_FONT: case LPF_FONT: case LPF_SYMBOLS: case LPF_SET_COLOR:
      wp.out(ctx, code, pay);
      break;
    default:
      if (lpfprops(code) & LP_TEXT) outtextof(ctx, code, pay), outattrdone(ctx);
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
  // An unknown name among the encoding settings a run reads stops, as it stops the run.
  if (const std::u16string bad = UnknownEncodingSetting(ctx); !bad.empty())
    ViewerFatal(ctx, ZEL_Msg(ctx, 1948, MA_WSTR, bad.c_str(), MA_END));
  // The code of a setting, -1 when it is absent.
  auto code = [&](const char16_t* key) {
    const char16_t* v = getenvini(ctx, key);
    return v ? EncodingByName(ctx, v) : -1;
  };
  if (int c = code(u"ENCODING"); c >= 0) {
    e.deflt = e.fileinput = e.fileoutput = e.source = e.reportout = e.database = c;
    e.defltbyte = e.reportoutbyte = byteform(c);
    e.console = c, e.consolebyte = byteform(c);
  }
  if (int c = code(u"ENCODING-CONSOLE"); c >= 0) e.console = c, e.consolebyte = byteform(c);
}
