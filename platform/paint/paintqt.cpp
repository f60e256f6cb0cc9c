// The paint library over Qt 6 Gui and PrintSupport: QPainter on a QPrinter, on a QPdfWriter (a
// PDF file), on a QImage, or on a painter the caller holds. It makes the process's
// QGuiApplication when none runs, on the calling thread, with the offscreen platform when there
// is no display to reach.
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPrinter>
#include <QPrintEngine>
#include <QPrinterInfo>
#include <QRawFont>
#include <QTextLayout>

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/paint/paint.h"
#include "platform/paint/pdffile.h"

// A text's glyphs in one face (the font's own, or a fallback for characters it lacks), placed
// from the text's origin on the baseline.
struct Piece {
  int face;  // the place in PaintDev::faces
  QList<quint32> glyphs;
  QList<QPointF> pos;
};

// A text shaped in a made font: its glyphs and how far it moves the pen, in dots.
struct Shaped {
  std::vector<Piece> pieces;
  double adv = 0;
};

// A Latin-1 character shaped in a made font: its shape, and when it is one glyph (as nearly
// every character is) that glyph, its face and its offset, placed without going through them.
struct Latin {
  const Shaped* shaped = nullptr;  // null until shaped
  int face = -1;                   // -1: not one glyph
  quint32 glyph = 0;
  QPointF pos;
};

// A font made for a printer or a file, kept with what made it so that asking for it again costs
// a look-up rather than a font match.
struct MadeFont {
  std::u16string face, fallback;
  double points, width;
  int weight, italic, underline;
  QFont font;
  QString used;  // the family the device uses
  std::vector<Latin> latin;  // by character code: empty, or 256 once one is shaped
};

