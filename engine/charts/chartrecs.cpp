// Charts in compiled program files: the chart nodes as one record, field by field in the node's
// order; the older records of attribute cells, read only, each chart a node carrying its record;
// and the check of what they refer to once the file is read.
#include <sys/stat.h>

#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/pgmrecs.h"
#include "engine/layout/report.h"

namespace {

// Moves the chart list between memory and a compiled program file. chrtputrec and chrtgetrec go
// through a node's fields in the same order and digit widths, so a change to one must be made in
// the other. chrtgetold reads the older layouts into a cell record and lifts only the name, the
// position and the declared mark into the node. cpfneed tests what can be judged while reading;
// chrtrelink comes afterwards and checks symbols, positions and colours against the loaded tables.
void putsyms(CpfOut& o, const uint16_t* v, int from, int to) {
  for (int s = from; s < to; ++s) cpfputn(o, v[s], 4);
}
void putitems(CpfOut& o, const ItemNode* i) {
  cpfputn(o, cpflen(i), 4);
  for (; i; i = i->next) cpfputn(o, i->name, 4), cpfputn(o, i->value, 4);
}
void putlabels(CpfOut& o, const LabelNode* l) {
  cpfputn(o, cpflen(l), 4);
  for (; l; l = l->next) cpfputn(o, l->label, 4);
}

// Bytes left in the file: a count that asks for more than they can hold is damage.
long room(CpfIn& in) {
  struct stat st;
  long at = ftell(in.f);
  // When the position or size cannot be had, the answer is a number so large that count refuses
  // nothing for lack of room.
  if (at < 0 || fstat(fileno(in.f), &st) != 0) return 0x7FFFFFFF;
  return long(st.st_size) - at;
}
// A count of entries of at least `each` characters.
uint16_t count(CpfIn& in, long each) {
  uint16_t n = uint16_t(cpfgetn(in, 4));
  // Tested before entries are allocated: a count of 100 with 8 characters each needs 800 bytes
  // after the count itself.
  cpfneed(in, long(n) * each <= room(in));
  return n;
}

template <class T>
T* fresh(EngineContext* ctx) {
  auto* p = static_cast<T*>(memalloc(ctx, sizeof(T)));
  *p = T{};
  return p;
}

char16_t* getname(CpfIn& in) {
  std::u16string s;
  return cpfgets(in, s) ? memwcsdup(in.ctx, s.c_str()) : nullptr;
}
void getsyms(CpfIn& in, uint16_t* v, int from, int to) {
  for (int s = from; s < to; ++s) v[s] = uint16_t(cpfgetn(in, 4));
}
ItemNode* getitems(CpfIn& in) {
  ItemNode *head = nullptr, **tail = &head;
  // An item is two 4-digit numbers, hence 8. tail points at the link to fill next, so the list
  // keeps the file's order.
  for (uint16_t k = count(in, 8); k > 0; --k) {
    ItemNode* i = fresh<ItemNode>(in.ctx);
    i->name = uint16_t(cpfgetn(in, 4));
    i->value = uint16_t(cpfgetn(in, 4));
    *tail = i;
    tail = &i->next;
  }
  return head;
}
LabelNode* getlabels(CpfIn& in) {
  LabelNode *head = nullptr, **tail = &head;
  for (uint16_t k = count(in, 4); k > 0; --k) {
    LabelNode* l = fresh<LabelNode>(in.ctx);
    l->label = uint16_t(cpfgetn(in, 4));
    *tail = l;
    tail = &l->next;
  }
  return head;
}

// Such a cell takes 8 + 4 + 4 = 16 characters, the size chrtgetold reckons with, and 25 is the
// number of rows in chartkinds.
AttrCell getcell(CpfIn& in) { return cpfcell(in, 4, 25); }

// The last slot each older record fills.
int lastslot(uint16_t kind) {
  switch (kind) {
    case 0x001C: return 40;
    case 0x0039: return 44;
    case 0x003B: return 60;
    case 0x003C: return 61;
    case 0x003D: return 62;
    default: return 63;
  }
}

}  // namespace

// A cell of an older record: value, flags (source, type, state, given) and kind.
AttrCell cpfcell(CpfIn& in, int kinddigits, uint32_t kinds) {
  AttrCell c;
  c.value = cpfgetn(in, 8);
  c.flags = cpfgetn(in, 4);
  c.kind = cpfgetn(in, kinddigits);
  uint32_t src = cellsrc(c), type = celltype(c), state = cellstate(c);
  // A flag bit above the low 13, or a source other than these four, counts as damage.
  cpfneed(in, (c.flags & ~0x1FFFu) == 0 && (src == CS_SYMBOL || src == CS_POOL ||
                                             src == CS_SYMTEXT || src == CS_IMMEDIATE));
  // Type 6 lies inside the range but is refused on its own.
  cpfneed(in, type >= CT_TEXT && type <= CT_SIZES && type != 6 && state >= CE_SET &&
                  state <= CE_AUTO && c.kind < kinds);
  return c;
}

