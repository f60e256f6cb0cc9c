// The back-ends' Java chart path: the records handed to the charts' description writer, the
// chart program run at the draw record, and the picture placed by the back-end.
#include "engine/output/jcpath.h"

#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/output/htout.h"
#include "engine/output/kitrec.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/os/os.h"
#include "platform/pdfkit/pdfkit.h"

// Sends a chart's records to the description writer and, at the draw record, runs the chart
// program and places its picture. jcps and jcht pass records other than the draw record on to
// jcrec, while jcpdf does only the drawing step. The area record must come before the draw record,
// because jcps places the picture by the chartarea that jcrec stored. After a successful jcdraw
// each path closes the file and either keeps or drops the output.
bool jcon(EngineContext* ctx) {
  const OutCharts* c = outstate(ctx)->charts;
  return ctx->out->newgraphics && c && c->jsl && c->jdraw;
}

void jcrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (code == LPF_CHART_AREA) {
    int32_t* a = dispstate(ctx)->chartarea;
    // Slots 3 to 6 hold column, line, width and height, the order in which jcps hands them to
    // embed.
    for (int k = 0; k < 4; k++) a[k] = pay[3 + k].i;
  }
  // charts is used untested here, so jcon must have held before a record arrives.
  if (code != LPF_CHART_END && code != LPF_CHART_DRAW) outstate(ctx)->charts->jsl(ctx, code, pay);
}

int jcdraw(EngineContext* ctx, const char* ext, const char* type, bool output, char* pic, OsOut** o,
           FILE** fp) {
  const OutCharts* c = outstate(ctx)->charts;
  *o = nullptr;
  *fp = nullptr;
  return c && c->jdraw ? c->jdraw(ctx, ext, type, output, pic, o, fp) : -1;
}

void jcpdf(EngineContext* ctx, PDF* pdf, double x, double y, double w, double h) {
  char pic[FS_PATHBYTES];
  OsOut* o;
  FILE* f;
  // Beside enhanced HTML the picture stays for the pages that name it.
  const bool eh = ctx->out->ehtmlmode;
  if (jcdraw(ctx, ".png", nullptr, eh, pic, &o, &f) != 0) return;
  PDF_set_value(pdf, "compress", ctx->out->pdfcompgraph);
  int img = PDF_open_image_file(pdf, "png", kitfdpath(f).c_str(), nullptr, 0);
  fclose(f);
  // Put back once the image is read, so that later page content gets the text setting.
  PDF_set_value(pdf, "compress", ctx->out->pdfcomptext);
  if (img >= 0) {
    const double sx = w / PDF_get_value(pdf, "imagewidth", img);
    const double sy = h / PDF_get_value(pdf, "imageheight", img);
    PDF_save(pdf);
    PDF_scale(pdf, sx, sy);
    // The scale also multiplies the position, so it is divided out first: a 400 pixel picture in a
    // 200 point width gives sx 0.5, and x 100 is passed as 200 to land at 100.
    PDF_place_image(pdf, img, x / sx, y / sy, 1);
    PDF_restore(pdf);
    PDF_close_image(pdf, img);
  } else {
    // What the program wrote is no picture: the chart is left out, as PostScript leaves it.
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1988, MA_STR, (std::string(pic) + ": not a PNG picture").c_str(), MA_END));
    ctx->run->outdropped = 1;
  }
  if (eh) outkeep(ctx, o);
  else osoutdone(o, false);
}

void jcps(EngineContext* ctx, int code, const LpfSlot* pay, JcEps embed) {
  if (code != LPF_CHART_DRAW) return jcrec(ctx, code, pay);
  char pic[FS_PATHBYTES];
  OsOut* o;
  FILE* f;
  if (jcdraw(ctx, ".eps", "eps", false, pic, &o, &f) != 0) return;
  char16_t* wide = ToUnicodeDup(ctx, kitfdpath(f).c_str(), ENC_UTF8);
  const int32_t* a = dispstate(ctx)->chartarea;
  // A failed name conversion skips embed and is reported like a refused picture. The file stays
  // open until embed returns, since the path names its descriptor.
  if (!wide || embed(ctx, wide, a[0], a[1], a[2], a[3]) <= 0) {
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1988, MA_STR, (std::string(pic) + ": not an EPS picture").c_str(), MA_END));
    ctx->run->outdropped = 1;
  }
  memfree(ctx, wide);
  fclose(f);
  osoutdone(o, false);
}

void jcht(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay, JcImg img) {
  DispState* d = dispstate(ctx);
  if (code == LPF_CHART_AREA) {
    if (htplaces(h)) {
      d->curline = pay[4].i, d->curcol = pay[3].i;
      htcursor(ctx, h);
    }
    h->picw = pay[5].i, h->pich = pay[6].i;
  }
  if (code != LPF_CHART_DRAW) return jcrec(ctx, code, pay);
  char pic[FS_PATHBYTES];
  OsOut* o;
  FILE* f;
  if (jcdraw(ctx, ".gif", "gif", true, pic, &o, &f) != 0) return;
  // The picture takes its name with the report's pages.
  fclose(f);
  outkeep(ctx, o);
  char16_t* wide = ToUnicodeDup(ctx, pic, ENC_UTF8);
  if (!wide) return;
  outlog(ctx, OL_GIF, wide);
  d->curline++;
  h->cline++;
  const char* slash = strrchr(pic, '/');
  // "out/a.gif" gives "a.gif"; without a slash the whole name is used.
  char16_t* name = slash ? ToUnicodeDup(ctx, slash + 1, ENC_UTF8) : nullptr;
  img(ctx, h, name ? name : wide);
  memfree(ctx, name);
  memfree(ctx, wide);
}