struct PaintDev {
  int kind = PDK_PDF;
  std::unique_ptr<PdfFile> file;  // before the writer, which writes into it to its end
  std::unique_ptr<QPrinter> printer;  // a printer's queue and page layout
  int spool = -1;                 // a printer's document, written into file
  std::unique_ptr<QPdfWriter> pdf;
  QPagedPaintDevice* paged = nullptr;  // the printer or the PDF file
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
  // Printers and files: the fonts made, the current one's place among them, and the texts shaped
  // in them. Shaping a text is most of the cost of drawing it, and a report draws the same few
  // texts (and, in a fixed-pitch font, the same few characters) over and over.
  std::vector<MadeFont> made;
  int fontno = -1;
  std::unordered_map<std::u16string, Shaped> shaped;
  std::vector<QRawFont> faces;  // the faces the shaped texts' glyphs are in
  std::vector<int> saved;       // fontno at each save() not yet restored
  // Glyphs of texts drawn one after another in one face and colour, handed to the painter as
  // one run when anything else is drawn or changed: the device's cost is mostly per run.
  int pendface = -1;
  std::vector<quint32> pendglyphs;
  std::vector<QPointF> pendpos;
  // Whether a character beyond Latin-1 has a glyph in the font (its fallbacks included), asked
  // once a font.
  QFont showfont;
  std::unordered_map<char32_t, bool> showable;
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

// Whether some face of the current font (the fallback family and the system's substitutes
// included) has a glyph for c; the answers kept are the current font's (fresh: checked so).
// Controls, format characters and marks are the layout's to handle and count as shown.
bool showable(PaintDev* d, char32_t c, bool* fresh) {
  switch (QChar::category(c)) {
    case QChar::Other_Control: case QChar::Other_Format: case QChar::Other_Surrogate:
    case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
      return true;
    default: break;
  }
  if (!*fresh && d->showfont != d->p->font()) d->showfont = d->p->font(), d->showable.clear();
  *fresh = true;
  auto it = d->showable.find(c);
  if (it == d->showable.end())
    it = d->showable.emplace(c, QFontMetricsF(d->showfont, d->p->device()).inFontUcs4(c)).first;
  return it->second;
}

// A text as the page shows it, the way the report's other outputs print it: a soft hyphen as a
// hyphen (the text layout would leave it out, there being no line break in a report's text),
// and a character that no face has, one beyond the basic plane too, as one '?'.
QString shown(PaintDev* d, const char16_t* s, int n) {
  if (n < 0) n = int(std::char_traits<char16_t>::length(s));
  int i = 0;
  while (i < n && s[i] < 0xAD) i++;
  if (i == n) return qs(s, n);
  QString q = QString::fromUtf16(s, i);
  q.reserve(n);
  bool fresh = false;
  for (; i < n; i++) {
    const char16_t c = s[i];
    if (c < 0xAD) {
      q += QChar(c);
    } else if (c == 0xAD) {
      q += QChar(u'-');
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
      if (showable(d, QChar::surrogateToUcs4(c, s[i + 1]), &fresh)) q += QChar(c), q += QChar(s[i + 1]);
      else q += QChar(u'?');
      i++;
    } else {
      q += c <= 0xFF || showable(d, c, &fresh) ? QChar(c) : QChar(u'?');
    }
  }
  return q;
}

// The glyphs waiting to be drawn, drawn.
void flush(PaintDev* d) {
  if (!d || d->pendglyphs.empty()) return;
  QGlyphRun run;
  run.setRawFont(d->faces[size_t(d->pendface)]);
  run.setGlyphIndexes(QList<quint32>(d->pendglyphs.begin(), d->pendglyphs.end()));
  run.setPositions(QList<QPointF>(d->pendpos.begin(), d->pendpos.end()));
  d->p->setPen(d->textcolor);
  d->p->drawGlyphRun(QPointF(0, 0), run);
  d->pendglyphs.clear(), d->pendpos.clear();
}

// The shaped texts dropped.
void forget(PaintDev* d) {
  d->shaped.clear();
  for (MadeFont& m : d->made) m.latin.clear();
}

void setscale(PaintDev* d, int dpix, int dpiy) {
  d->sx = dpix / 1440.0;
  d->sy = dpiy / 1440.0;
}

PaintDev* openprinter(const PaintOpen* o, char* why, size_t size) {
  auto d = std::make_unique<PaintDev>();
  d->kind = o->kind;
  QPagedPaintDevice* pd;
  if (o->kind == PDK_PRINTER) {
    QPrinterInfo info = o->printer && *o->printer ? QPrinterInfo::printerInfo(o->printer)
                                                  : QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
      snprintf(why, size, "no printer %s", o->printer && *o->printer ? o->printer : "by default");
      return nullptr;
    }
    if (o->spool < 0) {
      snprintf(why, size, "no spool file for the document");
      return nullptr;
    }
    // The printer gives the queue's paper, margins and resolution; the document is written as
    // PDF into the caller's spool file, where a write that fails is known, and goes to the queue
    // at its end (the printing system's own spool would go on past a full disk without a word
    // and hand the queue whatever it holds).
    d->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (o->docname) d->printer->setDocName(QString::fromUtf8(o->docname));
    d->spool = o->spool;
    pd = d->printer.get();
  } else {
    // A file is written by the PDF writer alone: a printer object would load the printing
    // system's plugin and its libraries for nothing. The file is the layer's own, so that a
    // write that fails is known when the document ends.
    d->file = std::make_unique<PdfFile>(QString::fromUtf8(o->file ? o->file : ""));
    if (!d->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      snprintf(why, size, "%s", d->file->errorString().toLocal8Bit().constData());
      return nullptr;
    }
    d->pdf = std::make_unique<QPdfWriter>(d->file.get());
    // A file stands for a 600-dot laser printer: what the back-ends round to dots (the bars of
    // a bar code) comes out as on such a printer.
    d->pdf->setResolution(600);
    if (o->docname) d->pdf->setTitle(QString::fromUtf8(o->docname));
    pd = d->pdf.get();
  }
  if (o->paperw > 0 && o->paperh > 0) {
    double w = o->paperw / 20.0, h = o->paperh / 20.0;
    if (w > h) std::swap(w, h);
    pd->setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch));
  }
  pd->setPageOrientation(o->landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  pd->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  if (d->printer) {
    QPrinter& pr = *d->printer;
    QRectF paper = pr.paperRect(QPrinter::Point), area = pr.pageRect(QPrinter::Point);
    d->offx = int((area.left() - paper.left()) * 20);
    d->offy = int((area.top() - paper.top()) * 20);
    d->file = std::make_unique<PdfFile>();
    if (!d->file->open(d->spool, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
      snprintf(why, size, "%s", d->file->errorString().toLocal8Bit().constData());
      return nullptr;
    }
    d->pdf = std::make_unique<QPdfWriter>(d->file.get());
    d->pdf->setResolution(pr.resolution());
    d->pdf->setTitle(pr.docName());
    if (!d->pdf->setPageLayout(pr.pageLayout())) {
      snprintf(why, size, "the printer's page layout cannot be set");
      return nullptr;
    }
    pd = d->pdf.get();
  }
  d->paged = pd;
  setscale(d.get(), pd->logicalDpiX(), pd->logicalDpiY());
  d->own = std::make_unique<QPainter>();
  if (!d->own->begin(pd)) {
    snprintf(why, size, "the document cannot be started");
    return nullptr;
  }
  d->p = d->own.get();
  return d.release();
}

PaintDev* pdopen(const PaintOpen* o, char* why, size_t size) {
  guiapp();
  if (o->kind == PDK_PRINTER || o->kind == PDK_PDF) {
    PaintDev* d = openprinter(o, why, size);
    if (!d && o->kind == PDK_PRINTER) errno = 0;  // the printer's failure, no file's
    return d;
  }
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

// Qt's print engine property that holds the options chosen for a CUPS queue, name and value in
// turn (the print dialog's own, the queue instance's).
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

void say(char* why, size_t size, const char* text) {
  if (why && size) snprintf(why, size, "%s", text);
}

// The queue's refusal of the job: its text without the closing full stop, and the status it
// names.
int refused(char* why, size_t size) {
  std::string text = cupsLastErrorString() ? cupsLastErrorString() : "";
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  const std::string status = ippErrorString(cupsLastError());
  say(why, size, (text.empty() || text == status ? status : text + " (" + status + ")").c_str());
  errno = 0;
  return -1;
}

// The options the queue is given, as Qt's own print engine gives them: the paper, copies, sides,
// orientation and the options chosen for the queue.
std::vector<std::pair<QByteArray, QByteArray>> cupsoptions(QPrinter& pr) {
  const QPageLayout layout = pr.pageLayout();
  std::vector<std::pair<QByteArray, QByteArray>> o = {
      {"media", layout.pageSize().key().toLocal8Bit()}};
  if (pr.copyCount() > 1) {
    o.emplace_back("copies", QByteArray::number(pr.copyCount()));
    if (pr.collateCopies()) o.emplace_back("Collate", "True");
  }
  const bool upright = layout.orientation() == QPageLayout::Portrait;
  switch (pr.duplex()) {
    case QPrinter::DuplexNone: o.emplace_back("sides", "one-sided"); break;
    case QPrinter::DuplexAuto:
      o.emplace_back("sides", upright ? "two-sided-long-edge" : "two-sided-short-edge");
      break;
    case QPrinter::DuplexLongSide: o.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: o.emplace_back("sides", "two-sided-short-edge"); break;
  }
  if (!upright) o.emplace_back("landscape", "");
  const QStringList chosen =
      pr.printEngine() ? pr.printEngine()->property(kCupsOptions).toStringList() : QStringList();
  for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
    o.emplace_back(chosen[i].toLocal8Bit(), chosen[i + 1].toLocal8Bit());
  return o;
}

int pdqueue(void* printer, int fd, const char* title, char* why, size_t size) {
  guiapp();
  QPrinter& pr = *static_cast<QPrinter*>(printer);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    say(why, size, strerror(e));
    errno = e;
    return -1;
  }
  if (st.st_size == 0) {
    say(why, size, "the document is empty");
    errno = 0;
    return -1;
  }
  // The queue's own name, without an instance (queue/instance): the instance's options are
  // among the printer's.
  const QByteArray queue = pr.printerName().section(u'/', 0, 0).toLocal8Bit();
  const QByteArray name = title ? QByteArray(title) : pr.docName().toLocal8Bit();
  std::vector<std::pair<QByteArray, QByteArray>> opts = cupsoptions(pr);
  std::vector<cups_option_t> list;
  for (auto& [k, v] : opts) list.push_back({k.data(), v.data()});
  const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), name.constData(), int(list.size()),
                               list.empty() ? nullptr : list.data());
  if (id <= 0) return refused(why, size);
  http_status_t sent = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), id, name.constData(),
                                         CUPS_FORMAT_PDF, 1);
  const bool started = sent == HTTP_STATUS_CONTINUE;
  std::vector<char> buf(size_t(1) << 16);
  int readerr = 0;
  for (off_t at = 0; sent == HTTP_STATUS_CONTINUE && at < st.st_size;) {
    const ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      readerr = n < 0 ? errno : EIO;
      break;
    }
    at += n;
    sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, buf.data(), size_t(n));
  }
  // The queue's answer is read whatever was sent.
  const bool finished = started && cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) == IPP_STATUS_OK;
  if (finished && sent == HTTP_STATUS_CONTINUE && !readerr) return 0;
  // What reached the queue of a document that did not is no job: it is cancelled.
  if (readerr) say(why, size, strerror(readerr));
  else refused(why, size);
  cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), id, 0);
  errno = readerr;
  return -1;
}

