// The module row of the charts and images: their block, reset, commands, compile checks and
// records of compiled program files.
#include "engine/charts/chart.h"
#include "engine/charts/chartkit.h"
#include "engine/charts/ehtml.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/langhooks.h"

namespace {

void chartsreset(EngineContext* ctx, ResetMode mode) {
  imgreset(ctx, mode);
  chrtreset(ctx, mode);
  jsldrop(ctx);
}

const CmdReg chartscmds[] = {
    {CMD_PRINT_CHART, CmpSlot{}, nullptr, nullptr, xpchart, lpchart},
    {CMD_PRINT_IMAGE, CmpSlot{}, cpimage, nullptr, xpimage, lpimage},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

}  // namespace

const ModRow chartsmod = {
    .name = "charts",
    .slot = MOD_CHARTS,
    .size = sizeof(ChartsBlock),
    .init = chrtoutset,
    .last = chartsreset,
    .stoponce = jsldrop,
    .ehtml = runehtml,
    .cmds = chartscmds,
    .recs = chartsrecs,
    .relink = chartsrelink,
};
