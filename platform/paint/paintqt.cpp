// The paint library over Qt 6 Gui and PrintSupport: QPainter on a QPrinter (a printer or a PDF
// file), on a QImage, or on a painter the caller holds. It makes the process's
// QGuiApplication when none runs, on the calling thread, with the offscreen platform when there
// is no display to reach.
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/paint/paint.h"

struct PaintDev {
  int kind = PDK_PDF;
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QImage> image;
  std::unique_ptr<QPainter> own;
  QPainter* p = nullptr;       // the painter drawn with (own, the caller's, or the picture's)
  QPainter* page = nullptr;    // the page's painter while a picture records
  std::unique_ptr<QPicture> pic;
  std::unique_ptr<QPainter> picpainter;
  double sx = 1, sy = 1;       // dots a twip
  int offx = 0, offy = 0;      // printable area offset, twips
  bool pages = false;          // a page has been started on a printer
  QFont font;
  QPen pen{Qt::NoPen};
  QBrush brush{Qt::NoBrush};
  QColor textcolor{Qt::black};
};

namespace {

// A display named and reachable is used; otherwise the offscreen platform, so that a run from
// cron or over ssh never stops at Qt's "cannot connect to display".
// Qt's own notes (no runtime folder, font substitutions) are no report's business; only its
// critical messages reach standard error.
void qtmessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "zel: %s\n", msg.toLocal8Bit().constData());
}

void guiapp() {
  if (QCoreApplication::instance()) return;
  qInstallMessageHandler(qtmessage);
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) {
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!w || !*w)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else setenv("QT_QPA_PLATFORM", "offscreen", 0);  // drawing needs no window server
  }
  static int argc = 1;
  static char name[] = "zel";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // lives as long as the process
}

QColor rgb(uint32_t c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }
QPointF at(PaintDev* d, double x, double y) { return QPointF(x * d->sx, y * d->sy); }
QRectF box(PaintDev* d, double x0, double y0, double x1, double y1) {
  return QRectF(at(d, x0, y0), at(d, x1, y1)).normalized();
}
QString qs(const char16_t* s, int n) { return QString::fromUtf16(s, n < 0 ? -1 : n); }

void setscale(PaintDev* d, int dpix, int dpiy) {
  d->sx = dpix / 1440.0;
  d->sy = dpiy / 1440.0;
}

PaintDev* openprinter(const PaintOpen* o, char* why, size_t size) {
  auto d = std::make_unique<PaintDev>();
  d->kind = o->kind;
  if (o->kind == PDK_PRINTER) {
    QPrinterInfo info = o->printer && *o->printer ? QPrinterInfo::printerInfo(o->printer)
                                                  : QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
      snprintf(why, size, "no printer %s", o->printer && *o->printer ? o->printer : "by default");
      return nullptr;
    }
    d->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  } else {
    d->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    d->printer->setOutputFormat(QPrinter::PdfFormat);
    d->printer->setOutputFileName(QString::fromUtf8(o->file ? o->file : ""));
    d->printer->setFullPage(true);
    // A file stands for a 600-dot laser printer: what the back-ends round to dots (the bars of
    // a bar code) comes out as on such a printer.
    d->printer->setResolution(600);
  }
  QPrinter& pr = *d->printer;
  if (o->docname) pr.setDocName(QString::fromUtf8(o->docname));
  if (o->paperw > 0 && o->paperh > 0) {
    double w = o->paperw / 20.0, h = o->paperh / 20.0;
    if (w > h) std::swap(w, h);
    pr.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch));
  }
  pr.setPageOrientation(o->landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  pr.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  if (o->kind == PDK_PRINTER) {
    QRectF paper = pr.paperRect(QPrinter::Point), area = pr.pageRect(QPrinter::Point);
    d->offx = int((area.left() - paper.left()) * 20);
    d->offy = int((area.top() - paper.top()) * 20);
  }
  setscale(d.get(), pr.logicalDpiX(), pr.logicalDpiY());
  d->own = std::make_unique<QPainter>();
  if (!d->own->begin(&pr)) {
    snprintf(why, size, "the document cannot be started");
    return nullptr;
  }
  d->p = d->own.get();
  return d.release();
}

