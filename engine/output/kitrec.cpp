// The chart records as chart kit calls: each record makes its call when its condition holds,
// texts in the kit's bytes, numbers given as texts read as floats.
#include "engine/output/kitrec.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/chartkit/chartkit.h"

namespace {

// The record's texts as the kit reads them: the output encoding's bytes for a double-byte
// encoding, else UTF-8. A missing text is empty.
struct KitText {
  EngineContext* ctx;
  char* p = nullptr;
  KitText(EngineContext* c, const char16_t* t) : ctx(c) {
    int enc = outencoding(ctx);
    p = FromUnicodeDup(ctx, t ? t : u"", IsDbcsEncoding(ctx, enc) ? enc : ENC_UTF8);
  }
  ~KitText() { memfree(ctx, p); }
  KitText(const KitText&) = delete;
  KitText& operator=(const KitText&) = delete;
  operator const char*() const { return p; }
};

// A number text of a record as a float; an empty or unreadable text is 0.
float kitfloat(const char16_t* t) {
  char b[64];
  int n = 0;
  for (; t && t[n] && n < 63; n++) b[n] = t[n] < 128 ? char(t[n]) : ' ';
  b[n] = 0;
  return strtof(b, nullptr);
}

// The device name of record 537 by its kind, landscape flag and the printer's colour flag.
const char* kitdevice(int kind, int landscape, int colour) {
  if (kind == 0 && colour) return landscape ? "psclsvorn" : "pscvorn";
  if (kind == 2 && colour) return landscape ? "pschclsvorn" : "pschcvorn";
  if (kind == 2) return landscape ? "pschlsvorn" : "pschvorn";
  return landscape ? "pslsvorn" : "psvorn";
}

int kitbegin(EngineContext* ctx, KitChart* k) {
  int r = ggBegin(IsDbcsEncoding(ctx, outencoding(ctx)));
  kitcheck(ctx, k, LPF_CHART_BEGIN, r);
  if (r == 0) k->open = 1;
  return r;
}

DeviceDef* kitdev(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (!d->dev) internalerr(ctx, "a chart without a printer definition");
  return d->dev;
}

}  // namespace

void kitcheck(EngineContext* ctx, KitChart* k, int code, int result) {
  if (result == 0) return;
  k->open = 0;
  if (const OutCharts* c = outstate(ctx)->charts) c->err(ctx, code, result);
  // Without the charts (the output side alone) the stop carries the kit's own message.
  ggEnd();
  runerr(ctx, ZEL_Msg(ctx, 1698, MA_END), 0);
}

std::string kitfdpath(FILE* f) { return "/proc/self/fd/" + std::to_string(fileno(f)); }

void kitnone(KitChart* k) {
  ggEnd();
  k->open = 0;
}

void kitdone(KitChart* k) {
  if (k->open) ggEnd();
  k->open = 0;
}

