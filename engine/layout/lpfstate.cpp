// The values of the state records that open a report's LPF file and each page, from the current
// report, its layout and its printer of each kind.
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/layout/color.h"
#include "engine/layout/report.h"
#include "engine/host/profile.h"
#include "engine/output/lpf.h"
#include "engine/values/convert.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {

// Gives a slot text that stays within one row of the caller's buffers: at most 15 units are kept,
// the 16th is the terminator, and a null text becomes an empty one. Since buf itself is returned,
// the slot stays valid only as long as that row does.
const char16_t* copy(char16_t* buf, const char16_t* text) {
  ustrncpy(buf, text ? text : u"", 15);
  buf[15] = 0;
  return buf;
}

// Widens byte by byte without any conversion, so it suits plain ASCII texts only. It cuts at 15
// units as copy does, but text must not be null.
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
  // The width test has to come first: an encoding of more than one byte per unit is reported as
  // UCS-2 whatever its own name is, even in Unicode mode.
  if (BytesPerUnit(e.reportout) > 1) return ascii(buf, "UCS-2");
  if (e.unicode || e.reportout != e.internal) return ascii(buf, EncodingName(ctx, e.reportout));
  return ascii(buf, "ASCII");
}

}  // namespace

void lpfmapstate(EngineContext* ctx, std::vector<LpfSlot>& pay) {
  // Slot 0 is reserved for the count, which is known only after the walk; assign also drops
  // whatever an earlier call left. Two map entries give five slots, an empty map just the one
  // holding 0.
  pay.assign(1, LpfSlot{});
  int32_t n = 0;
  for (const ColorEnt* e = layout(ctx)->clrmap; e; e = e->next) {
    LpfSlot name{}, colour{};
    name.t = e->name;
    // Red 255, green 128 and blue 0 become 0xFF8000, or 16744448.
    colour.i = int32_t(e->r) << 16 | int32_t(e->g) << 8 | int32_t(e->b);
    pay.push_back(name);
    pay.push_back(colour);
    ++n;
  }
  pay[0].i = n;
}

// Looks at the current layout alone, without the fallback lpfstate has, so the answer is 0 while
// no layout is current.
int lpfpaperdeclared(EngineContext* ctx) {
  const LayoutDef* l = layout(ctx)->curlyt;
  return l && (l->flags & LF_PAPER);
}