int pdend(PaintDev* d, int keep, char* why, size_t size) {
  if (!d) {
    say(why, size, "no document");
    errno = 0;
    return -1;
  }
  int r = 0;
  flush(d);
  if (d->picpainter) d->picpainter->end();
  if (d->own && d->own->isActive() && !d->own->end()) r = -1;
  int e = 0;
  if (d->file && !pdffileclose(d->file.get())) r = -1, e = errno;
  if (r != 0) say(why, size, e ? strerror(e) : "the document cannot be ended");
  // A printer's document goes to its queue once its spool file holds all of it.
  else if (d->printer && keep) r = pdqueue(d->printer.get(), d->spool, nullptr, why, size), e = errno;
  delete d;
  errno = r != 0 ? e : 0;
  return r;
}

int pdclose(PaintDev* d) { return pdend(d, 1, nullptr, 0); }

int pdbeginpage(PaintDev* d) {
  if (!d || !d->p || !d->p->isActive()) return -1;
  flush(d);
  // The printer or file starts its first page with the painter; a later one follows newPage.
  if (d->paged && d->pages && !d->paged->newPage()) return -1;
  d->pages = true;
  d->p->setRenderHint(QPainter::Antialiasing, false);
  d->p->setRenderHint(QPainter::TextAntialiasing, true);
  return 0;
}