void kitrec(EngineContext* ctx, KitChart* k, int use, int code, const LpfSlot* pay) {
  const OutCharts* oc = outstate(ctx)->charts;
  auto i = [pay](int n) { return int(pay[n].i); };
  if (code == LPF_CHART_BEGIN || code == LPF_CHART_NEW) {
    // 521 begins a chart when none is open; 525 always begins one, except on a device, where
    // it goes on with the open chart.
    if (code == LPF_CHART_BEGIN && k->open) return;
    if ((code == LPF_CHART_BEGIN || use == KU_PICTURE || !k->open) && kitbegin(ctx, k) != 0)
      return;
    if (code == LPF_CHART_NEW) kitcheck(ctx, k, LPF_CHART_NEW, ggChart(1));
    if (code == LPF_CHART_NEW && use == KU_DEVICE && k->open) {
      int r = ggAspect(0, 0);
      if (r == 0) r = ggNew();
      kitcheck(ctx, k, LPF_CHART_BEGIN, r);
    }
    return;
  }
  if (code == LPF_CHART_AREA)
    for (int n = 0; n < 4; n++) k->area[n] = i(3 + n);
  if (code == LPF_CHART_Y2_TYPE) {
    k->open = 0;
    return;
  }
  const bool open = k->open != 0;
  switch (code) {
    case LPF_CHART_AXIS_LABEL:
      if (i(0) <= 1 && pay[2].t) kitcheck(ctx, k, code, ggAxisLabel(i(0), KitText(ctx, pay[2].t), i(1)));
      break;
    case LPF_CHART_AXIS_TYPE:
      if (i(0) <= 1) kitcheck(ctx, k, code, ggAxisType(i(0), i(1)));
      break;
    case LPF_CHART_AXIS_SCALE:
      if (i(0) <= 1)
        kitcheck(ctx, k, code, ggAxisScale(i(0), i(1), i(2), kitfloat(pay[3].t), kitfloat(pay[4].t)));
      break;
    case LPF_CHART_AREA: {
      int r = 0;
      if (use == KU_PICTURE) {
        DeviceDef* v = kitdev(ctx);
        r = ggImageConfigureSize(int(k->area[3] * v->lh * 100 / 72), int(k->area[2] * v->cw * 100 / 72));
        kitcheck(ctx, k, LPF_CHART_PICTURE_SIZE, r);
      }
      if (r == 0) kitcheck(ctx, k, code, ggChartAppear(i(0), i(1), i(2), 0, 0, 1000, 1000));
      break;
    }
    case LPF_CHART_TYPE:
      if (oc && oc->opt(ctx, i(0), i(1)))
        kitcheck(ctx, k, code, ggChartType(i(0), i(1), i(2), i(3)));
      else
        k->open = 0;
      break;
    case LPF_CHART_DATA:
      if (open) {
        const size_t n = size_t(i(0) < 0 ? 0 : i(0));
        std::vector<std::string> cols(n);
        std::vector<const char*> ptrs(n);
        for (size_t c = 0; c < n; c++) cols[c] = KitText(ctx, pay[1 + c].t);
        for (size_t c = 0; c < n; c++) ptrs[c] = cols[c].c_str();
        kitcheck(ctx, k, code, ggData(int(n), ptrs.data()));
      }
      break;
    case LPF_CHART_DATA_STYLE:
      if (open && i(1) <= 1)
        kitcheck(ctx, k, code, ggDataAppear(i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8)));
      break;
    case LPF_CHART_END:
      if (open) {
        k->open = 0;
        kitcheck(ctx, k, code, ggEnd());
      }
      break;
    case LPF_CHART_TEXT_SIZE: if (open) kitcheck(ctx, k, code, ggTextSize(i(0))); break;
    case LPF_CHART_LEGEND_LOOK:
      if (open) kitcheck(ctx, k, code, ggLegendAppear(i(0), i(1), i(2)));
      break;
    case LPF_CHART_LEGEND_TEXT:
      if (open)
        kitcheck(ctx, k, code, ggLegendLabels(pay[0].t ? (const char*)KitText(ctx, pay[0].t) : nullptr,
                                              KitText(ctx, pay[1].t)));
      break;
    case LPF_CHART_LEGEND_STYLE:
      if (open) kitcheck(ctx, k, code, ggLegendStyle(i(0), i(1), i(2), i(3), i(4)));
      break;
    case LPF_CHART_PIE_LOOK:
      if (open) kitcheck(ctx, k, code, ggPieAppear(i(0), i(1), i(2), i(3), i(4), i(5), i(6)));
      break;
    case LPF_CHART_PIE_LABELS:
      if (open) {
        int r = ggPieLabelType(i(0), i(1), i(2));
        if (r == 0) r = ggPieCharLabels(pay[3].t ? (const char*)KitText(ctx, pay[3].t) : nullptr);
        kitcheck(ctx, k, code, r);
      }
      break;
    case LPF_CHART_PIE_SEGMENT:
      if (open) kitcheck(ctx, k, code, ggPieSegment(i(0), i(1), i(2), i(3), i(4)));
      break;
    case LPF_CHART_TEXT_BOX: if (open) kitcheck(ctx, k, code, ggTextBox(i(0), i(1), i(2))); break;
    case LPF_CHART_TEXT_FONT:
      if (open) {
        int font = i(0) + (IsDbcsEncoding(ctx, outencoding(ctx)) ? 50 : 0);
        kitcheck(ctx, k, code, ggTextFont(font, i(1), i(2)));
      }
      break;
    case LPF_CHART_TEXT_JUSTIFY:
      if (open) kitcheck(ctx, k, code, ggTextJustification(i(0), i(1)));
      break;
    case LPF_CHART_TEXT_LINE:
      if (open) kitcheck(ctx, k, code, ggTextLine(i(0), KitText(ctx, pay[3].t), i(1), i(2)));
      break;
    case LPF_CHART_TEXT_ROTATION:
      if (open) kitcheck(ctx, k, code, ggTextOrientation(i(0), i(1)));
      break;
    case LPF_CHART_TICK_LABELS:
      if (open && i(0) <= 1) {
        int r = ggTickLabelType(i(0), 0, i(1));
        if (r == 0 && i(1) == 2) r = ggTickLabelChar(i(0), 0, KitText(ctx, pay[2].t));
        kitcheck(ctx, k, code, r);
      }
      break;
    case LPF_CHART_TICK_MARKS:
      if (open && i(0) <= 1)
        kitcheck(ctx, k, code, ggTickMark(i(0), i(1), kitfloat(pay[6].t), kitfloat(pay[7].t),
                                          kitfloat(pay[8].t), kitfloat(pay[9].t), i(2), i(3), i(4), i(5)));
      break;
    case LPF_CHART_DEVICE:
      // The chart's fill and the printer's colour choose the picture's colours, greys or
      // hatching. A chart drawn into a device (the printer, the viewer) keeps the colours of its
      // records: the device's definition may be the line printer's, which has no colour.
      if (use == KU_PICTURE)
        kitcheck(ctx, k, code, ggDevice(kitdevice(i(0), i(1) == 1, kitdev(ctx)->colorflag), 0));
      break;
  }
}
