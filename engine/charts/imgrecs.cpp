// Pictures in compiled program files: the declared and printed images as one record, and the
// check of what they refer to once the file is read.
#include "engine/charts/image.h"

#include "engine/charts/chart.h"

#include "engine/lang/cpfio.h"
#include "engine/lang/pgmrecs.h"

namespace {

constexpr uint16_t RK_IMAGES = 0x0041, RK_CHARTS = 0x0042;

// Per image its symbols and the declared flag, then its position entry (a PRINT-IMAGE's place
// on the page, 0 for a declaration), then its FOR-PRINTER entries.
void putimages(CpfOut& o) {
  const ImgState* s = imgstate(o.ctx);
  unsigned n = cpflen(s->head);
  cpfputn(o, n, 4);
  for (const ImageNode* p = s->head; p; p = p->next) {
    for (uint16_t w : {p->name, p->type, p->source, p->width, p->height, uint16_t(p->declared),
                       p->pos})
      cpfputn(o, w, 4);
    unsigned k = 0;
    for (const ImageFp* e = p->fp; e; e = e->next) ++k;
    cpfputn(o, k, 4);
    for (const ImageFp* e = p->fp; e; e = e->next)
      for (uint16_t w : {e->ptype, e->itype, e->source}) cpfputn(o, w, 4);
  }
}

void getimages(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  uint16_t n = cpfcount(in, 0, 0xFFFF);
  cpfneed(in, imgstate(ctx)->head == nullptr);
  for (unsigned k = 0; k < n; ++k) {
    ImageNode* p = imgadd(ctx, 0);
    for (uint16_t* w : {&p->name, &p->type, &p->source, &p->width, &p->height})
      *w = uint16_t(cpfgetn(in, 4));
    uint32_t declared = cpfgetn(in, 4);
    cpfneed(in, declared <= 1);
    p->declared = int32_t(declared);
    p->pos = uint16_t(cpfgetn(in, 4));
    uint32_t m = cpfgetn(in, 4);
    ImageFp** tail = &p->fp;
    for (uint32_t i = 0; i < m; ++i) {
      auto* e = static_cast<ImageFp*>(memalloc(ctx, sizeof(ImageFp)));
      *e = ImageFp{};
      *tail = e;
      tail = &e->next;
      for (uint16_t* w : {&e->ptype, &e->itype, &e->source}) *w = uint16_t(cpfgetn(in, 4));
    }
  }
}


}  // namespace

// The older chart records: cells of the attribute record.
template <uint16_t K>
void getold(CpfIn& in) {
  chrtgetold(in, K);
}

const CpfRec chartsrecs[] = {
    // Both are written every time, a program without charts or images with a count of 0; a
    // file without them (an older writer's) reads as none.
    {RK_CHARTS, 20, nullptr, chrtputrec, chrtgetrec},
    {RK_IMAGES, 20, nullptr, putimages, getimages},
    {0x001C, 0, nullptr, nullptr, getold<0x001C>},
    {0x001D, 0, nullptr, nullptr, imggetold},
    {0x0039, 0, nullptr, nullptr, getold<0x0039>},
    {0x003B, 0, nullptr, nullptr, getold<0x003B>},
    {0x003C, 0, nullptr, nullptr, getold<0x003C>},
    {0x003D, 0, nullptr, nullptr, getold<0x003D>},
    {0x003E, 0, nullptr, nullptr, getold<0x003E>},
    {0, 0, nullptr, nullptr, nullptr},
};

void imgnodechk(EngineContext* ctx, const ImageNode* n) {
  const PgmImage& g = img(ctx);
  for (uint16_t s : {n->name, n->type, n->source, n->width, n->height})
    cpfcheck(ctx, ldsymok(g, s));
  if (const ImageRec* r = n->rec)
    for (int s = 0; s < IR_SLOTS; ++s) cpfcheck(ctx, cellok(ctx, r->cell[s], s == IR_POS || s == IR_SIZE));
  for (const ImageFp* e = n->fp; e; e = e->next)
    cpfcheck(ctx, ldsymok(g, e->ptype) && ldsymok(g, e->itype) && ldsymok(g, e->source));
}

void chartsrelink(EngineContext* ctx, int level) {
  chrtrelink(ctx, level);
  const PgmImage& g = img(ctx);
  for (const ImageNode* n = imgstate(ctx)->head; n; n = n->next) {
    cpfcheck(ctx, n->declared || n->rec ? n->pos < g.npos : ldposok(g, n->pos));
    imgnodechk(ctx, n);
  }
}
