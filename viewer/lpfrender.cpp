// lpfrender: draws the pages of an LPF file into PNG pictures, as the viewer's window shows them
// or, with -print, as they are printed.
//
//   lpfrender [-ZIF<file>] [-ZEN<enc>] [-ZMF<file>] [-r<dpi>] [-z<percent>] [-f<first>]
//             [-l<last>] [-print] file.lpf prefix
//
// Writes prefix-N.png for page N (every page unless -f or -l choose). Exit status 0 every page
// written, 1 the file not loaded, 2 a page not shown or its picture not written, 3 a bad
// command line.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/output/wpout.h"
#include "engine/run/driver.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/os/os.h"
#include "platform/paint/paint.h"
#include "platform/unikit/utf.h"
#include "viewer/lpfdoc.h"
#include "viewer/vmsg.h"

namespace {

// The folder of this program, where its message file stands.
std::string exedir() {
  char dir[4096];
  return osmoddir(dir, sizeof dir) ? dir : "./";
}

void tostderr(void*, int, const char*, const char* text) {
  char b[1024];
  viewerclean(text, b, sizeof b);
  fprintf(stderr, "lpfrender: %s\n", b);
}

int usage() {
  fprintf(stderr,
          "usage: lpfrender [-ZIF<file>] [-ZEN<enc>] [-ZMF<file>] [-r<dpi>] [-z<percent>] "
          "[-f<first>] [-l<last>] [-print] file.lpf prefix\n");
  return 3;
}

// A whole number of the flag's tail within lo..hi.
bool number(const char* s, int lo, int hi, int* out) {
  char* end;
  errno = 0;
  long v = strtol(s, &end, 10);
  if (!*s || *end || errno || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ini, enc, msgs = exedir() + "zelverr.dat";
  int dpi = 96, zoom = 100, first = 1, last = 0, print = 0;
  const char *file = nullptr, *prefix = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    bool ok = true;
    if (!strncmp(a, "-ZIF", 4)) ini = a + 4;
    else if (!strncmp(a, "-ZEN", 4)) enc = a + 4;
    else if (!strncmp(a, "-ZMF", 4)) msgs = a + 4;
    else if (!strcmp(a, "-print")) print = 1;
    else if (a[0] == '-' && a[1] == 'r') ok = number(a + 2, 10, 2400, &dpi);
    else if (a[0] == '-' && a[1] == 'z') ok = number(a + 2, 10, 400, &zoom);
    else if (a[0] == '-' && a[1] == 'f') ok = number(a + 2, 1, INT_MAX, &first);
    else if (a[0] == '-' && a[1] == 'l') ok = number(a + 2, 1, INT_MAX, &last);
    else if (a[0] == '-' && a[1]) ok = false;
    else if (!file) file = a;
    else if (!prefix) prefix = a;
    else ok = false;
    if (!ok) return usage();
  }
  if (!file || !prefix || (last && last < first)) return usage();

  EngineContext* ctx = viewernew();
  g_callable = 1;
  ctx->drv->reportuser = 0;
  ViewerState* vs = viewerstate(ctx);
  vs->sink = {tostderr, nullptr};
  if (const char* err = msgfileload(ctx, utf8to16(msgs).c_str())) fprintf(stderr, "lpfrender: %s", err);
  if (!ini.empty()) {
    ctx->run->inipath = memwcsdup(ctx, utf8to16(ini).c_str());
    iniload(ctx, 0);
  }
  try {
    ReadEncodingSettings_v(ctx);
  } catch (const ZelAbort&) {
    // shown as a warning: the pages are drawn with the encodings read so far
  }
  if (!enc.empty()) {
    int e = -1;
    if (!CheckEncodingName(ctx, utf8to16(enc).c_str(), &e)) {
      fprintf(stderr, "lpfrender: unknown encoding %s\n", enc.c_str());
      ctxfree(ctx);
      return 3;
    }
    ctx->run->enc.reportout = e;
  }
  for (const PrinterRow& p : printerrows)
    if (!strcmp(p.flag, "wp")) printerset(ctx, p);

  auto fail = [&](int status, const char* text) {
    ViewerMessageBox(ctx, VM_WARNING, text);
    ctxfree(ctx);
    return status;
  };
  int check = LpfCheckFile(file);
  int e = errno, opened = 0;
  ViewerDoc doc;
  if (!check && (opened = LpfOpen(ctx, &doc, utf8to16(file).c_str())) != 0) e = errno;
  if (check || opened) return fail(1, LpfRefused(ctx, file, check, opened, e));

  const PaintCalls* pc = paintcalls();
  if (!pc) return fail(1, ZEL_Msg(ctx, 1893, MA_STR, file, MA_INT, 0, MA_STR, "the paint library cannot be opened", MA_END));
  const int res = print ? dpi : dpi * zoom / 100;
  int status = 0, shown = 0;
  for (int p = first; !last || p <= last; p++) {
    // A playback that fails on the way has said so (the damaged-file box) in place of 1896.
    vs->playFailed = 0;
    if (!GoToPage(ctx, &doc, p)) {
      // Past the last page of a run over every page: done.
      if (!last && shown && !vs->playFailed) break;
      if (!vs->playFailed) ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, p, MA_END));
      status = 2;
      break;
    }
    DispState* d = dispstate(ctx);
    int pw = d->paperw > 0 ? d->paperw : 6120, ph = d->paperh > 0 ? d->paperh : 7920;
    PaintOpen o;
    o.kind = PDK_IMAGE;
    o.dpi = res;
    o.imgw = int((int64_t(pw) * res + 360) / 720);
    o.imgh = int((int64_t(ph) * res + 360) / 720);
    o.paperw = pw * 2, o.paperh = ph * 2;
    char why[256] = "";
    PaintDev* dev = pc->open(&o, why, sizeof why);
    if (!dev) {
      ViewerMessageBox(ctx, VM_WARNING, why);
      status = 2;
      break;
    }
    WpTarget t = {pc, dev, print ? 100 : zoom, !print, GdiWarn};
    wptarget(ctx, &t);
    int more = LpfPlayPage(ctx, &doc, 1);
    WpTarget none = {};
    wptarget(ctx, &none);
    // A page is drawn when its playback reaches the page's end; the document's end instead means
    // the page does not exist, and a failed playback has shown its message.
    if (!more) {
      pc->close(dev);
      if (!vs->playFailed && !last && shown) break;
      if (!vs->playFailed) ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, p, MA_END));
      status = 2;
      break;
    }
    // The picture is written under a temporary name beside it and takes its own when whole; one
    // that cannot be written is named, with the reason.
    std::string out = std::string(prefix) + "-" + std::to_string(p) + ".png";
    OsOut* png = nullptr;
    FILE* f = osoutopen(out.c_str(), "wb", &png);
    int e = errno;
    bool saved = false;
    if (f) {
      fclose(f);
      errno = 0;
      saved = pc->savepng(dev, osoutname(png)) == 0;
      e = saved ? 0 : errno ? errno : EIO;
      if (osoutdone(png, saved) != 0) saved = false, e = errno;
    }
    pc->close(dev);
    if (!saved) {
      ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1496, MA_STR, out.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
      status = 2;
      break;
    }
    shown++;
    // The next page starts where this one ended.
    PageEnded(ctx, &doc, p);
  }
  LpfClose(ctx, &doc);
  ctxfree(ctx);
  return status;
}
