// The chart description file: one fact a line, keys and values, texts as hexadecimal bytes.
// Written record by record while a chart is described, from its 525 to its 536.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "engine/charts/chart.h"
#include "engine/charts/ehtml.h"
#include "engine/host/host.h"
#include "engine/layout/report.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

// Turns chart records into the lines of a chart description file. A 525 record names and opens the
// file and writes its head; every later record goes through one switch that picks keys and slots,
// and its lines end up in one writer that does nothing while no file is open. All of it shares the
// JslState in the charts block of the context: the open stream, the file held under a name of the
// run's own, and the base that pictures are named after. The draw step reads that state, so a 525
// must come before any record that is to leave a line.
JslState* jslstate(EngineContext* ctx) {
  return &static_cast<ChartsBlock*>(ctx->blk[MOD_CHARTS])->jsl;
}

namespace {

bool unicodemode(EngineContext* ctx) { return ctx->run->enc.unicode || outstate(ctx)->unicode; }

// A text as bytes of an encoding, appended to out.
void bytesof(EngineContext* ctx, std::string& out, const char16_t* text, int enc) {
  if (!text) return;
  // The converted copy belongs to this function and is freed below. It is appended as a C string,
  // so a zero byte would end it.
  char* b = FromUnicodeDup(ctx, text, enc);
  if (b) out += b;
  memfree(ctx, b);
}

// A name, selector or number text of the item records: the internal narrow encoding.
std::string narrow(EngineContext* ctx, const char16_t* text) {
  std::string s;
  bytesof(ctx, s, text, ctx->run->enc.internal);
  return s;
}

// Write errors are not looked at here: they stay on the stream, and jchartdraw tests fflush and
// ferror before it runs the chart program.
void put(EngineContext* ctx, const std::string& line) {
  JslState* j = jslstate(ctx);
  if (!j->fp) return;
  fwrite(line.data(), 1, line.size(), j->fp);
  fwrite("\r\n", 1, 2, j->fp);
}

// A line is cut at 255 bytes, so this serves numbers and short fixed words; texts of any length go
// through put or jslhex.
void putf(EngineContext* ctx, const char* fmt, ...) {
  char b[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  put(ctx, b);
}

const char* const axisname[] = {"X", "Y", "Y2"};
// Any number outside 0 to 2 gives X. writejsl calls this for every record, also those whose first
// slot is no axis, and then leaves the result unused.
const char* axis(int a) { return a >= 0 && a <= 2 ? axisname[a] : "X"; }

// The current report's picture counter, or the replay's own when none is current.
int32_t* counter(EngineContext* ctx) {
  LayoutState* l = layout(ctx);
  if (l && l->currpt) return &l->currpt->pictures;
  return &jslstate(ctx)->pictures;
}

// The base of the chart's files: the output file name cut at the last '.' of its final part.
std::u16string stem(EngineContext* ctx) {
  std::u16string s = outfname(ctx);
  s.resize(extat(s));
  return s;
}

// Record 525: the file named and opened, its head written.
void jslopen(EngineContext* ctx) {
  JslState* j = jslstate(ctx);
  // Besides closing a leftover stream this makes fp null, which the failure test below relies on
  // when no open is tried.
  jslclose(ctx);
  // Set even if the file cannot be made, so that jchartdraw still counts the picture and later
  // numbers do not shift.
  j->open = 1;
  j->failed = 0;
  char16_t buf[8];
  const char16_t* b36 = IntToBase36(*counter(ctx), buf);
  std::u16string base = stem(ctx), file;
  if (ctx->out->outfilemode == 1) {
    // A one-digit counter is padded: for the stem out, counter 5 gives out.j05 and 36 gives
    // out.j10. The description and the base are the same here; in the other mode counter 5 gives
    // out_5.jsl and the base out_5.
    file = base + u".j" + (b36[1] ? u"" : u"0") + b36;
    base = file;
  } else {
    base += std::u16string(u"_") + b36;
    file = base + u".jsl";
  }
  // The reason reported if either name does not fit its buffer; once an open was tried, errno
  // replaces it.
  int e = ENAMETOOLONG;
  // A description left by a chart that was never drawn goes first.
  osoutdone(j->held, false);
  j->held = nullptr;
  bool priv = false;  // a private file could not be made: the temporary folder is named
  if (pathbytes(ctx, file.c_str(), j->file) && pathbytes(ctx, base.c_str(), j->base)) {
    // Written under a name of the run's own: beside its name when it is kept, else a private
    // file, so that an earlier file of that name (one the run reads too) stays as it was.
    if (!jsetting(ctx, u"ZEL_JC_KEEP_JSL").empty()) {
      outclaim(ctx, j->file, "the chart description", EK_CMDLINE);
      j->fp = osoutopen(j->file, "wb", &j->held);
    } else {
      j->fp = osoutprivate("wb", &j->held);
      priv = true;
    }
    // Taken at once, before a later call can change errno. It is used only when fp is null.
    e = errno;
  }
  if (!j->fp) {
    std::string shown = priv ? jslplace(ctx) : narrow(ctx, file.c_str());
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1986, MA_STR, shown.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
    ctx->run->outdropped = 1;
    j->failed = 1;
    j->file[0] = 0;
    // With fp null, the chart's remaining records are dropped by writejsl.
    return;
  }
  DispState* d = dispstate(ctx);
  // This must name the same encoding that jslhex picks for its bytes, or the texts would be
  // decoded wrongly.
  const char* enc = unicodemode(ctx) ? "UTF-8" : EncodingName(ctx, ctx->run->enc.reportoutbyte);
  putf(ctx, "ENCODING %s", enc ? enc : "ASCII");
  put(ctx, "VERSION 3");
  jslhex(ctx, "MONEY_SIGN ", d->moneytext);
  jslhex(ctx, "DECIMAL_SEPERATOR ", d->dectext);
  jslhex(ctx, "THOUSAND_SEPERATOR ", d->thoutext);
}

// The face of a "font" attribute: its number's [Fonts] entry up to the first comma.
std::u16string fontface(EngineContext* ctx, const char16_t* value) {
  std::u16string key = value ? value : u"";
  key.push_back(0);
  trimzeros(key.data());
  char16_t buf[256];
  iniget(ctx, u"Fonts", key.c_str(), u"\x01", buf, 256);
  std::u16string face = buf;
  if (face == u"\x01") face.clear();
  if (size_t c = face.find(u','); c != std::u16string::npos) face.resize(c);
  // A missing entry, an empty one and one that starts with a comma all end here.
  return face.empty() ? u"Times New Roman" : face;
}

bool named(const char16_t* t, const char16_t* name) { return t && ustricmpa(t, name) == 0; }

// Records 1280 to 1285: the item lines.
void itemline(EngineContext* ctx, int code, const LpfSlot* pay) {
  // Slot 0 holds the selector and slot 1 the attribute; the values start at slot 2.
  const std::string sel = narrow(ctx, pay[0].t), attr = narrow(ctx, pay[1].t);
  std::string s;
  char b[24];
  switch (code) {
    case LPF_CHART_ATTR_TEXT:
      if (named(pay[1].t, u"text")) return jslhex(ctx, (attr + " " + sel + ",").c_str(), pay[2].t);
      return put(ctx, attr + " " + sel + "," + narrow(ctx, pay[2].t));
    case LPF_CHART_ATTR_VALUE:
      if (named(pay[1].t, u"font"))
        return jslhex(ctx, ("font " + sel + ",").c_str(), fontface(ctx, pay[2].t).c_str());
      // The attribute size gets a key of its own: selector title with 12 gives "attr-size
      // title,12".
      return put(ctx, (named(pay[1].t, u"size") ? std::string("attr-size") : attr) + " " + sel + "," +
                          narrow(ctx, pay[2].t));
    case LPF_CHART_ATTR_COLOR:
      // The cast to 32 bits keeps a negative value at eight digits: -1 gives FFFFFFFF, not sixteen
      // digits where long is wider.
      snprintf(b, sizeof b, ",%.8lX", (unsigned long)uint32_t(pay[2].i));
      return put(ctx, (named(pay[1].t, u"color") ? std::string("attr-color") : attr) + " " + sel + b);
    case LPF_CHART_ATTR_COLORS:
    case LPF_CHART_ATTR_STYLES: {
      // A negative count is taken as 0, and the line is still written, ending in ",0".
      const int n = pay[2].i < 0 ? 0 : pay[2].i;
      s = "list " + sel + "," + attr + "," + std::to_string(n);
      for (int k = 0; k < n; k++) {
        if (code == LPF_CHART_ATTR_COLORS) {
          snprintf(b, sizeof b, ",%.8lX", (unsigned long)uint32_t(pay[3 + k].i));
          s += b;
        } else {
          s += "," + narrow(ctx, pay[3 + k].t);
        }
      }
      return put(ctx, s);
    }
    case LPF_CHART_ATTR_PLACE:
      // Two 32-bit values at their longest take 11 characters each; with the comma and the
      // terminator that is exactly the 24 bytes of b.
      snprintf(b, sizeof b, "%ld,%ld", long(pay[2].i), long(pay[3].i));
      return put(ctx, "location " + sel + "," + attr + "," + b);
  }
}

// A column text of records 517 and 545 with its blanks as commas.
void datalines(EngineContext* ctx, const char* key, const LpfSlot* pay) {
  // Slot 0 is the count and the texts follow it, one line each: "North 10 20" becomes "DATA
  // North,10,20". A count of 0 writes nothing.
  for (int k = 0; k < pay[0].i; k++) {
    std::string s = narrow(ctx, pay[1 + k].t);
    for (char& c : s)
      if (c == ' ') c = ',';
    put(ctx, key + s);
  }
}

}  // namespace

std::string jslplace(EngineContext* ctx) {
  // Valid only once jslopen has filled the name; jslopen itself reports a kept file from its own
  // text, as this buffer may not have been filled.
  if (!jsetting(ctx, u"ZEL_JC_KEEP_JSL").empty()) return jslstate(ctx)->file;
  return "in " + ostempplace();
}

void jslhex(EngineContext* ctx, const char* key, const char16_t* text) {
  std::string bytes, line = key;
  bytesof(ctx, bytes, text, unicodemode(ctx) ? ENC_UTF8 : ctx->run->enc.reportoutbyte);
  static const char hex[] = "0123456789ABCDEF";
  // The bytes must be unsigned, since a negative char would index before the table. In UTF-8 an é
  // becomes C3A9. As hexadecimal, a line break inside a text cannot split the line.
  for (unsigned char c : bytes) line += hex[c >> 4], line += hex[c & 15];
  put(ctx, line);
}

// May be called again at no cost. The held file is left alone, so that jchartdraw can close first
// and decide afterwards whether to keep it.
void jslclose(EngineContext* ctx) {
  JslState* j = jslstate(ctx);
  if (j->fp) fclose(j->fp);
  j->fp = nullptr;
}

void jsldrop(EngineContext* ctx) {
  JslState* j = jslstate(ctx);
  jslclose(ctx);
  osoutdone(j->held, false);
  j->held = nullptr;
}

void writejsl(EngineContext* ctx, int code, const LpfSlot* pay) {
  // Handled before the test of fp, which is normally null at this point.
  if (code == LPF_CHART_NEW) return jslopen(ctx);
  // jchartdraw passes its draw record without slots, so it ends here and adds no line.
  if (!jslstate(ctx)->fp || !pay) return;
  auto i = [pay](int k) { return int(pay[k].i); };
  const char* ax = axis(i(0));
  std::string k;
  switch (code) {
    case LPF_CHART_AXIS_LABEL:
      k = std::string(ax) + "_AXIS_LABEL ";
      return jslhex(ctx, k.c_str(), pay[2].t);
    case LPF_CHART_AXIS_TYPE: return putf(ctx, "%s_AXIS_SCALE %i", ax, i(1));
    case LPF_CHART_AXIS_SCALE:
      put(ctx, std::string(ax) + "_AXIS_MIN_VALUE " + (i(1) == 1 ? "SCALE_TO_DATA" : narrow(ctx, pay[3].t)));
      return put(ctx, std::string(ax) + "_AXIS_MAX_VALUE " + (i(2) == 1 ? "SCALE_TO_DATA" : narrow(ctx, pay[4].t)));
    case LPF_CHART_AREA: {
      const DeviceDef* v = dispstate(ctx)->dev;
      const double cw = v ? v->cw : 0, lh = v ? v->lh : 0;
      // The size in cells is scaled by the device's cell size and 96/72, then truncated: 40
      // columns of width 6 give 320. The product is a double from the start; 96 / 72 in
      // parentheses would be integer division and give 1. Without a device both sizes are 0.
      putf(ctx, "SIZE %i,%i", int(i(5) * cw * 96 / 72), int(i(6) * lh * 96 / 72));
      return putf(ctx, "BORDER %i", i(1));
    }
    case LPF_CHART_TYPE:
      putf(ctx, "TYPE %i", i(0));
      putf(ctx, "SUB_TYPE %i", i(1));
      putf(ctx, "3D_EFFECTS %i", i(2));
      return putf(ctx, "ORIENTATION %i", i(3));
    case LPF_CHART_DATA: return datalines(ctx, "DATA ", pay);
    case LPF_CHART_DATA_STYLE:
      // Only records with 1 in slot 0 leave lines, and those for the second Y axis carry no point
      // markers.
      if (i(0) != 1) return;
      if (i(1) == 2) return putf(ctx, "Y2_DATA_SET_TYPE %i", i(2));
      putf(ctx, "DATA_SET_TYPE %i", i(2));
      return putf(ctx, "POINT_MARKERS %i", i(8));
    case LPF_CHART_LEGEND_TEXT:
      // A text of a lone "|" suppresses the title as well. A null text does not: its key is
      // written alone.
      if (pay[1].t && ustrcmp(pay[1].t, u"|") == 0) return;
      jslhex(ctx, "LEGEND_TITLE ", pay[0].t);
      return jslhex(ctx, "LEGEND_TEXT ", pay[1].t);
    case LPF_CHART_LEGEND_STYLE:
      putf(ctx, "LEGEND_STYLE %i", i(0));
      return putf(ctx, "LEGEND_POS_HV %i,%i", i(1), i(2));
    case LPF_CHART_PIE_LABELS:
      putf(ctx, "PIE_TXT_LABELS %i", i(0));
      putf(ctx, "PIE_QTY_LABELS %i", i(1));
      return putf(ctx, "PIE_PCT_LABELS %i", i(2));
    case LPF_CHART_PIE_SEGMENT:
      if (i(4)) putf(ctx, "PIE_SEG_EXPLODE %i", i(0));
      return;
    case LPF_CHART_TEXT_LINE: return jslhex(ctx, i(0) == 1 ? "Title " : "SUB_TITLE ", pay[3].t);
    case LPF_CHART_TEXT_ROTATION:
      if (i(1)) putf(ctx, "TEXT_ROTATION %i", i(1));
      return;
    case LPF_CHART_TICK_LABELS:
      if (i(1) == 2) jslhex(ctx, i(0) == 2 ? "Y2_VALUE_LABELS " : "VALUE_LABELS ", pay[2].t);
      return;
    case LPF_CHART_TICK_MARKS:
      putf(ctx, "%s_AXIS_GRID %i", ax, i(3));
      put(ctx, std::string(ax) + "_AXIS_MAJOR_INCREMENT " + narrow(ctx, pay[8].t));
      put(ctx, std::string(ax) + "_AXIS_MINOR_INCREMENT " + narrow(ctx, pay[9].t));
      // Axis 2 is Y2, which gets the grid and increment lines but no tick mark line.
      if (i(0) != 2) putf(ctx, "%s_AXIS_TICK_MARKS %i", ax, i(2));
      return;
    case LPF_CHART_PALETTE: return put(ctx, "COLOR_PALETTE " + narrow(ctx, pay[0].t));
    case LPF_CHART_COLOR: {
      char b[16];
      snprintf(b, sizeof b, ",%.8lX", (unsigned long)uint32_t(pay[1].i));
      return put(ctx, "COLOR " + narrow(ctx, pay[0].t) + b);
    }
    case LPF_CHART_DATA_LABELS: return putf(ctx, "DATA_LABELS %i", i(0));
    case LPF_CHART_ITEM_SIZE:
      return put(ctx, "ITEMSIZE " + narrow(ctx, pay[0].t) + "," + narrow(ctx, pay[1].t));
    case LPF_CHART_Y2_TYPE:
      putf(ctx, "Y2_TYPE %i", i(0));
      return putf(ctx, "Y2_SUB_TYPE %i", i(1));
    case LPF_CHART_Y2_DATA: return datalines(ctx, "Y2_DATA ", pay);
    case LPF_CHART_Y2_LEGEND:
      if (pay[1].t && ustrcmp(pay[1].t, u"|") == 0) return;
      return jslhex(ctx, "Y2_LEGEND_TEXT ", pay[1].t);
    case LPF_CHART_Y2_PALETTE: return put(ctx, "Y2_COLOR_PALETTE " + narrow(ctx, pay[0].t));
    case LPF_CHART_AXIS_MASK:
      return jslhex(ctx, i(0) == 2 ? "Y2_AXIS_MASK " : "Y_AXIS_MASK ", pay[1].t);
    case LPF_CHART_ATTR_TEXT: case LPF_CHART_ATTR_VALUE: case LPF_CHART_ATTR_COLOR:
    case LPF_CHART_ATTR_COLORS: case LPF_CHART_ATTR_STYLES: case LPF_CHART_ATTR_PLACE:
      return itemline(ctx, code, pay);
    default: return;
  }
}
