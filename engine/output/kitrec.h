// The chart kit calls of the chart records that every back-end drawing with the kit makes alike,
// and the report of a failed call.
#pragma once
#include "engine/output/lpf.h"

// Makes the kit call of a chart record (512-514, 517, 518, 520, 522-524, 526-535, 537) with its
// fields, texts in the kit's encoding, and returns the kit's result: 0 when it succeeded or the
// record makes no call (an axis above 1, a label not given, any other code).
int kitrec(EngineContext* ctx, int code, const LpfSlot* pay);
// A kit result other than 0 on a record: the charts' message and the run's output failure (the
// kit chart is ended); without the charts, message 1698.
void kitreport(EngineContext* ctx, int code, int result);
