// The chart kit's answers for the back-ends: the chart types it draws, and the message of each
// failed kit call by record and kit result.
#include "engine/charts/chartkit.h"

#include "engine/charts/chart.h"
#include "engine/output/lpf.h"
#include "platform/chartkit/chartkit.h"

namespace {

// Tells the output back-ends which charts the kit can draw and turns a failed kit call into the
// message that stops the run. chrtoutset hands them one table with chrtopt and chrterr in it,
// beside writejsl and jchartdraw. A back-end may register its own kit through chrtkitset; the
// pointer stays in the chart state, and chrterr fetches it through kitof to end the right chart
// before it reports. With none registered, the platform's ggEnd is called instead.
struct KitErr {
  int16_t code, result, msg;
};
// A record's kit results and their messages; a pair not here is 1711.
const KitErr kiterrs[] = {
    {LPF_CHART_AXIS_LABEL, -3, 1814}, {LPF_CHART_AXIS_LABEL, -2, 1840},
    {LPF_CHART_AXIS_TYPE, -4, 1842}, {LPF_CHART_AXIS_TYPE, -3, 1841},
    {LPF_CHART_AXIS_TYPE, -2, 1814},
    {LPF_CHART_AXIS_SCALE, -5, 1842}, {LPF_CHART_AXIS_SCALE, -4, 1844},
    {LPF_CHART_AXIS_SCALE, -3, 1843}, {LPF_CHART_AXIS_SCALE, -2, 1814},
    {LPF_CHART_AREA, -8, 1800}, {LPF_CHART_AREA, -7, 1799}, {LPF_CHART_AREA, -6, 1798},
    {LPF_CHART_AREA, -5, 1797}, {LPF_CHART_AREA, -4, 1796}, {LPF_CHART_AREA, -3, 1795},
    {LPF_CHART_AREA, -2, 1794},
    {LPF_CHART_TYPE, -5, 1813}, {LPF_CHART_TYPE, -4, 1812}, {LPF_CHART_TYPE, -3, 1811},
    {LPF_CHART_TYPE, -2, 1810},
    {LPF_CHART_DATA, -2, 1839},
    {LPF_CHART_DATA_STYLE, -11, 1822}, {LPF_CHART_DATA_STYLE, -10, 1821},
    {LPF_CHART_DATA_STYLE, -9, 1820}, {LPF_CHART_DATA_STYLE, -8, 1819},
    {LPF_CHART_DATA_STYLE, -7, 1796}, {LPF_CHART_DATA_STYLE, -6, 1795},
    {LPF_CHART_DATA_STYLE, -5, 1818}, {LPF_CHART_DATA_STYLE, -4, 1817},
    {LPF_CHART_DATA_STYLE, -3, 1814}, {LPF_CHART_DATA_STYLE, -2, 1816},
    {LPF_CHART_TEXT_SIZE, -2, 1808},
    {LPF_CHART_BEGIN, -1, 1698},
    {LPF_CHART_LEGEND_LOOK, -5, 1838}, {LPF_CHART_LEGEND_LOOK, -4, 1796},
    {LPF_CHART_LEGEND_LOOK, -3, 1795}, {LPF_CHART_LEGEND_LOOK, -2, 1794},
    {LPF_CHART_LEGEND_TEXT, -2, 1838},
    {LPF_CHART_LEGEND_STYLE, -7, 1838}, {LPF_CHART_LEGEND_STYLE, -6, 1798},
    {LPF_CHART_LEGEND_STYLE, -5, 1797}, {LPF_CHART_LEGEND_STYLE, -4, 1837},
    {LPF_CHART_LEGEND_STYLE, -3, 1836}, {LPF_CHART_LEGEND_STYLE, -2, 1835},
    {LPF_CHART_PIE_LOOK, -9, 1828}, {LPF_CHART_PIE_LOOK, -8, 1816}, {LPF_CHART_PIE_LOOK, -7, 1796},
    {LPF_CHART_PIE_LOOK, -6, 1831}, {LPF_CHART_PIE_LOOK, -5, 1830}, {LPF_CHART_PIE_LOOK, -4, 1829},
    {LPF_CHART_PIE_LOOK, -3, 1798}, {LPF_CHART_PIE_LOOK, -2, 1797},
    {LPF_CHART_PIE_LABELS, -5, 1828}, {LPF_CHART_PIE_LABELS, -4, 1834},
    {LPF_CHART_PIE_LABELS, -3, 1833}, {LPF_CHART_PIE_LABELS, -2, 1832},
    {LPF_CHART_PIE_SEGMENT, -7, 1828}, {LPF_CHART_PIE_SEGMENT, -6, 1827},
    {LPF_CHART_PIE_SEGMENT, -5, 1826}, {LPF_CHART_PIE_SEGMENT, -4, 1825},
    {LPF_CHART_PIE_SEGMENT, -3, 1824}, {LPF_CHART_PIE_SEGMENT, -2, 1823},
    {LPF_CHART_TEXT_BOX, -4, 1796}, {LPF_CHART_TEXT_BOX, -3, 1795}, {LPF_CHART_TEXT_BOX, -2, 1794},
    {LPF_CHART_TEXT_FONT, -4, 1803}, {LPF_CHART_TEXT_FONT, -3, 1802},
    {LPF_CHART_TEXT_FONT, -2, 1801},
    {LPF_CHART_TEXT_JUSTIFY, -3, 1805}, {LPF_CHART_TEXT_JUSTIFY, -2, 1804},
    {LPF_CHART_TEXT_LINE, -4, 1798}, {LPF_CHART_TEXT_LINE, -3, 1797},
    {LPF_CHART_TEXT_LINE, -2, 1809},
    {LPF_CHART_TEXT_ROTATION, -3, 1807}, {LPF_CHART_TEXT_ROTATION, -2, 1806},
    {LPF_CHART_TICK_LABELS, -3, 1815}, {LPF_CHART_TICK_LABELS, -2, 1814},
    {LPF_CHART_TICK_MARKS, -8, 1850}, {LPF_CHART_TICK_MARKS, -7, 1849},
    {LPF_CHART_TICK_MARKS, -6, 1848}, {LPF_CHART_TICK_MARKS, -5, 1847},
    {LPF_CHART_TICK_MARKS, -4, 1846}, {LPF_CHART_TICK_MARKS, -3, 1845},
    {LPF_CHART_TICK_MARKS, -2, 1814},
    {LPF_CHART_DRAW, -8, 1858}, {LPF_CHART_DRAW, -7, 1857}, {LPF_CHART_DRAW, -6, 1855},
    {LPF_CHART_DRAW, -5, 1854}, {LPF_CHART_DRAW, -4, 1853}, {LPF_CHART_DRAW, -3, 1852},
    {LPF_CHART_DRAW, -2, 1851},
    {LPF_CHART_PICTURE_SIZE, -2, 1856}};

// Gives the platform's ggEnd the signature of the table entry; that call takes no chart, so the
// argument is dropped and platformkit can leave self null.
int endkit(void*) { return ggEnd(); }
const ChartKitOps platformkit = {nullptr, endkit};

// The kit whose chart a failure ends: the one set, else the platform's.
const ChartKitOps* kitof(EngineContext* ctx) {
  const auto* k = static_cast<const ChartKitOps*>(chrtstate(ctx)->kit);
  return k ? k : &platformkit;
}

}  // namespace