int pdendpage(PaintDev* d) {
  flush(d);
  return d && d->p && d->p->isActive() ? 0 : -1;
}

void pdoffset(PaintDev* d, int* x, int* y) {
  *x = d ? d->offx : 0;
  *y = d ? d->offy : 0;
}

void pdresolution(PaintDev* d, int* x, int* y) {
  *x = d ? int(d->sx * 1440 + 0.5) : 0;
  *y = d ? int(d->sy * 1440 + 0.5) : 0;
}

void usedface(const QString& fam, char16_t* used, size_t size) {
  if (!used || !size) return;
  size_t n = std::min(size_t(fam.size()), size - 1);
  memcpy(used, fam.utf16(), n * 2);
  used[n] = 0;
}

// A fixed-pitch face steps by its own width of '0' at the size asked. A device of few dots an
// inch (a screen, a picture) sets the face at a whole number of dots, and each character would
// step a fraction of a dot further or shorter: a column off in some tens of characters. The
// letter spacing takes the step back to the face's own.
void keeppitch(PaintDev* d, QFont& q) {
  const QPaintDevice* dev = d->p->device();
  const QFont onit(q, dev);
  const double step = QFontMetricsF(onit, dev).horizontalAdvance(QStringLiteral("0"));
  QRawFont raw = QRawFont::fromFont(onit);
  if (step <= 0 || !raw.isValid()) return;
  raw.setPixelSize(q.pointSizeF() * dev->logicalDpiY() / 72);
  const QList<QPointF> own =
      raw.advancesForGlyphIndexes(raw.glyphIndexesForString(QStringLiteral("0")), QRawFont::UseDesignMetrics);
  if (own.size() == 1 && own[0].x() > 0 && std::fabs(own[0].x() - step) > 1e-3)
    q.setLetterSpacing(QFont::PercentageSpacing, 100 * own[0].x() / step);
}

// The made font of the description on a printer or file: its place in d->made, or -1.
int madefont(PaintDev* d, const PaintFont* f) {
  const char16_t* fb = f->fallback ? f->fallback : u"";
  for (size_t i = 0; i < d->made.size(); i++) {
    const MadeFont& m = d->made[i];
    if (m.points == f->points && m.width == f->width && m.weight == f->weight &&
        m.italic == f->italic && m.underline == f->underline && m.face == f->face && m.fallback == fb)
      return int(i);
  }
  return -1;
}

int pdfont(PaintDev* d, const PaintFont* f, char16_t* used, size_t size) {
  if (!d || !d->p) return -1;
  // On the painter of a printer or file nothing but this layer sets the font.
  const bool own = d->paged && d->p == d->own.get();
  if (int i = own ? madefont(d, f) : -1; i >= 0) {
    const MadeFont& m = d->made[size_t(i)];
    if (d->fontno != i) d->font = m.font, d->p->setFont(m.font), d->fontno = i;
    usedface(m.used, used, size);
    return 0;
  }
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
  } else if (QFontInfo(q).fixedPitch()) {
    keeppitch(d, q);
  }
  d->font = q;
  d->p->setFont(q);
  QString fam = QFontInfo(d->p->font()).family();
  usedface(fam, used, size);
  d->fontno = -1;
  if (own) {
    // A run that makes ever new fonts starts the list (and the shaped texts) afresh.
    if (d->made.size() >= 64) d->made.clear(), forget(d);
    d->made.push_back({f->face, f->fallback ? f->fallback : u"", f->points, f->width, f->weight,
                       f->italic, f->underline, q, fam, {}});
    d->fontno = int(d->made.size() - 1);
  }
  return 0;
}

double pdtextwidth(PaintDev* d, const char16_t* s, int n) {
  if (!d || !d->p) return -1;
  return QFontMetricsF(d->font, d->p->device()).horizontalAdvance(shown(d, s, n)) / d->sx;
}

