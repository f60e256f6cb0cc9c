// Images read from older program files as records of value cells: their tables, the run of a
// PRINT-IMAGE over them (the declared cells merged in, the checks, the image record), and the
// reader of the older image record.
#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/control.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/values/ustr.h"

namespace {

// Spellings map to the ImageType codes stored in a type cell; the null name ends the table, so new
// rows go before it.
const ChoiceRow ch_imgtype[] = {
    {u"eps-file", IT_EPS},   {u"hpgl-file", IT_HPGL}, {u"bmp-file", IT_BMP},
    {u"tiff-file", IT_TIFF}, {u"pcx-file", IT_PCX},   {u"pcx_array", IT_PCXARRAY},
    {u"gif-file", IT_GIF},   {u"jpeg-file", IT_JPEG}, {u"png-file", IT_PNG},
    {nullptr, 0xFFFF}};
const ChoiceRow ch_imgyesno[] = {
    {u"no", 0}, {u"yes", 1}, {u"n", 0}, {u"y", 1}, {nullptr, 0xFFFF}};

const uint32_t kNoFlags = 0;

// The attribute context is cleared on every way out.
struct Clear {
  EngineContext* ctx;
  ~Clear() { attrctx(ctx) = nullptr; }
};

}  // namespace

// Cells and descriptor rows refer to these rows by index, so their order is fixed. The low four
// bits of the first field are the value type that imggetold and imgrecroad extract; the 0x80 on
// the last row lies outside that mask.
const AttrKind imagekinds[7] = {
    {CT_PAIR, 0, 0, nullptr},    {CT_TEXT, 0, 0, nullptr},
    {CT_CHOICE, 0, 0, ch_imgtype}, {CT_NAME, 0, 0, nullptr},
    {CT_MARKER, 0, 0, nullptr},  {CT_CHOICE, 0, 0, ch_imgyesno},
    {0x80 | CT_PAIR, 0, 0, nullptr}};

namespace {
// The first number in each row indexes imagenames and the fourth indexes imagekinds: {3, IR_TYPE,
// ..., 2} pairs "type" with the ch_imgtype choices. Two rows share IR_NAME, so seven rows cover
// six slots.
const AttrDesc imagedescrows[7] = {
    {8, IR_NAME, &kNoFlags, 4, nullptr},  {1, IR_NAME, &kNoFlags, 3, nullptr},
    {2, IR_POS, &kNoFlags, 0, nullptr},   {3, IR_TYPE, &kNoFlags, 2, nullptr},
    {4, IR_SIZE, &kNoFlags, 6, nullptr},  {5, IR_SOURCE, &kNoFlags, 1, nullptr},
    {6, IR_STATIC, &kNoFlags, 5, nullptr}};
}  // namespace

const AttrDescTab imagedescs = {7, imagedescrows};

const AttrName imagenames[10] = {
    {u"$*$UNUSED$*$", nullptr}, {nullptr, u"{Image Name}"}, {nullptr, u"{Position}"},
    {u"type", nullptr},         {u"image-size", nullptr},   {u"source", nullptr},
    {u"static", nullptr},       {u"declare-image", nullptr}, {u"print-image", nullptr},
    {u"end-declare", nullptr}};

// Accepts only code 999; any other code is reported and answered with 0. The cast makes the
// message show a signed 16-bit value, so 65535 appears as -1.
int nImgBitMgr(EngineContext* ctx, int code) {
  if (code == 999) return 1;
  attrmsg(ctx, ZEL_Msg(ctx, 1786, MA_INT, int(int16_t(code)), MA_STR, "nImgBitMgr", MA_END), 10);
  return 0;
}

// A cell given on the statement wins; otherwise the declared one is taken, except that a
// CT_PACKAGE cell always comes from the statement. With a type outside 1 to 9, out is left
// untouched and 0 is returned.
int imgcellmerge(EngineContext* ctx, int type, const AttrCell* decl, const AttrCell* pc,
                 AttrCell* out) {
  if (type < 1 || type > 9) {
    attrmsg(ctx, ZEL_Msg(ctx, 1787, MA_INT, type, MA_END), 10);
    return 0;
  }
  *out = type == CT_PACKAGE || (pc->flags & CELL_GIVEN) ? *pc : *decl;
  return 1;
}

