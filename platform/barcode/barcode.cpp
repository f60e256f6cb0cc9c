// The bar-code encoder over zint. zint makes the module pattern; what a symbology accepts is
// checked here first, so that zint never pads, upper-cases or otherwise changes a text on its own.
#include "platform/barcode/barcode.h"

#include <zint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/os/os.h"

namespace {

// zint is opened the first time a pattern is made.
#define ZINTLIB_CALLS(X) X(ZBarcode_Create) X(ZBarcode_Encode) X(ZBarcode_Delete)
OSLIB_DEFINE(ZINTLIB_CALLS, zint, zintlib, ZEL_ZINT_SONAME, zintready)

struct ZintDel {
  void operator()(zint_symbol* s) const { zint.ZBarcode_Delete(s); }
};

bool alldigits(const std::string& s) {
  for (unsigned char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// The check digit of EAN and UPC over the digits without it.
char eancheck(const std::string& d) {
  int sum = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    int v = d[d.size() - 1 - i] - '0';
    sum += i % 2 == 0 ? 3 * v : v;
  }
  return char('0' + (10 - sum % 10) % 10);
}

// A text of n digits, or n - 1 digits whose check digit is added; the check digit of a full
// text must be right. The data handed on is the text without its check digit.
int eandigits(std::string& t, size_t n) {
  if (!alldigits(t)) return BCE_DATA;
  if (t.size() == n) {
    char c = t.back();
    t.pop_back();
    if (eancheck(t) != c) return BCE_DATA;
    return 0;
  }
  return t.size() == n - 1 ? 0 : BCE_DATA;
}

constexpr const char* C39SET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

bool inset(const std::string& t, const char* set) {
  for (char c : t)
    if (!c || !std::strchr(set, c)) return false;
  return true;
}

bool ascii(const std::string& t) {
  for (unsigned char c : t)
    if (c == 0 || c > 127) return false;
  return true;
}

// What zint is asked to make of a checked text.
struct ZintJob {
  int symbology = 0;
  int option2 = 0;
  int mode = DATA_MODE;
  std::string data;
};

// Checks a text for a symbology and fills in the zint job.
int bccheck(int type, const char* text, int checksum, ZintJob* job) {
  if (type < BC_UPCA || type > BC_CODE39PLUS) return BCE_TYPE;
  if (!text || !*text) return BCE_TEXT;
  if (checksum != 0 && checksum != 1) return BCE_CHECKSUM;
  std::string t(text);
  if (t.size() > 255) return BCE_DATA;
  job->data = t;
  switch (type) {
    case BC_UPCA:
      job->symbology = BARCODE_UPCA;
      return eandigits(job->data, 12);
    case BC_EAN13:
      job->symbology = BARCODE_EANX;
      return eandigits(job->data, 13);
    case BC_EAN8:
      job->symbology = BARCODE_EANX;
      return eandigits(job->data, 8);
    case BC_UPCE: {
      // Six digits (number system 0), seven with the number system 0 or 1 in front, or those
      // seven and their check digit.
      job->symbology = BARCODE_UPCE;
      if (!alldigits(t) || t.size() < 6 || t.size() > 8) return BCE_DATA;
      if (t.size() >= 7 && t[0] != '0' && t[0] != '1') return BCE_DATA;
      return 0;  // zint verifies the check digit of an eight-digit text
    }
    case BC_CODE39:
      if (!inset(t, C39SET)) return BCE_DATA;
      job->symbology = BARCODE_CODE39;
      job->option2 = checksum;
      return 0;
    case BC_CODE39EXT:
      if (!ascii(t)) return BCE_DATA;
      job->symbology = BARCODE_EXCODE39;
      job->option2 = checksum;
      return 0;
    case BC_CODE39PLUS:
      if (!inset(t, C39SET)) return BCE_DATA;
      job->symbology = BARCODE_HIBC_39;
      return 0;
    case BC_I2OF5:
      // Digits in pairs, the check digit counted: an odd count is refused, not padded.
      if (!alldigits(t) || (t.size() + checksum) % 2) return BCE_DATA;
      job->symbology = BARCODE_C25INTER;
      job->option2 = checksum;
      return 0;
    case BC_CODE128:
      job->symbology = BARCODE_CODE128;
      return 0;
    case BC_CODABAR: {
      auto startstop = [](char c) { return c >= 'A' && c <= 'D'; };
      std::string body = t;
      bool first = startstop(t.front()), last = t.size() > 1 && startstop(t.back());
      if (first != last) return BCE_DATA;
      if (first) body = t.substr(1, t.size() - 2);
      if (body.empty() || !inset(body, "0123456789-$:/.+")) return BCE_DATA;
      job->data = first ? t : "A" + t + "A";
      job->symbology = BARCODE_CODABAR;
      job->option2 = checksum;
      return 0;
    }
    case BC_POSTNET:
      if (!alldigits(t) || (t.size() != 5 && t.size() != 9 && t.size() != 11)) return BCE_DATA;
      job->symbology = BARCODE_POSTNET;
      return 0;
    case BC_MSI:
      if (!alldigits(t)) return BCE_DATA;
      job->symbology = BARCODE_MSI_PLESSEY;
      job->option2 = checksum;
      return 0;
    case BC_CODE93:
      if (!inset(t, C39SET)) return BCE_DATA;
      job->symbology = BARCODE_CODE93;
      return 0;
    case BC_CODE93EXT:
      if (!ascii(t)) return BCE_DATA;
      job->symbology = BARCODE_CODE93;
      return 0;
    case BC_UCC128:
      // GS1 data: application identifiers in brackets, or in parentheses.
      if (t[0] != '[' && t[0] != '(') return BCE_DATA;
      job->symbology = BARCODE_GS1_128;
      job->mode = GS1_MODE | (t[0] == '(' ? GS1PARENS_MODE : 0);
      return 0;
  }
  return BCE_TYPE;
}

bool modset(const zint_symbol* s, int row, int col) {
  return (s->encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

int bcencode(const ZintJob& job, BcPattern* out) {
  if (!zintready()) return BCE_FAILED;
  std::unique_ptr<zint_symbol, ZintDel> s(zint.ZBarcode_Create());
  if (!s) return BCE_FAILED;
  s->symbology = job.symbology;
  s->option_2 = job.option2;
  s->input_mode = job.mode;
  s->show_hrt = 0;
  int r = zint.ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(job.data.data()),
                               int(job.data.size()));
  if (r >= ZINT_ERROR) return r == ZINT_ERROR_MEMORY || r == ZINT_ERROR_ENCODING_PROBLEM
                                     ? BCE_FAILED : BCE_DATA;
  out->elems.clear();
  out->modules = 0;
  out->postnet = job.symbology == BARCODE_POSTNET;
  if (s->rows < 1 || s->width < 1) return BCE_FAILED;
  if (out->postnet) {
    // Two rows: the upper half holds only the full bars.
    if (s->rows < 2) return BCE_FAILED;
    for (int x = 0; x < s->width; ++x)
      if (modset(s.get(), s->rows - 1, x)) out->elems.push_back(modset(s.get(), 0, x) ? 2 : 1);
    out->modules = int(out->elems.size());
    return out->elems.empty() ? BCE_FAILED : 0;
  }
  int first = 0, last = s->width - 1;
  while (first <= last && !modset(s.get(), 0, first)) ++first;
  while (last >= first && !modset(s.get(), 0, last)) --last;
  if (first > last) return BCE_FAILED;
  for (int x = first; x <= last;) {
    bool bar = modset(s.get(), 0, x);
    int n = 0;
    while (x <= last && modset(s.get(), 0, x) == bar && n < 255) ++n, ++x;
    if (!out->elems.empty() && (out->elems.size() % 2 == 0) != bar) out->elems.push_back(0);
    out->elems.push_back(uint8_t(n));
    out->modules += n;
  }
  return 0;
}

void addf(std::string& s, const char* fmt, double v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  s += b;
}

// The PostScript form. The definitions come first, one a line; then the start point (the
// symbol's horizontal centre, which the caller's moveto takes back after the stroke), and one
// line per element with the call repeated for each of its modules; "stroke" ends it. Bars hang
// down from the current point by the height.
std::string psform(const BcPattern& p, int height) {
  std::string s;
  if (p.postnet) {
    s += "/CM_d 3.4416 def\n";
    addf(s, "/CM_h %.4f def\n", -BC_POSTNET_FULL);
    s += "/CM_Full {0.54 0 rmoveto 0 9 rlineto 2.9016 -9 rmoveto} def\n";
    s += "/CM_Half {0.54 0 rmoveto 0 3.6 rlineto 2.9016 -3.6 rmoveto} def\n";
    s += "1.08 setlinewidth\n";
    addf(s, "currentpoint exch %.4f add exch\n", p.modules * BC_POSTNET_PITCH / 2);
    s += "0 -9 rmoveto\n";
    for (uint8_t e : p.elems) s += e == 2 ? "  CM_Full\n" : "  CM_Half\n";
    s += "stroke\n";
    return s;
  }
  s += "/CMBarMag 1.0000 def\n/CMSpcMag 1.0000 def\n";
  addf(s, "/CM_d %.4f def\n", BC_MODULE);
  addf(s, "/CM_h %.4f def\n", -height * 7.2);
  s += "/CM_Bar {CM_d CMBarMag mul 2 div 0 rmoveto 0 CM_h rlineto"
       " CM_d CMBarMag mul 2 div CM_h neg rmoveto} def\n";
  s += "/CM_Spc {CM_d CMSpcMag mul 0 rmoveto} def\n";
  s += "CM_d CMBarMag mul setlinewidth\n";
  addf(s, "currentpoint exch %.4f add exch\n", p.modules * BC_MODULE / 2);
  for (size_t i = 0; i < p.elems.size(); ++i) {
    if (!p.elems[i]) continue;
    const char* call = i % 2 == 0 ? "CM_Bar" : "CM_Spc";
    s += " ";
    for (int k = 0; k < p.elems[i]; ++k) {
      s += ' ';
      s += call;
    }
    s += '\n';
  }
  s += "stroke\n";
  return s;
}

// One raster row in delta-row compression against the seed row: each command replaces up to
// eight bytes at an offset from the end of the previous replacement.
std::string deltarow(const std::vector<uint8_t>& row, const std::vector<uint8_t>& seed) {
  std::string out;
  size_t i = 0, from = 0;
  while (i < row.size()) {
    if (row[i] == seed[i]) {
      ++i;
      continue;
    }
    size_t n = 0;
    while (i + n < row.size() && n < 8 && row[i + n] != seed[i + n]) ++n;
    size_t off = i - from;
    out += char(((n - 1) << 5) | (off < 31 ? off : 31));
    if (off >= 31) {
      off -= 31;
      while (off >= 255) out += char(255), off -= 255;
      out += char(off);
    }
    out.append(reinterpret_cast<const char*>(&row[i]), n);
    i += n;
    from = i;
  }
  return out;
}

// The PCL form: a raster graphic at 150 dpi from the cursor, two dots a module, the rows
// compressed against the row before; a row equal to the one before is an empty transfer. A
// caption is centred one line under the raster in the secondary font (12-point Courier at ten
// characters an inch), so the printer's primary font stays as the report left it; the cursor is
// kept on the stack meanwhile.
std::string pclform(const BcPattern& p, int height, const char* caption) {
  const int dot = 2, pitch = 7;  // Postnet: a bar of two dots every seven
  int wdots = p.postnet ? p.modules * pitch : p.modules * dot;
  int nrows = p.postnet ? 19 : height * 15;
  int halfrows = 8;
  size_t nb = size_t(wdots + 7) / 8;
  std::vector<uint8_t> full(nb, 0), part(nb, 0), seed(nb, 0);
  auto setdots = [](std::vector<uint8_t>& r, int from, int n) {
    for (int d = from; d < from + n; ++d) r[size_t(d) / 8] |= uint8_t(0x80 >> (d % 8));
  };
  if (p.postnet) {
    for (size_t k = 0; k < p.elems.size(); ++k) {
      if (p.elems[k] == 2) setdots(full, int(k) * pitch, dot);
      setdots(part, int(k) * pitch, dot);
    }
  } else {
    int x = 0;
    for (size_t i = 0; i < p.elems.size(); ++i) {
      if (i % 2 == 0) setdots(full, x, p.elems[i] * dot);
      x += p.elems[i] * dot;
    }
  }
  bool captioned = caption && *caption && !p.postnet;
  std::string s = captioned ? "\x1b&f0S" : "";
  s += "\x1b*t150R\x1b*r1A\x1b*b3M";
  for (int r = 0; r < nrows; ++r) {
    const std::vector<uint8_t>& row = p.postnet && r >= nrows - halfrows ? part : full;
    std::string d = deltarow(row, seed);
    char hdr[32];
    std::snprintf(hdr, sizeof hdr, "\x1b*b%zuW", d.size());
    s += hdr;
    s += d;
    seed = row;
  }
  s += "\x1b*rB";
  if (captioned) {
    // Decipoints: a dot at 150 dpi is 4.8, a caption character 72, the line 120.
    int dx = (wdots * 48 / 10 - int(std::strlen(caption)) * 72) / 2, dy = nrows * 48 / 10 + 120;
    char mv[96];
    std::snprintf(mv, sizeof mv, "\x1b&f1S\x1b)0N\x1b)s0p10h12v0s0b3T\x1b&a%+dH\x1b&a%+dV\x0e", dx, dy);
    s += mv;
    s += caption;
    s += "\x0f";
  }
  return s;
}

int bcform(int type, const char* text, const char* caption, int printer, int offset, int height,
           int checksum, int size, std::string* out) {
  ZintJob job;
  int r = bccheck(type, text, checksum, &job);
  if (r) return r;
  if (caption) {
    size_t n = std::strlen(caption);
    if (n > 255) return BCE_CAPTION;
    for (size_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(caption[i]) < 0x20) return BCE_CAPTION;
  }
  if (printer != BCP_POSTSCRIPT && printer != BCP_PCL) return BCE_PRINTER;
  if (offset != 0) return BCE_OFFSET;
  if (height < 1 || height > 20) return BCE_HEIGHT;
  if (size != 1) return BCE_SIZE;
  BcPattern p;
  if ((r = bcencode(job, &p))) return r;
  *out = printer == BCP_PCL ? pclform(p, height, caption) : psform(p, height);
  return out->size() >= size_t(BC_MAXOUT) ? BCE_TOOBIG : 0;
}

}  // namespace

int bcmeasure(int type, const char* text, const char* caption, int printer, int offset, int height,
              int checksum, int size) {
  std::string s;
  int r = bcform(type, text, caption, printer, offset, height, checksum, size, &s);
  return r ? r : int(s.size());
}

int bcmake(char* buf, int type, const char* text, const char* caption, int printer, int offset,
           int height, int checksum, int size) {
  std::string s;
  int r = bcform(type, text, caption, printer, offset, height, checksum, size, &s);
  if (r) return r;
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = 0;
  return int(s.size());
}

int bcpattern(int type, const char* text, int checksum, BcPattern* out) {
  ZintJob job;
  int r = bccheck(type, text, checksum, &job);
  return r ? r : bcencode(job, out);
}

namespace {

int count(const char* s, const char* e, const char* word) {
  int k = 0;
  size_t n = std::strlen(word);
  for (const char* p = s; p + n <= e; ++p)
    if (std::memcmp(p, word, n) == 0) ++k, p += n - 1;
  return k;
}

bool starts(const char* s, const char* e, const char* p) {
  size_t n = std::strlen(p);
  return size_t(e - s) >= n && std::memcmp(s, p, n) == 0;
}

}  // namespace

void bcpsbars(const char* ps, bool postnet, std::vector<BcBar>* bars, double* width, double* h) {
  bars->clear();
  double x = 0, barmag = 0, spcmag = 0, d = 0;
  *h = 0;
  bool inrun = false, ended = false;
  for (const char* s = ps; *s && !ended;) {
    const char* e = std::strchr(s, '\n');
    if (!e) e = s + std::strlen(s);
    if (postnet) {
      int k = count(s, e, " CM_Full");
      double bh = BC_POSTNET_FULL;
      if (!k) k = count(s, e, " CM_Half"), bh = BC_POSTNET_HALF;
      for (int i = 0; i < k; ++i) {
        bars->push_back({x, BC_POSTNET_BAR, bh});
        x += BC_POSTNET_PITCH;
      }
    } else if (inrun || starts(s, e, "  CM_")) {
      inrun = true;
      if (int k = count(s, e, "CM_Bar")) {
        double w = d * barmag * k;
        bars->push_back({x, w, *h});
        x += w;
      } else if (int k = count(s, e, "CM_Spc")) {
        x += d * spcmag * k;
      } else {
        ended = true;
      }
    } else if (starts(s, e, "/CMBarMag ")) {
      barmag = std::strtod(s + 10, nullptr);
    } else if (starts(s, e, "/CMSpcMag ")) {
      spcmag = std::strtod(s + 10, nullptr);
    } else if (starts(s, e, "/CM_d ")) {
      d = std::strtod(s + 6, nullptr);
    } else if (starts(s, e, "/CM_h ")) {
      *h = std::strtod(s + 6, nullptr);
    }
    s = *e ? e + 1 : e;
  }
  *width = x;
}