double pdavgwidth(PaintDev* d) {
  return d && d->p ? QFontMetricsF(d->font, d->p->device()).averageCharWidth() / d->sx : 0;
}

double pdascent(PaintDev* d) {
  return d && d->p ? QFontMetricsF(d->font, d->p->device()).ascent() / d->sy : 0;
}

// The current font's texts are shaped once: on the painter of a printer or file, outside a
// picture, in a font without lines, with no turn of the page.
bool shapeonce(PaintDev* d) {
  return d->fontno >= 0 && d->p == d->own.get() && !d->font.underline() && !d->font.strikeOut() &&
         !d->font.overline() && d->p->worldTransform().type() == QTransform::TxNone;
}

// A text laid out left to right on one line as drawText lays it: no controls, no characters
// written right to left or that steer the direction, no surrogates.
bool plain(const char16_t* s, int n) {
  for (int i = 0; i < n; i++) {
    const char16_t c = s[i];
    if (c >= 0x20 && c < 0x7F) continue;  // nearly every character of a report
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x590 && c < 0x900) || (c >= 0x200B && c < 0x2010) ||
        (c >= 0x2028 && c < 0x202F) || (c >= 0x2060 && c < 0x2070) || (c >= 0xD800 && c < 0xE000) ||
        (c >= 0xFB1D && c < 0xFF00))
      return false;
  }
  return true;
}

// A text laid out in the painter's font: its glyphs, in the faces that draw them, from its origin
// on the baseline, and its advance.
Shaped layout(PaintDev* d, const QString& q) {
  QTextLayout lay(q, d->p->font(), d->p->device());
  QTextOption opt;
  opt.setTextDirection(Qt::LeftToRight);
  opt.setWrapMode(QTextOption::NoWrap);
  lay.setTextOption(opt);
  lay.beginLayout();
  QTextLine line = lay.createLine();
  lay.endLayout();
  Shaped out;
  std::vector<Piece>& pieces = out.pieces;
  if (line.isValid()) {
    out.adv = line.naturalTextWidth();
    const double ascent = line.ascent();
    for (const QGlyphRun& r : line.glyphRuns()) {
      const QRawFont face = r.rawFont();
      auto f = std::find(d->faces.begin(), d->faces.end(), face);
      if (f == d->faces.end()) f = d->faces.insert(f, face);
      Piece piece{int(f - d->faces.begin()), r.glyphIndexes(), r.positions()};
      for (QPointF& p : piece.pos) p.ry() -= ascent;
      pieces.push_back(std::move(piece));
    }
  }
  return out;
}

// The glyphs of a text in the current font, from the text's origin on the baseline, and its
// advance: shaped the first time, then kept.
const Shaped& shape(PaintDev* d, const char16_t* s, int n) {
  std::u16string key;
  key.reserve(size_t(n) + 1);
  key.push_back(char16_t(d->fontno));
  key.append(s, size_t(n));
  auto it = d->shaped.find(key);
  if (it != d->shaped.end()) return it->second;
  // Texts that never come again (a different name on every row) must not pile up.
  if (d->shaped.size() >= 4096) forget(d);
  return d->shaped.emplace(std::move(key), layout(d, shown(d, s, n))).first->second;
}

// A Latin-1 character shaped in the current font, found by its code after the first time.
const Latin& latin1(PaintDev* d, char16_t c) {
  std::vector<Latin>& t = d->made[size_t(d->fontno)].latin;
  if (!t.empty() && t[c].shaped) return t[c];
  const Shaped& shaped = shape(d, &c, 1);  // may start afresh, emptying the table
  const std::vector<Piece>& pieces = shaped.pieces;
  if (t.empty()) t.resize(256);
  Latin& l = t[c];
  l.shaped = &shaped;
  if (pieces.size() == 1 && pieces[0].glyphs.size() == 1 && pieces[0].pos.size() == 1)
    l.face = pieces[0].face, l.glyph = pieces[0].glyphs[0], l.pos = pieces[0].pos[0];
  return l;
}

// A shaped text's glyphs from o, added to those waiting.
void put(PaintDev* d, const std::vector<Piece>& pieces, QPointF o) {
  for (const Piece& piece : pieces) {
    if (piece.face != d->pendface) flush(d), d->pendface = piece.face;
    d->pendglyphs.insert(d->pendglyphs.end(), piece.glyphs.begin(), piece.glyphs.end());
    for (const QPointF& p : piece.pos) d->pendpos.push_back(o + p);
  }
}

void pdtext(PaintDev* d, double x, double y, const char16_t* s, int n) {
  if (!d || !d->p || n == 0) return;
  if (n > 0 && shapeonce(d) && plain(s, n)) return put(d, shape(d, s, n).pieces, at(d, x, y));
  flush(d);
  d->p->setPen(d->textcolor);
  d->p->drawText(at(d, x, y), shown(d, s, n));
}

