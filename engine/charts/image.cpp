// DECLARE-IMAGE and PRINT-IMAGE. A declaration names a picture with its type, source, size in
// character cells and per-printer alternatives; a PRINT-IMAGE names one, adds or overrides
// attributes (through variables and columns too), and at run time writes the image record that
// every back-end picks its source from.
#include "engine/charts/image.h"

#include "engine/charts/chart.h"

#include <string>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"

namespace {

// A row of the word tables below; lookup compares the names without regard to case.
struct Code {
  const char16_t* name;
  int code;
};
// Several words share a code, so comparisons between printers go through the code: hp and
// hplaserjet are the same printer.
const Code ptrcodes[] = {{u"windows", 5}, {u"wp", 5},  {u"hplaserjet", 1}, {u"hp", 1},
                         {u"postscript", 2}, {u"ps", 2}, {u"html", 3},     {u"ht", 3},
                         {u"pdf", 4},     {u"pd", 4}};
const Code typecodes[] = {{u"eps-file", IT_EPS},   {u"hpgl-file", IT_HPGL}, {u"bmp-file", IT_BMP},
                          {u"tiff-file", IT_TIFF}, {u"pcx-file", IT_PCX},   {u"PCX_ARRAY", IT_PCXARRAY},
                          {u"gif-file", IT_GIF},   {u"jpeg-file", IT_JPEG}, {u"png-file", IT_PNG}};

template <size_t N>
int lookup(EngineContext* ctx, const Code (&tab)[N], const char16_t* name) {
  // A null name gives -1 just as an unknown one does, so callers have one failure to test.
  if (!name) return -1;
  for (const Code& c : tab)
    if (ustricmp(ctx, name, c.name) == 0) return c.code;
  return -1;
}

// The image type a printer kind needs, -1 when it takes any.
int needtype(int ptr) { return ptr == 1 ? IT_HPGL : ptr == 2 ? IT_EPS : ptr == 5 ? IT_BMP : -1; }

// Columns a PRINT-IMAGE names before they are known: resolved by its final check.
enum BindKind : int {
  // The order matters: width and height are reached as BK_WIDTH + k, the three printer items as
  // BK_FPPTR + k, and the values also index bindnames.
  BK_NAME = 1, BK_TYPE, BK_WIDTH, BK_HEIGHT, BK_SOURCE, BK_FPPTR, BK_FPTYPE, BK_FPSOURCE
};
// Indexed by BindKind, which starts at 1, hence the empty first entry. A new kind needs its text
// at the same place.
const char* const bindnames[] = {"",
                                 "IMAGE NAME",
                                 "TYPE",
                                 "IMAGE-SIZE (width)",
                                 "IMAGE-SIZE (height)",
                                 "SOURCE",
                                 "FOR-PRINTER (printer type)",
                                 "FOR-PRINTER (image type)",
                                 "FOR-PRINTER (source)"};

}  // namespace

// A column name waiting to be resolved: the image it belongs to, the printer entry if it is one of
// that entry's items (null otherwise), and which field gets the symbol. The name is the binding's
// own copy and is freed with it.
struct ImgBinding {
  ImgBinding* next;
  ImageNode* node;
  ImageFp* entry;
  int kind;
  char16_t* column;
};

