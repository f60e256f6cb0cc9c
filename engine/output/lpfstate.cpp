// The values of the state records that open a report's LPF file and each page. The report, layout
// and printer registry supplies them once it is built; until then every report prints with the
// default layout (62 lines of 132 columns, 12-point lines, 7.2-point characters, half-inch
// margins, a one-inch frame) and the five built-in printers with their creation values.
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/values/convert.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {

constexpr int kLines = 62, kColumns = 132, kLineHeight = 120, kCharWidth = 72;

const char16_t* copy(char16_t* buf, const char16_t* text) {
  ustrncpy(buf, text ? text : u"", 15);
  buf[15] = 0;
  return buf;
}

const char16_t* ascii(char16_t* buf, const char* text) {
  int i = 0;
  for (; text[i] && i < 15; i++) buf[i] = char16_t(text[i]);
  buf[i] = 0;
  return buf;
}

// The name of record 40: UCS-2 reports say so; a report whose output encoding is not the run's,
// or any report in Unicode mode, names its encoding; the rest are plain ASCII.
const char16_t* encname(EngineContext* ctx, char16_t* buf) {
  const EncodingSlots& e = ctx->run->enc;
  if (BytesPerUnit(e.reportout) > 1) return ascii(buf, "UCS-2");
  if (e.unicode || e.reportout != e.internal) return ascii(buf, EncodingName(ctx, e.reportout));
  return ascii(buf, "ASCII");
}

}  // namespace

int lpfpaperdeclared(EngineContext*) { return 0; }

void lpfstate(EngineContext* ctx, int code, LpfSlot* pay, char16_t (*t)[16]) {
  RunState* r = ctx->run;
  ReportDef* rp = layout(ctx)->currpt;
  int kind = outstate(ctx)->hdrkind;
  int rkind = rp ? rp->printerkind : 0;
  switch (code) {
    case 4: pay[0].i = rkind; break;
    case 5: {
      std::u16string v(g_zelversion, g_zelversion + strlen(g_zelversion));
      pay[0].t = copy(t[0], v.c_str());
      break;
    }
    case 6: pay[0].t = g_dbname[0] ? g_dbname : u"ODBC"; break;
    case 7: {
      // "ZEL" and the build text: version, platform, database level, build date.
      static char16_t build[96];
      std::string b = std::string("ZEL/") + g_zelversion + "/PC/LINUX/ODBC Level 2/" + __DATE__;
      size_t i = 0;
      for (; i < b.size() && i < 95; i++) build[i] = char16_t(b[i]);
      build[i] = 0;
      pay[0].t = build;
      break;
    }
    case 9: case 10: pay[0].i = 0; break;
    case 11: pay[0].i = kColumns, pay[1].i = kLines; break;
    case 12: pay[0].i = kind; break;
    case 13: case 14: case 25: case 26: pay[0].t = nullptr; break;
    case 15: pay[0].i = u'p'; break;
    case 16: case 17:
      // Line printers have no margins of their own unless the program declared its layout.
      pay[0].t = ascii(t[0], kind == 0 && !r->decls ? "0.0" : ".5");
      break;
    case 18: pay[0].t = ascii(t[0], "7.2"); break;
    case 19: pay[0].t = ascii(t[0], "12"); break;
    case 20: pay[0].t = ascii(t[0], "12"); break;
    case 21: pay[0].i = u'f'; break;
    case 22: pay[0].t = ascii(t[0], "3"); break;
    case 23: pay[0].t = ascii(t[0], "0N"); break;
    case 24: pay[0].i = 0, pay[1].t = nullptr; break;
    case 27: pay[0].i = 0; break;
    case 28: pay[0].t = ascii(t[0], "10"); break;
    case 30: case 769: pay[0].i = r->moneysym ? r->moneysym : u'$'; break;
    case 35: pay[0].i = u'T'; break;
    case 36:
      pay[0].i = kColumns * kCharWidth + 720;
      pay[1].i = kLines * kLineHeight + 720;
      break;
    case 3: case 37: case 43: pay[0].i = pay[1].i = 0; break;
    case 39: pay[0].i = 8; break;
    case 40: pay[0].t = encname(ctx, t[0]); break;
    case 271:  // the font of the report's printer
      pay[0].i = u'f';
      pay[1].t = ascii(t[0], "3");
      pay[2].t = ascii(t[1], "0N");
      pay[3].t = ascii(t[2], "12");
      pay[4].t = ascii(t[3], "10");
      break;
    case 272: {
      const Locale* l = r->locale;
      pay[0].t = copy(t[0], l && l->moneysign ? l->moneysign : u"$");
      pay[1].t = copy(t[1], l && l->decimalsep ? l->decimalsep : u".");
      pay[2].t = copy(t[2], l && l->thousandsep ? l->thousandsep : u",");
      break;
    }
    case 274:
      pay[0].i = rp ? rp->pages : 1;
      pay[1].i = 0;
      break;
    case 897: pay[0].i = 0; break;  // no colour map until colours are declared
    default: break;
  }
}
