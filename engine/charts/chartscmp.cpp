// The compiler row of the charts and images: their compile and final-check routines and the
// cross-check of the declared charts after compilation.
#include "engine/charts/chart.h"
#include "engine/charts/chartkit.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/cmdkeys.h"

namespace {

const CmdReg chartscmpcmds[] = {
    {CMD_DECLARE_CHART, mkcmp(gdchart), nullptr, nullptr, nullptr},
    {CMD_PRINT_CHART, mkcmp(gpchart), cpchart, nullptr, nullptr},
    {CMD_DECLARE_IMAGE, mkcmp(gdimage), nullptr, nullptr, nullptr},
    {CMD_PRINT_IMAGE, mkcmp(gpimage), cpimage, nullptr, nullptr},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

const LangHooks chartscmphooks = {
    .check = chrtchk,
};

}  // namespace

// The tables its commands read their words from.
extern const CmdKeys chartkeys[];
extern const CmdKeys imagekeys[];
const CmdKeys* const chartscmpkeys[] = {chartkeys, imagekeys, nullptr};

const ModRow chartscmpmod = {
    .name = "charts-compile",
    .cmds = chartscmpcmds,
    .keys = chartscmpkeys,
    .hooks = &chartscmphooks,
};