// A character drawn at x, narrowed to the room from x on when its glyph is wider.
void fitted(PaintDev* d, double x, double y, double room, const char16_t* s, int n) {
  const QString q = shown(d, s, n);
  const double w = QFontMetricsF(d->p->font(), d->p->device()).horizontalAdvance(q);
  if (room <= 0 || w <= room * d->sx) return pdtext(d, x, y, s, n);
  flush(d);
  d->p->save();
  d->p->translate(at(d, x, y));
  d->p->scale(room * d->sx / w, 1);
  d->p->setPen(d->textcolor);
  d->p->drawText(QPointF(0, 0), q);
  d->p->restore();
}

void pdtextxs(PaintDev* d, const double* xs, double y, const char16_t* s, int n) {
  if (!d || !d->p || n <= 0) return;
  if (!shapeonce(d) || !plain(s, n)) {
    // A surrogate pair is one character, drawn whole at its first unit's place and fitted into
    // the room up to its second unit's.
    for (int i = 0; i < n; i++) {
      const bool pair = i + 1 < n && QChar::isHighSurrogate(s[i]) && QChar::isLowSurrogate(s[i + 1]);
      if (pair) fitted(d, xs[i], y, xs[i + 1] - xs[i], s + i, 2);
      else pdtext(d, xs[i], y, s + i, 1);
      i += pair;
    }
    return;
  }
  const double dy = y * d->sy;
  for (int i = 0; i < n; i++) {
    const char16_t c = s[i];
    if (c == u' ') continue;  // a blank puts no ink on the page: its glyph would only cost the device
    const QPointF o(xs[i] * d->sx, dy);
    if (c > 255) {
      put(d, shape(d, &c, 1).pieces, o);
      continue;
    }
    const Latin& l = latin1(d, c);
    if (l.face < 0) {
      put(d, l.shaped->pieces, o);
    } else {
      if (l.face != d->pendface) flush(d), d->pendface = l.face;
      d->pendglyphs.push_back(l.glyph);
      d->pendpos.push_back(o + l.pos);
    }
  }
}

// The font's lines (an underline) under room dots from o, in the face's own place: a blank
// stretched to them, drawn by the painter. False when the face has no blank to stretch.
bool celllines(PaintDev* d, QPointF o, double room) {
  const double blank = QFontMetricsF(d->p->font(), d->p->device()).horizontalAdvance(QChar(u' '));
  if (blank <= 0) return false;
  d->p->save();
  d->p->translate(o);
  d->p->scale(room / blank, 1);
  d->p->drawText(QPointF(0, 0), QStringLiteral(" "));
  d->p->restore();
  return true;
}

// A letter with its marks drawn by more than one face (its face lacks a mark, which a fallback
// face draws): a face places its marks by its own letters, a fixed-pitch one a cell on, so the
// glyphs of every face after the letter's are set over the letter here, centred on its ink, above
// it (one over the other) or below it where they stand above or below its middle, clear of it,
// as high or low as their face puts them when that is clear. The whole is fitted to the room as
// one character of the letter's advance, its lines across the room. False when one face draws it
// all: that face's own placement holds.
bool setmarks(PaintDev* d, QPointF o, double room, const char16_t* s, int n, bool once) {
  const int letter = n > 1 && QChar::isHighSurrogate(s[0]) && QChar::isLowSurrogate(s[1]) ? 2 : 1;
  if (n <= letter) return false;
  Shaped mine;
  if (!once) mine = layout(d, shown(d, s, n));
  const Shaped& sh = once ? shape(d, s, n) : mine;
  if (sh.pieces.size() < 2) return false;
  std::vector<Piece> pieces = sh.pieces;
  const Piece& first = pieces[0];
  const QRawFont& own = d->faces[size_t(first.face)];
  const QList<QPointF> advs = own.advancesForGlyphIndexes(first.glyphs);
  QRectF ink;
  double w = 0;
  for (qsizetype i = 0; i < first.glyphs.size() && i < first.pos.size(); i++) {
    ink |= own.boundingRect(first.glyphs[i]).translated(first.pos[i]);
    w = std::max(w, first.pos[i].x() + (i < advs.size() ? advs[i].x() : 0));
  }
  const double gap = own.pixelSize() / 16, middle = ink.center().y();
  double top = ink.top(), bottom = ink.bottom();
  for (size_t k = 1; k < pieces.size(); k++) {
    Piece& mark = pieces[k];
    const QRawFont& face = d->faces[size_t(mark.face)];
    for (qsizetype i = 0; i < mark.glyphs.size() && i < mark.pos.size(); i++) {
      const QRectF m = face.boundingRect(mark.glyphs[i]);
      if (m.isEmpty()) continue;  // no ink to place
      QPointF& at = mark.pos[i];
      at.rx() = ink.center().x() - m.center().x();
      if (at.y() + m.bottom() <= middle) {
        at.ry() = std::min(at.y(), top - gap - m.bottom());
        top = at.y() + m.top();
      } else if (at.y() + m.top() >= middle) {
        at.ry() = std::max(at.y(), bottom + gap - m.top());
        bottom = at.y() + m.bottom();
      }
    }
  }
  if (once && w <= room + 0.01) {
    put(d, pieces, o + QPointF((room - w) / 2, 0));
    return true;
  }
  flush(d);
  d->p->setPen(d->textcolor);
  if (d->p->font().underline()) celllines(d, o, room);
  d->p->save();
  d->p->translate(o);
  if (w > room) d->p->scale(room > 0 ? room / w : 1, 1);
  else d->p->translate((room - w) / 2, 0);
  for (const Piece& piece : pieces) {
    QGlyphRun run;
    run.setRawFont(d->faces[size_t(piece.face)]);
    run.setGlyphIndexes(piece.glyphs);
    run.setPositions(piece.pos);
    d->p->drawGlyphRun(QPointF(0, 0), run);
  }
  d->p->restore();
  return true;
}

