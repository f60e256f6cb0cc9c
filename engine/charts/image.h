// DECLARE-IMAGE and PRINT-IMAGE: declared pictures, their checks at compile and run time, and the
// image record a PRINT-IMAGE writes for the back-ends.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// Image types and printer kinds by their codes.
enum ImageType : int {
  IT_EPS = 0, IT_HPGL = 1, IT_BMP = 2, IT_TIFF = 3, IT_PCX = 4, IT_PCXARRAY = 5, IT_GIF = 6,
  IT_JPEG = 7, IT_PNG = 8
};

// One FOR-PRINTER entry: symbols of its printer type, image type and source.
struct ImageFp {
  ImageFp* next;
  uint16_t ptype, itype, source;
};

// A DECLARE-IMAGE or PRINT-IMAGE, in statement order in one list. The 16-bit fields are
// symbols (0 not given); the position is a print position entry.
struct ImageRec;
struct ImageNode {
  ImageNode* next;
  uint16_t name, pos, type, width, height, source, procno;
  int32_t declared;
  ImageFp* fp;
  ImageRec* rec;  // the value cells of an image read from an older file, else null
};

// The image list of the program being compiled or run, and the columns its PRINT-IMAGEs name
// before they are known (newest first, resolved by each statement's final check).
struct ImgBinding;
struct ImgState {
  ImageNode *head, *tail, *cur;
  uint16_t count;  // index of the last node
  ImgBinding* binds;
};
constexpr int MOD_CHARTS = 9;  // the block's slot in EngineContext::blk
ImgState* imgstate(EngineContext* ctx);
extern const ModRow chartsmod;
extern const ModRow chartscmpmod;  // its compiler row
// Its records of compiled program files and their relinking (imgrecs.cpp).
extern const CpfRec chartsrecs[];
void chartsrelink(EngineContext* ctx, int level);
void imgreset(EngineContext* ctx, ResetMode mode);

// Appends a node for a DECLARE-IMAGE (declared 1) or a PRINT-IMAGE (0); the list's count follows.
ImageNode* imgadd(EngineContext* ctx, int declared);

// The code of an image type or printer type name (any case), -1 for none.
int imgtypecode(EngineContext* ctx, const char16_t* name);
int imgptrcode(EngineContext* ctx, const char16_t* name);

// Command routines.
void gdimage(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gpimage(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void cpimage(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xpimage(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// A loaded PRINT-IMAGE: its word names a PRINT-IMAGE node, whose literal name is a declared
// image's.
void lpimage(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// What a loaded image node refers to lies in the program: its symbols and cells.
void imgnodechk(EngineContext* ctx, const ImageNode* n);
// Writes the image record (payload: type, count, line, column, height, width, source, entries)
// and the move to the picture's corner, and marks the page's lines as used. The picture the
// report's kind draws joins the run's list of files as one it reads.
union LpfSlot;
void imgwrite(EngineContext* ctx, const LpfSlot* pay);
