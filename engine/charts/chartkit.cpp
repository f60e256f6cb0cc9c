// The chart kit's answers for the back-ends: the chart types it draws, and the message of each
// failed kit call by record and kit result.
#include "engine/charts/chartkit.h"

#include "engine/charts/chart.h"
#include "engine/output/lpf.h"
#include "platform/chartkit/chartkit.h"

namespace {

struct KitErr {
  int16_t code, result, msg;
};
// A record's kit results and their messages; a pair not here is 1711.
const KitErr kiterrs[] = {
    {512, -3, 1814}, {512, -2, 1840}, {513, -4, 1842}, {513, -3, 1841}, {513, -2, 1814},
    {514, -5, 1842}, {514, -4, 1844}, {514, -3, 1843}, {514, -2, 1814}, {515, -8, 1800},
    {515, -7, 1799}, {515, -6, 1798}, {515, -5, 1797}, {515, -4, 1796}, {515, -3, 1795},
    {515, -2, 1794}, {516, -5, 1813}, {516, -4, 1812}, {516, -3, 1811}, {516, -2, 1810},
    {517, -2, 1839}, {518, -11, 1822}, {518, -10, 1821}, {518, -9, 1820}, {518, -8, 1819},
    {518, -7, 1796}, {518, -6, 1795}, {518, -5, 1818}, {518, -4, 1817}, {518, -3, 1814},
    {518, -2, 1816}, {520, -2, 1808}, {521, -1, 1698}, {522, -5, 1838}, {522, -4, 1796},
    {522, -3, 1795}, {522, -2, 1794}, {523, -2, 1838}, {524, -7, 1838}, {524, -6, 1798},
    {524, -5, 1797}, {524, -4, 1837}, {524, -3, 1836}, {524, -2, 1835}, {526, -9, 1828},
    {526, -8, 1816}, {526, -7, 1796}, {526, -6, 1831}, {526, -5, 1830}, {526, -4, 1829},
    {526, -3, 1798}, {526, -2, 1797}, {527, -5, 1828}, {527, -4, 1834}, {527, -3, 1833},
    {527, -2, 1832}, {528, -7, 1828}, {528, -6, 1827}, {528, -5, 1826}, {528, -4, 1825},
    {528, -3, 1824}, {528, -2, 1823}, {529, -4, 1796}, {529, -3, 1795}, {529, -2, 1794},
    {530, -4, 1803}, {530, -3, 1802}, {530, -2, 1801}, {531, -3, 1805}, {531, -2, 1804},
    {532, -4, 1798}, {532, -3, 1797}, {532, -2, 1809}, {533, -3, 1807}, {533, -2, 1806},
    {534, -3, 1815}, {534, -2, 1814}, {535, -8, 1850}, {535, -7, 1849}, {535, -6, 1848},
    {535, -5, 1847}, {535, -4, 1846}, {535, -3, 1845}, {535, -2, 1814}, {536, -8, 1858},
    {536, -7, 1857}, {536, -6, 1855}, {536, -5, 1854}, {536, -4, 1853}, {536, -3, 1852},
    {536, -2, 1851}, {538, -2, 1856}};

const ChartKitOps* kitof(EngineContext* ctx) {
  return static_cast<const ChartKitOps*>(chrtstate(ctx)->kit);
}

}  // namespace

void chrtkitset(EngineContext* ctx, const ChartKitOps* kit) { chrtstate(ctx)->kit = kit; }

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
  if (result == -1 && code != 521) {
    msg = ZEL_Msg(ctx, 1698, MA_END);
  } else {
    if (const ChartKitOps* k = kitof(ctx); k && k->ggEnd) k->ggEnd(k->self);
    if (code < 512 || code > 538) {
      msg = ZEL_Msg(ctx, 1710, MA_INT, code, MA_END);
    } else {
      int num = 0;
      for (const KitErr& e : kiterrs)
        if (e.code == code && e.result == result) num = e.msg;
      msg = num ? ZEL_Msg(ctx, num, MA_END)
                : ZEL_Msg(ctx, 1711, MA_INT, result, MA_INT, code, MA_END);
    }
  }
  // A chart that cannot be drawn is left out; the run ends as an output failure.
  errprintf(ctx, "%s", msg);
  ctx->run->outdropped = 1;
}

namespace {

int endkit(void*) { return ggEnd(); }
const ChartKitOps platformkit = {nullptr, endkit};

// A failed call of an output back-end, which draws with the platform's kit unless another is set.
void kitfailed(EngineContext* ctx, int code, int result) {
  const ChartKitOps* was = kitof(ctx);
  if (!was) chrtkitset(ctx, &platformkit);
  chrterr(ctx, code, result);
  chrtkitset(ctx, was);
}

const OutCharts outcharts = {chrtopt, kitfailed, writejsl, jchartdraw};

}  // namespace

void chrtoutset(EngineContext* ctx) {
  if (OutState* o = outstate(ctx)) o->charts = &outcharts;
}
