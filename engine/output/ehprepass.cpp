// The enhanced-HTML pre-pass: the converter writes an enhanced-HTML report's pages from its kept
// LPF file, but its charts exist only as chart records. This back-end takes the report's records
// before the converter runs and draws each chart of a selected page with the chart kit into a
// GIF picture beside the pages: the output file's name with its extension replaced by "_", the
// report's picture counter in base 36 and ".gif". Everything but the report's begin and end,
// page ends and chart records is passed over.
#include <cstring>
#include <string>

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

// Makes the open chart's picture under name: the one place a chart becomes a picture file.
void ehpicture(EngineContext* ctx, EhState* s, const std::u16string& name) {
  char file[FS_PATHBYTES];
  int r = pathbytes(ctx, name.c_str(), file) ? ggExportGIFImageMap(1, file) : -4;
  s->kit.open = 0;
  int e = ggEnd();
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
    s->pictures++;
    // The converter is told -BG:png with the Java charts: their pictures are PNG, the chart
    // program's own type.
    if (jcdraw(ctx, ".png", nullptr, true, pic, &o) != 0) return;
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
