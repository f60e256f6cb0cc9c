// The PDF writer kit over libharu. libharu reports its errors to a callback; ours only notes
// them, and every call checks the note once libharu has returned and turns it into its result.
#include "platform/pdfkit/pdfkit.h"
#include "platform/pdfkit/pdfimage.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/pdfkit/pdfkitint.h"
#include "platform/unikit/utf.h"

#include <fontconfig/fontconfig.h>
#include <hpdf_encrypt.h>
#include <hpdf_encryptdict.h>
#include <hpdf_fontdef.h>
#include <hpdf_utils.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <span>

HaruCalls hpdf;
ZlibCalls zl;

namespace {
OsLib harulib{ZEL_HPDF_SONAME};
OsLib zlib{ZEL_ZLIB_SONAME};
}  // namespace

bool haruready() {
  static const char* const names[] = {HARULIB_CALLS(OSLIB_NAME) nullptr};
  return oslibload(harulib, hpdf, names);
}

bool zready() {
  static const char* const names[] = {ZLIB_CALLS(OSLIB_NAME) nullptr};
  return oslibload(zlib, zl, names);
}

namespace {

// fontconfig is opened when a font is first looked for by its family name.
#define FCLIB_CALLS(X) X(FcFontList) X(FcFontSetDestroy) X(FcInit) X(FcObjectSetBuild) \
  X(FcObjectSetDestroy) X(FcPatternAddString) X(FcPatternCreate) X(FcPatternDestroy) \
  X(FcPatternGetString) X(FcCharSetCreate) X(FcCharSetAddChar) X(FcCharSetDestroy) \
  X(FcPatternAddCharSet) X(FcPatternAddInteger) X(FcPatternAddBool)
OSLIB_DEFINE(FCLIB_CALLS, fc, fclib, ZEL_FONTCONFIG_SONAME, fcready)

constexpr HPDF_UINT PAGES_PER_NODE = 1000;

bool streq(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool strieq(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The libharu encoder of a code-page name, or null when the name is not one.
const char* encodername(const std::string& e) {
  static const struct {
    const char* ours;
    const char* haru;
  } rows[] = {
      {"winansi", "WinAnsiEncoding"}, {"host", "CP1252"},        {"iso8859-1", "WinAnsiEncoding"},
      {"cp1250", "CP1250"},           {"cp1251", "CP1251"},      {"cp1252", "CP1252"},
      {"cp1253", "CP1253"},           {"cp1254", "CP1254"},      {"cp1255", "CP1255"},
      {"cp1256", "CP1256"},           {"cp1257", "CP1257"},      {"cp1258", "CP1258"},
      {"iso8859-2", "ISO8859-2"},     {"iso8859-3", "ISO8859-3"}, {"iso8859-4", "ISO8859-4"},
      {"iso8859-5", "ISO8859-5"},     {"iso8859-6", "ISO8859-6"}, {"iso8859-7", "ISO8859-7"},
      {"iso8859-8", "ISO8859-8"},     {"iso8859-9", "ISO8859-9"}, {"iso8859-10", "ISO8859-10"},
      {"iso8859-13", "ISO8859-13"},   {"iso8859-14", "ISO8859-14"},
      {"iso8859-15", "ISO8859-15"},
  };
  for (const auto& r : rows)
    if (strieq(e, r.ours)) return r.haru;
  return nullptr;
}

// The CJK fonts: the Unicode TrueType families that stand in for each, in order of preference.
struct CjkFont {
  const char* name;
  const char* families[3];
};
const CjkFont cjkfonts[] = {
    {"HeiseiKakuGo-W5", {"IPAGothic", "IPAPGothic", "Droid Sans Fallback"}},
    {"HeiseiMin-W3", {"IPAMincho", "IPAPMincho", "IPAGothic"}},
    {"KozMinPro-Regular-Acro", {"IPAMincho", "IPAPMincho", "IPAGothic"}},
    {"STSong-Light", {"Droid Sans Fallback", nullptr, nullptr}},
    {"STSongStd-Light-Acro", {"Droid Sans Fallback", nullptr, nullptr}},
    {"MHei-Medium", {"Droid Sans Fallback", nullptr, nullptr}},
    {"MSung-Light", {"Droid Sans Fallback", nullptr, nullptr}},
    {"MSungStd-Light-Acro", {"Droid Sans Fallback", nullptr, nullptr}},
    {"HYGoThic-Medium", {"NanumGothic", "NanumMyeongjo", nullptr}},
    {"HYSMyeongJo-Medium", {"NanumMyeongjo", "NanumGothic", nullptr}},
    {"HYSMyeongJoStd-Medium-Acro", {"NanumMyeongjo", "NanumGothic", nullptr}},
};

// The CMaps: the character set of the bytes each expects (null: 16-bit units).
struct Cmap {
  const char* name;
  const char* charset;
  const char* prefix;
};
const Cmap cmaps[] = {
    {"83pv-RKSJ-H", "CP932", ""},       {"90ms-RKSJ-H", "CP932", ""},
    {"90msp-RKSJ-H", "CP932", ""},      {"90pv-RKSJ-H", "CP932", ""},
    {"Add-RKSJ-H", "CP932", ""},        {"Ext-RKSJ-H", "CP932", ""},
    {"EUC-H", "EUC-JP", ""},            {"H", "ISO-2022-JP", "\x1b$B"},
    {"UniJIS-UCS2-H", nullptr, ""},     {"UniJIS-UCS2-HW-H", nullptr, ""},
    {"GB-EUC-H", "EUC-CN", ""},         {"GBpc-EUC-H", "EUC-CN", ""},
    {"GBK-EUC-H", "GBK", ""},           {"GBKp-EUC-H", "GBK", ""},
    {"GBK2K-EUC-H", "GB18030", ""},     {"UniGB-UCS2-H", nullptr, ""},
    {"B5pc-H", "BIG5", ""},             {"ETen-B5-H", "BIG5", ""},
    {"ETenms-B5-H", "BIG5", ""},        {"HKscs-B5-H", "BIG5-HKSCS", ""},
    {"CNS-EUC-H", "EUC-TW", ""},        {"UniCNS-UCS2-H", nullptr, ""},
    {"KSC_EUC_H", "EUC-KR", ""},        {"KSCpc-EUC-H", "EUC-KR", ""},
    {"KSCms-UHC-H", "CP949", ""},       {"KSCms-UHC-HW-H", "CP949", ""},
    {"UniKS-UCS2-H", nullptr, ""},
};

}  // namespace


namespace {

void haruerror(HPDF_STATUS e, HPDF_STATUS detail, void* user) {
  PDF* p = static_cast<PDF*>(user);
  if (!p->haru) p->haru = e, p->harudetail = detail;
}

void trace(PDF* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(PDF* p, const char* fmt, ...) {
  if (!p->trace) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(p->trace, fmt, ap);
  va_end(ap);
  fputc('\n', p->trace);
}

// Notes a failure and reports it to the handler (unless told not to); returns -1.
int fail(PDF* p, int kind, bool report, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
int fail(PDF* p, int kind, bool report, const char* fmt, ...) {
  // As long as it is: a file's name is not cut.
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  const int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string buf(size_t(n > 0 ? n : 0) + 1, '\0');
  vsnprintf(buf.data(), buf.size(), fmt, again);
  va_end(again);
  buf.pop_back();
  p->errnum = kind;
  p->errmsg = buf;
  trace(p, "  error %d: %s", kind, buf.c_str());
  if (report && p->handler) p->handler(p, kind, p->errmsg.c_str());
  return -1;
}

// After a libharu call: its noted error becomes the call's failure.
int harucheck(PDF* p, const char* call) {
  if (!p->haru) return 0;
  HPDF_STATUS e = p->haru, d = p->harudetail;
  p->haru = p->harudetail = 0;
  if (p->doc) hpdf.HPDF_ResetError(p->doc);
  int kind = e == HPDF_FAILD_TO_ALLOC_MEM ? PDF_MemoryError
             : e == HPDF_FILE_IO_ERROR || e == HPDF_FILE_OPEN_ERROR ? PDF_IOError
                                                                     : PDF_RuntimeError;
  return fail(p, kind, true, "%s: libharu error 0x%04X (detail %u)", call, unsigned(e),
              unsigned(d));
}

int needdoc(PDF* p, const char* call) {
  if (!p) return -1;
  if (!p->doc) return fail(p, PDF_RuntimeError, true, "%s: no document is open", call);
  return 0;
}

int needpage(PDF* p, const char* call) {
  if (needdoc(p, call)) return -1;
  if (!p->page) return fail(p, PDF_RuntimeError, true, "%s: no page is open", call);
  return 0;
}

// Closes an open text object before a graphics operation.
void endtext(PDF* p) {
  if (!p->intext) return;
  hpdf.HPDF_Page_EndText(p->page);
  p->intext = false;
  p->moved = true;
}

// A page operation of the graphics state: text object closed, then the call and its check.
template <typename F>
int gop(PDF* p, const char* call, F f) {
  if (needpage(p, call)) return -1;
  endtext(p);
  trace(p, "%s", call);
  f();
  return harucheck(p, call);
}

int imageok(PDF* p, int image, const char* call) {
  if (image < 0 || size_t(image) >= p->images.size() || !p->images[size_t(image)].open)
    return fail(p, PDF_ValueError, true, "%s: bad image handle %d", call, image);
  return 0;
}

int fontok(PDF* p, int font, const char* call) {
  if (font < 0 || size_t(font) >= p->fonts.size())
    return fail(p, PDF_ValueError, true, "%s: bad font handle %d", call, font);
  return 0;
}

// The font file of a name: a path, the resource file, the search path, then fontconfig by
// PostScript name and by family. Only TrueType files qualify; empty when none is found.
std::string resourcefont(PDF* p, const std::string& name) {
  if (p->resourcefile.empty()) return "";
  FILE* f = fopen(p->resourcefile.c_str(), "r");
  if (!f) return "";
  std::string found;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' ')) l.pop_back();
    size_t eq = l.find('=');
    if (eq == std::string::npos || l[0] == '%' || l[0] == '[') continue;
    if (l.compare(0, eq, name) == 0) {
      found = l.substr(eq + 1);
      break;
    }
  }
  fclose(f);
  if (found.empty() || found[0] == '/') return found;
  for (const std::string& d : p->searchpath)
    if (exists(d + "/" + found)) return d + "/" + found;
  size_t slash = p->resourcefile.rfind('/');
  return slash == std::string::npos ? found : p->resourcefile.substr(0, slash + 1) + found;
}

bool truetype(const std::string& file) {
  size_t n = file.size();
  return n > 4 && strcasecmp(file.c_str() + n - 4, ".ttf") == 0;
}

std::string fcfind(const char* object, const std::string& value) {
  static bool ready = false;
  if (!ready) {
    // fontconfig's caches live to the end of the process and are never let go: other parts of
    // the process (Qt's font database, the chart kit's Pango) may still hold them.
    if (!fcready() || !fc.FcInit()) return "";
    ready = true;
  }
  FcPattern* pat = fc.FcPatternCreate();
  fc.FcPatternAddString(pat, object, reinterpret_cast<const FcChar8*>(value.c_str()));
  FcObjectSet* os = fc.FcObjectSetBuild(FC_FILE, FC_STYLE, nullptr);
  FcFontSet* set = fc.FcFontList(nullptr, pat, os);
  std::string best;
  int bestrank = 99;
  for (int i = 0; set && i < set->nfont; i++) {
    FcChar8* file = nullptr;
    FcChar8* style = nullptr;
    if (fc.FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    std::string f(reinterpret_cast<char*>(file));
    if (!truetype(f)) continue;
    int rank = 5;
    if (fc.FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch) {
      static const char* const plain[] = {"Regular", "Book", "Normal", "Roman", "Medium"};
      for (int k = 0; k < 5; k++)
        if (strcasecmp(reinterpret_cast<char*>(style), plain[k]) == 0) rank = k;
    }
    // Equal ranks keep the first listed, so the choice does not depend on the list's order
    // beyond what fontconfig gives.
    if (rank < bestrank || (rank == bestrank && f < best)) best = f, bestrank = rank;
  }
  if (set) fc.FcFontSetDestroy(set);
  fc.FcObjectSetDestroy(os);
  fc.FcPatternDestroy(pat);
  return best;
}

std::string fontfile(PDF* p, const std::string& name) {
  if (name.find('/') != std::string::npos) return exists(name) ? name : "";
  std::string f = resourcefont(p, name);
  if (exists(f)) return f;
  for (const std::string& d : p->searchpath)
    for (const char* ext : {"", ".ttf", ".TTF"})
      if (exists(d + "/" + name + ext) && truetype(d + "/" + name + ext)) return d + "/" + name + ext;
  f = fcfind(FC_POSTSCRIPT_NAME, name);
  if (f.empty()) f = fcfind(FC_FAMILY, name);
  return f;
}

// A font's name as it may be written: its letters and digits, in lower case ("DejaVu Sans Mono"
// and "DejaVuSansMono" are one).
std::string namekey(const std::string& n) {
  std::string k;
  for (char c : n) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) k += c;
  }
  return k;
}

// The PostScript name of an installed TrueType font that has every character of the text, of fixed
// pitch when mono and one is; DejaVu Sans Mono first where it has them. Never the font avoid (a
// PostScript or family name, or empty) nor another face of its family. Empty when none has them.
std::string fontwith(const std::u16string& text, bool mono, const std::string& avoid) {
  // fcfind also readies fontconfig.
  const std::string preferred = "DejaVuSansMono";
  const bool have = !fcfind(FC_POSTSCRIPT_NAME, preferred).empty();
  const std::string avoidkey = namekey(avoid);
  if (!fcready()) return "";
  FcCharSet* cs = fc.FcCharSetCreate();
  for (size_t i = 0; i < text.size(); i++) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    fc.FcCharSetAddChar(cs, c);
  }
  std::string best;
  for (int pass = mono ? 0 : 1; pass < 2 && best.empty(); pass++) {
    FcPattern* pat = fc.FcPatternCreate();
    fc.FcPatternAddCharSet(pat, FC_CHARSET, cs);
    fc.FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    if (pass == 0) fc.FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcObjectSet* os = fc.FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FILE, FC_FAMILY, nullptr);
    FcFontSet* set = fc.FcFontList(nullptr, pat, os);
    // The first name in order, so the choice does not depend on the list's order.
    for (int i = 0; set && i < set->nfont; i++) {
      FcChar8* name = nullptr;
      FcChar8* file = nullptr;
      if (fc.FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch ||
          fc.FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
          !truetype(reinterpret_cast<char*>(file)))
        continue;
      std::string n(reinterpret_cast<char*>(name));
      // Neither the face avoided nor another face of its family, which holds no more than it.
      FcChar8* family = nullptr;
      if (!avoidkey.empty() &&
          (namekey(n) == avoidkey ||
           (fc.FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
            namekey(reinterpret_cast<char*>(family)) == avoidkey)))
        continue;
      if (have && n == preferred) {
        best = n;
        break;
      }
      if (best.empty() || n < best) best = n;
    }
    if (set) fc.FcFontSetDestroy(set);
    fc.FcObjectSetDestroy(os);
    fc.FcPatternDestroy(pat);
  }
  fc.FcCharSetDestroy(cs);
  return best;
}