// One character of n units set in room dots from o (the baseline): its glyph fitted to the room.
void cell(PaintDev* d, QPointF o, double room, const char16_t* s, int n, bool once) {
  if (once && n == 1 && s[0] == u' ') return;  // no ink, and no line under it in such a font
  if (once && n == 1 && s[0] <= 255 && s[0] != 0xAD && plain(s, 1)) {
    // A Latin-1 letter of the face: as a glyph of the run that waits, when it fits.
    const Latin& l = latin1(d, s[0]);
    if (l.face >= 0 && l.shaped->adv <= room + 0.01) {
      if (l.face != d->pendface) flush(d), d->pendface = l.face;
      d->pendglyphs.push_back(l.glyph);
      d->pendpos.push_back(o + QPointF((room - l.shaped->adv) / 2, 0) + l.pos);
      return;
    }
  }
  if (setmarks(d, o, room, s, n, once && plain(s, n))) return;
  const Shaped* sh = once && plain(s, n) ? &shape(d, s, n) : nullptr;
  const double w = sh ? sh->adv : QFontMetricsF(d->p->font(), d->p->device()).horizontalAdvance(shown(d, s, n));
  if (w <= room + 0.01) {
    if (sh) return put(d, sh->pieces, o + QPointF(std::max(room - w, 0.0) / 2, 0));
    flush(d);
    d->p->setPen(d->textcolor);
    const QFont font = d->p->font();
    // The line under a narrower glyph runs the width of its cells, and the glyph has no line of
    // its own.
    const bool line = w < room && font.underline() && celllines(d, o, room);
    if (line) {
      QFont plainfont = font;
      plainfont.setUnderline(false);
      d->p->setFont(plainfont);
    }
    o.rx() += std::max(room - w, 0.0) / 2;
    d->p->drawText(o, shown(d, s, n));
    if (line) d->p->setFont(font);
    return;
  }
  // Wider than its cells (a glyph of a face drawn wider than the grid's, an emoji): narrowed.
  flush(d);
  d->p->save();
  d->p->translate(o);
  d->p->scale(room > 0 ? room / w : 1, 1);
  d->p->setPen(d->textcolor);
  d->p->drawText(QPointF(0, 0), shown(d, s, n));
  d->p->restore();
}

void pdtextcells(PaintDev* d, const double* xs, double y, const char16_t* s, int n) {
  if (!d || !d->p || n <= 0) return;
  const bool once = shapeonce(d);
  const double dy = y * d->sy;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && xs[j] <= xs[i]) j++;
    cell(d, QPointF(xs[i] * d->sx, dy), (xs[j] - xs[i]) * d->sx, s + i, j - i, once);
    i = j;
  }
}

void pdtextcolor(PaintDev* d, uint32_t c) {
  if (!d || rgb(c) == d->textcolor) return;
  flush(d);
  d->textcolor = rgb(c);
}

void pdpen(PaintDev* d, double w, uint32_t c) {
  if (!d) return;
  if (w <= 0 || c == PAINT_NONE) {
    d->pen = QPen(Qt::NoPen);
    return;
  }
  // A pen thinner than a dot of the device is drawn one dot wide in its colour: drawn at its
  // own width it would cover part of a dot and show as a faint grey on a screen or a picture.
  d->pen = QPen(QBrush(rgb(c)), std::max(w * d->sx, 1.0), Qt::SolidLine, Qt::FlatCap,
                Qt::MiterJoin);
}

