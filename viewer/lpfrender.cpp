// lpfrender: draws the pages of an LPF file into PNG pictures, as the viewer's window shows them
// or, with -print, as they are printed.
//
//   lpfrender [-ZIF<file>] [-ZEN<enc>] [-ZMF<file>] [-r<dpi>] [-z<percent>] [-f<first>]
//             [-l<last>] [-print] file.lpf prefix
//
// Writes prefix-N.png for page N (every page unless -f or -l choose); a picture never replaces a
// file the run reads, and the pictures take their names together once the pages are drawn. Exit
// status 0 every page written, 1 the file not loaded (a file cut before its end among them,
// refused whole), 2 a page not shown or its picture not written (or another stop of the
// engine's), 3 a bad command line (a picture's name that is the file, a settings file that
// cannot be read or holds a bad setting, an encoding setting of an unknown name among them), 7
// every page written but a picture on one left out (its frame drawn, named on standard error),
// as a run ends then.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
#include "platform/os/osguard.h"
#include "platform/paint/paint.h"
#include "platform/unikit/utf.h"
#include "viewer/lpfdoc.h"
#include "viewer/vmsg.h"

namespace {
namespace fs = std::filesystem;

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

// Whether a page left a picture out: its frame is drawn in its place.
bool g_leftout = false;

// The back-end's warnings, said as the viewer says them; a picture left out (messages 1884 to
// 1889) is remembered.
void warned(EngineContext* ctx, int no, const char16_t* subject, const char* why) {
  if (no >= 1884 && no <= 1889) g_leftout = true;
  GdiWarn(ctx, no, subject, why);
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

// The name of a page's picture, prefix-N.png.
std::string picture(const std::string& prefix, int page) {
  return prefix + "-" + std::to_string(page) + ".png";
}

// The picture name among those the run may write (pages first to last, or on without end) that
// stands for a file the run reads, by its own name or another (a link): the folder holds every
// name the pictures may take, so that the run is refused before a page is drawn. Empty when
// none is.
std::string readclash(const std::string& prefix, int first, int last,
                      const std::vector<std::string>& reads) {
  const fs::path at(prefix);
  const std::string lead = at.filename().string() + "-";
  std::error_code ec;
  const fs::path folder = at.parent_path().empty() ? fs::path(".") : at.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= lead.size() + 4 || name.compare(0, lead.size(), lead) != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
      continue;
    const std::string digits = name.substr(lead.size(), name.size() - lead.size() - 4);
    int page = 0;
    // Only the page numbers as the pictures are named: no sign, no leading zero.
    if (digits[0] < '1' || digits[0] > '9' ||
        !number(digits.c_str(), first, last ? last : INT_MAX, &page))
      continue;
    for (const std::string& r : reads)
      if (ossamefile(picture(prefix, page).c_str(), r.c_str())) return picture(prefix, page);
  }
  return "";
}

// The run of the program; the context it makes goes into made.
int render(int argc, char** argv, EngineContext** made) {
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

  EngineContext* ctx = *made = viewernew();
  g_callable = 1;
  ctx->drv->reportuser = 0;
  ViewerState* vs = viewerstate(ctx);
  vs->sink = {tostderr, nullptr};
  if (const char* err = msgfileload(ctx, utf8to16(msgs).c_str())) fprintf(stderr, "lpfrender: %s", err);
  if (!ini.empty()) {
    // The pages are drawn with the settings the user named or not at all: a file that cannot be
    // read, or that holds a setting a run would stop on, is refused as a run refuses it.
    const char* m = iniaccess(ctx, ini.c_str());
    if (m) fprintf(stderr, "lpfrender: %s%s", m, lineend(m));
    std::string bad;
    if (!m) {
      ctx->run->inipath = memwcsdup(ctx, utf8to16(ini).c_str());
      // A section written twice is said, as a run says it: only its first appearance is read.
      fputs(iniagainlist(ctx).c_str(), stderr);
      bad = iniproblems(ctx);
      fputs(bad.c_str(), stderr);
    }
    if (m || !bad.empty()) {
      ctxfree(ctx);
      return 3;
    }
  }
  try {
    ReadEncodingSettings_v(ctx);
  } catch (const ZelAbort&) {
    // An encoding of an unknown name is a bad setting, shown as the warning: nothing is drawn.
    ctxfree(ctx);
    return 3;
  }
  if (!enc.empty()) {
    int e = -1;
    if (!ReadEncodingName(ctx, utf8to16(enc).c_str(), &e)) {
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
  // No picture may replace what the run reads: the page file, the settings, the messages.
  std::vector<std::string> reads = {file, msgs};
  if (!ini.empty()) reads.push_back(ini);
  for (const std::string& r : reads) osoutkeep(r.c_str());
  const std::string clash = readclash(prefix, first, last, reads);
  if (!clash.empty()) return fail(3, ZEL_Msg(ctx, 1636, MA_STR, clash.c_str(), MA_END));

  int check = LpfCheckFile(file);
  int e = errno, opened = 0;
  ViewerDoc doc;
  if (!check && (opened = LpfOpen(ctx, &doc, utf8to16(file).c_str())) != 0) e = errno;
  if (check || opened) return fail(1, LpfRefused(ctx, file, check, opened, e));
  // A file cut before its end is refused whole, before any picture, as a replay refuses it.
  if (const char* why = nullptr; !lpfendsdoc(ctx, doc.rd, &why)) {
    const std::string m = why;
    LpfClose(ctx, &doc);
    return fail(1, m.c_str());
  }

  const PaintCalls* pc = paintcalls();
  if (!pc) return fail(1, ZEL_Msg(ctx, 1893, MA_STR, file, MA_INT, 0, MA_STR, "the paint library cannot be opened", MA_END));
  const int res = print ? dpi : dpi * zoom / 100;
  int status = 0, shown = 0;
  // Each picture waits under its temporary name and all take their names together at the end,
  // as a report's HTML files do: a job ended by a signal leaves every earlier picture as it was
  // and nothing of its own.
  std::vector<OsOut*> held;
  std::string unplaced;  // the picture that could not take its name
  auto place = [&](bool keep) {
    int e = 0;
    for (OsOut* o : held) {
      const std::string name = osoutpath(o);
      if (osoutdone(o, keep && !e) != 0 && keep && !e) e = errno, unplaced = name;
    }
    held.clear();
    return e;
  };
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
    WpTarget t = {pc, dev, print ? 100 : zoom, !print, warned};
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
    std::string out = picture(prefix, p);
    // A name the folder did not show before (one that cannot be listed) is still never a file
    // the run reads: each picture joins the run's list of files when its name is made.
    if (osoutclaim(out.c_str(), "the picture") != OSCLAIM_OK) {
      pc->close(dev);
      LpfClose(ctx, &doc);
      place(false);
      return fail(3, ZEL_Msg(ctx, 1636, MA_STR, out.c_str(), MA_END));
    }
    OsOut* png = nullptr;
    FILE* f = osoutopen(out.c_str(), "wb", &png);
    int e = errno;
    bool saved = false;
    if (f) {
      // Saved through the descriptor made in the folder: that file, whatever became of the
      // folder's name meanwhile.
      errno = 0;
      saved = pc->savepng(dev, osfdname(fileno(f)).c_str()) == 0;
      e = saved ? 0 : errno ? errno : EIO;
      fclose(f);
    }
    if (saved) held.push_back(png);
    else osoutdone(png, false);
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
  // The pictures take their names together, only when every page asked for was drawn: a page
  // that fails leaves every earlier picture as it was.
  if (int e = place(status == 0)) {
    ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1496, MA_STR, unplaced.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
    status = 2;
  }
  // Every page drawn, one with a picture's frame in its place: the pictures stand, and the run
  // ends as a run that leaves a picture out.
  if (status == 0 && g_leftout) status = ctx->run->exitcodes[EK_OUTPUT];
  LpfClose(ctx, &doc);
  ctxfree(ctx);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The fatal signals wait until the handler that ends the pictures being written is in place.
  sigset_t held;
  ossignalshold(&held);
  osstdfds();
  ossignalslet(&held);
  // Once the first picture takes its name the others follow, whatever signal comes.
  osrunstart();
  EngineContext* ctx = nullptr;
  try {
    return render(argc, argv, &ctx);
  } catch (const ZelAbort&) {
    // A stop that no step above catches still ends the program with its text and a status, and
    // takes away the pictures not yet named.
    osoutgone();
    if (ctx && *ctx->drv->stoptext) tostderr(nullptr, 0, nullptr, ctx->drv->stoptext);
    return 2;
  }
}
