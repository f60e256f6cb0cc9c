// The enhanced-HTML pre-pass: the converter writes an enhanced-HTML report's pages from its kept
// LPF file, but its charts exist only as chart records. This back-end takes the report's records
// before the converter runs and draws each chart of a selected page with the chart kit into a
// GIF picture beside the pages: the output file's name with its extension replaced by "_", the
// report's picture counter in base 36 and ".gif". Everything but the report's begin and end,
// page ends and chart records is passed over.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/bkblocks.h"
#include "engine/output/htout.h"
#include "engine/output/jcpath.h"
#include "engine/output/kitrec.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/chartkit/chartkit.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/unikit/utf.h"

namespace {

EhState* ehstate(EngineContext* ctx) { return static_cast<EhState*>(bkstate(ctx, PK_EH)); }

bool selected(const EhState* s) {
  const int p = s->page;
  return !s->bitmap || (p >= 1 && p <= s->last && (s->bitmap[(p - 1) >> 3] & (0x80 >> ((p - 1) & 7))));
}

void release(EngineContext* ctx, EhState* s) {
  memfree(ctx, s->base);
  memfree(ctx, s->bitmap);
  s->base = nullptr, s->bitmap = nullptr;
}

// The picture of picture number n: the base name with its extension (or at its end) replaced.
std::u16string picname(const EhState* s, int n) {
  std::u16string b(s->base ? s->base : u"report");
  b.resize(extat(b));
  char16_t k36[8];
  return b + u"_" + IntToBase36(n, k36) + u".gif";
}

// Makes the open chart's picture under name: the one place a chart becomes a picture file. It
// joins the run's files first, and is written under a temporary name that takes its own once
// whole.
void ehpicture(EngineContext* ctx, EhState* s, const std::u16string& name) {
  char file[FS_PATHBYTES];
  OsOut* o = nullptr;
  FILE* f = nullptr;
  if (pathbytes(ctx, name.c_str(), file)) {
    outclaim(ctx, file, "the chart picture", EK_CMDLINE);
    f = osoutopen(file, "wb", &o);
  }
  // Drawn through the file made in its folder, which a folder renamed meanwhile does not change.
  int r = f ? ggExportGIFImageMap(1, kitfdpath(f).c_str()) : -4;
  if (f) fclose(f);
  s->kit.open = 0;
  int e = ggEnd();
  if (r) osoutdone(o, false);
  else outkeep(ctx, o);
  kitcheck(ctx, &s->kit, LPF_CHART_DRAW, r ? r : e);
  if (r == 0) outlog(ctx, OL_GIF, name.c_str());
}

// Record 536 on a selected page: the picture of an open chart; a chart that cannot be drawn
// only takes its number.
void draw(EngineContext* ctx, EhState* s) {
  if (!selected(s)) return;
  if (jcon(ctx)) {  // the Java chart program makes the picture, named by its description
    char pic[FS_PATHBYTES];
    OsOut* o;
    FILE* f;
    s->pictures++;
    // The converter is told -BG:png with the Java charts: their pictures are PNG, the chart
    // program's own type.
    if (jcdraw(ctx, ".png", nullptr, true, pic, &o, &f) != 0) return;
    fclose(f);
    outkeep(ctx, o);
    if (char16_t* wide = ToUnicodeDup(ctx, pic, ENC_UTF8)) {
      outlog(ctx, OL_GIF, wide);
      memfree(ctx, wide);
    }
    return;
  }
  const int n = s->pictures++;
  if (s->kit.open) return ehpicture(ctx, s, picname(s, n));
  kitnone(&s->kit);
}

}  // namespace

void ehfree(EngineContext* ctx) {
  DispState* d = outstate(ctx)->disp;
  auto* s = d ? static_cast<EhState*>(d->bk[PK_EH]) : nullptr;
  if (s) kitdone(&s->kit);
}

