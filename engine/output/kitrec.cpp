// The kit calls of the chart records, shared by the back-ends that draw with the chart kit.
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

}  // namespace

int kitrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  auto i = [pay](int k) { return int(pay[k].i); };
  switch (code) {
    case 512: return i(0) <= 1 && pay[2].t ? ggAxisLabel(i(0), KitText(ctx, pay[2].t), i(1)) : 0;
    case 513: return i(0) <= 1 ? ggAxisType(i(0), i(1)) : 0;
    case 514:
      return i(0) <= 1 ? ggAxisScale(i(0), i(1), i(2), kitfloat(pay[3].t), kitfloat(pay[4].t)) : 0;
    case 517: {
      const size_t n = size_t(i(0) < 0 ? 0 : i(0));
      std::vector<std::string> cols(n);
      std::vector<const char*> ptrs(n);
      for (size_t k = 0; k < n; k++) cols[k] = KitText(ctx, pay[1 + k].t);
      for (size_t k = 0; k < n; k++) ptrs[k] = cols[k].c_str();
      return ggData(int(n), ptrs.data());
    }
    case 518:
      return i(1) <= 1 ? ggDataAppear(i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8)) : 0;
    case 520: return ggTextSize(i(0));
    case 522: return ggLegendAppear(i(0), i(1), i(2));
    case 523:
      return ggLegendLabels(pay[0].t ? (const char*)KitText(ctx, pay[0].t) : nullptr,
                            KitText(ctx, pay[1].t));
    case 524: return ggLegendStyle(i(0), i(1), i(2), i(3), i(4));
    case 526: return ggPieAppear(i(0), i(1), i(2), i(3), i(4), i(5), i(6));
    case 527: {
      int r = ggPieLabelType(i(0), i(1), i(2));
      return r ? r : ggPieCharLabels(pay[3].t ? (const char*)KitText(ctx, pay[3].t) : nullptr);
    }
    case 528: return ggPieSegment(i(0), i(1), i(2), i(3), i(4));
    case 529: return ggTextBox(i(0), i(1), i(2));
    case 530:
      return ggTextFont(i(0) + (IsDbcsEncoding(ctx, outencoding(ctx)) ? 50 : 0), i(1), i(2));
    case 531: return ggTextJustification(i(0), i(1));
    case 532: return ggTextLine(i(0), KitText(ctx, pay[3].t), i(1), i(2));
    case 533: return ggTextOrientation(i(0), i(1));
    case 534: {
      if (i(0) > 1) return 0;
      int r = ggTickLabelType(i(0), 0, i(1));
      return r == 0 && i(1) == 2 ? ggTickLabelChar(i(0), 0, KitText(ctx, pay[2].t)) : r;
    }
    case 535:
      return i(0) <= 1 ? ggTickMark(i(0), i(1), kitfloat(pay[6].t), kitfloat(pay[7].t),
                                    kitfloat(pay[8].t), kitfloat(pay[9].t), i(2), i(3), i(4), i(5))
                       : 0;
    case 537: {
      const DeviceDef* v = dispstate(ctx)->dev;
      return ggDevice(kitdevice(i(0), i(1) == 1, v ? v->colorflag : 0), 0);
    }
    default: return 0;
  }
}

void kitreport(EngineContext* ctx, int code, int result) {
  if (result == 0) return;
  if (const OutCharts* c = outstate(ctx)->charts) {
    c->err(ctx, code, result);
  } else {
    ggEnd();
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1698, MA_END));
    ctx->run->outdropped = 1;
  }
}