// Fills only the slots that the code uses. The texts mix pointers into t with pointers to strings
// owned by the printer or the run, so pay must be used before either changes. The caller needs at
// least four rows in t, as LPF_FONT fills that many.
void lpfstate(EngineContext* ctx, int code, LpfSlot* pay, char16_t (*t)[16]) {
  RunState* r = ctx->run;
  ReportDef* rp = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  // Before a layout is current, the head of the layout list stands in. The cases below read l
  // unchecked, so one of the two must exist.
  const LayoutDef* l = s->curlyt ? s->curlyt : s->lyts;
  int kind = outstate(ctx)->hdrkind;
  int rkind = rp ? rp->printerkind : 0;
  // The printer a device record describes: the report's own of that kind.
  const PrinterDef* p = nullptr;
  if (kind >= 0 && rp) p = ptrofrpt(ctx, kind, rp);
  // Reached with a negative kind, without a report, or when the lookup finds nothing. p may still
  // be null afterwards, which is why each case that reads it carries its own default.
  if (!p) p = s->curptr;
  const char16_t* font = p && p->fonttext ? p->fonttext : nullptr;
  switch (code) {
    case LPF_PRINTER_KIND: pay[0].i = rkind; break;
    case LPF_VERSION: {
      std::u16string v(g_zelversion, g_zelversion + strlen(g_zelversion));
      pay[0].t = copy(t[0], v.c_str());
      break;
    }
    case LPF_DATABASE: pay[0].t = g_dbname[0] ? g_dbname : u"ODBC"; break;
    case LPF_BUILD: {
      // The build's self-name and the build text: version, platform, database level, build date.
      static char16_t build[96];
      // This text can outgrow a 16-unit row, so it has a static buffer that outlives the call and
      // is cut at 95 units. Every call for this record rewrites that same buffer.
      std::string b = std::string(ctx->prof->selfname) + "/" + g_zelversion + "/PC/LINUX/ODBC Level 2/" + __DATE__;
      size_t i = 0;
      for (; i < b.size() && i < 95; i++) build[i] = char16_t(b[i]);
      build[i] = 0;
      pay[0].t = build;
      break;
    }
    case LPF_HEADING_DEPTH: pay[0].i = rp ? rp->heading[HF_SIZE] : 0; break;
    case LPF_FOOTING_DEPTH: pay[0].i = rp ? rp->footing[HF_SIZE] : 0; break;
    case LPF_PAGE_SIZE: pay[0].i = l->maxcolumns, pay[1].i = l->maxlines; break;
    case LPF_DEV_KIND: pay[0].i = kind; break;
    case LPF_DEV_INIT: pay[0].t = p ? p->initstring : nullptr; break;
    case LPF_DEV_RESET: pay[0].t = p ? p->resetstring : nullptr; break;
    case LPF_DEV_BEFORE_BOLD: pay[0].t = p ? p->beforebold : nullptr; break;
    case LPF_DEV_AFTER_BOLD: pay[0].t = p ? p->afterbold : nullptr; break;
    case LPF_DEV_ORIENTATION: pay[0].i = l->orientation; break;
    case LPF_DEV_LEFT_MARGIN: case LPF_DEV_TOP_MARGIN:
      // Line printers have no margins of their own unless the program declared its layout.
      if (kind == 0 && !r->decls) pay[0].t = ascii(t[0], "0.0");
      else pay[0].t = copy(t[0], code == LPF_DEV_LEFT_MARGIN ? l->leftin : l->topin);
      break;
    case LPF_DEV_CHAR_WIDTH: pay[0].t = copy(t[0], l->charpt); break;
    case LPF_DEV_POINT_SIZE: pay[0].t = copy(t[0], p ? p->ptsizetext : u"12"); break;
    case LPF_DEV_LINE_HEIGHT: pay[0].t = copy(t[0], l->linept); break;
    case LPF_DEV_FONT_TYPE: pay[0].i = p ? p->fonttype : u'f'; break;
    case LPF_DEV_FONT:
      // A font given as text wins over the numeric one; without a printer the number is 3.
      if (font) pay[0].t = font;
      else itow(t[0], p ? p->font : 3), pay[0].t = t[0];
      break;
    case LPF_DEV_SYMBOL_SET: pay[0].t = copy(t[0], p && p->symset[0] ? p->symset : u"0N"); break;
    case LPF_DEV_STARTUP: pay[0].i = 0, pay[1].t = p ? p->startupfile : nullptr; break;
    case LPF_DEV_COLOR: pay[0].i = p ? p->color : 0; break;
    case LPF_DEV_PITCH: pay[0].t = copy(t[0], p ? p->pitchtext : u"10"); break;
    // A zero symbol counts as not set and gives the dollar sign. Both codes carry the character as
    // an integer, not as a text.
    case LPF_MONEY_CHAR: case LPF_MONEY_WCHAR: pay[0].i = r->money.sym ? r->money.sym : u'$'; break;
    case LPF_FORMFEED: pay[0].i = l->flags & LF_FORMFEED ? u'T' : u'F'; break;
    case LPF_PAPER_SIZE:
      pay[0].i = l->paperwidth;
      pay[1].i = l->paperheight;
      break;
    case LPF_PAGE_TOTALS_1: case LPF_PAGE_TOTALS: case LPF_DUMP_COUNT:
      pay[0].i = pay[1].i = 0;
      break;
    case LPF_FORMAT_LEVEL: pay[0].i = 8; break;
    case LPF_ENCODING: pay[0].t = encname(ctx, t[0]); break;
    case LPF_FONT:  // the font of the report's printer
      pay[0].i = p ? p->fonttype : u'f';
      // Up to four texts of this record are in use at once, so each has its own row; sharing t[0]
      // would overwrite the font number before the record is written.
      if (font) pay[1].t = font;
      else itow(t[0], p ? p->font : 3), pay[1].t = t[0];
      pay[2].t = copy(t[1], p && p->symset[0] ? p->symset : u"0N");
      pay[3].t = copy(t[2], p ? p->ptsizetext : u"12");
      pay[4].t = copy(t[3], p ? p->pitchtext : u"10");
      break;
    case LPF_SYMBOLS: {
      const Locale* l = r->locale;
      // Each symbol falls back separately, and only when its pointer is null: an empty money sign
      // in the locale stays empty.
      pay[0].t = copy(t[0], l && l->moneysign ? l->moneysign : u"$");
      pay[1].t = copy(t[1], l && l->decimalsep ? l->decimalsep : u".");
      pay[2].t = copy(t[2], l && l->thousandsep ? l->thousandsep : u",");
      break;
    }
    case LPF_PAGE_INFO:
      pay[0].i = rp ? rp->pages : 1;
      pay[1].i = rp && (rp->flags & RF_TOCPRINT) ? 1 : 0;
      break;
    default: break;
  }
}