void pdbrush(PaintDev* d, uint32_t c) {
  if (d) d->brush = c == PAINT_NONE ? QBrush(Qt::NoBrush) : QBrush(rgb(c));
}

void pdrect(PaintDev* d, double x0, double y0, double x1, double y1) {
  if (!d || !d->p) return;
  flush(d);
  d->p->setPen(d->pen);
  d->p->setBrush(d->brush);
  QRectF r = box(d, x0, y0, x1, y1);
  if (d->pen.style() == Qt::NoPen) d->p->fillRect(r, d->brush);
  else d->p->drawRect(r);
}

void pdline(PaintDev* d, double x0, double y0, double x1, double y1) {
  if (!d || !d->p || d->pen.style() == Qt::NoPen) return;
  flush(d);
  d->p->setPen(d->pen);
  d->p->drawLine(at(d, x0, y0), at(d, x1, y1));
}

void pdsave(PaintDev* d) {
  if (!d || !d->p) return;
  flush(d);
  d->p->save();
  d->saved.push_back(d->fontno);
}

void pdrestore(PaintDev* d) {
  if (!d || !d->p) return;
  flush(d);
  d->p->restore();
  // The painter is back to the font of the save: a font made since leaves the current one unknown
  // until the next is asked for.
  if (!d->saved.empty()) {
    if (d->saved.back() != d->fontno) d->fontno = -1;
    d->saved.pop_back();
  }
}

void pdclip(PaintDev* d, double x, double y, double w, double h) {
  if (!d || !d->p) return;
  flush(d);
  d->p->setClipRect(box(d, x, y, x + w, y + h));
}

// A picture stretched into a rectangle of dots, kept as it is: without the hint a PDF or a
// printer's document stores it as a JPEG, whose few pixels of a small bitmap come out in other
// colours.
void drawpicture(PaintDev* d, const QRectF& r, const QImage& img) {
  d->p->setRenderHint(QPainter::LosslessImageRendering, true);
  d->p->drawImage(r, img);
}

void pdimage(PaintDev* d, double x, double y, double w, double h, const uint32_t* px, int pw,
             int ph) {
  if (!d || !d->p || !px || pw <= 0 || ph <= 0) return;
  flush(d);
  QImage img(reinterpret_cast<const uchar*>(px), pw, ph, pw * 4, QImage::Format_ARGB32);
  drawpicture(d, box(d, x, y, x + w, y + h), img);
}

int pdimagefile(PaintDev* d, double x, double y, double w, double h, const char* path, char* why,
                size_t size) {
  if (!d || !d->p) return -1;
  flush(d);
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
  drawpicture(d, box(d, x, y, x + w, y + h), img);
  return 0;
}

int pdpicbegin(PaintDev* d) {
  if (!d || !d->p || d->pic) return -1;
  flush(d);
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
  flush(d);
  *w = d->image->width();
  *h = d->image->height();
  return reinterpret_cast<const uint32_t*>(d->image->constBits());
}

int pdsavepng(PaintDev* d, const char* path) {
  flush(d);
  return d && d->image && d->image->save(QString::fromUtf8(path), "PNG") ? 0 : -1;
}

const PaintCalls table = {
    pdopen, pdclose, pdbeginpage, pdendpage, pdoffset, pdresolution, pdfont, pdtextwidth,
    pdavgwidth, pdascent, pdtext, pdtextcolor, pdpen, pdbrush, pdrect, pdline, pdsave, pdrestore,
    pdclip, pdimage, pdimagefile, pdpicbegin, pdpicend, pdprinter, pdpixels, pdsavepng, pdtextxs,
    pdtextcells, pdend, pdqueue,
};

}  // namespace

// Qt's PDF writer deflates its streams at zlib's default level and offers no setting for it. A
// page holds a few operators for every glyph, text that the fastest level packs at a quarter of
// the default's cost into a file some 40% larger; the pages read the same. Opened by a program
// that has loaded neither Qt nor zlib itself, this library comes before zlib among the
// libraries Qt's calls are looked up in, so this is the deflateInit_ they reach; anything
// asking for a level of its own keeps it.
extern "C" __attribute__((visibility("default"))) int deflateInit_(z_streamp strm, int level,
                                                                   const char* version, int size) {
  using Init = int (*)(z_streamp, int, const char*, int);
  static const Init zinit = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "deflateInit_"));
  if (!zinit) return Z_VERSION_ERROR;
  return zinit(strm, level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, version, size);
}

extern "C" __attribute__((visibility("default"))) const PaintCalls* zelpainttable() {
  return &table;
}
