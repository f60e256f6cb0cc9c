// The chart records (512-548, 1280-1285) as calls of the chart kit, shared by the back-ends that
// draw charts with it: PDF and the enhanced-HTML pre-pass make a GIF picture of each chart, the
// printer and the viewer draw it into their device. Each back-end keeps a KitChart in its block
// and draws record 536 itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/host/context.h"
#include "engine/output/lpf.h"

struct KitChart {
  int32_t open;     // a kit chart is begun and not yet ended
  int32_t area[4];  // chart area of the last record 515: column, line, width, height
};

// How the chart reaches the page: as a picture file of the area's size (record 515 sizes it), or
// drawn into the device's rectangle (record 525 also takes the default aspect and settings;
// record 537's device name is not used).
enum KitUse { KU_PICTURE = 0, KU_DEVICE = 1 };

// A kit result on a record: anything but 0 ends the kit chart and stops the run with the
// charts' message for it, at the line of the statement being run.
void kitcheck(EngineContext* ctx, KitChart* k, int code, int result);
// Every chart record but 536: the kit call its condition allows.
void kitrec(EngineContext* ctx, KitChart* k, int use, int code, const LpfSlot* pay);
// Record 536 without an open chart: ends the kit's chart. A chart the kit does not draw (a type
// it refuses, a second value axis) is no fault: the back-end leaves its mark, or nothing, and
// says nothing.
void kitnone(KitChart* k);
// Ends a chart still open at the document's end.
void kitdone(KitChart* k);

// The name that reaches the open file f itself (/proc/self/fd/N), whatever becomes of its name or
// of the folder it was made in: a picture made in a folder another user may rename or replace
// by a link is written and read back through it, never by its path again.
std::string kitfdpath(FILE* f);