PaintDev* pdopen(const PaintOpen* o, char* why, size_t size) {
  guiapp();
  if (o->kind == PDK_PRINTER || o->kind == PDK_PDF) return openprinter(o, why, size);
  auto d = std::make_unique<PaintDev>();
  d->kind = o->kind;
  int dpi = o->dpi > 0 ? o->dpi : 96;
  setscale(d.get(), dpi, dpi);
  if (o->kind == PDK_IMAGE) {
    if (o->imgw <= 0 || o->imgh <= 0 || o->imgw > 30000 || o->imgh > 30000) {
      snprintf(why, size, "a picture of %d x %d dots cannot be made", o->imgw, o->imgh);
      return nullptr;
    }
    d->image = std::make_unique<QImage>(o->imgw, o->imgh, QImage::Format_ARGB32);
    d->image->fill(Qt::white);
    int dpm = int(dpi / 0.0254 + 0.5);
    d->image->setDotsPerMeterX(dpm);
    d->image->setDotsPerMeterY(dpm);
    d->own = std::make_unique<QPainter>(d->image.get());
    d->p = d->own.get();
  } else if (o->kind == PDK_PAINTER && o->painter) {
    d->p = static_cast<QPainter*>(o->painter);
  } else {
    snprintf(why, size, "no such device");
    return nullptr;
  }
  return d.release();
}

int pdclose(PaintDev* d) {
  if (!d) return -1;
  int r = 0;
  if (d->picpainter) d->picpainter->end();
  if (d->own && d->own->isActive() && !d->own->end()) r = -1;
  delete d;
  return r;
}

int pdbeginpage(PaintDev* d) {
  if (!d || !d->p || !d->p->isActive()) return -1;
  // QPrinter starts its first page with the painter; a later one follows newPage.
  if (d->printer && d->pages && !d->printer->newPage()) return -1;
  d->pages = true;
  d->p->setRenderHint(QPainter::Antialiasing, false);
  d->p->setRenderHint(QPainter::TextAntialiasing, true);
  return 0;
}

int pdendpage(PaintDev* d) { return d && d->p && d->p->isActive() ? 0 : -1; }

void pdoffset(PaintDev* d, int* x, int* y) {
  *x = d ? d->offx : 0;
  *y = d ? d->offy : 0;
}

void pdresolution(PaintDev* d, int* x, int* y) {
  *x = d ? int(d->sx * 1440 + 0.5) : 0;
  *y = d ? int(d->sy * 1440 + 0.5) : 0;
}

int pdfont(PaintDev* d, const PaintFont* f, char16_t* used, size_t size) {
  if (!d || !d->p) return -1;
  QFont q(qs(f->face, -1));
  // The fallback goes behind the family the face resolves to (fontconfig's substitute, as
  // Liberation Mono for Courier New), which a list of families would otherwise skip.
  if (f->fallback && *f->fallback)
    q.setFamilies({QFontInfo(q).family(), qs(f->fallback, -1)});
  q.setPointSizeF(f->points > 0 ? f->points : 1);
  q.setWeight(f->weight <= 300 ? QFont::Light : f->weight >= 700 ? QFont::Bold : QFont::Normal);
  q.setItalic(f->italic);
  q.setUnderline(f->underline);
  q.setKerning(false);
  if (f->width > 0) {
    QFont plain = q;
    double avg = QFontMetricsF(plain, d->p->device()).averageCharWidth() / d->sx;
    if (avg > 0) q.setStretch(std::clamp(int(f->width / avg * 100 + 0.5), 1, 4000));
  }
  d->font = q;
  d->p->setFont(q);
  if (used && size) {
    QString fam = QFontInfo(d->p->font()).family();
    size_t n = std::min(size_t(fam.size()), size - 1);
    memcpy(used, fam.utf16(), n * 2);
    used[n] = 0;
  }
  return 0;
}

double pdtextwidth(PaintDev* d, const char16_t* s, int n) {
  if (!d || !d->p) return -1;
  return QFontMetricsF(d->font, d->p->device()).horizontalAdvance(qs(s, n)) / d->sx;
}

double pdavgwidth(PaintDev* d) {
  return d && d->p ? QFontMetricsF(d->font, d->p->device()).averageCharWidth() / d->sx : 0;
}

double pdascent(PaintDev* d) {
  return d && d->p ? QFontMetricsF(d->font, d->p->device()).ascent() / d->sy : 0;
}

void pdtext(PaintDev* d, double x, double y, const char16_t* s, int n) {
  if (!d || !d->p || n == 0) return;
  d->p->setPen(d->textcolor);
  d->p->drawText(at(d, x, y), qs(s, n));
}

void pdtextcolor(PaintDev* d, uint32_t c) {
  if (d) d->textcolor = rgb(c);
}