// Returns 1 once the record is written and 0 on any failure. All values are read and checked
// before the page is started, so a rejected picture leaves the report's flags as they were.
int imgemit(EngineContext* ctx, int mode, const ImageRec* rec) {
  if (mode != 1) {
    attrmsg(ctx, ZEL_Msg(ctx, 1706, MA_INT, mode, MA_END), 100);
    return 0;
  }
  ReportDef* c = layout(ctx)->currpt;
  AttrOut pos, size, src, type, stat;
  if (nGetActualValue(ctx, &rec->cell[IR_POS], &pos, WF_PAIR) != 0 ||
      nGetActualValue(ctx, &rec->cell[IR_SIZE], &size, WF_PAIR) != 0)
    return 0;
  // A relative position counts from the current column or line, an absolute one from the report's
  // origin: column 5 with curcol 10 gives 15 when relative.
  int column = pos.pair.col + (pos.pair.colrel ? c->curcol : c->colorg);
  int line = pos.pair.row + (pos.pair.rowrel ? c->curline : c->lineorg);
  // A size is written width first.
  int w = size.pair.row, h = size.pair.col;
  const LayoutDef* l = layout(ctx)->curlyt;
  // The last column and line covered must fit the layout. With maxcolumns 80 and a width of 10,
  // column 71 ends at 80 and passes, while 72 fails. The sums are 64-bit so that a huge size
  // cannot wrap past the test.
  if (w < 1 || int64_t(column) + w - 1 > l->maxcolumns || h < 1 ||
      int64_t(line) + h - 1 > l->maxlines) {
    attrmsg(ctx, ZEL_Msg(ctx, 1712, MA_INT, line, MA_INT, column, MA_INT, w, MA_INT, h, MA_END),
            10);
    return 0;
  }
  if (nGetActualValue(ctx, &rec->cell[IR_SOURCE], &src, WF_TEXT) != 0) return 0;
  // pay[6] holds only a pointer to this text, so the string has to live until imgwrite returns.
  std::u16string source(src.text ? src.text : u"");
  if (nGetActualValue(ctx, &rec->cell[IR_TYPE], &type, WF_INT) != 0 ||
      nGetActualValue(ctx, &rec->cell[IR_STATIC], &stat, WF_INT) != 0)
    return 0;

  pgstart(ctx);
  c->flags &= ~RF_NOTBEGUN;
  LpfSlot pay[7];
  pay[0].i = type.i;
  // A count of zero means no printer entries follow, so seven slots are enough.
  pay[1].i = 0;
  pay[2].i = line;
  pay[3].i = column;
  pay[4].i = h;
  pay[5].i = w;
  pay[6].t = source.c_str();
  imgwrite(ctx, pay);
  return 1;
}