void ehprepass(EngineContext* ctx, int code, const LpfSlot* pay) {
  EhState* s = ehstate(ctx);
  switch (code) {
    case LPF_BEGIN_DOC: {
      OutOpts* o = ctx->out;
      release(ctx, s);
      kitdone(&s->kit);
      s->base = memwcsdup(ctx, outbeside(ctx).c_str());
      const bool items = dispstate(ctx)->tocnext > 0;
      htpagesel(ctx, o->burstmode == HB_LEVEL && !items ? HB_NONE : o->burstmode,
                o->burstmode == HB_LEVEL ? o->burstn : 0, &s->bitmap, &s->first, &s->last);
      s->page = 1;
      s->pictures = 0;
      return;
    }
    case LPF_END_DOC:
      outlogclose(ctx);
      kitdone(&s->kit);
      release(ctx, s);
      return;
    case LPF_END_PAGE: s->page++; return;
    case LPF_CHART_DRAW: return draw(ctx, s);
  }
  if (jcchart(code) && jcon(ctx)) return jcrec(ctx, code, pay);
  if (lpfprops(code) & LP_CHART)
    kitrec(ctx, &s->kit, KU_PICTURE, code, pay);
}

// ---- the converter's folder ----

namespace {

std::u16string leafof(const std::u16string& n) {
  size_t s = n.rfind(u'/');
  return s == std::u16string::npos ? n : n.substr(s + 1);
}

[[noreturn]] void ehfail(EngineContext* ctx, const std::u16string& name, int e) {
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  runabort(ctx, ZEL_Msg(ctx, 1496, MA_WSTR, name.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
}

}  // namespace

EhFolder::~EhFolder() {
  osoutdone(dir, false);
  if (fd >= 0) close(fd);
  if (homefd >= 0) close(homefd);
}

void ehfolder(EngineContext* ctx, const std::u16string& out, const char16_t* near, EhFolder& f) {
  char op[FS_PATHBYTES], np[FS_PATHBYTES];
  errno = ENAMETOOLONG;
  const bool named = pathbytes(ctx, out.c_str(), op);
  const bool dev = named && osdevice(op);
  const bool placed = named && (!dev || (near && pathbytes(ctx, near, np)));
  const std::string by = placed ? (dev ? np : op) : "";
  const size_t slash = by.rfind('/');
  f.home = slash == std::string::npos ? "" : by.substr(0, slash + 1);
  // The output's folder is walked once, as an output's is, and held.
  if (placed) f.homefd = osopenin(f.home.empty() ? "." : f.home.c_str(), O_PATH | O_DIRECTORY, 0);
  const std::string leaf = by.substr(slash + 1);
  if (f.homefd >= 0) f.dir = osoutfolderat(f.homefd, f.home.c_str(), leaf.c_str(), &f.fd);
  if (!f.dir) ehfail(ctx, out, errno);
  f.at = utf8to16("/proc/self/fd/" + std::to_string(f.fd) + "/");
  f.out = dev ? out : f.at + leafof(out);
}

void ehfolderplace(EngineContext* ctx, EhFolder& f, const std::u16string& out) {
  std::vector<std::string> names;
  const int list = fcntl(f.fd, F_DUPFD_CLOEXEC, 3);
  if (DIR* d = list >= 0 ? fdopendir(list) : nullptr) {
    while (const dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && f.stays != e->d_name)
        names.push_back(e->d_name);
    closedir(d);
  } else if (list >= 0) {
    close(list);
  }
  char op[FS_PATHBYTES];
  const bool named = pathbytes(ctx, out.c_str(), op);
  for (const std::string& n : names) {
    const std::string to = f.home + n;
    // The output itself is the report's already.
    if (!named || !ossamefile(to.c_str(), op)) outclaim(ctx, to.c_str(), "the enhanced-HTML pages", EK_OUTPUT);
  }
  if (!names.empty()) osdeliver();
  for (const std::string& n : names)
    if (osrenameat(f.fd, n.c_str(), f.homefd, n.c_str()) != 0) ehfail(ctx, utf8to16(f.home + n), errno);
}