bool cellok(EngineContext* ctx, const AttrCell& c, bool pair) {
  const PgmImage& g = img(ctx);
  // Only a set cell has a value to check as a reference. For a symbol source, pair picks the
  // table: positions when true, symbols when false.
  if (cellstate(c) != CE_SET) return true;
  switch (cellsrc(c)) {
    case CS_SYMBOL: return pair ? c.value < g.npos : c.value < g.nsyms;
    case CS_SYMTEXT: return c.value < g.nsyms;
    case CS_POOL: return c.value < g.poolnext;
    default: return true;
  }
}

// The slots go out in three runs with lists and names between them, and each list is preceded by
// its length. An older chart's cell record, rec, is not written.
void chrtputrec(CpfOut& o) {
  const ChartState* s = chrtstate(o.ctx);
  cpfputn(o, cpflen(s->head), 4);
  for (const ChartNode* n = s->head; n; n = n->next) {
    putsyms(o, n->v, 0, CN_HEAD);
    putitems(o, n->colors);
    putitems(o, n->sizes);
    cpfputs(o, n->labelary);
    putlabels(o, n->labels);
    putsyms(o, n->v, CN_HEAD, CN_AXES);
    cpfputs(o, n->data);
    putsyms(o, n->v, CN_AXES, CN_SLOTS);
    cpfputs(o, n->y2data);
    cpfputs(o, n->y2labelary);
    putlabels(o, n->y2labels);
    cpfputn(o, cpflen(n->groups), 4);
    for (const AttrGroup* g = n->groups; g; g = g->next) {
      cpfputn(o, g->sel, 4);
      cpfputn(o, g->form, 2);
      cpfputn(o, cpflen(g->props), 4);
      for (const AttrProp* p = g->props; p; p = p->next) {
        cpfputn(o, p->prop, 4);
        cpfputn(o, p->value, 4);
        cpfputn(o, p->form, 2);
      }
    }
    cpfputn(o, uint32_t(n->declared), 4);
    cpfputn(o, n->procno, 4);
    cpfputn(o, uint32_t(n->local), 4);
  }
}

// The 12 added to the slots are five list counts, four string lengths and the three closing
// numbers, each reckoned at 4 characters.
void chrtgetrec(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  // The list must still be empty, so a second chart record is refused instead of appended.
  cpfneed(in, chrtstate(ctx)->head == nullptr);
  // A node takes at least its slots, list counts and string lengths.
  for (uint16_t k = count(in, 4 * (CN_SLOTS + 12)); k > 0; --k) {
    ChartNode* n = chrtadd(ctx);
    getsyms(in, n->v, 0, CN_HEAD);
    n->colors = getitems(in);
    n->sizes = getitems(in);
    n->labelary = getname(in);
    n->labels = getlabels(in);
    getsyms(in, n->v, CN_HEAD, CN_AXES);
    n->data = getname(in);
    getsyms(in, n->v, CN_AXES, CN_SLOTS);
    n->y2data = getname(in);
    n->y2labelary = getname(in);
    n->y2labels = getlabels(in);
    AttrGroup** gt = &n->groups;
    // A group needs at least 4 + 2 + 4 = 10 characters: sel, form and the property count. A
    // property, at 4 + 4 + 2, comes to 10 as well.
    for (uint16_t g = count(in, 10); g > 0; --g) {
      AttrGroup* grp = fresh<AttrGroup>(ctx);
      grp->sel = uint16_t(cpfgetn(in, 4));
      grp->form = uint8_t(cpfgetn(in, 2));
      cpfneed(in, grp->form == AF_SINGLE || grp->form == AF_LISTVAR || grp->form == AF_LIST);
      *gt = grp;
      gt = &grp->next;
      AttrProp** pt = &grp->props;
      for (uint16_t p = count(in, 10); p > 0; --p) {
        AttrProp* pr = fresh<AttrProp>(ctx);
        pr->prop = uint16_t(cpfgetn(in, 4));
        pr->value = uint16_t(cpfgetn(in, 4));
        pr->form = uint8_t(cpfgetn(in, 2));
        cpfneed(in, pr->form >= AF_SINGLE && pr->form <= AF_PAIR);
        *pt = pr;
        pt = &pr->next;
      }
    }
    uint32_t declared = cpfgetn(in, 4);
    n->procno = uint16_t(cpfgetn(in, 4));
    uint32_t local = cpfgetn(in, 4);
    // Both are stored with four digits but may only be 0 or 1.
    cpfneed(in, declared <= 1 && local <= 1);
    n->declared = int32_t(declared);
    n->local = int32_t(local);
  }
}

