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
  k->dead = 0;
  int r = ggBegin(IsDbcsEncoding(ctx, outencoding(ctx)));
  kitcheck(ctx, k, 521, r);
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
  if (const OutCharts* c = outstate(ctx)->charts) {
    c->err(ctx, code, result);
  } else {
    ggEnd();
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1698, MA_END));
    ctx->run->outdropped = 1;
  }
  k->open = 0;
  k->dead = 1;
}

void kitnone(EngineContext* ctx, KitChart* k) {
  if (!k->dead) kitcheck(ctx, k, 536, -1);
  ggEnd();
  k->open = k->dead = 0;
}

void kitdone(KitChart* k) {
  if (k->open) ggEnd();
  k->open = k->dead = 0;
}

void kitrec(EngineContext* ctx, KitChart* k, int use, int code, const LpfSlot* pay) {
  const OutCharts* oc = outstate(ctx)->charts;
  auto i = [pay](int n) { return int(pay[n].i); };
  if (code == 521 || code == 525) {
    // 521 begins a chart when none is open; 525 always begins one, except on a device, where
    // it goes on with the open chart.
    if (code == 521 && k->open) return;
    if ((code == 521 || use == KU_PICTURE || !k->open) && kitbegin(ctx, k) != 0) return;
    if (code == 525) kitcheck(ctx, k, 525, ggChart(1));
    if (code == 525 && use == KU_DEVICE && k->open) {
      int r = ggAspect(0, 0);
      if (r == 0) r = ggNew();
      kitcheck(ctx, k, 521, r);
    }
    return;
  }
  if (code == 515)
    for (int n = 0; n < 4; n++) k->area[n] = i(3 + n);
  if (code == 544) {
    k->open = 0;
    return;
  }
  if (k->dead) return;
  const bool open = k->open != 0;
  switch (code) {
    case 512:
      if (i(0) <= 1 && pay[2].t) kitcheck(ctx, k, code, ggAxisLabel(i(0), KitText(ctx, pay[2].t), i(1)));
      break;
    case 513:
      if (i(0) <= 1) kitcheck(ctx, k, code, ggAxisType(i(0), i(1)));
      break;
    case 514:
      if (i(0) <= 1)
        kitcheck(ctx, k, code, ggAxisScale(i(0), i(1), i(2), kitfloat(pay[3].t), kitfloat(pay[4].t)));
      break;
    case 515: {
      int r = 0;
      if (use == KU_PICTURE) {
        DeviceDef* v = kitdev(ctx);
        r = ggImageConfigureSize(int(k->area[3] * v->lh * 100 / 72), int(k->area[2] * v->cw * 100 / 72));
        kitcheck(ctx, k, 538, r);
      }
      if (r == 0) kitcheck(ctx, k, code, ggChartAppear(i(0), i(1), i(2), 0, 0, 1000, 1000));
      break;
    }
    case 516:
      if (oc && oc->opt(ctx, i(0), i(1)))
        kitcheck(ctx, k, code, ggChartType(i(0), i(1), i(2), i(3)));
      else
        k->open = 0;
      break;
    case 517:
      if (open) {
        const size_t n = size_t(i(0) < 0 ? 0 : i(0));
        std::vector<std::string> cols(n);
        std::vector<const char*> ptrs(n);
        for (size_t c = 0; c < n; c++) cols[c] = KitText(ctx, pay[1 + c].t);
        for (size_t c = 0; c < n; c++) ptrs[c] = cols[c].c_str();
        kitcheck(ctx, k, code, ggData(int(n), ptrs.data()));
      }
      break;
    case 518:
      if (open && i(1) <= 1)
        kitcheck(ctx, k, code, ggDataAppear(i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8)));
      break;
    case 519:
      if (open) {
        k->open = 0;
        kitcheck(ctx, k, code, ggEnd());
      }
      break;
    case 520: if (open) kitcheck(ctx, k, code, ggTextSize(i(0))); break;
    case 522: if (open) kitcheck(ctx, k, code, ggLegendAppear(i(0), i(1), i(2))); break;
    case 523:
      if (open)
        kitcheck(ctx, k, code, ggLegendLabels(pay[0].t ? (const char*)KitText(ctx, pay[0].t) : nullptr,
                                              KitText(ctx, pay[1].t)));
      break;
    case 524: if (open) kitcheck(ctx, k, code, ggLegendStyle(i(0), i(1), i(2), i(3), i(4))); break;
    case 526:
      if (open) kitcheck(ctx, k, code, ggPieAppear(i(0), i(1), i(2), i(3), i(4), i(5), i(6)));
      break;
    case 527:
      if (open) {
        int r = ggPieLabelType(i(0), i(1), i(2));
        if (r == 0) r = ggPieCharLabels(pay[3].t ? (const char*)KitText(ctx, pay[3].t) : nullptr);
        kitcheck(ctx, k, code, r);
      }
      break;
    case 528: if (open) kitcheck(ctx, k, code, ggPieSegment(i(0), i(1), i(2), i(3), i(4))); break;
    case 529: if (open) kitcheck(ctx, k, code, ggTextBox(i(0), i(1), i(2))); break;
    case 530:
      if (open) {
        int font = i(0) + (IsDbcsEncoding(ctx, outencoding(ctx)) ? 50 : 0);
        kitcheck(ctx, k, code, ggTextFont(font, i(1), i(2)));
      }
      break;
    case 531: if (open) kitcheck(ctx, k, code, ggTextJustification(i(0), i(1))); break;
    case 532:
      if (open) kitcheck(ctx, k, code, ggTextLine(i(0), KitText(ctx, pay[3].t), i(1), i(2)));
      break;
    case 533: if (open) kitcheck(ctx, k, code, ggTextOrientation(i(0), i(1))); break;
    case 534:
      if (open && i(0) <= 1) {
        int r = ggTickLabelType(i(0), 0, i(1));
        if (r == 0 && i(1) == 2) r = ggTickLabelChar(i(0), 0, KitText(ctx, pay[2].t));
        kitcheck(ctx, k, code, r);
      }
      break;
    case 535:
      if (open && i(0) <= 1)
        kitcheck(ctx, k, code, ggTickMark(i(0), i(1), kitfloat(pay[6].t), kitfloat(pay[7].t),
                                          kitfloat(pay[8].t), kitfloat(pay[9].t), i(2), i(3), i(4), i(5)));
      break;
    case 537:
      // Colour, greys or hatching as the chart's fill and the printer ask, drawn on a device as
      // in a picture, so that a chart looks the same on every road.
      kitcheck(ctx, k, code, ggDevice(kitdevice(i(0), i(1) == 1, kitdev(ctx)->colorflag), 0));
      break;
  }
}