// The statement's own cells are never changed: merging happens in the copy m. A null decl is
// accepted only when the name cell is in state CE_REQUIRED, because then no declaration is
// consulted.
void imgrecroad(EngineContext* ctx, const ImageNode* n, const ImageNode* decl, int lineno) {
  const ImageRec* own = n->rec;
  AttrCtx ac{const_cast<AttrCell*>(own->cell), nullptr, imagekinds, imagenames, &imagedescs,
             nImgBitMgr, 3, nullptr, lineno};
  attrctx(ctx) = &ac;
  // Declared right after the context is set, since ac lives on this stack frame and the early
  // returns below must not leave a pointer to it.
  Clear clear{ctx};
  ImageRec m = *own;
  if (cellstate(own->cell[IR_NAME]) != CE_REQUIRED) {
    AttrCell name = own->cell[IR_NAME];
    // A nonzero name value is read as a symbol number whatever source the cell recorded; only this
    // local copy is altered.
    if (name.value) name.flags = (name.flags & ~0xFu) | CS_SYMBOL;
    const PgmImage& g = img(ctx);
    if (cellstate(name) == CE_SET && name.value < g.nsyms) {
      uint8_t t = g.syms[name.value].type;
      if (t == VT_FLTCOL || t == VT_DECCOL || t == VT_DATCOL)
        attrmsg(ctx, ZEL_Msg(ctx, 1592, MA_STR, "IMAGE NAME", MA_END), 10);
    }
    AttrOut o;
    if (nGetActualValue(ctx, &name, &o, WF_TEXT) != 0)
      attrmsg(ctx, ZEL_Msg(ctx, 1788, MA_STR, "{Image Name}", MA_END), 100);
    if (!decl || !decl->rec) {
      std::u16string u(o.text ? o.text : u"");
      wcsupper(ctx, u.data());
      attrmsg(ctx, ZEL_Msg(ctx, 1723, MA_WSTR, u.c_str(), MA_END), 1);
      return;
    }
    // The name slot is visited twice, which is harmless because both visits choose the same cell.
    for (uint32_t r = 0; r < imagedescs.count; ++r) {
      const AttrDesc& d = imagedescs.rows[r];
      if (!imgcellmerge(ctx, int(imagekinds[d.kind].flags & 0xF), &decl->rec->cell[d.slot],
                        &own->cell[d.slot], &m.cell[d.slot]))
        return;
    }
    m.last = own->last;
  }
  // Type, size and source must come from the statement or its declaration.
  bool missing = false;
  // Each missing attribute gets its own message before the return, so one run reports them all.
  for (auto [slot, what] : {std::pair{IR_TYPE, "TYPE"}, std::pair{IR_SIZE, "IMAGE-SIZE"},
                            std::pair{IR_SOURCE, "SOURCE"}})
    if (!(m.cell[slot].flags & CELL_GIVEN)) {
      attrmsg(ctx, ZEL_Msg(ctx, 1768, MA_STR, what, MA_END), 1);
      missing = true;
    }
  if (missing) return;
  // From here the context must point at the merged cells, or the runtime check would see the
  // statement's values without the declared ones.
  ac.cells = m.cell;
  if (!nCheckRuntimeValues(ctx)) return;
  imgemit(ctx, 1, &m);
}

// The older image record: a count, then per image its six cells in slot order. An image whose
// position is not given was declared.
void imggetold(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  // The records are appended to the image list, which has to be empty beforehand.
  cpfneed(in, imgstate(ctx)->head == nullptr);
  uint16_t n = cpfcount(in, 1, 0xFFFF);
  for (unsigned k = 0; k < n; ++k) {
    // Added as a PRINT-IMAGE for now; declared is settled below, once the position cell has been
    // read.
    ImageNode* p = imgadd(ctx, 0);
    p->rec = static_cast<ImageRec*>(memalloc(ctx, sizeof(ImageRec)));
    *p->rec = ImageRec{};
    for (int s = 0; s < IR_SLOTS; ++s) {
      AttrCell c = cpfcell(in, 8, 7);
      uint32_t want = imagekinds[c.kind].flags & 0xF;
      // A cell's stored type has to agree with the type of the kind it names.
      cpfneed(in, celltype(c) == want);
      p->rec->cell[s] = c;
    }
    const AttrCell& name = p->rec->cell[IR_NAME];
    // Only these two sources hold a symbol number in value; for others the node's name is not set
    // here.
    if (cellstate(name) == CE_SET && (cellsrc(name) == CS_SYMBOL || cellsrc(name) == CS_SYMTEXT))
      p->name = uint16_t(name.value);
    const AttrCell& pos = p->rec->cell[IR_POS];
    p->declared = (pos.flags & CELL_GIVEN) ? 0 : 1;
    if (!p->declared && cellsrc(pos) == CS_SYMBOL) p->pos = uint16_t(pos.value);
  }
}