void chrtgetold(CpfIn& in, uint16_t kind) {
  EngineContext* ctx = in.ctx;
  int last = lastslot(kind);
  long least = 0;  // a cell, or a package's count
  // For kind 0x001C the 41 slots include two packages, 38 and 40, so a chart takes at least 39 *
  // 16 + 2 * 4 = 632 characters.
  for (int s = 0; s <= last; ++s) least += crpackage(s) ? 4 : 16;
  for (uint16_t k = count(in, least); k > 0; --k) {
    ChartNode* n = chrtadd(ctx);
    n->rec = fresh<ChartRec>(ctx);
    ChartRec* r = n->rec;
    chrtdflt(ctx, r);
    for (int s = 0; s <= last; ++s) {
      if (!crpackage(s)) {
        r->cell[s] = getcell(in);
        continue;
      }
      for (uint16_t c = count(in, 16); c > 0; --c) {
        AttrCell cell = getcell(in);
        attrvaladd(ctx, &r->pkg[s], &cell);
        // attrvaladd does not count its entries, so that is done here; a package read with no
        // cells stays null.
        ++r->pkg[s]->count;
      }
    }
    // The node is named by the name's symbol; a chart without a position was declared.
    const AttrCell& name = r->cell[2];
    // A name held in another way leaves CN_NAME at 0, and chrtdeclared then passes over the chart.
    if (cellstate(name) == CE_SET && (cellsrc(name) == CS_SYMBOL || cellsrc(name) == CS_SYMTEXT))
      n->v[CN_NAME] = uint16_t(name.value);
    const AttrCell& pos = r->cell[0];
    n->declared = (pos.flags & CELL_GIVEN) ? 0 : 1;
    if (!n->declared && cellsrc(pos) == CS_SYMBOL) n->v[CN_POS] = uint16_t(pos.value);
  }
}

void chrtnodechk(EngineContext* ctx, const ChartNode* n) {
  const PgmImage& g = img(ctx);
  uint16_t nclr = layout(ctx)->nclrrefs;
  auto sym = [&](uint16_t s) { return ldsymok(g, s); };
  for (int s = CN_WIDTH; s < CN_SLOTS; ++s) cpfcheck(ctx, sym(n->v[s]));
  cpfcheck(ctx, chrtchoicesok(ctx, n));
  // A colour number may equal nclrrefs but not exceed it: with 3 references, 0 to 3 pass.
  for (const ItemNode* i = n->colors; i; i = i->next)
    cpfcheck(ctx, sym(i->name) && i->value <= nclr);
  for (const ItemNode* i = n->sizes; i; i = i->next) cpfcheck(ctx, sym(i->name) && sym(i->value));
  for (const LabelNode* l : {n->labels, n->y2labels})
    for (; l; l = l->next) cpfcheck(ctx, sym(l->label));
  for (const AttrGroup* grp = n->groups; grp; grp = grp->next) {
    cpfcheck(ctx, sym(grp->sel));
    // The form decides what the value is: a colour number for AF_COLOUR, otherwise a symbol.
    for (const AttrProp* p = grp->props; p; p = p->next)
      cpfcheck(ctx, sym(p->prop) && (p->form == AF_COLOUR ? p->value <= nclr : sym(p->value)));
  }
  if (const ChartRec* r = n->rec)
    for (int s = 0; s < CR_SLOTS; ++s) {
      // Slot 0 is the position, so a symbol source there is held against the count of positions,
      // not of symbols.
      cpfcheck(ctx, cellok(ctx, r->cell[s], s == 0));
      if (r->pkg[s])
        for (const AttrPkgEntry* e = r->pkg[s]->first; e; e = e->next)
          cpfcheck(ctx, cellok(ctx, e->cell, false));
    }
}

// Has to run after the symbols, positions, text pool and colour references are loaded, since the
// checks compare with their counts.
void chrtrelink(EngineContext* ctx, int) {
  const PgmImage& g = img(ctx);
  for (const ChartNode* n = chrtstate(ctx)->head; n; n = n->next) {
    // A PRINT-CHART places its chart at its position; one of an older file at its cells'.
    cpfcheck(ctx, n->declared || n->rec ? n->v[CN_POS] < g.npos : ldposok(g, n->v[CN_POS]));
    chrtnodechk(ctx, n);
    // A declared chart names palettes and arrays the program has, as the compiler required.
    if (n->declared) chrtdeclchk(ctx, n, ldfault);
  }
}
