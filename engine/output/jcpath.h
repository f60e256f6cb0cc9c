// The back-ends' Java chart path (NewGraphics TRUE): chart records go to the charts' description
// writer, the draw record runs the chart program, and each back-end places the picture its way.
#pragma once
#include "engine/output/outdisp.h"
#include "engine/values/fstream.h"

struct HtmlState;
struct PDF;

// Whether this run draws charts through the Java chart program.
bool jcon(EngineContext* ctx);
// The records of a chart (a picture's record is not one).
inline bool jcchart(int code) { return lpfprops(code) & LP_CHART; }
// A chart record other than the draw record to the description writer (519 does nothing); 515
// also keeps the chart area in DispState.
void jcrec(EngineContext* ctx, int code, const LpfSlot* pay);
// The draw record: the description finished, the program run for the picture with the extension
// ext and the type (null: none). 0, the picture's name in pic (FS_PATHBYTES), its file in *o
// (osoutname: where it is now) and that file open in *fp, which the caller reads the picture
// through (kitfdpath), never by a name, and closes; or -1 when the chart is left out (reported).
// A picture of an output (output: a page names it) is drawn beside its name and the caller keeps
// it (outkeep); any other is a private file that the caller drops (osoutdone) once placed.
int jcdraw(EngineContext* ctx, const char* ext, const char* type, bool output, char* pic, OsOut** o,
           FILE** fp);

// PDF: the PNG picture over the chart area whose lower left corner is x, y and whose size is
// w by h points; kept beside enhanced HTML, else removed.
void jcpdf(EngineContext* ctx, PDF* pdf, double x, double y, double w, double h);
// PostScript: a chart record; at the draw record the EPS picture embedded in the chart area by
// embed (1 when it was, 0 or -1 when it cannot be), then removed.
using JcEps = int (*)(EngineContext* ctx, const char16_t* file, int column, int line, int width, int depth);
void jcps(EngineContext* ctx, int code, const LpfSlot* pay, JcEps embed);
// HTML: a chart record; 515 places the cursor and the picture's size, the draw record logs the
// GIF picture and puts it in the page with img under its name without folder.
using JcImg = void (*)(EngineContext* ctx, HtmlState* h, const char16_t* source);
void jcht(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay, JcImg img);