// Only the pointer is kept, so the table must stay alive until another call replaces or clears it.
void chrtkitset(EngineContext* ctx, const ChartKitOps* kit) { chrtstate(ctx)->kit = kit; }

// Pairs outside the cases are refused: type 1 with sub-type 4 gives 0, and so does type 5 with any
// sub-type.
int chrtopt(EngineContext*, int type, int sub) {
  switch (type) {
    case 1: return sub == 1 || sub == 2 || sub == 3 || sub == 5 || sub == 6;
    case 2:
    case 3: return sub == 0;
    case 4: return sub == 1;
    default: return 0;
  }
}

void chrterr(EngineContext* ctx, int code, int result) {
  const char* msg;
  // A -1 from a record other than the begin gives 1698 with no ggEnd. A begin that returns -1
  // takes the other branch, where the chart is ended and the table yields the same 1698.
  if (result == -1 && code != LPF_CHART_BEGIN) {
    msg = ZEL_Msg(ctx, 1698, MA_END);
  } else {
    const ChartKitOps* k = kitof(ctx);
    // Done before the message is built, since runerr at the bottom does not return.
    k->ggEnd(k->self);
    // Relies on these two being the lowest and highest chart record codes; a new record outside
    // them would be reported as 1710 whatever rows it has in kiterrs.
    if (code < LPF_CHART_AXIS_LABEL || code > LPF_CHART_PICTURE_SIZE) {
      msg = ZEL_Msg(ctx, 1710, MA_INT, code, MA_END);
    } else {
      int num = 0;
      // LPF_CHART_DATA with -2 finds 1839; with -3 no row fits, num stays 0 and 1711 names result
      // and code. So 0 cannot serve as a message number in the table.
      for (const KitErr& e : kiterrs)
        if (e.code == code && e.result == result) num = e.msg;
      msg = num ? ZEL_Msg(ctx, num, MA_END)
                : ZEL_Msg(ctx, 1711, MA_INT, result, MA_INT, code, MA_END);
    }
  }
  // The kit refused what the program asked of the chart: a fault of the statement that printed
  // it, not a picture that could not be made, so the run stops there.
  runerr(ctx, msg, 0);
}

namespace {

const OutCharts outcharts = {chrtopt, chrterr, writejsl, jchartdraw};

}  // namespace

void chrtoutset(EngineContext* ctx) {
  // Without an output state the call does nothing. The table is static, so the stored pointer
  // stays valid.
  if (OutState* o = outstate(ctx)) o->charts = &outcharts;
}