namespace {

// Gives the address of the field a binding fills, so cpimage can store the symbol without knowing
// the kind. The last three kinds need a non-null entry.
uint16_t* bindslot(ImgBinding* b) {
  switch (b->kind) {
    case BK_NAME: return &b->node->name;
    case BK_TYPE: return &b->node->type;
    case BK_WIDTH: return &b->node->width;
    case BK_HEIGHT: return &b->node->height;
    case BK_SOURCE: return &b->node->source;
    case BK_FPPTR: return &b->entry->ptype;
    case BK_FPTYPE: return &b->entry->itype;
    default: return &b->entry->source;
  }
}

void imgbind(EngineContext* ctx, ImageNode* n, ImageFp* e, int kind, const char16_t* column) {
  auto* b = static_cast<ImgBinding*>(memalloc(ctx, sizeof(ImgBinding)));
  // Pushed at the front of one list shared by the images of the program. The name is copied
  // because callers pass a temporary string that is gone by the final check.
  ImgState* st = imgstate(ctx);
  *b = ImgBinding{st->binds, n, e, kind, memwcsdup(ctx, column)};
  st->binds = b;
}

// The range test relies on VT_X16 to VT_X18 being consecutive type numbers.
bool istext(vartype t) { return t == VT_TXTCOL || t == VT_TXTVAR || t == VT_TXTLIT || (t >= VT_X16 && t <= VT_X18); }
bool isnumcolumn(vartype t) { return t == VT_FLTCOL || t == VT_DECCOL || t == VT_INTCOL; }

// Symbol 0 stands for an attribute not given and has type 0. Other numbers are used as indexes
// unchecked.
vartype symtype(EngineContext* ctx, uint16_t s) { return s ? img(ctx).syms[s].type : 0; }
bool literal(EngineContext* ctx, uint16_t s) { return s && symtype(ctx, s) == VT_TXTLIT; }
// Gives an empty text instead of null for a missing symbol or value. The pointer may lead into a
// buffer that the next call reuses, so a text that must last is copied.
const char16_t* symtext(EngineContext* ctx, uint16_t s) {
  const char16_t* t = s ? vartext(ctx, s) : nullptr;
  return t ? t : u"";
}

bool special(const std::u16string& name) {
  // The search starts at the second character, so the leading # of a variable does not count:
  // #width is fine, #my width is not.
  return name.find_first_of(u" #$&'+*\\/()%^<>!,|", 1) != std::u16string::npos;
}

// The items of a stored list "(a<sep>b...)".
std::u16string listitem(const char16_t* list, int k, int* count) {
  // The brackets are optional and blanks around an item are dropped. From a list of 10 and 20, k =
  // 1 gives 20 and a count of 2. An index past the end gives an empty text, and an empty list
  // still counts as one empty item.
  std::u16string l(list ? list : u"");
  if (!l.empty() && l.front() == u'(') l.erase(0, 1);
  if (!l.empty() && l.back() == u')') l.pop_back();
  std::u16string item;
  int n = 0;
  size_t at = 0;
  for (;;) {
    size_t e = l.find(KW_LISTSEP, at);
    std::u16string piece = l.substr(at, e == std::u16string::npos ? e : e - at);
    while (!piece.empty() && piece.back() == u' ') piece.pop_back();
    while (!piece.empty() && piece.front() == u' ') piece.erase(0, 1);
    if (n == k) item = piece;
    ++n;
    if (e == std::u16string::npos) break;
    at = e + 1;
  }
  if (count) *count = n;
  return item;
}

// Reports a check's message: a compile error at the source text, or at run time a statement
// error at the line (the run goes on).
void chkerr(EngineContext* ctx, const char* msg, bool compile, int lineno, const char16_t* line) {
  if (compile && line) cmperr(ctx, msg, line);
  else if (compile) stmterr(ctx, msg, lineno);
  else stmterr(ctx, msg, lineno);
}

// Turns the two items of a size into symbols and stores them in the image. Returns 1 when both are
// good; a bad item does not stop the other from being checked, so both can be reported in one go.
// Items after the second are not looked at.
int imgsize(EngineContext* ctx, const char16_t* list, ImageNode* n, const char16_t* line) {
  uint16_t* slots[2] = {&n->width, &n->height};
  const char* names[2] = {"IMAGE-SIZE (width)", "IMAGE-SIZE (height)"};
  int ok = 1;
  for (int k = 0; k < 2; ++k) {
    std::u16string item = listitem(list, k, nullptr);
    std::u16string nm(names[k], names[k] + std::char_traits<char>::length(names[k]));
    uint16_t s = 0;
    if (!item.empty() && item[0] == u'#') {
      if (special(item)) {
        cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, item.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
      wcslower(ctx, item.data());
      s = defvar(ctx, item.c_str(), VT_FLTVAR, 0, line);
    } else if (!item.empty() && item[0] == u'&') {
      wcslower(ctx, item.data());
      vartype t = 0;
      s = findvar(ctx, item.c_str(), &t);
      // A declaration takes no columns, so an unknown one is an error at once. In a PRINT-IMAGE it
      // may still be defined further on, and is noted for cpimage.
      if (!s && n->declared) {
        cmperr(ctx, ZEL_Msg(ctx, 1599, MA_WSTR, nm.c_str(), MA_WSTR, item.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
      if (!s) {
        // Adding k picks width or height. The slot stays 0 until the binding is resolved, and this
        // does not count as an error.
        imgbind(ctx, n, nullptr, BK_WIDTH + k, item.c_str());
        continue;
      }
      if (!isnumcolumn(t)) {
        cmperr(ctx, ZEL_Msg(ctx, 1590, MA_WSTR, nm.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
    } else {
      bool digits = !item.empty();
      // Plain digits only: 12 passes, while -5, 2.5 and a missing item are refused with 1599.
      for (char16_t c : item) digits = digits && c >= u'0' && c <= u'9';
      if (!digits) {
        cmperr(ctx, ZEL_Msg(ctx, 1599, MA_WSTR, nm.c_str(), MA_WSTR, item.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
      s = defvar(ctx, item.c_str(), VT_FLTLIT, 0, line);
    }
    // This is where a declaration turns down a # variable or a known column: its size has to be a
    // number written out.
    if (n->declared && !isnumlit(symtype(ctx, s))) {
      cmperr(ctx, ZEL_Msg(ctx, 1599, MA_WSTR, nm.c_str(), MA_WSTR, item.c_str(), MA_END), line);
      ok = 0;
      continue;
    }
    *slots[k] = s;
  }
  return ok;
}

// Checks one FOR-PRINTER entry: at compile time its literals, at run time the rest. 1 valid.
int imgfpcheck(EngineContext* ctx, ImageNode* n, ImageFp* e, bool compile, int lineno,
               const char16_t* line) {
  // Splits the work between the two calls: literals are judged while compiling, variables and
  // columns at run time, when they have a value. A symbol of 0, not given or still waiting for its
  // column, is not judged.
  auto judged = [&](uint16_t s) { return s && literal(ctx, s) == compile; };
  int ptr = -1, type = -1;
  if (judged(e->ptype)) {
    ptr = imgptrcode(ctx, symtext(ctx, e->ptype));
    if (ptr < 0) {
      chkerr(ctx, ZEL_Msg(ctx, 1726, MA_WSTR, symtext(ctx, e->ptype), MA_END), compile, lineno, line);
      return 0;
    }
    // A printer may appear once per image. Codes are compared, so hp after hplaserjet is reported
    // as a repeat. While compiling, entries whose printer is not a literal are passed over and
    // left to the run.
    for (ImageFp* o = n->fp; o; o = o->next) {
      if (o == e || !o->ptype || (compile && !literal(ctx, o->ptype))) continue;
      if (imgptrcode(ctx, symtext(ctx, o->ptype)) == ptr) {
        chkerr(ctx, ZEL_Msg(ctx, 1727, MA_WSTR, symtext(ctx, e->ptype), MA_END), compile, lineno,
               line);
        return 0;
      }
    }
  } else if (!compile && e->ptype) {
    // The literal was accepted at compile time; its code is fetched again because the pair test
    // below may need it against a type known only now.
    ptr = imgptrcode(ctx, symtext(ctx, e->ptype));
  }
  if (judged(e->itype)) {
    type = imgtypecode(ctx, symtext(ctx, e->itype));
    if (type < 0) {
      chkerr(ctx, ZEL_Msg(ctx, 1725, MA_WSTR, symtext(ctx, e->itype), MA_END), compile, lineno, line);
      return 0;
    }
  } else if (!compile && e->itype) {
    type = imgtypecode(ctx, symtext(ctx, e->itype));
  }
  // Judged once both are known: at compile time two literals, at run time any pair with one
  // that was not a literal.
  bool pair = compile ? judged(e->ptype) && judged(e->itype)
                      : (judged(e->ptype) || judged(e->itype));
  // Printer hp needs hpgl-file, so hp with gif-file gives 1728, whereas html has no needed type
  // and takes whatever is named.
  if (pair && ptr >= 0 && type >= 0 && needtype(ptr) >= 0 && needtype(ptr) != type) {
    chkerr(ctx,
           ZEL_Msg(ctx, 1728, MA_WSTR, symtext(ctx, e->itype), MA_WSTR, symtext(ctx, e->ptype),
                   MA_END),
           compile, lineno, line);
    return 0;
  }
  return 1;
}

// Adds one FOR-PRINTER entry to the image and returns 1 when it is good. The entry is linked in
// before it is checked, so it stays in the list even after an error.
int imgfpentry(EngineContext* ctx, const char16_t* list, ImageNode* n, const char16_t* line) {
  auto* e = static_cast<ImageFp*>(memalloc(ctx, sizeof(ImageFp)));
  *e = ImageFp{};
  // Appended at the end, so entries keep the order in which the statement gives them.
  ImageFp** tail = &n->fp;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  int count = 0;
  std::u16string items[3];
  for (int k = 0; k < 3; ++k) items[k] = listitem(list, k, &count);
  std::u16string fourth = count > 3 ? listitem(list, 3, nullptr) : u"";
  // The three items must be there and filled. A fourth is tolerated if it is empty, as a trailing
  // separator leaves it.
  if (count < 3 || items[0].empty() || items[1].empty() || items[2].empty() || !fourth.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1729, MA_END), line);
    return 0;
  }
  uint16_t* slots[3] = {&e->ptype, &e->itype, &e->source};
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    const char* nm = bindnames[BK_FPPTR + k];
    bool pending = false;
    uint16_t s = chrtsymbol(ctx, items[k].c_str(), line, &pending);
    // A column not known yet is noted with its entry, and the item's slot stays 0 until cpimage
    // fills it.
    if (pending && !n->declared) {
      imgbind(ctx, n, e, BK_FPPTR + k, items[k].c_str());
      continue;
    }
    // A declaration wants text written out here; a PRINT-IMAGE also accepts text variables and
    // text columns.
    if (n->declared ? !literal(ctx, s) : !(s && istext(symtype(ctx, s)))) {
      cmperr(ctx, ZEL_Msg(ctx, n->declared ? 1597 : 1592, MA_STR, nm, MA_END), line);
      ok = 0;
      continue;
    }
    *slots[k] = s;
  }
  // The words are judged only when the three items were accepted; otherwise a second message would
  // follow about the same entry.
  return ok && imgfpcheck(ctx, n, e, true, 0, line);
}

// Finds a declared image by name without regard to case, the first one in program order. A
// declaration being compiled passes itself as except, or it would be found as its own duplicate.
ImageNode* declared(EngineContext* ctx, const char16_t* name, const ImageNode* except) {
  for (ImageNode* d = imgstate(ctx)->head; d; d = d->next)
    if (d->declared && d != except && d->name && ustricmp(ctx, symtext(ctx, d->name), name) == 0)
      return d;
  return nullptr;
}

// Called back by ScanParms for each attribute it has read; 1 reports a fault. It works on the
// image imgadd made last, and parm is the number from dcltab or prttab, so its meaning depends on
// the statement: 2 is the type in a declaration but the source in a PRINT-IMAGE.
int imgattrchk(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen, const char16_t* line) {
  ImageNode* n = imgstate(ctx)->cur;
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  if (n->declared) {
    switch (parm) {
      case 1: {
        n->name = chrtsymbol(ctx, t, line, nullptr);
        if (n->name && declared(ctx, symtext(ctx, n->name), n)) {
          cmperr(ctx, ZEL_Msg(ctx, 1722, MA_WSTR, symtext(ctx, n->name), MA_END), line);
          return 1;
        }
        return 0;
      }
      // The type leaves the switch instead of returning, so that it reaches the literal check at
      // the end.
      case 2:
        n->type = chrtsymbol(ctx, t, line, nullptr);
        break;
      case 3:
        n->source = chrtsymbol(ctx, t, line, nullptr);
        return 0;
      case 4: return !imgsize(ctx, t, n, line);
      case 5: return !imgfpentry(ctx, t, n, line);
      default: return 0;
    }
  } else {
    switch (parm) {
      case 1:
      case 2: {
        // The scanner gives the symbol: a literal, a text variable or a column.
        uint16_t s = GetScanParm(ctx, parm, nullptr);
        if (!(s && (isfref(ctx, s) || istext(symtype(ctx, s))))) {
          cmperr(ctx, ZEL_Msg(ctx, 1592, MA_STR, parm == 1 ? "TYPE" : "SOURCE", MA_END), line);
          return 1;
        }
        (parm == 1 ? n->type : n->source) = s;
        if (parm == 2) return 0;
        break;
      }
      case 3: return !imgsize(ctx, t, n, line);
      case 4: return !imgfpentry(ctx, t, n, line);
      default: return 0;
    }
  }
  // A literal type must name an image type.
  if (literal(ctx, n->type) && imgtypecode(ctx, symtext(ctx, n->type)) < 0) {
    cmperr(ctx, ZEL_Msg(ctx, 1725, MA_WSTR, symtext(ctx, n->type), MA_END), line);
    return 1;
  }
  return 0;
}

// 0 when the picture has what it needs, its own or its declaration's; 1 after message 1768,
// handed to `before` before the run (a statement error at compile time, a damaged file at load
// time), where an image named by a variable is left to the run, and a fatal one at run time
// (`before` null).
int imgneed(EngineContext* ctx, const ImageNode* n, const ImageNode* d, ChkFault before,
            int lineno) {
  // The name's value, and so the declaration, is unknown before the run. xpimage asks again with a
  // null handler.
  if (before && n->name && !literal(ctx, n->name)) return 0;
  bool type = n->type || (d && d->type);
  bool source = n->source || (d && d->source);
  const char* miss = nullptr;
  // Type and source go together, a size is always needed, and an image without a source must have
  // at least one printer entry. Width stands for the whole size. The first lack found is the one
  // reported: a type alone gives SOURCE.
  if (type && !source) miss = "SOURCE";
  else if (source && !type) miss = "TYPE";
  else if (!n->width && !(d && d->width)) miss = "IMAGE-SIZE";
  else if (!source && !n->fp && !(d && d->fp)) miss = "SOURCE or FOR-PRINTER";
  if (!miss) return 0;
  const char* msg = ZEL_Msg(ctx, 1768, MA_STR, miss, MA_END);
  if (before) before(ctx, msg, lineno);
  else runerr(ctx, msg, lineno);
  return 1;
}

// Finds an image by its place in program order, counted from 0, and gives null past the end. The
// compiled statement holds this number, so nodes must not be reordered or removed.
ImageNode* imgnode(EngineContext* ctx, uint16_t index) {
  ImageNode* n = imgstate(ctx)->head;
  for (uint16_t i = 0; n && i < index; ++i) n = n->next;
  return n;
}

// The third column is the number imgattrchk switches on for a declaration, so the two have to be
// changed together.
const kwent dcltab[] = {
    {u"", nullptr, 1, KW_TEXT | KW_POSITIONAL | KW_REQUIRED},
    {u"type", nullptr, 2, KW_TEXT},
    {u"source", nullptr, 3, KW_TEXT},
    {u"image-size", nullptr, 4, KW_LIST},
    {u"for-printer", nullptr, 5, KW_LIST | KW_REPEAT},
    {u"end-declare", nullptr, 6, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0},
};
// Numbered apart from dcltab, because the image's name stands before these keywords and is read by
// gpimage itself.
const kwent prttab[] = {
    {u"type", nullptr, 1, KW_TXTSYM},
    {u"source", nullptr, 2, KW_TXTSYM},
    {u"image-size", nullptr, 3, KW_LIST},
    {u"for-printer", nullptr, 4, KW_LIST | KW_REPEAT},
    {nullptr, nullptr, 0, 0},
};

}  // namespace

// Appends an empty image and makes it the current one, which imgattrchk then fills.
ImageNode* imgadd(EngineContext* ctx, int declared) {
  ImgState* s = imgstate(ctx);
  auto* n = static_cast<ImageNode*>(memalloc(ctx, sizeof(ImageNode)));
  *n = ImageNode{};
  n->declared = declared;
  if (s->tail) s->tail->next = n;
  else s->head = n;
  s->tail = s->cur = n;
  // This is the place of the newest image, not the number of them: 0 after the first, 1 after the
  // second. gpimage stores it as the statement's parameter.
  s->count = s->head == n ? 0 : uint16_t(s->count + 1);
  return n;
}

int imgtypecode(EngineContext* ctx, const char16_t* name) { return lookup(ctx, typecodes, name); }
int imgptrcode(EngineContext* ctx, const char16_t* name) { return lookup(ctx, ptrcodes, name); }

void imgreset(EngineContext* ctx, ResetMode mode) {
  // The nodes live in tracked memory, which a full reset sweeps.
  if (mode != RM_FULL) return;
  *imgstate(ctx) = ImgState{};
}

// Leaves both command words 0, as a declaration does nothing at run time; a PRINT-IMAGE finds it
// by name. If the scan succeeds but type, size, source and printer entries are all missing, it is
// refused with 1725.
void gdimage(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  ImageNode* n = imgadd(ctx, 1);
  uint8_t seen[2] = {0, 0};
  if (ScanParms(ctx, dcltab, seen, imgattrchk, rest, line) && !n->type && !n->width &&
      !n->source && !n->fp)
    cmperr(ctx, ZEL_Msg(ctx, 1725, MA_WSTR, u"", MA_END), line);
}

void gpimage(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  // Remembered so that an error in the name can be noticed further down without a flag of its own.
  unsigned errs = lang(ctx)->cmpcount;
  ImageNode* n = imgadd(ctx, 0);
  // Columns are looked up within their procedure, and by the final check the compiler has moved
  // on, so the procedure is kept with the image.
  if (g.local) n->procno = uint16_t(g.procno);
  *a1 = addpar(ctx, nullptr, imgstate(ctx)->count);
  char16_t* p = rest ? rest : const_cast<char16_t*>(u"");
  while (*p == u' ') ++p;
  // An opening bracket straight away means no name: the image is described by its own attributes.
  if (*p && *p != u'(') {
    char16_t* e = p;
    while (*e && *e != u' ' && *e != u'(') ++e;
    std::u16string word(p, size_t(e - p));
    p = e;
    bool pending = false;
    n->name = chrtsymbol(ctx, word.c_str(), line, &pending);
    // The name is in a column not known yet, so it waits for cpimage like the other attributes.
    if (pending) imgbind(ctx, n, nullptr, BK_NAME, word.c_str());
    else if (!(n->name && istext(symtype(ctx, n->name))))
      cmperr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "IMAGE NAME", MA_END), line);
    while (*p == u' ') ++p;
  }
  char16_t* close = *p == u'(' ? ustrchr(p, u')') : nullptr;
  uint16_t entry = 0;
  if (!close) {
    cmperr(ctx, ZEL_Msg(ctx, 1442, MA_END), line);
    return;
  }
  // The text runs from the opening bracket up to, but not including, the closing one.
  std::u16string pos(p, size_t(close - p));
  if (!addpos(ctx, pos.c_str(), &entry)) {
    cmperr(ctx, ZEL_Msg(ctx, 1442, MA_END), line);
    return;
  }
  n->pos = entry;
  // After a bad name the position was still checked, but the attributes are not scanned.
  if (lang(ctx)->cmpcount != errs) return;
  uint8_t seen[1] = {0};
  ScanParms(ctx, prttab, seen, imgattrchk, close + 1, line);
}

// Runs when the column names can be resolved: it settles this image's bindings first, then checks
// that the image is complete, which has to see the filled slots.
void cpimage(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  ImageNode* n = imgnode(ctx, getpar(ctx, a1, nullptr));
  if (!n) return;
  int savedlocal = g.local;
  int32_t savedproc = g.procno;
  // The lookups below must see the columns of the procedure the statement stands in. The former
  // values are put back at the end, so no path may return in between.
  if (n->procno) g.local = 1, g.procno = n->procno;
  // Walks by the address of each link, so a settled binding can be cut out without tracking the
  // one before it. Bindings of other images stay for their own check.
  for (ImgBinding **bp = &imgstate(ctx)->binds, *b; (b = *bp);) {
    if (b->node != n) {
      bp = &b->next;
      continue;
    }
    vartype t = 0;
    uint16_t s = findvar(ctx, b->column, &t);
    bool num = b->kind == BK_WIDTH || b->kind == BK_HEIGHT;
    if (num ? !(s && isnumcolumn(t)) : !(s && istext(t)))
      stmterr(ctx, ZEL_Msg(ctx, num ? 1590 : 1592, MA_STR, bindnames[b->kind], MA_END), lineno);
    else
      *bindslot(b) = s;
    *bp = b->next;
    // The binding goes whether or not its column was found; a failed one leaves its slot 0.
    memfree(ctx, b->column);
    memfree(ctx, b);
  }
  if (!n->name && !n->type && !n->width && !n->source && !n->fp) {
    stmterr(ctx, ZEL_Msg(ctx, 1725, MA_WSTR, u"", MA_END), lineno);
  } else if (literal(ctx, n->name)) {
    // With a literal name the declaration is known already, so a missing one, or a lack in the two
    // together, is reported before the run.
    if (ImageNode* d = declared(ctx, symtext(ctx, n->name), nullptr))
      imgneed(ctx, n, d, stmterr, lineno);
    else
      stmterr(ctx, ZEL_Msg(ctx, 1723, MA_WSTR, symtext(ctx, n->name), MA_END), lineno);
  } else {
    imgneed(ctx, n, nullptr, stmterr, lineno);
  }
  g.local = savedlocal;
  g.procno = savedproc;
}

// What the final check asks of the statement: something to draw, the declared image it names,
// and what it needs, its own or the declaration's. An older file's image keeps them in the
// cells of its record, which the run checks as it merges them.
void lpimage(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  ldword(ctx, a1, 0);
  const ImageNode* n = imgnode(ctx, img(ctx).pars[a1]);
  cpfcheck(ctx, n && !n->declared);
  imgnodechk(ctx, n);
  if (n->rec) return;
  cpfcheck(ctx, n->name || n->type || n->width || n->source || n->fp);
  const ImageNode* d = nullptr;
  // An empty literal name is not looked up, just as xpimage treats an empty name as no name.
  if (literal(ctx, n->name) && *symtext(ctx, n->name)) {
    d = declared(ctx, symtext(ctx, n->name), nullptr);
    cpfcheck(ctx, d != nullptr);
  }
  imgneed(ctx, n, d, ldfault, lineno);
}

void xpimage(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  uint16_t index = getpar(ctx, a1, nullptr);
  ImageNode* n = imgnode(ctx, index);
  if (!n) runabort(ctx, ZEL_Msg(ctx, 1730, MA_INT, int(index), MA_END));
  ImageNode* d = nullptr;
  // A name given through a variable or column can be empty at run time; the image then stands on
  // its own attributes.
  if (n->name && *symtext(ctx, n->name)) {
    d = declared(ctx, symtext(ctx, n->name), nullptr);
    if (!d) runerr(ctx, ZEL_Msg(ctx, 1723, MA_WSTR, symtext(ctx, n->name), MA_END), lineno);
  }
  if (n->rec) {
    imgrecroad(ctx, n, d, lineno);
    return;
  }
  imgneed(ctx, n, d, nullptr, lineno);

  // The printer entries: the statement's own while they pass, then the declaration's for the
  // printers the statement does not name.
  std::vector<const ImageFp*> list;
  // At the first bad entry the loop ends and nothing is taken from the declaration, but the image
  // is still written from the statement's own attributes and the entries that passed.
  bool allok = true;
  for (ImageFp* e = n->fp; e; e = e->next) {
    if (!imgfpcheck(ctx, n, e, false, lineno, nullptr)) {
      allok = false;
      break;
    }
    list.push_back(e);
  }
  uint16_t type = n->type, source = n->source, width = n->width, height = n->height;
  if (allok && d) {
    if (!source) source = d->source;
    if (!type) type = d->type;
    // Width and height are taken as a pair, decided by the width, so a size is not mixed from the
    // two statements.
    if (!width) width = d->width, height = d->height;
    for (const ImageFp* e = d->fp; e; e = e->next) {
      bool named = false;
      for (const ImageFp* o = n->fp; o && !named; o = o->next)
        named = ustricmp(ctx, symtext(ctx, o->ptype), symtext(ctx, e->ptype)) == 0;
      if (!named) list.push_back(e);
    }
  }

  // The page is started before the position is worked out, because the sums below read the
  // report's current line and column.
  pgstart(ctx);
  ReportDef* c = layout(ctx)->currpt;
  c->flags &= ~RF_NOTBEGUN;
  int row, rowrel, col, colrel, len;
  getpos(ctx, n->pos, &row, &rowrel, &col, &colrel, &len);
  // A relative position counts from where the report stands, another from its origin: column 5
  // with colorg 1 gives 6. The sum is made in 64 bits so that intfit sees an overflow instead of a
  // wrapped number.
  int column = intfit(ctx, int64_t(col) + (colrel ? c->curcol : c->colorg), lineno);
  int line = intfit(ctx, int64_t(row) + (rowrel ? c->curline : c->lineorg), lineno);
  PgmImage& g = img(ctx);
  // The size kept whole: one beyond 32 bits stops the run (1100) with the value given.
  int32_t w = width ? intsrc(ctx, g.syms[width], lineno) : 0;
  int32_t h = height ? intsrc(ctx, g.syms[height], lineno) : 0;
  const LayoutDef* l = layout(ctx)->curlyt;
  // The last cell is start plus size less 1: a width of 10 at column 70 ends in 79 and fits a page
  // of 79 columns, while 11 does not.
  if (w < 1 || int64_t(column) + w - 1 > l->maxcolumns || h < 1 ||
      int64_t(line) + h - 1 > l->maxlines)
    runerr(ctx, ZEL_Msg(ctx, 1712, MA_INT, line, MA_INT, column, MA_INT, w, MA_INT, h, MA_END),
           lineno);

  // Seven fixed slots, then three per printer entry: two entries make 13 slots, the second one in
  // 10 to 12. imgwrite reads the fixed slots by these same numbers.
  std::vector<LpfSlot> pay(7 + 3 * list.size());
  pay[0].i = type ? imgtypecode(ctx, symtext(ctx, type)) : -1;
  pay[1].i = int32_t(list.size());
  pay[2].i = line;
  pay[3].i = column;
  pay[4].i = h;
  pay[5].i = w;
  // Texts of several symbols are held at once: numbers share one buffer, so each is copied.
  std::vector<std::u16string> texts;
  // The payload points into these strings, so the vector must not grow and move them. Room for the
  // source and one text per entry is exactly what is added.
  texts.reserve(1 + list.size());
  texts.emplace_back(source ? symtext(ctx, source) : u"");
  pay[6].t = texts.back().c_str();
  for (size_t k = 0; k < list.size(); ++k) {
    pay[7 + 3 * k].i = imgptrcode(ctx, symtext(ctx, list[k]->ptype));
    pay[8 + 3 * k].i = imgtypecode(ctx, symtext(ctx, list[k]->itype));
    texts.emplace_back(symtext(ctx, list[k]->source));
    pay[9 + 3 * k].t = texts.back().c_str();
  }
  imgwrite(ctx, pay.data());
}

// Writes a finished image record and brings the report's state up to date. The payload has the
// layout built in xpimage, and its texts must stay valid during the call.
void imgwrite(EngineContext* ctx, const LpfSlot* pay) {
  int line = pay[2].i, column = pay[3].i, h = pay[4].i;
  // The picture the report's kind draws is a file the run reads from now on, in every kind (an
  // HTML page names it without reading it): nothing the program writes later replaces it before
  // the page is drawn.
  const char16_t* src = nullptr;
  int type = 0;
  imgsource(pay, outkind(ctx, layout(ctx)->currpt->printerkind), &src, &type);
  if (src && *src) memfree(ctx, outfind(ctx, src));
  lpfemit(ctx, LPF_IMAGE, pay);
  // After the picture the output position is set to its top left corner, not below it.
  LpfSlot mv[2];
  mv[0].i = column;
  mv[1].i = line;
  lpfemit(ctx, LPF_MOVE_TO, mv);
  ReportDef* c = layout(ctx)->currpt;
  c->flags |= RF_PRINTED;
  if (c->deepused < line + h - 1) c->deepused = line + h - 1;
  c->deepprinted = c->deepused;
}

// The image state is part of the charts module's block, so that block has to exist before an image
// routine is called.
ImgState* imgstate(EngineContext* ctx) {
  return &static_cast<ChartsBlock*>(ctx->blk[MOD_CHARTS])->img;
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys imagekeys[] = {
    {CMD_DECLARE_IMAGE, nullptr, dcltab, nullptr},
    {CMD_PRINT_IMAGE, nullptr, prttab, nullptr},
    {0, nullptr, nullptr, nullptr},
};