bool base14(const std::string& name) {
  static const char* const names[] = {
      "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
      "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman",
      "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfDingbats"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// Loads a TrueType file once a document; the libharu name of its definition, or null (error
// noted). libharu keeps the embedding a file was first loaded with, and reads the whole file
// again at every load only to find that definition.
const char* loadttf(PDF* p, const std::string& file, int embed) {
  for (const auto& [f, name] : p->loaded)
    if (f == file) return name;
  const char* name = hpdf.HPDF_LoadTTFontFromFile(p->doc, file.c_str(),
                                                  embed ? HPDF_TRUE : HPDF_FALSE);
  if (name && !p->haru) p->loaded.emplace_back(file, name);
  return name;
}

// libharu writes a text string that has an encoder as UTF-16 with a byte-order mark, a unit for
// each character the encoder reads. This one reads the string's bytes as big-endian 16-bit units
// that are their own characters, so that a string holds UTF-16 as it stands, a character beyond
// the basic plane in its surrogate pair: libharu's UTF-8 encoder gives one unit a character.
HPDF_ByteType unitbyte(HPDF_Encoder, HPDF_ParseText_Rec* s) {
  return s->index++ % 2 ? HPDF_BYTE_TYPE_TRIAL : HPDF_BYTE_TYPE_LEAD;
}
HPDF_UNICODE unitself(HPDF_Encoder, HPDF_UINT16 code) { return code; }
HPDF_Encoder_Rec* utf16units() {
  static HPDF_Encoder_Rec e = [] {
    HPDF_Encoder_Rec r{};
    r.sig_bytes = HPDF_ENCODER_SIG_BYTES;
    snprintf(r.name, sizeof r.name, "%s", "UTF-16BE");
    r.type = HPDF_ENCODER_TYPE_DOUBLE_BYTE;
    r.byte_type_fn = unitbyte;
    r.to_unicode_fn = unitself;
    return r;
  }();
  return &e;
}

// A text string of the document (an information value, a bookmark's title) from UTF-8, every
// character as written. A string, not binary data: libharu reads the standard information
// entries as strings when it makes an encrypted document's identifier. Null when libharu cannot
// make it (noted).
HPDF_String textstring(PDF* p, const char* utf8) {
  const std::u16string u = utf8to16(utf8);
  HPDF_String s = hpdf.HPDF_String_New(p->doc->mmgr, "", utf16units());
  if (!s) return nullptr;
  auto* v = static_cast<HPDF_BYTE*>(hpdf.HPDF_GetMem(p->doc->mmgr, HPDF_UINT(u.size() * 2 + 1)));
  if (!v) return s;
  for (size_t i = 0; i < u.size(); i++) v[2 * i] = HPDF_BYTE(u[i] >> 8), v[2 * i + 1] = HPDF_BYTE(u[i]);
  v[u.size() * 2] = 0;
  if (s->value) hpdf.HPDF_FreeMem(p->doc->mmgr, s->value);
  s->value = v;
  s->len = HPDF_UINT(u.size() * 2);
  return s;
}

void useutf(PDF* p) {
  if (p->utf) return;
  hpdf.HPDF_UseUTFEncodings(p->doc);
  p->utf = true;
}

// The text of a show call in the bytes libharu takes for the font. An FM_UBYTES text's runs in
// the Latin code pages go to runs (left empty when the text is all in the first page); a
// character no page holds is '?', a soft hyphen the hyphen a reader draws for its code (under
// its own code the font's widths give it no glyph's width, a blank's, and the hyphen drawn there
// would run into the next letter).
bool harutext(PDF* p, const KitFont& f, const char* text, int len, std::string* out,
              std::vector<std::pair<int, size_t>>* runs = nullptr) {
  switch (f.mode) {
    case FM_UBYTES: {
      const char16_t* u = reinterpret_cast<const char16_t*>(text);
      int n = len > 0 ? len / 2 : 0;
      out->resize(size_t(n));
      if (runs) runs->clear();
      // Through locals: a store through a char pointer could change anything else read.
      char* o = out->data();
      size_t k = 0;
      int page = 0;
      for (int i = 0; i < n; i++) {
        char16_t c = u[i];
        if (c >= 0x20 && c < 0x7F) {
          o[k++] = char(c);
          continue;
        }
        if (!c) continue;
        unsigned char b = '?';
        int at = c == 0xAD ? (b = '-', page) : kitlatinpage(c, page, &b);
        if (at < 0) at = page, b = '?';
        if (at != page) {
          if (runs) runs->emplace_back(page, k);
          page = at;
        }
        o[k++] = char(b);
      }
      out->resize(k);
      if (runs && !runs->empty()) runs->emplace_back(page, k);
      return true;
    }
    case FM_UTF16:
      *out = utf16to8(std::u16string_view(reinterpret_cast<const char16_t*>(text), size_t(len > 0 ? len / 2 : 0)));
      return true;
    case FM_ICONV: {
      std::string in = std::string(f.prefix) + std::string(text, size_t(len));
      out->assign(in.size() * 4 + 8, '\0');
      char* ip = in.data();
      char* op = out->data();
      size_t il = in.size(), ol = out->size();
      iconv(f.cd, nullptr, nullptr, nullptr, nullptr);
      while (il > 0 && iconv(f.cd, &ip, &il, &op, &ol) == size_t(-1)) {
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte the character set does not know is drawn as the replacement character.
        ip++, il--;
        if (ol >= 3) memcpy(op, "\xEF\xBF\xBD", 3), op += 3, ol -= 3;
      }
      out->resize(size_t(op - out->data()));
      return true;
    }
    default: {
      // libharu's text calls stop at a NUL byte: the text ends there.
      size_t n = strnlen(text, size_t(len));
      out->assign(text, n);
      (void)p;
      return true;
    }
  }
}

int realize(PDF* p, KitFont& f, bool quiet);

}  // namespace

bool unitfont(const KitFont& f) { return (f.mode == FM_UTF16 || f.mode == FM_ICONV) && f.def; }

int unitwidth(KitFont& f, char16_t c) {
  if (f.widths.empty()) f.widths.assign(65536, INT16_MIN);
  int16_t& w = f.widths[c];
  if (w == INT16_MIN) w = hpdf.HPDF_TTFontDef_GetCharWidth(f.def, c);
  return w;
}

namespace {

// The font of an FM_UBYTES font in a Latin code page, made when first needed; null when libharu
// cannot make it (noted).
HPDF_Font pagefont(PDF* p, KitFont& f, int page) {
  if (!f.pages[page]) {
    char enc[16];
    snprintf(enc, sizeof enc, "CP%d", kitlatincp[page]);
    f.pages[page] = hpdf.HPDF_GetFont(p->doc, f.name.c_str(), enc);
  }
  return f.pages[page];
}

// Bytes in the font in force (f) at the text position, which moves past them.
void showbytesat(PDF* p, KitFont& f, const char* bytes, bool single) {
  // A text drawn narrower or wider has the scale in its matrix, which libharu's call sets and
  // moves by; the fast paths write plain matrices only.
  const bool plain = p->hscale == 1;
  if (single && p->fast && plain && showbytes(p, bytes, p->moved)) {
    p->moved = false;
    return;
  }
  if (p->moved) {
    if (p->fast) movetext(p, p->tx, p->ty, p->hscale);
    else hpdf.HPDF_Page_SetTextMatrix(p->page, HPDF_REAL(p->hscale), 0, 0, 1, HPDF_REAL(p->tx),
                                      HPDF_REAL(p->ty));
    p->moved = false;
  }
  if (!single && p->fast && showunits(p, f, bytes)) return;
  hpdf.HPDF_Page_ShowText(p->page, bytes);
}

int showtext(PDF* p, const char* call, const char* text, int len, bool terminated) {
  if (needpage(p, call)) return -1;
  if (p->font < 0) return fail(p, PDF_RuntimeError, true, "%s: no font is set", call);
  KitFont& f = p->fonts[size_t(p->font)];
  // Bytes of a code page that end where the count does go to libharu as they are.
  const char* bytes = text;
  p->runs.clear();
  if (f.mode != FM_BYTES || !terminated) {
    harutext(p, f, text, len, &p->shown, &p->runs);
    bytes = p->shown.c_str();
  }
  if (!*bytes) return 0;
  if (!p->intext) {
    hpdf.HPDF_Page_BeginText(p->page);
    p->intext = true;
    p->moved = true;
    p->lineset = false;
  }
  bool single = f.mode == FM_BYTES || f.mode == FM_UBYTES;
  if (p->runs.empty()) {
    showbytesat(p, f, bytes, single);
  } else {
    // Each run in the font of its code page, the font in force again after the last.
    size_t from = 0;
    std::string run;
    for (const auto& [page, end] : p->runs) {
      HPDF_Font font = page ? pagefont(p, f, page) : f.font;
      if (font) hpdf.HPDF_Page_SetFontAndSize(p->page, font, HPDF_REAL(p->size));
      run.assign(p->shown, from, end - from);
      from = end;
      if (!font || run.empty()) continue;
      showbytesat(p, f, run.c_str(), single);
    }
    hpdf.HPDF_Page_SetFontAndSize(p->page, f.font, HPDF_REAL(p->size));
  }
  if (harucheck(p, call)) return -1;
  HPDF_Point pt = hpdf.HPDF_Page_GetCurrentTextPos(p->page);
  p->tx = pt.x, p->ty = pt.y;
  return 0;
}

double width(PDF* p, const char* call, const char* text, int len, int font, double size) {
  if (needdoc(p, call) || fontok(p, font, call) || realize(p, p->fonts[size_t(font)], false))
    return -1;
  KitFont& f = p->fonts[size_t(font)];
  std::string t;
  std::vector<std::pair<int, size_t>> runs;
  harutext(p, f, text, len, &t, &runs);
  if (t.empty()) return 0;
  if (unitfont(f)) {
    // The characters' widths, as libharu adds them up, for a text of the basic plane.
    const std::u16string u = utf8to16(t);
    int64_t sum = 0;
    bool plane = true;
    for (char16_t c : u) {
      if (c >= 0xD800 && c <= 0xDFFF) plane = false;
      sum += unitwidth(f, c);
    }
    if (plane) return double(sum) * size / 1000.0;
  }
  // A text all in the first page is one run, without a list.
  using Run = std::pair<int, size_t>;
  const Run all(0, t.size());
  const std::span<const Run> each = runs.empty() ? std::span<const Run>(&all, 1) : runs;
  double sum = 0;
  size_t from = 0;
  for (const auto& [page, end] : each) {
    HPDF_Font hf = page ? pagefont(p, f, page) : f.font;
    if (hf && end > from) {
      HPDF_TextWidth w = hpdf.HPDF_Font_TextWidth(
          hf, reinterpret_cast<const HPDF_BYTE*>(t.data() + from), HPDF_UINT(end - from));
      sum += double(w.width);
    }
    from = end;
  }
  if (harucheck(p, call)) return -1;
  return sum * size / 1000.0;
}

// A Unicode font's glyphs are named by the Identity collection: libharu names the Identity-H
// CMap there, a collection no reader knows.
void identity(PDF* p, HPDF_Font font) {
  auto* attr = static_cast<HPDF_FontAttr>(font->attr);
  if (!attr || !attr->descendant_font) return;
  auto info = static_cast<HPDF_Dict>(
      hpdf.HPDF_Dict_GetItem(attr->descendant_font, "CIDSystemInfo", HPDF_OCLASS_DICT));
  if (HPDF_String s = info ? hpdf.HPDF_String_New(p->doc->mmgr, "Identity", nullptr) : nullptr)
    hpdf.HPDF_Dict_Add(info, "Ordering", s);
}

// Makes libharu's font of a kit font; -1 (noted, reported unless quiet) when it cannot.
int realize(PDF* p, KitFont& f, bool quiet) {
  if (f.font) return 0;
  const char* haruname = f.name.c_str();
  bool bytes = f.mode == FM_BYTES || f.mode == FM_UBYTES;
  auto drop = [&] {
    p->haru = 0;
    hpdf.HPDF_ResetError(p->doc);
    if (f.cd != iconv_t(-1)) iconv_close(f.cd);
    f.cd = iconv_t(-1);
  };
  if (!f.file.empty()) {
    if (!bytes) useutf(p);
    haruname = loadttf(p, f.file, f.embed);
    if (!haruname || p->haru) {
      drop();
      return fail(p, PDF_IOError, !quiet, "PDF_findfont: \"%s\" (%s) is not a TrueType font "
                  "the kit can load", f.name.c_str(), f.file.c_str());
    }
    f.def = hpdf.HPDF_Doc_FindFontDef(p->doc, haruname);
  }
  f.font = hpdf.HPDF_GetFont(p->doc, haruname, f.haruenc);
  if (!f.font || p->haru) {
    drop();
    f.font = nullptr;
    return fail(p, PDF_ValueError, !quiet, "PDF_findfont: font \"%s\" does not support encoding "
                "\"%s\"", f.name.c_str(), f.encoding.c_str());
  }
  if (!bytes) identity(p, f.font);
  if (f.haruenc && bytes && (f.encoder = hpdf.HPDF_GetEncoder(p->doc, f.haruenc))) {
    f.code.assign(65536, 0);
    for (int b = 255; b >= 32; b--) {
      HPDF_UNICODE u = hpdf.HPDF_Encoder_GetUnicode(f.encoder, HPDF_UINT16(b));
      if (u) f.code[u] = uint8_t(b);
    }
  }
  f.pages[0] = f.font;
  return 0;
}

// The glyph ids a composite glyph of an embedded TrueType font is built of, read from the font
// file libharu embeds; none for a simple or empty glyph, or one the file cuts short.
std::vector<uint16_t> glyphparts(HPDF_TTFontDefAttr a, unsigned gid) {
  std::vector<uint16_t> parts;
  const HPDF_UINT32* loca = a->glyph_tbl.offsets;
  uint64_t at = loca[gid], end = loca[gid + 1];
  if (a->header.index_to_loc_format == 0) at *= 2, end *= 2;
  // A composite holds a few parts; no real one comes near 64 KB.
  if (end <= at + 10 || end - at > 65536) return parts;
  std::vector<uint8_t> g(size_t(end - at));
  HPDF_UINT n = HPDF_UINT(g.size());
  if (a->stream->seek_fn(a->stream, HPDF_INT(a->glyph_tbl.base_offset + at), HPDF_SEEK_SET) != HPDF_OK ||
      a->stream->read_fn(a->stream, g.data(), &n) != HPDF_OK || n != g.size())
    return parts;
  auto u16 = [&](size_t i) { return uint16_t(g[i] << 8 | g[i + 1]); };
  if (!(u16(0) & 0x8000)) return parts;  // contours counted: a simple glyph
  // After the contour count and the bounding box, each part: flags, glyph id, its offsets
  // (two words or two bytes) and its scale (none, one, two or four numbers).
  enum { WORDS = 0x01, SCALE = 0x08, MORE = 0x20, XYSCALE = 0x40, TWOBYTWO = 0x80 };
  for (size_t i = 10; i + 4 <= g.size();) {
    uint16_t flags = u16(i);
    parts.push_back(u16(i + 2));
    i += 4 + (flags & WORDS ? 4 : 2) +
         (flags & SCALE ? 2 : flags & XYSCALE ? 4 : flags & TWOBYTWO ? 8 : 0);
    if (!(flags & MORE)) break;
  }
  return parts;
}

// libharu keeps in a font's subset the glyphs the text used and the parts of those that are
// composites, but it reads a part's glyph id as a signed number, so a part above 32767 is
// left out, and it never looks at the parts of a part. Droid Sans Fallback builds many common
// Chinese characters from parts above that id, which readers then draw in pieces or not at
// all. Before the fonts are written, every glyph a used glyph is built of, at any depth, is
// marked as used here; libharu then copies them as it copies the others.
void markparts(PDF* p) {
  // libharu's font records are read as the headers built against lay them out: only a library
  // of that version has them so.
  const char* v = hpdf.HPDF_GetVersion();
  if (!v || strcmp(v, HPDF_VERSION_TEXT) != 0) return;
  std::vector<HPDF_FontDef> done;
  for (const KitFont& f : p->fonts) {
    HPDF_FontDef d = f.def;
    if (!d || d->type != HPDF_FONTDEF_TYPE_TRUETYPE ||
        std::find(done.begin(), done.end(), d) != done.end())
      continue;
    done.push_back(d);
    auto a = static_cast<HPDF_TTFontDefAttr>(d->attr);
    if (!a || !a->embedding || !a->stream || !a->glyph_tbl.flgs || !a->glyph_tbl.offsets) continue;
    std::vector<unsigned> todo;
    for (unsigned gid = 0; gid < a->num_glyphs; gid++)
      if (a->glyph_tbl.flgs[gid]) todo.push_back(gid);
    while (!todo.empty()) {
      unsigned gid = todo.back();
      todo.pop_back();
      for (uint16_t part : glyphparts(a, gid))
        if (part < a->num_glyphs && !a->glyph_tbl.flgs[part]) {
          a->glyph_tbl.flgs[part] = 1;
          todo.push_back(part);
        }
    }
  }
  // A glyph a damaged file cuts short only keeps its parts out; the read's error is no
  // failure of the document.
  p->haru = p->harudetail = 0;
  hpdf.HPDF_ResetError(p->doc);
}

}  // namespace

PDF* PDF_new2(PdfErrorHandler handler, void* opaque) {
  if (!haruready()) return nullptr;
  PDF* p = new (std::nothrow) PDF;
  if (!p) return nullptr;
  p->handler = handler;
  p->opaque = opaque;
  p->doc = hpdf.HPDF_New(haruerror, p);
  if (!p->doc) {
    delete p;
    return nullptr;
  }
  p->fast = harufast();
  hpdf.HPDF_SetCompressionMode(p->doc, HPDF_COMP_ALL);
  // One flat list of pages holds 32,767 at most: the pages go into a tree of nodes of
  // PAGES_PER_NODE pages each, as many nodes as the list holds.
  hpdf.HPDF_SetPagesConfiguration(p->doc, PAGES_PER_NODE);
  p->haru = 0;
  return p;
}

void* PDF_get_opaque(PDF* p) { return p ? p->opaque : nullptr; }

int PDF_get_errnum(PDF* p) { return p ? p->errnum : 0; }

const char* PDF_get_errmsg(PDF* p) { return p ? p->errmsg.c_str() : ""; }

namespace {

// The document through libharu's own stream in memory, copied to the file a block at a time.
bool savepublic(PDF* p, int* err) {
  errno = 0;
  bool ok = hpdf.HPDF_SaveToStream(p->doc) == HPDF_OK && !p->haru;
  std::vector<HPDF_BYTE> block(size_t(1) << 16);
  while (ok) {
    HPDF_UINT32 n = HPDF_UINT32(block.size());
    HPDF_STATUS st = hpdf.HPDF_ReadFromStream(p->doc, block.data(), &n);
    if (n && fwrite(block.data(), 1, n, p->fp) != n) ok = false;
    if (st == HPDF_STREAM_EOF) break;
    if (st != HPDF_OK) ok = false;
  }
  ok = ok && !p->haru && fflush(p->fp) == 0;
  *err = errno;
  return ok;
}

void dropdoc(PDF* p) {
  for (KitFont& f : p->fonts)
    if (f.mode == FM_ICONV && f.cd != iconv_t(-1)) iconv_close(f.cd);
  // The thread may be reading a page's text: it ends before the document goes.
  stoppacker(p);
  p->fonts.clear();
  p->loaded.clear();
  p->images.clear();
  unplace(p);
  if (p->doc) {
    // A document dropped halfway (a failed call between a save and its restore) has pages with
    // saved states still open; libharu frees only the state on top when it frees a page.
    HPDF_List pages = p->doc->page_list;
    for (HPDF_UINT i = 0; pages && i < pages->count; i++) {
      auto page = static_cast<HPDF_Page>(hpdf.HPDF_List_ItemAt(pages, i));
      auto* attr = page ? static_cast<HPDF_PageAttr>(page->attr) : nullptr;
      while (attr && attr->gstate && attr->gstate->prev)
        attr->gstate = hpdf.HPDF_GState_Free(page->mmgr, attr->gstate);
    }
    hpdf.HPDF_Free(p->doc);
  }
  p->doc = nullptr;
  spoolclose(p);
  p->page = nullptr;
  p->intext = false;
  p->font = -1;
  p->utf = false;
  p->userpw.clear();
  p->masterpw.clear();
  p->perms = -1;
  p->viewer.clear();
  p->openaction.clear();
  p->pagemode.clear();
  p->pages.clear();
  p->marks.clear();
  p->destpage = 0;
  p->desttop = 0;
  p->transition.clear();
  p->duration = 0;
}
}  // namespace

void PDF_delete(PDF* p) {
  if (!p) return;
  trace(p, "PDF_delete");
  dropdoc(p);
  if (p->trace) {
    // The trace takes its name only now, as every output of a run does: never over a file the
    // run turned out to read (a picture whose name was made as it ran).
    const bool keep = !osoutwanted(osoutpath(p->traceout));
    fclose(p->trace);
    osoutdone(p->traceout, keep);
  }
  delete p;
}

namespace {

// The permission word of a list of "no..." words: the PDF's P value with those bits cleared.
int64_t permword(const char* list, bool* ok) {
  static const struct {
    const char* word;
    uint32_t bit;
  } words[] = {{"noprint", 1u << 2},      {"nomodify", 1u << 3},   {"nocopy", 1u << 4},
               {"noannots", 1u << 5},     {"noforms", 1u << 8},    {"noaccessible", 1u << 9},
               {"noassemble", 1u << 10},  {"nohiresprint", 1u << 11}};
  uint32_t p = 0xFFFFFFFCu;
  *ok = true;
  std::string w;
  for (const char* c = list;; ++c) {
    if (*c && *c != ' ' && *c != ',') {
      w += char(tolower(uint8_t(*c)));
      continue;
    }
    if (!w.empty()) {
      bool found = false;
      for (const auto& x : words)
        if (w == x.word) p &= ~x.bit, found = true;
      *ok = *ok && found;
      w.clear();
    }
    if (!*c) break;
  }
  return int64_t(p);
}

// The PDF name of a transition style; null for an unknown one.
const char* transitionname(const std::string& t) {
  static const struct {
    const char* ours;
    const char* pdf;
  } styles[] = {{"replace", "R"}, {"glitter", "Glitter"}, {"dissolve", "Dissolve"}, {"wipe", "Wipe"},
                {"box", "Box"},   {"blinds", "Blinds"},   {"split", "Split"}};
  for (const auto& x : styles)
    if (t == x.ours) return x.pdf;
  return nullptr;
}

// The transition and display duration in force, on a page.
void puttransition(PDF* p, HPDF_Page page) {
  if (!p->transition.empty()) {
    HPDF_Dict d = hpdf.HPDF_Dict_New(p->doc->mmgr);
    if (!d) return;
    hpdf.HPDF_Dict_AddName(d, "Type", "Trans");
    hpdf.HPDF_Dict_AddName(d, "S", transitionname(p->transition));
    hpdf.HPDF_Dict_Add(page, "Trans", d);
  }
  if (p->duration > 0) hpdf.HPDF_Dict_AddReal(page, "Dur", HPDF_REAL(p->duration));
}

// The document options among the parameters; 1 for a key that is none of them.
int docparam(PDF* p, const char* key, const char* value) {
  // The pages of a document without passwords are written as they end, unenciphered.
  if ((streq(key, "userpassword") || streq(key, "masterpassword")) && *value && p->direct)
    return fail(p, PDF_RuntimeError, true, "PDF_set_parameter: %s is set before the first page", key);
  if (streq(key, "userpassword")) return p->userpw = value, 0;
  if (streq(key, "masterpassword")) return p->masterpw = value, 0;
  if (streq(key, "permissions")) {
    bool ok;
    p->perms = permword(value, &ok);
    if (!ok) return fail(p, PDF_ValueError, true, "PDF_set_parameter: bad permissions \"%s\"", value);
    return 0;
  }
  static const char* const flags[] = {"hidetoolbar", "hidemenubar", "hidewindowui",
                                      "fitwindow", "centerwindow", "displaydoctitle"};
  for (const char* f : flags)
    if (streq(key, f)) {
      if (strcasecmp(value, "true") && strcasecmp(value, "false"))
        return fail(p, PDF_ValueError, true, "PDF_set_parameter: bad value \"%s\" for \"%s\"",
                    value, key);
      p->viewer.emplace_back(key, strcasecmp(value, "true") == 0 ? "true" : "false");
      return 0;
    }
  if (streq(key, "nonfullscreenpagemode") || streq(key, "direction")) {
    p->viewer.emplace_back(key, value);
    return 0;
  }
  if (streq(key, "openaction")) return p->openaction = value, 0;
  if (streq(key, "openmode")) {
    if (!streq(value, "none") && !streq(value, "bookmarks") && !streq(value, "thumbnails") &&
        !streq(value, "fullscreen"))
      return fail(p, PDF_ValueError, true, "PDF_set_parameter: bad open mode \"%s\"", value);
    return p->pagemode = value, 0;
  }
  if (streq(key, "bookmarkdest")) {
    long page = 0;
    double top = 0;
    if (sscanf(value, "type=fixed page=%ld top=%lf", &page, &top) != 2 || page < 1)
      return fail(p, PDF_ValueError, true, "PDF_set_parameter: bad bookmark destination \"%s\"",
                  value);
    p->destpage = page, p->desttop = top;
    return 0;
  }
  if (streq(key, "transition")) {
    if (!transitionname(value))
      return fail(p, PDF_ValueError, true, "PDF_set_parameter: unknown transition \"%s\"", value);
    p->transition = value;
    if (p->page) puttransition(p, p->page);
    return 0;
  }
  return 1;
}

// The viewer preferences as the catalog's dictionary.
void putviewer(PDF* p) {
  if (p->viewer.empty()) return;
  HPDF_Dict d = hpdf.HPDF_Dict_New(p->doc->mmgr);
  if (!d) return;
  static const struct {
    const char* key;
    const char* name;
  } names[] = {{"hidetoolbar", "HideToolbar"},   {"hidemenubar", "HideMenubar"},
               {"hidewindowui", "HideWindowUI"}, {"fitwindow", "FitWindow"},
               {"centerwindow", "CenterWindow"}, {"displaydoctitle", "DisplayDocTitle"}};
  for (const auto& [key, value] : p->viewer) {
    for (const auto& n : names)
      if (key == n.key) hpdf.HPDF_Dict_AddBoolean(d, n.name, value == "true");
    if (key == "nonfullscreenpagemode")
      hpdf.HPDF_Dict_AddName(d, "NonFullScreenPageMode",
                        value == "usethumbs" ? "UseThumbs" : value == "useoutlines" ? "UseOutlines"
                                                                                 : "UseNone");
    if (key == "direction") hpdf.HPDF_Dict_AddName(d, "Direction", value == "r2l" ? "R2L" : "L2R");
  }
  hpdf.HPDF_Dict_Add(p->doc->catalog, "ViewerPreferences", d);
}

// The open action "type=... left=... top=... right=... bottom=... zoom=..." on the first page.
void putopen(PDF* p) {
  HPDF_Page first = pagefor(p, 0);
  if (p->openaction.empty() || !first) return;
  std::string type;
  double left = 0, top = 0, right = 0, bottom = 0, zoom = 0;
  std::string t = p->openaction + " ";
  size_t at = 0;
  while (at < t.size()) {
    size_t e = t.find(' ', at);
    std::string part = t.substr(at, e - at);
    at = e + 1;
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string k = part.substr(0, eq), v = part.substr(eq + 1);
    if (k == "type") type = v;
    else if (k == "left") left = strtod(v.c_str(), nullptr);
    else if (k == "top") top = strtod(v.c_str(), nullptr);
    else if (k == "right") right = strtod(v.c_str(), nullptr);
    else if (k == "bottom") bottom = strtod(v.c_str(), nullptr);
    else if (k == "zoom") zoom = strtod(v.c_str(), nullptr);
  }
  HPDF_Destination d = hpdf.HPDF_Page_CreateDestination(first);
  if (!d) return;
  auto r = [](double v) { return HPDF_REAL(v); };
  if (type == "fitwindow") hpdf.HPDF_Destination_SetFit(d);
  else if (type == "fixed") hpdf.HPDF_Destination_SetXYZ(d, r(left), r(top), r(zoom > 0 ? zoom : 1));
  else if (type == "fitwidth") hpdf.HPDF_Destination_SetFitH(d, r(top));
  else if (type == "fitheight") hpdf.HPDF_Destination_SetFitV(d, r(left));
  else if (type == "fitrect") hpdf.HPDF_Destination_SetFitR(d, r(left), r(bottom), r(right), r(top));
  else if (type == "fitvisible") hpdf.HPDF_Destination_SetFitB(d);
  else if (type == "fitvisiblewidth") hpdf.HPDF_Destination_SetFitBH(d, r(top));
  else if (type == "fitvisibleheight") hpdf.HPDF_Destination_SetFitBV(d, r(left));
  else return;
  hpdf.HPDF_SetOpenAction(p->doc, d);
}

// The page mode and the bookmarks' destinations, "/XYZ null top null" on their pages: the
// viewer keeps its column and zoom. A destination past the last page is left out.
void putmarks(PDF* p) {
  static const struct {
    const char* ours;
    HPDF_PageMode mode;
  } modes[] = {{"none", HPDF_PAGE_MODE_USE_NONE},
               {"bookmarks", HPDF_PAGE_MODE_USE_OUTLINE},
               {"thumbnails", HPDF_PAGE_MODE_USE_THUMBS},
               {"fullscreen", HPDF_PAGE_MODE_FULL_SCREEN}};
  for (const auto& m : modes)
    if (p->pagemode == m.ours) hpdf.HPDF_SetPageMode(p->doc, m.mode);
  for (const PDF::Mark& m : p->marks) {
    if (m.page < 1 || size_t(m.page) > p->pages.size()) continue;
    HPDF_Page page = pagefor(p, size_t(m.page) - 1);
    HPDF_Destination d = hpdf.HPDF_Page_CreateDestination(page);
    if (!d) continue;
    hpdf.HPDF_Array_Clear(d);
    hpdf.HPDF_Array_Add(d, page);
    hpdf.HPDF_Array_AddName(d, "XYZ");
    hpdf.HPDF_Array_Add(d, hpdf.HPDF_Null_New(p->doc->mmgr));
    hpdf.HPDF_Array_AddReal(d, HPDF_REAL(m.top));
    hpdf.HPDF_Array_Add(d, hpdf.HPDF_Null_New(p->doc->mmgr));
    hpdf.HPDF_Outline_SetDestination(m.outline, d);
  }
}

// Passwords and permissions: RC4 with a 128-bit key from PDF 1.4 on, 40 bits before.
void putsecurity(PDF* p) {
  if (p->masterpw.empty()) return;
  hpdf.HPDF_SetPassword(p->doc, p->masterpw.c_str(), p->userpw.c_str());
  if (p->doc->pdf_version >= HPDF_VER_14) hpdf.HPDF_SetEncryptionMode(p->doc, HPDF_ENCRYPT_R3, 16);
  else hpdf.HPDF_SetEncryptionMode(p->doc, HPDF_ENCRYPT_R2, 5);
  if (p->doc->encrypt_dict) {
    HPDF_Encrypt e = hpdf.HPDF_EncryptDict_GetAttr(p->doc->encrypt_dict);
    if (e) e->permission = HPDF_INT(uint32_t(p->perms < 0 ? 0xFFFFFFFCu : uint32_t(p->perms)));
  }
}

}  // namespace

int PDF_set_parameter(PDF* p, const char* key, const char* value) {
  if (!p || !key) return -1;
  if (!value) value = "";
  // Passwords go into no trace.
  const bool secret = streq(key, "userpassword") || streq(key, "masterpassword");
  trace(p, "PDF_set_parameter(\"%s\", \"%s\")", key, secret ? "***" : value);
  if (int r = docparam(p, key, value); r != 1) return r;
  auto yes = [&](bool* flag) {
    if (strcasecmp(value, "true") && strcasecmp(value, "false"))
      return fail(p, PDF_ValueError, true, "PDF_set_parameter: bad value \"%s\" for \"%s\"", value,
                  key);
    *flag = strcasecmp(value, "true") == 0;
    return 0;
  };
  if (streq(key, "compatibility")) {
    HPDF_PDFVer v = streq(value, "1.3") ? HPDF_VER_13 : streq(value, "1.4") ? HPDF_VER_14
                    : streq(value, "1.5") ? HPDF_VER_15 : HPDF_VER_EOF;
    if (v == HPDF_VER_EOF)
      return fail(p, PDF_ValueError, true, "PDF_set_parameter: unknown compatibility \"%s\"", value);
    if (needdoc(p, "PDF_set_parameter")) return -1;
    p->doc->pdf_version = v;
    return 0;
  }
  if (streq(key, "SearchPath")) {
    p->searchpath.clear();
    std::string s(value), part;
    for (char c : s + ";") {
      if (c == ';' || c == ':') {
        if (!part.empty()) p->searchpath.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    return 0;
  }
  if (streq(key, "resourcefile")) return p->resourcefile = value, 0;
  if (streq(key, "fontwarning")) return yes(&p->fontwarning);
  if (streq(key, "autosubsetting")) {
    bool ignored;  // TrueType fonts are always embedded as subsets
    return yes(&ignored);
  }
  if (streq(key, "tracefile")) {
    p->tracefile = value;
    return 0;
  }
  if (streq(key, "debug")) {
    p->debug = strchr(value, 't') != nullptr;
    if (p->debug && !p->trace && !p->tracefile.empty()) {
      // Opened as every output is: whole or not at all, through no link planted in a shared
      // folder, never over a file the run reads.
      p->trace = osoutopen(p->tracefile.c_str(), "w", &p->traceout);
      if (!p->trace)
        return fail(p, PDF_IOError, true, "cannot open the trace file %s: %s", p->tracefile.c_str(),
                    strerror(errno));
    }
    return 0;
  }
  return fail(p, PDF_ValueError, true, "PDF_set_parameter: unknown parameter \"%s\"", key);
}

int PDF_set_value(PDF* p, const char* key, double value) {
  if (!p || !key) return -1;
  trace(p, "PDF_set_value(\"%s\", %g)", key, value);
  if (streq(key, "compress")) {
    if (value < 0 || value > 9)
      return fail(p, PDF_ValueError, true, "PDF_set_value: compress %g is not 0 to 9", value);
    p->compress = int(value);
    if (needdoc(p, "PDF_set_value")) return -1;
    hpdf.HPDF_SetCompressionMode(p->doc, p->compress ? HPDF_COMP_ALL : HPDF_COMP_NONE);
    return harucheck(p, "PDF_set_value");
  }
  if (streq(key, "subsetlimit") || streq(key, "subsetminsize")) return 0;
  if (streq(key, "charspacing")) {
    if (needpage(p, "PDF_set_value")) return -1;
    hpdf.HPDF_Page_SetCharSpace(p->page, HPDF_REAL(value));
    return harucheck(p, "PDF_set_value");
  }
  if (streq(key, "horizscaling")) {
    if (!(value > 0))
      return fail(p, PDF_ValueError, true, "PDF_set_value: horizscaling %g is not above 0", value);
    // The next text sets its matrix afresh, at the text position in force.
    if (value / 100 != p->hscale) p->hscale = value / 100, p->moved = true;
    return 0;
  }
  if (streq(key, "duration")) {
    if (!(value >= 0))
      return fail(p, PDF_ValueError, true, "PDF_set_value: duration %g is below 0", value);
    p->duration = value;
    if (p->page) puttransition(p, p->page);
    return 0;
  }
  return fail(p, PDF_ValueError, true, "PDF_set_value: unknown value \"%s\"", key);
}

double PDF_get_value(PDF* p, const char* key, double modifier) {
  if (!p || !key) return -1;
  if (streq(key, "font")) return p->font;
  if (streq(key, "fontsize")) return p->size;
  if (streq(key, "textx")) return p->tx;
  if (streq(key, "texty")) return p->ty;
  if (streq(key, "tempfail")) return p->tempfail;
  if (streq(key, "imagewidth") || streq(key, "imageheight")) {
    if (imageok(p, int(modifier), "PDF_get_value")) return -1;
    const PDF::Img& i = p->images[size_t(modifier)];
    return streq(key, "imagewidth") ? i.w : i.h;
  }
  return fail(p, PDF_ValueError, true, "PDF_get_value: unknown value \"%s\"", key);
}

namespace {
const struct {
  const char* key;
  HPDF_InfoType type;
} infostd[] = {{"Title", HPDF_INFO_TITLE},     {"Author", HPDF_INFO_AUTHOR},
               {"Subject", HPDF_INFO_SUBJECT}, {"Keywords", HPDF_INFO_KEYWORDS},
               {"Creator", HPDF_INFO_CREATOR}};
}  // namespace

const char* PDF_info_standard(int i) {
  return i >= 0 && i < int(std::size(infostd)) ? infostd[i].key : nullptr;
}

int PDF_set_info(PDF* p, const char* key, const char* value) {
  if (needdoc(p, "PDF_set_info") || !key) return -1;
  if (!value) value = "";
  trace(p, "PDF_set_info(\"%s\", \"%s\")", key, value);
  if (streq(key, "Producer") || streq(key, "CreationDate") || streq(key, "ModDate"))
    return fail(p, PDF_ValueError, true, "PDF_set_info: \"%s\" is set by the kit", key);
  // A standard key's entry goes where libharu's own call would put it, in the dictionary that
  // call makes.
  if (!p->doc->info) hpdf.HPDF_SetInfoAttr(p->doc, HPDF_INFO_PRODUCER, "");
  if (p->doc->info) {
    HPDF_String s = textstring(p, value);
    if (s) hpdf.HPDF_Dict_Add(p->doc->info, key, s);
  }
  return harucheck(p, "PDF_set_info");
}

int PDF_open_fp(PDF* p, FILE* fp, const char* name) {
  if (needdoc(p, "PDF_open_fp")) return -1;
  trace(p, "PDF_open_fp");
  if (p->fp) return fail(p, PDF_RuntimeError, true, "PDF_open_fp: the document is already open");
  if (!fp) return fail(p, PDF_IOError, true, "PDF_open_fp: no file");
  p->fp = fp;
  p->fpname = name ? name : "";
  return 0;
}

namespace {
// Where the finished pages wait for the document's end, for a failure's message: the temporary
// folder when the spool file is there, else memory.
std::string spoolplace(const PDF* p) {
  return p->spool ? ostempplace() : "memory";
}
}  // namespace

int PDF_close(PDF* p) {
  if (needdoc(p, "PDF_close")) return -1;
  trace(p, "PDF_close");
  if (!p->fp) return fail(p, PDF_RuntimeError, true, "PDF_close: the document was not opened");
  if (p->page) PDF_end_page(p);
  markparts(p);
  if (p->fast) {
    takepacked(p, true);
    putunicode(p);
  }
  putviewer(p);
  putopen(p);
  putmarks(p);
  putsecurity(p);
  int e = 0;
  bool written = p->fast ? savefast(p, &e) : savepublic(p, &e);
  bool bad = p->haru != 0 || !written;
  p->haru = 0;
  // The finished pages that could not be kept are what failed, not the document's own file.
  const std::string kept = bad && p->spoolbad ? spoolplace(p) : "";
  if (!kept.empty() && p->spool) p->tempfail = e ? e : EIO;
  dropdoc(p);
  p->fp = nullptr;
  const std::string file = std::move(p->fpname);
  p->fpname.clear();
  if (!kept.empty())
    return fail(p, PDF_IOError, true, "PDF_close: the finished pages cannot be kept in %s: %s",
                kept.c_str(), strerror(e ? e : EIO));
  if (bad && !file.empty())
    return fail(p, PDF_IOError, true, "PDF_close: cannot write the document %s: %s", file.c_str(),
                strerror(e ? e : EIO));
  if (bad) return fail(p, PDF_IOError, true, "PDF_close: cannot write the document: %s",
                       strerror(e ? e : EIO));
  return 0;
}

int PDF_begin_page(PDF* p, double w, double h) {
  if (needdoc(p, "PDF_begin_page")) return -1;
  trace(p, "PDF_begin_page(%g, %g)", w, h);
  if (p->page) return fail(p, PDF_RuntimeError, true, "PDF_begin_page: a page is already open");
  if (w < 3 || h < 3 || w > 14400 || h > 14400)
    return fail(p, PDF_ValueError, true, "PDF_begin_page: page size %g by %g is outside 3 to 14400",
                w, h);
  p->page = hpdf.HPDF_AddPage(p->doc);
  if (harucheck(p, "PDF_begin_page")) return -1;
  if (p->pages.empty()) p->direct = writesdirect(p);
  PDF::PageRec r;
  r.id[0] = p->page->header.obj_id & 0x00FFFFFF;
  p->pages.push_back(r);
  puttransition(p, p->page);
  hpdf.HPDF_Page_SetWidth(p->page, HPDF_REAL(w));
  hpdf.HPDF_Page_SetHeight(p->page, HPDF_REAL(h));
  p->intext = false;
  p->moved = true;
  p->tx = p->ty = 0;
  p->font = -1;
  p->size = 0;
  p->saved.clear();
  p->pagelevel = p->compress;
  return harucheck(p, "PDF_begin_page");
}

int PDF_end_page(PDF* p) {
  if (needpage(p, "PDF_end_page")) return -1;
  trace(p, "PDF_end_page");
  endtext(p);
  if (p->fast) packpage(p);
  p->page = nullptr;
  if (p->fast) takepacked(p, false);
  if (p->spoolbad) {
    const int e = p->spoolerr ? p->spoolerr : EIO;
    if (p->spool) p->tempfail = e;
    return fail(p, PDF_IOError, true, "PDF_end_page: the finished pages cannot be kept in %s: %s",
                spoolplace(p).c_str(), strerror(e));
  }
  return harucheck(p, "PDF_end_page");
}

int PDF_findfont(PDF* p, const char* name, const char* encoding, int embed) {
  if (needdoc(p, "PDF_findfont") || !name || !encoding) return -1;
  trace(p, "PDF_findfont(\"%s\", \"%s\", %d)", name, encoding, embed);
  std::string n(name), e(encoding);
  const CjkFont* cjk = nullptr;
  for (const CjkFont& c : cjkfonts)
    if (n == c.name) cjk = &c;
  // A stand-in for a CJK font is always embedded: a reader has no font of that name.
  if (cjk) embed = 1;
  for (size_t i = 0; i < p->fonts.size(); i++)
    if (p->fonts[i].name == n && p->fonts[i].encoding == e &&
        (p->fonts[i].embed == embed || p->fonts[i].file.empty()))
      return int(i);
  bool quiet = !p->fontwarning;
  KitFont f{n, e, embed, nullptr, nullptr, nullptr, {}, FM_BYTES, iconv_t(-1), "", "", nullptr, {},
            {}, {}};
  // The base 14 take Unicode text through the Latin code pages; what none holds is missing.
  bool ubytes = base14(n) && strieq(e, "unicode");
  const Cmap* cmap = nullptr;
  for (const Cmap& c : cmaps)
    if (e == c.name) cmap = &c;
  std::string file;
  if (cjk) {
    if (!cmap)
      return fail(p, PDF_ValueError, !quiet, "PDF_findfont: CMap \"%s\" does not fit font \"%s\"",
                  encoding, name);
    for (const char* fam : cjk->families)
      if (fam && file.empty()) file = fcfind(FC_FAMILY, fam);
    if (file.empty())
      return fail(p, PDF_IOError, !quiet, "PDF_findfont: no Unicode font is installed for \"%s\"",
                  name);
    f.mode = cmap->charset ? FM_ICONV : FM_UTF16;
    if (cmap->charset) {
      f.cd = iconv_open("UTF-8", cmap->charset);
      f.prefix = cmap->prefix;
      if (f.cd == iconv_t(-1))
        return fail(p, PDF_SystemError, !quiet, "PDF_findfont: no converter for CMap \"%s\"",
                    encoding);
    }
  } else if (cmap) {
    return fail(p, PDF_ValueError, !quiet, "PDF_findfont: font \"%s\" takes no CMap", name);
  } else if (ubytes) {
    f.mode = FM_UBYTES;
  } else if (strieq(e, "unicode")) {
    f.mode = FM_UTF16;
  } else if (!strieq(e, "builtin") && !encodername(e)) {
    return fail(p, PDF_ValueError, !quiet, "PDF_findfont: unknown encoding \"%s\"", encoding);
  }
  bool bytes = f.mode == FM_BYTES || f.mode == FM_UBYTES;
  if (!base14(n) || !bytes) {
    if (file.empty()) file = fontfile(p, n);
    if (file.empty()) {
      if (f.cd != iconv_t(-1)) iconv_close(f.cd);
      return fail(p, PDF_IOError, !quiet, "PDF_findfont: font \"%s\" cannot be found%s", name,
                  base14(n) ? " as a TrueType file for this encoding" : "");
    }
  } else if (embed) {
    // The base 14 have no font file to embed.
    return fail(p, PDF_ValueError, !quiet, "PDF_findfont: font \"%s\" cannot be embedded", name);
  }
  f.file = file;
  f.haruenc = !bytes ? "UTF-8" : ubytes ? "CP1252" : strieq(e, "builtin") ? nullptr
                                                     : encodername(e);
  // A TrueType font is loaded when first used, unless it is to be embedded: libharu keeps the
  // embedding a file was first loaded with, and a look at the encoding must not decide it.
  if ((f.file.empty() || f.embed) && realize(p, f, quiet)) return -1;
  p->fonts.push_back(f);
  return int(p->fonts.size() - 1);
}

int PDF_setfont(PDF* p, int font, double size) {
  if (needpage(p, "PDF_setfont") || fontok(p, font, "PDF_setfont")) return -1;
  trace(p, "PDF_setfont(%d, %g)", font, size);
  if (size <= 0) return fail(p, PDF_ValueError, true, "PDF_setfont: bad font size %g", size);
  if (realize(p, p->fonts[size_t(font)], false)) return -1;
  if (!p->fast || !setfontsize(p, p->fonts[size_t(font)].font, size))
    hpdf.HPDF_Page_SetFontAndSize(p->page, p->fonts[size_t(font)].font, HPDF_REAL(size));
  if (harucheck(p, "PDF_setfont")) return -1;
  p->font = font;
  p->size = size;
  return 0;
}

double PDF_stringwidth(PDF* p, const char* text, int font, double size) {
  return width(p, "PDF_stringwidth", text, text ? int(strlen(text)) : 0, font, size);
}

double PDF_stringwidth2(PDF* p, const char* text, int len, int font, double size) {
  return width(p, "PDF_stringwidth2", text, text ? len : 0, font, size);
}

int PDF_missing(PDF* p, char16_t* text, int* len, int font, char16_t subst) {
  if (needdoc(p, "PDF_missing") || fontok(p, font, "PDF_missing") ||
      realize(p, p->fonts[size_t(font)], false))
    return -1;
  KitFont& f = p->fonts[size_t(font)];
  int n = 0, k = 0;
  for (int i = 0; i < *len; i++) {
    char16_t c = text[i];
    bool ok;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // libharu's fonts hold the basic plane only: a character beyond it, its two units or a
      // lone one, is one that cannot be drawn.
      if (c <= 0xDBFF && i + 1 < *len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) i++;
      ok = false;
    } else if (c < 0x20) {
      ok = true;
    } else if (f.mode == FM_UBYTES) {
      unsigned char b;
      ok = c == 0xAD || kitlatinpage(c, -1, &b) >= 0;
    } else if (f.mode == FM_BYTES) {
      ok = f.code.empty() || f.code[c];  // a built-in encoding takes what it is given
    } else if (unitfont(f)) {
      if (f.glyphs.empty()) f.glyphs.assign(65536, 0);
      uint8_t& has = f.glyphs[c];
      if (!has) has = hpdf.HPDF_TTFontDef_GetGlyphid(f.def, c) != 0 ? 1 : 2;
      ok = has == 1;
    } else {
      ok = f.def && hpdf.HPDF_TTFontDef_GetGlyphid(f.def, c) != 0;
    }
    if (!ok) c = subst, n++;
    text[k++] = c;
  }
  *len = k;
  p->haru = 0;
  hpdf.HPDF_ResetError(p->doc);
  return n;
}

int PDF_fontwith(const char16_t* text, int n, int mono, const char* avoid, char* name, int cap,
                 int* had) {
  if (had) *had = 0;
  if (!text || n < 0 || !name || cap <= 0) return -1;
  // Where no font has them all, one that has the most of the first of them; with no text, any.
  // A font that has the first k characters has every fewer, so the most is found by halves;
  // A character beyond the basic plane is had by no font the kit draws with (libharu's fonts
  // hold the basic plane only), so the characters are counted up to the first of them.
  const std::string other = avoid ? avoid : "";
  std::vector<int> ends;  // where each character ends, in units
  for (int i = 0; i < n && (text[i] < 0xD800 || text[i] > 0xDFFF); i++) ends.push_back(i + 1);
  std::string f = n ? "" : fontwith(u"", mono != 0, other);
  size_t most = 0;  // the characters f has
  for (size_t lo = 1, hi = ends.size(); lo <= hi;) {
    const size_t k = (lo + hi) / 2;
    std::string g = fontwith(std::u16string(text, size_t(ends[k - 1])), mono != 0, other);
    if (g.empty()) {
      hi = k - 1;
    } else {
      f = g, most = k;
      lo = k + 1;
    }
  }
  snprintf(name, size_t(cap), "%s", f.c_str());
  if (f.empty() || int(f.size()) >= cap) return -1;
  if (had) *had = int(most);
  return 0;
}

int PDF_show(PDF* p, const char* text) {
  trace(p, "PDF_show(\"%s\")", text ? text : "");
  return showtext(p, "PDF_show", text ? text : "", text ? int(strlen(text)) : 0, true);
}

int PDF_show2(PDF* p, const char* text, int len) {
  trace(p, "PDF_show2(%d bytes)", len);
  return showtext(p, "PDF_show2", text ? text : "", text ? len : 0, false);
}

int PDF_show_xy(PDF* p, const char* text, double x, double y) {
  if (PDF_set_text_pos(p, x, y)) return -1;
  return PDF_show(p, text);
}

int PDF_set_text_pos(PDF* p, double x, double y) {
  if (needpage(p, "PDF_set_text_pos")) return -1;
  trace(p, "PDF_set_text_pos(%g, %g)", x, y);
  p->tx = x, p->ty = y;
  p->moved = true;
  return 0;
}

int PDF_setcolor(PDF* p, const char* fstype, const char* space, double c1, double c2, double c3,
                 double) {
  if (needpage(p, "PDF_setcolor") || !fstype || !space) return -1;
  trace(p, "PDF_setcolor(\"%s\", \"%s\", %g, %g, %g)", fstype, space, c1, c2, c3);
  bool fill = streq(fstype, "fill") || streq(fstype, "both");
  bool stroke = streq(fstype, "stroke") || streq(fstype, "both");
  bool gray = streq(space, "gray"), rgb = streq(space, "rgb");
  if ((!fill && !stroke) || (!gray && !rgb))
    return fail(p, PDF_ValueError, true, "PDF_setcolor: bad type \"%s\" or space \"%s\"", fstype,
                space);
  auto clip = [](double v) { return HPDF_REAL(v < 0 ? 0 : v > 1 ? 1 : v); };
  if (gray) c2 = c3 = c1;
  if (fill) hpdf.HPDF_Page_SetRGBFill(p->page, clip(c1), clip(c2), clip(c3));
  if (stroke) hpdf.HPDF_Page_SetRGBStroke(p->page, clip(c1), clip(c2), clip(c3));
  return harucheck(p, "PDF_setcolor");
}

int PDF_setlinewidth(PDF* p, double w) {
  return gop(p, "PDF_setlinewidth", [&] { hpdf.HPDF_Page_SetLineWidth(p->page, HPDF_REAL(w)); });
}

int PDF_save(PDF* p) {
  int r = gop(p, "PDF_save", [&] { hpdf.HPDF_Page_GSave(p->page); });
  if (!r) p->saved.emplace_back(p->font, p->size);
  return r;
}

int PDF_restore(PDF* p) {
  int r = gop(p, "PDF_restore", [&] { hpdf.HPDF_Page_GRestore(p->page); });
  // The font in force came back with the graphics state: the kit's font saved with it, since
  // two kit fonts can share libharu's (a core font in CP1252 and the same font taken in the
  // Latin code pages), and each takes its text in its own way.
  if (!r && p->page && !p->saved.empty()) {
    p->font = p->saved.back().first;
    p->size = p->saved.back().second;
    p->saved.pop_back();
  } else if (!r && p->page) {
    HPDF_Font f = hpdf.HPDF_Page_GetCurrentFont(p->page);
    if (p->font < 0 || p->fonts[size_t(p->font)].font != f)
      for (size_t i = 0; i < p->fonts.size(); i++)
        if (p->fonts[i].font == f) p->font = int(i);
    p->size = hpdf.HPDF_Page_GetCurrentFontSize(p->page);
  }
  return r;
}

int PDF_rect(PDF* p, double x, double y, double w, double h) {
  return gop(p, "PDF_rect", [&] {
    hpdf.HPDF_Page_Rectangle(p->page, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(w), HPDF_REAL(h));
  });
}

int PDF_moveto(PDF* p, double x, double y) {
  return gop(p, "PDF_moveto", [&] { hpdf.HPDF_Page_MoveTo(p->page, HPDF_REAL(x), HPDF_REAL(y)); });
}

int PDF_lineto(PDF* p, double x, double y) {
  return gop(p, "PDF_lineto", [&] { hpdf.HPDF_Page_LineTo(p->page, HPDF_REAL(x), HPDF_REAL(y)); });
}

int PDF_closepath(PDF* p) { return gop(p, "PDF_closepath", [&] { hpdf.HPDF_Page_ClosePath(p->page); }); }

int PDF_stroke(PDF* p) { return gop(p, "PDF_stroke", [&] { hpdf.HPDF_Page_Stroke(p->page); }); }

int PDF_fill(PDF* p) { return gop(p, "PDF_fill", [&] { hpdf.HPDF_Page_Fill(p->page); }); }

int PDF_closepath_stroke(PDF* p) {
  return gop(p, "PDF_closepath_stroke", [&] { hpdf.HPDF_Page_ClosePathStroke(p->page); });
}

int PDF_closepath_fill_stroke(PDF* p) {
  return gop(p, "PDF_closepath_fill_stroke", [&] { hpdf.HPDF_Page_ClosePathFillStroke(p->page); });
}

int PDF_set_border_style(PDF* p, const char* style, double w) {
  if (!p) return -1;
  trace(p, "PDF_set_border_style(\"%s\", %g)", style ? style : "", w);
  if (!style || (!streq(style, "solid") && !streq(style, "dashed")) || w < 0)
    return fail(p, PDF_ValueError, true, "PDF_set_border_style: bad style or width");
  p->border = w;
  return 0;
}

int PDF_add_weblink(PDF* p, double llx, double lly, double urx, double ury, const char* url) {
  if (needpage(p, "PDF_add_weblink")) return -1;
  trace(p, "PDF_add_weblink(%g, %g, %g, %g, \"%s\")", llx, lly, urx, ury, url ? url : "");
  if (!url || !*url) return fail(p, PDF_ValueError, true, "PDF_add_weblink: empty target");
  HPDF_Rect r = {HPDF_REAL(llx), HPDF_REAL(lly), HPDF_REAL(urx), HPDF_REAL(ury)};
  HPDF_Annotation a = hpdf.HPDF_Page_CreateURILinkAnnot(p->page, r, url);
  if (a) hpdf.HPDF_LinkAnnot_SetBorderStyle(a, HPDF_REAL(p->border), 0, 0);
  return harucheck(p, "PDF_add_weblink");
}

int PDF_add_bookmark(PDF* p, const char* text, int parent, int open) {
  if (needdoc(p, "PDF_add_bookmark")) return -1;
  if (!text) text = "";
  trace(p, "PDF_add_bookmark(\"%s\", %d, %d)", text, parent, open);
  if (parent < 0 || size_t(parent) > p->marks.size())
    return fail(p, PDF_ValueError, true, "PDF_add_bookmark: no bookmark %d", parent);
  HPDF_Outline o = hpdf.HPDF_CreateOutline(p->doc, parent ? p->marks[size_t(parent) - 1].outline : nullptr,
                                      "", nullptr);
  if (o) {
    HPDF_String s = textstring(p, text);
    if (s) hpdf.HPDF_Dict_Add(o, "Title", s);
  }
  if (harucheck(p, "PDF_add_bookmark")) return -1;
  hpdf.HPDF_Outline_SetOpened(o, open ? HPDF_TRUE : HPDF_FALSE);
  p->marks.push_back({o, p->destpage, p->desttop});
  return int(p->marks.size());
}

int PDF_open_image_file(PDF* p, const char* type, const char* file, const char*, int) {
  if (needdoc(p, "PDF_open_image_file") || !type || !file) return -1;
  trace(p, "PDF_open_image_file(\"%s\", \"%s\")", type, file);
  KitImage im;
  std::string why;
  // A picture that cannot be read is the caller's to report: only the handle says so.
  if (!kitimgload(type, file, im, why))
    return fail(p, PDF_IOError, false, "PDF_open_image_file: %s: %s", file, why.c_str());
  bool smask = !im.alpha.empty() && p->doc->pdf_version >= HPDF_VER_14;
  if (!im.alpha.empty() && !smask) {
    // Without soft masks the picture stands on white.
    for (size_t i = 0; i < im.alpha.size(); i++)
      for (int k = 0; k < im.comps; k++) {
        uint8_t& v = im.px[i * size_t(im.comps) + size_t(k)];
        v = uint8_t((v * im.alpha[i] + 255 * (255 - im.alpha[i])) / 255);
      }
  }
  HPDF_ColorSpace cs = im.comps == 1 ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB;
  HPDF_Image h = !im.jpeg.empty()
                     ? hpdf.HPDF_LoadJpegImageFromMem(p->doc, im.jpeg.data(), HPDF_UINT(im.jpeg.size()))
                     : hpdf.HPDF_LoadRawImageFromMem(p->doc, im.px.data(), HPDF_UINT(im.w),
                                                HPDF_UINT(im.h), cs, 8);
  if (h && smask) {
    HPDF_Image m = hpdf.HPDF_LoadRawImageFromMem(p->doc, im.alpha.data(), HPDF_UINT(im.w),
                                            HPDF_UINT(im.h), HPDF_CS_DEVICE_GRAY, 8);
    if (m) hpdf.HPDF_Image_AddSMask(h, m);
  }
  if (!h || p->haru) {
    p->haru = p->harudetail = 0;
    hpdf.HPDF_ResetError(p->doc);
    return fail(p, PDF_IOError, false, "PDF_open_image_file: %s: the picture cannot be embedded",
                file);
  }
  p->images.push_back({h, im.w, im.h, true});
  return int(p->images.size() - 1);
}

int PDF_close_image(PDF* p, int image) {
  if (needdoc(p, "PDF_close_image") || imageok(p, image, "PDF_close_image")) return -1;
  trace(p, "PDF_close_image(%d)", image);
  // The picture stays in the document; only the handle is let go.
  p->images[size_t(image)].open = false;
  if (p->fast) spoolimage(p, p->images[size_t(image)].image);
  return 0;
}

int PDF_place_image(PDF* p, int image, double x, double y, double scale) {
  if (needpage(p, "PDF_place_image") || imageok(p, image, "PDF_place_image")) return -1;
  const PDF::Img& i = p->images[size_t(image)];
  return gop(p, "PDF_place_image", [&] {
    hpdf.HPDF_Page_DrawImage(p->page, i.image, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(i.w * scale),
                        HPDF_REAL(i.h * scale));
  });
}

int PDF_scale(PDF* p, double sx, double sy) {
  if (sx == 0 || sy == 0) return fail(p, PDF_ValueError, true, "PDF_scale: a scale of 0");
  return gop(p, "PDF_scale", [&] {
    hpdf.HPDF_Page_Concat(p->page, HPDF_REAL(sx), 0, 0, HPDF_REAL(sy), 0, 0);
  });
}
