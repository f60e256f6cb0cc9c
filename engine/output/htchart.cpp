// The HTML back-end's charts: the chart records drive the chart kit, and the draw record has the
// kit write the chart as a GIF picture beside the page, whose tag stands where the chart does.
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/output/htout.h"
#include "engine/output/kitrec.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/chartkit/chartkit.h"
#include "platform/os/os.h"

namespace {

// The picture's name: the base name with "_" and the picture's number in base 36 for its
// extension's place and ".gif"; in the short naming mode ".g" and the number in two digits or
// more.
std::u16string picname(EngineContext* ctx, const HtmlState* h, int n) {
  std::u16string b(h->base ? h->base : u"");
  b.resize(extat(b));
  char16_t buf[8];
  const std::u16string k36 = IntToBase36(n, buf);
  if (ctx->out->outfilemode == 1) return b + u".g" + (k36.size() < 2 ? u"0" : u"") + k36;
  return b + u"_" + k36 + u".gif";
}

// Record 515: the chart's size in pixels (100 to the inch) from its area in lines and columns,
// and its place on the page.
void chartarea(EngineContext* ctx, HtmlState* h, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  const int col = pay[3].i, line = pay[4].i, width = pay[5].i, depth = pay[6].i;
  if (htplaces(h)) {
    d->curline = line, d->curcol = col;
    htcursor(ctx, h);
  }
  h->picw = width, h->pich = depth;
  kitrec(ctx, &h->kit, KU_PICTURE, LPF_CHART_AREA, pay);
}

// Record 536: the picture written and its tag placed on the line below the chart's.
void chartdraw(EngineContext* ctx, HtmlState* h) {
  DispState* d = dispstate(ctx);
  KitChart* k = &h->kit;
  if (!htmarked(h, h->page)) {
    // A page left out draws nothing and names no picture; the chart built for it is dropped.
    kitdone(k);
    ggEnd();
    return;
  }
  const int n = h->pictures++;
  if (!k->open) return kitnone(k);
  const std::u16string name = picname(ctx, h, n);
  // The picture is written under a temporary name and takes its own with the report's pages.
  char file[FS_PATHBYTES];
  OsOut* o = nullptr;
  int why = 0;  // the system's reason when the picture cannot be made or written
  errno = 0;
  if (pathbytes(ctx, name.c_str(), file)) {
    outclaim(ctx, file, "the chart picture", EK_CMDLINE);
    if (FILE* f = osoutopen(file, "wb", &o)) fclose(f);
  }
  if (!o) why = errno ? errno : EIO;
  int r = o ? ggExportGIFImageMap(1, osoutname(o)) : -4;
  if (o && r == -4) why = errno ? errno : EIO;
  k->open = 0;
  const int e = ggEnd();
  if (r) osoutdone(o, false);
  else outkeep(ctx, o);
  // A picture the page names is an output of the report like its pages: one that cannot be
  // made or written (a full disk) ends the run as they do, naming it and the system's reason.
  if (r == -4 && !o) {
    ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
    runabort(ctx, ZEL_Msg(ctx, 1496, MA_WSTR, name.c_str(), MA_INT, why, MA_STR, strerror(why),
                          MA_END));
  }
  if (r == -4) outwritefail(ctx, file, why);
  kitcheck(ctx, k, LPF_CHART_DRAW, r ? r : e);
  if (r) return;
  outlog(ctx, OL_GIF, name.c_str());
  d->curline++;
  h->cline++;
  size_t slash = name.find_last_of(u"/\\");
  htimg(ctx, h, slash == std::u16string::npos ? name.c_str() : name.c_str() + slash + 1);
}

}  // namespace

void htchart(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay) {
  if (!h->rows) return;
  switch (code) {
    case LPF_CHART_AREA: chartarea(ctx, h, pay); break;
    case LPF_CHART_DRAW: chartdraw(ctx, h); break;
    case LPF_CHART_Y2_TYPE: break;  // the second value axis is not drawn in HTML
    default: kitrec(ctx, &h->kit, KU_PICTURE, code, pay); break;
  }
}

void htchartend(HtmlState* h) { kitdone(&h->kit); }