void pdpen(PaintDev* d, double w, uint32_t c) {
  if (!d) return;
  if (w <= 0 || c == PAINT_NONE) {
    d->pen = QPen(Qt::NoPen);
    return;
  }
  d->pen = QPen(QBrush(rgb(c)), w * d->sx, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void pdbrush(PaintDev* d, uint32_t c) {
  if (d) d->brush = c == PAINT_NONE ? QBrush(Qt::NoBrush) : QBrush(rgb(c));
}

void pdrect(PaintDev* d, double x0, double y0, double x1, double y1) {
  if (!d || !d->p) return;
  d->p->setPen(d->pen);
  d->p->setBrush(d->brush);
  QRectF r = box(d, x0, y0, x1, y1);
  if (d->pen.style() == Qt::NoPen) d->p->fillRect(r, d->brush);
  else d->p->drawRect(r);
}

void pdline(PaintDev* d, double x0, double y0, double x1, double y1) {
  if (!d || !d->p || d->pen.style() == Qt::NoPen) return;
  d->p->setPen(d->pen);
  d->p->drawLine(at(d, x0, y0), at(d, x1, y1));
}

void pdsave(PaintDev* d) {
  if (d && d->p) d->p->save();
}

void pdrestore(PaintDev* d) {
  if (d && d->p) d->p->restore();
}

void pdclip(PaintDev* d, double x, double y, double w, double h) {
  if (d && d->p) d->p->setClipRect(box(d, x, y, x + w, y + h));
}

void pdimage(PaintDev* d, double x, double y, double w, double h, const uint32_t* px, int pw,
             int ph) {
  if (!d || !d->p || !px || pw <= 0 || ph <= 0) return;
  QImage img(reinterpret_cast<const uchar*>(px), pw, ph, pw * 4, QImage::Format_ARGB32);
  d->p->drawImage(box(d, x, y, x + w, y + h), img);
}

int pdimagefile(PaintDev* d, double x, double y, double w, double h, const char* path, char* why,
                size_t size) {
  if (!d || !d->p) return -1;
  QImageReader r(QString::fromUtf8(path));
  QSize s = r.size();
  if (s.isValid() && (s.width() > 30000 || s.height() > 30000 ||
                      qint64(s.width()) * s.height() > (qint64(1) << 26))) {
    snprintf(why, size, "the picture is too large");
    return -1;
  }
  QImage img = r.read();
  if (img.isNull()) {
    snprintf(why, size, "%s", r.errorString().toUtf8().constData());
    return -1;
  }
  d->p->drawImage(box(d, x, y, x + w, y + h), img);
  return 0;
}

int pdpicbegin(PaintDev* d) {
  if (!d || !d->p || d->pic) return -1;
  d->pic = std::make_unique<QPicture>();
  d->picpainter = std::make_unique<QPainter>();
  if (!d->picpainter->begin(d->pic.get())) {
    d->picpainter.reset(), d->pic.reset();
    return -1;
  }
  d->picpainter->setFont(d->font);
  d->page = d->p;
  d->p = d->picpainter.get();
  return 0;
}

void pdpicend(PaintDev* d, double x, double y) {
  if (!d || !d->pic) return;
  d->picpainter->end();
  d->p = d->page;
  d->page = nullptr;
  d->p->drawPicture(at(d, x, y), *d->pic);
  d->picpainter.reset(), d->pic.reset();
}

int pdprinter(const char* name, char* desc, size_t size) {
  guiapp();
  QPrinterInfo info = name ? QPrinterInfo::printerInfo(QString::fromUtf8(name))
                           : QPrinterInfo::defaultPrinter();
  if (info.isNull()) return -1;
  // A CUPS queue has no port of its own: its driver is its model, reached through CUPS.
  QString driver = info.makeAndModel().isEmpty() ? QStringLiteral("cups") : info.makeAndModel();
  driver.replace(QLatin1Char(','), QLatin1Char(' '));
  snprintf(desc, size, "%s,%s,cups", info.printerName().toUtf8().constData(),
           driver.toUtf8().constData());
  return 0;
}

const uint32_t* pdpixels(PaintDev* d, int* w, int* h) {
  if (!d || !d->image) return nullptr;
  *w = d->image->width();
  *h = d->image->height();
  return reinterpret_cast<const uint32_t*>(d->image->constBits());
}

int pdsavepng(PaintDev* d, const char* path) {
  return d && d->image && d->image->save(QString::fromUtf8(path), "PNG") ? 0 : -1;
}

const PaintCalls table = {
    pdopen, pdclose, pdbeginpage, pdendpage, pdoffset, pdresolution, pdfont, pdtextwidth,
    pdavgwidth, pdascent, pdtext, pdtextcolor, pdpen, pdbrush, pdrect, pdline, pdsave, pdrestore,
    pdclip, pdimage, pdimagefile, pdpicbegin, pdpicend, pdprinter, pdpixels, pdsavepng,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PaintCalls* zelpainttable() {
  return &table;
}
