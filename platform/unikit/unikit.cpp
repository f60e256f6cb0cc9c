// Unicode conversion kit over ICU, glibc iconv for the encodings ICU lacks, and small tables of
// our own for the rest: encoding handles, conversion both ways, case and width transforms, classes.
#include "platform/unikit/unikit.h"

#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utrans.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/os.h"

namespace {

// ICU is opened when a run first converts, transforms or classifies text through it. Its
// entry points carry the version in their names; the header's renaming macros spell them.
#define ICULIB_CALLS(X) X(ucnv_open) X(ucnv_close) X(ucnv_setSubstChars) X(ucnv_resetToUnicode) \
  X(ucnv_toUChars) X(ucnv_resetFromUnicode) X(ucnv_fromUChars) X(unorm2_getNFKCInstance) \
  X(unorm2_getDecomposition) X(u_charType) X(u_charDigitValue) X(u_toupper) X(u_tolower) \
  X(u_getIntPropertyValue) X(utrans_openU) X(utrans_close) X(utrans_transUChars) X(u_strFoldCase)
// Each ICU call below goes through icufn, either after icuready() has said yes or with a converter
// handle that could only be opened after that. Where ICU is absent the callers fall back to ASCII
// rules, identity mappings or a refusal, so a new ICU call needs both an entry in the list above
// and a fallback of that sort.
OSLIB_DEFINE(ICULIB_CALLS, icufn, iculib, ZEL_ICU_SONAME, icuready)

// Where each engine encoding name is found: an ICU converter name, else an iconv name, else one
// of our own tables. A name with neither is refused (kitregister gives -1).
enum OwnTable { OWN_NONE, OWN_JISX0201 };
// A row fills one of icu, iconv and own, and kitregister tries them in that order. Several names
// may lead to one converter, as CP28596 and Arabic both do to ISO-8859-6; they still get separate
// handles, because registration goes by name.
struct KitName {
  const char* name;
  const char* icu;
  const char* iconv;
  OwnTable own;
};

const KitName kitnames[] = {
  {"ASCII", "US-ASCII", nullptr, OWN_NONE},
  {"EBCDIC", "ibm-37", nullptr, OWN_NONE},
  {"Shift-JIS", "Shift_JIS", nullptr, OWN_NONE},
  {"EUC-J", "EUC-JP", nullptr, OWN_NONE},
  {"CCSID-290", "ibm-930", nullptr, OWN_NONE},
  {"CCSID-1027", "ibm-939", nullptr, OWN_NONE},
  {"UTF-8", "UTF-8", nullptr, OWN_NONE},
  {"CP1256", "windows-1256", nullptr, OWN_NONE},
  {"CP20420", "ibm-420", nullptr, OWN_NONE},
  {"CP28596", "ISO-8859-6", nullptr, OWN_NONE},
  {"CP720", "ibm-720", nullptr, OWN_NONE},
  {"CP864", "ibm-864", nullptr, OWN_NONE},
  {"Arabic", "ISO-8859-6", nullptr, OWN_NONE},
  {"CP708", "ASMO-708", nullptr, OWN_NONE},
  {"CP1257", "windows-1257", nullptr, OWN_NONE},
  {"CP28594", "ISO-8859-4", nullptr, OWN_NONE},
  {"CP775", "ibm-775", nullptr, OWN_NONE},
  {"ISO-8859-4", "ISO-8859-4", nullptr, OWN_NONE},
  {"ISO-8859-14", "ISO-8859-14", nullptr, OWN_NONE},
  {"GB18030", "GB18030", nullptr, OWN_NONE},
  {"GB2312", "GB2312", nullptr, OWN_NONE},
  {"HZ", "HZ", nullptr, OWN_NONE},
  {"CP936", "windows-936", nullptr, OWN_NONE},
  {"EUC-TW", "EUC-TW", nullptr, OWN_NONE},
  {"Big5", "Big5", nullptr, OWN_NONE},
  {"CP950", "windows-950", nullptr, OWN_NONE},
  {"CP10007", "x-mac-cyrillic", nullptr, OWN_NONE},
  {"CP1251", "windows-1251", nullptr, OWN_NONE},
  {"CP20866", "KOI8-R", nullptr, OWN_NONE},
  {"CP20880", nullptr, "IBM880", OWN_NONE},
  {"CP21025", "ibm-1025", nullptr, OWN_NONE},
  {"CP21866", "KOI8-U", nullptr, OWN_NONE},
  {"CP28595", "ISO-8859-5", nullptr, OWN_NONE},
  {"CP855", "ibm-855", nullptr, OWN_NONE},
  {"CP866", "ibm-866", nullptr, OWN_NONE},
  {"ISOLatinCyrillic", "ISO-8859-5", nullptr, OWN_NONE},
  {"CP10006", "x-mac-greek", nullptr, OWN_NONE},
  {"CP1253", "windows-1253", nullptr, OWN_NONE},
  {"CP20423", nullptr, "IBM423", OWN_NONE},
  {"CP28597", "ISO-8859-7", nullptr, OWN_NONE},
  {"CP737", "ibm-737", nullptr, OWN_NONE},
  {"CP869", "ibm-869", nullptr, OWN_NONE},
  {"Greek", "ISO-8859-7", nullptr, OWN_NONE},
  {"CP1255", "windows-1255", nullptr, OWN_NONE},
  {"CP28598", "ISO-8859-8", nullptr, OWN_NONE},
  {"CP38598", "ISO-8859-8-I", nullptr, OWN_NONE},
  {"CP862", "ibm-862", nullptr, OWN_NONE},
  {"Hebrew", "ISO-8859-8", nullptr, OWN_NONE},
  {"CP10079", nullptr, "MAC-IS", OWN_NONE},
  {"CP861", "ibm-861", nullptr, OWN_NONE},
  {"CCSID-942", "ibm-942", nullptr, OWN_NONE},
  {"CP20290", "ibm-290", nullptr, OWN_NONE},
  {"CP932", "windows-31j", nullptr, OWN_NONE},
  {"ISO-2022-JP", "ISO-2022-JP", nullptr, OWN_NONE},
  {"JIS_X_0201", nullptr, nullptr, OWN_JISX0201},
  {"CP1361", nullptr, "CP1361", OWN_NONE},
  {"CP949", "windows-949", nullptr, OWN_NONE},
  {"EUC-KR", "EUC-KR", nullptr, OWN_NONE},
  {"ISO-2022-KR", "ISO-2022-KR", nullptr, OWN_NONE},
  {"Johab", nullptr, "JOHAB", OWN_NONE},
  {"CP10000", "macintosh", nullptr, OWN_NONE},
  {"CP10029", "x-mac-centraleurope", nullptr, OWN_NONE},
  {"CCSID1047", "ibm-1047", nullptr, OWN_NONE},
  {"CP20261", nullptr, "T.61-8BIT", OWN_NONE},
  {"CP20269", nullptr, "ISO_6937", OWN_NONE},
  {"CP20273", "ibm-273", nullptr, OWN_NONE},
  {"CP20277", "ibm-277", nullptr, OWN_NONE},
  {"CP20278", "ibm-278", nullptr, OWN_NONE},
  {"CP20280", "ibm-280", nullptr, OWN_NONE},
  {"CP20284", "ibm-284", nullptr, OWN_NONE},
  {"CP20285", "ibm-285", nullptr, OWN_NONE},
  {"CP20297", "ibm-297", nullptr, OWN_NONE},
  {"CP20871", "ibm-871", nullptr, OWN_NONE},
  {"CP28591", "ISO-8859-1", nullptr, OWN_NONE},
  {"CP28593", "ISO-8859-3", nullptr, OWN_NONE},
  {"CP850", "ibm-850", nullptr, OWN_NONE},
  {"CP870", "ibm-870", nullptr, OWN_NONE},
  {"ISO-8859-1", "ISO-8859-1", nullptr, OWN_NONE},
  {"ISO-8859-15", "ISO-8859-15", nullptr, OWN_NONE},
  {"ISO-8859-2", "ISO-8859-2", nullptr, OWN_NONE},
  {"CP863", "ibm-863", nullptr, OWN_NONE},
  {"CP28592", "ISO-8859-2", nullptr, OWN_NONE},
  {"CP1250", "windows-1250", nullptr, OWN_NONE},
  {"CP20905", nullptr, "IBM905", OWN_NONE},
  {"CP860", "ibm-860", nullptr, OWN_NONE},
  {"ISO-8859-3", "ISO-8859-3", nullptr, OWN_NONE},
  {"CP037", "ibm-37", nullptr, OWN_NONE},
  {"CP1026", "ibm-1026", nullptr, OWN_NONE},
  {"CP1252", "windows-1252", nullptr, OWN_NONE},
  {"CP20105", nullptr, "ISO646-DE", OWN_NONE},
  {"CP437", "ibm-437", nullptr, OWN_NONE},
  {"CP500", "ibm-500", nullptr, OWN_NONE},
  {"CP875", "ibm-875", nullptr, OWN_NONE},
  {"CP10017", nullptr, "MAC-UK", OWN_NONE},
  {"CP865", "ibm-865", nullptr, OWN_NONE},
  {"ISO-8859-10", "ISO-8859-10", nullptr, OWN_NONE},
  {"CP852", "ibm-852", nullptr, OWN_NONE},
  {"CP20838", "ibm-838", nullptr, OWN_NONE},
  {"CP874", "windows-874", nullptr, OWN_NONE},
  {"Thai", "TIS-620", nullptr, OWN_NONE},
  {"CP10081", "x-mac-turkish", nullptr, OWN_NONE},
  {"CP1254", "windows-1254", nullptr, OWN_NONE},
  {"CP28599", "ISO-8859-9", nullptr, OWN_NONE},
  {"CP857", "ibm-857", nullptr, OWN_NONE},
  {"ISO-8859-9", "ISO-8859-9", nullptr, OWN_NONE},
  {"UTF7", "UTF-7", nullptr, OWN_NONE},
  {"CP1258", "windows-1258", nullptr, OWN_NONE},
  {"ISO-8859-13", "ISO-8859-13", nullptr, OWN_NONE},
  {"ISO-2022-CN", "ISO-2022-CN", nullptr, OWN_NONE},
  {"HP-ROMAN8", "hp-roman8", nullptr, OWN_NONE},
  {"Big5-HKSCS", "Big5-HKSCS", nullptr, OWN_NONE},
};

// One registered encoding.
struct KitConv {
  std::string name;
  // Null when another engine serves the encoding. The conversions test this first, then own, and
  // take the iconv pair last, so an entry with neither of the first two must have both descriptors
  // open; kitregister sees to that.
  UConverter* icu;
  iconv_t to;     // bytes -> UTF-16LE
  iconv_t from;   // UTF-16LE -> bytes
  OwnTable own;
};

// Handles are indices into kitconvs, and entries are neither removed nor moved, so a handle keeps
// its meaning. Refused and repeated names take no slot, and kitnames has fewer rows than this, so
// the array cannot fill up while that stays true.
constexpr int KIT_MAX = 160;
KitConv kitconvs[KIT_MAX];
int kitcount;
// Shared by all encodings. The iconv and own-table paths read it at each substitution, but an ICU
// converter holds its own setting, which is why kitregister and kitsetsubst both pass the byte on.
char kitsubstbyte = 26;

// Folds ASCII letters only, so the result does not depend on the locale. The loop ends with the
// shorter name, and the last comparison then tells a prefix from a match: "CP85" against "CP850"
// ends on NUL against '0' and is false.
bool nameeq(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// JIS X 0201 (Roman and katakana halves): the yen sign and overline replace '\' and '~'.
char16_t jisx0201_to(uint8_t b) {
  if (b == 0x5C) return 0x00A5;
  if (b == 0x7E) return 0x203E;
  if (b < 0x80) return b;
  // Katakana bytes run in step with U+FF61 onwards: 0xB1 gives 0xFF61 + 0x10 = U+FF71. The gaps
  // 0x80..0xA0 and 0xE0..0xFF have no character and give U+FFFD.
  if (b >= 0xA1 && b <= 0xDF) return char16_t(0xFF61 + (b - 0xA1));
  return 0xFFFD;
}
// Inverse of jisx0201_to. The result is an int so that -1 (no byte for this character) stays apart
// from every byte value; '\' and '~' get -1 too, since their positions hold the yen sign and the
// overline.
int jisx0201_from(char16_t u) {
  if (u == 0x00A5) return 0x5C;
  if (u == 0x203E) return 0x7E;
  if (u < 0x80 && u != 0x5C && u != 0x7E) return u;
  if (u >= 0xFF61 && u <= 0xFF9F) return 0xA1 + (u - 0xFF61);
  return -1;
}

int u16len(const char16_t* s) {
  int n = 0;
  while (s[n]) n++;
  return n;
}

}  // namespace

// Looks among the registered encodings before the table, which is what makes a repeated name
// return its first handle, in whatever case it is written. A slot is taken only once an engine is
// ready, so a failed attempt leaves the registry as it was and may be repeated.
int kitregister(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kitcount; i++)
    if (nameeq(kitconvs[i].name.c_str(), name)) return i;
  const KitName* row = nullptr;
  for (const KitName& k : kitnames)
    if (nameeq(k.name, name)) { row = &k; break; }
  if (!row || kitcount >= KIT_MAX) return -1;
  KitConv c{name, nullptr, (iconv_t)-1, (iconv_t)-1, row->own};
  if (row->icu && icuready()) {
    UErrorCode e = U_ZERO_ERROR;
    c.icu = icufn.ucnv_open(row->icu, &e);
    // A converter that will not open counts as absent, so the branches below decide between iconv,
    // an own table and refusal by looking at c.icu alone.
    if (U_FAILURE(e)) c.icu = nullptr;
  }
  if (!c.icu && row->iconv) {
    // UTF-16LE is named with its byte order because plain UTF-16 would bring a byte-order mark
    // into the text. Both directions must open: if one fails, the other is closed and the name
    // refused, so no entry works one way only.
    c.to = iconv_open("UTF-16LE", row->iconv);
    c.from = iconv_open(row->iconv, "UTF-16LE");
    if (c.to == (iconv_t)-1 || c.from == (iconv_t)-1) {
      if (c.to != (iconv_t)-1) iconv_close(c.to);
      if (c.from != (iconv_t)-1) iconv_close(c.from);
      return -1;
    }
  } else if (!c.icu && c.own == OWN_NONE) {
    return -1;
  }
  if (c.icu) {
    // Done here as well as in kitsetsubst, so that an encoding registered after the byte was
    // changed starts with the current one. The status is not examined: the registration stands
    // even if the converter refuses a one-byte substitute.
    UErrorCode e = U_ZERO_ERROR;
    icufn.ucnv_setSubstChars(c.icu, &kitsubstbyte, 1, &e);
  }
  kitconvs[kitcount] = c;
  return kitcount++;
}

// A bad handle or a cap below 1 returns 0 and leaves out untouched, without a terminator.
// Otherwise at most cap - 1 units are kept and out[n] is set to 0. Each call is a complete text:
// the shift state left by an earlier call is cleared before converting.
int kittounicode(int handle, const char* bytes, int len, char16_t* out, int cap) {
  if (handle < 0 || handle >= kitcount || cap <= 0) return 0;
  KitConv& c = kitconvs[handle];
  if (len < 0) len = int(strlen(bytes));
  int n = 0;
  if (c.icu) {
    UErrorCode e = U_ZERO_ERROR;
    icufn.ucnv_resetToUnicode(c.icu);
    n = icufn.ucnv_toUChars(c.icu, reinterpret_cast<UChar*>(out), cap, bytes, len, &e);
    // ICU returns the length of the whole result even when it did not fit. With cap 10 and a
    // result of 25 units, n becomes 9 and the terminator goes to out[9], the last unit of the
    // buffer.
    if (n > cap - 1) n = cap - 1;
  } else if (c.own == OWN_JISX0201) {
    for (; n < len && n < cap - 1; n++) out[n] = jisx0201_to(uint8_t(bytes[n]));
  } else {
    iconv(c.to, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inleft = size_t(len);
    char* o = reinterpret_cast<char*>(out);
    // Counted in bytes, with one unit held back for the terminator.
    size_t oleft = size_t(cap - 1) * 2;
    while (inleft > 0) {
      // iconv moves both pointers and both counts up to the point where it stopped, so after an
      // error the loop resumes from there. Any value but -1 means that all input was taken; E2BIG
      // means the output is full, and the text is cut there.
      if (iconv(c.to, &in, &inleft, &o, &oleft) != (size_t)-1) break;
      if (errno == E2BIG || oleft < 2) break;
      // An invalid or cut byte sequence: one replacement character, then go on after the byte.
      static const char16_t repl = 0xFFFD;
      memcpy(o, &repl, 2);
      o += 2, oleft -= 2, in++, inleft--;
    }
    // The length comes from the room left over: with cap 10, oleft starts at 18, and after three
    // units it is 12, so n = 9 - 6 = 3.
    n = (cap - 1) - int(oleft / 2);
  }
  out[n] = 0;
  return n;
}

// Mirrors kittounicode, with the same treatment of handle, cap, len and terminator. What the
// encoding lacks is replaced by ICU itself on the first path and by kitsubstbyte in the code of
// the other two.
int kitfromunicode(int handle, const char16_t* text, int len, char* out, int cap) {
  if (handle < 0 || handle >= kitcount || cap <= 0) return 0;
  KitConv& c = kitconvs[handle];
  if (len < 0) len = u16len(text);
  int n = 0;
  if (c.icu) {
    UErrorCode e = U_ZERO_ERROR;
    icufn.ucnv_resetFromUnicode(c.icu);
    n = icufn.ucnv_fromUChars(c.icu, out, cap, reinterpret_cast<const UChar*>(text), len, &e);
    if (n > cap - 1) n = cap - 1;
  } else if (c.own == OWN_JISX0201) {
    for (int i = 0; i < len && n < cap - 1; i++) {
      int b = jisx0201_from(text[i]);
      out[n++] = b < 0 ? kitsubstbyte : char(b);
    }
  } else {
    iconv(c.from, nullptr, nullptr, nullptr, nullptr);
    char* o = out;
    size_t oleft = size_t(cap - 1);
    int i = 0;
    while (i < len && oleft > 0) {
      // One character at a time, so that an unconvertible one becomes the substitution byte.
      int w = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < len) ? 2 : 1;
      // A leading surrogate takes the next unit with it, so that a character beyond U+FFFF reaches
      // iconv whole, as four bytes. If the conversion fails, a single substitution byte stands for
      // both units.
      char16_t pair[2] = {text[i], w == 2 ? text[i + 1] : char16_t(0)};
      char* in = reinterpret_cast<char*>(pair);
      size_t inleft = size_t(w) * 2;
      // The output position is kept so that a failed conversion can be undone completely. On E2BIG
      // the character is dropped and the loop ends, leaving no partial multibyte character before
      // the terminator; on other errors the substitution byte is written at the restored position.
      char* save = o;
      size_t saveleft = oleft;
      if (iconv(c.from, &in, &inleft, &o, &oleft) == (size_t)-1) {
        if (errno == E2BIG) { o = save, oleft = saveleft; break; }
        o = save, oleft = saveleft;
        *o++ = kitsubstbyte, oleft--;
      }
      i += w;
    }
    // When the output ran out first, i is still below len and this step is skipped. If the closing
    // shift sequence itself does not fit, the position is restored and the text ends without it.
    if (i >= len) {  // shift back to the initial state at the end of stateful text
      char* save = o;
      size_t saveleft = oleft;
      if (iconv(c.from, nullptr, nullptr, &o, &oleft) == (size_t)-1) o = save, oleft = saveleft;
    }
    n = int(o - out);
  }
  out[n] = 0;
  return n;
}

// Open ICU converters must be told one by one. The iconv and own-table encodings need nothing
// here, as they read kitsubstbyte while converting. Only the low eight bits of the argument are
// kept.
void kitsetsubst(int byte) {
  kitsubstbyte = char(byte);
  for (int i = 0; i < kitcount; i++)
    if (kitconvs[i].icu) {
      UErrorCode e = U_ZERO_ERROR;
      icufn.ucnv_setSubstChars(kitconvs[i].icu, &kitsubstbyte, 1, &e);
    }
}

namespace {

// Full-width forms of the half-width katakana FF61..FF9F, from their compatibility mappings.
char16_t halfkana[0xFF9F - 0xFF61 + 1];
bool halfkanaready;

// Fills the table once, on first use. Without ICU the katakana map to themselves and the flag is
// set all the same, so the load is not tried again. The last two entries are overwritten because
// their compatibility mappings are the combining marks U+3099 and U+309A, which would attach to
// the character before them.
void loadhalfkana() {
  if (halfkanaready) return;
  UErrorCode e = U_ZERO_ERROR;
  const UNormalizer2* nfkc = icuready() ? icufn.unorm2_getNFKCInstance(&e) : nullptr;
  // Turns a missing ICU into an error status, so that the one U_SUCCESS(e) test in the loop covers
  // that case too and the null instance is never used.
  if (!nfkc) e = U_MISSING_RESOURCE_ERROR;
  for (int c = 0xFF61; c <= 0xFF9F; c++) {
    UChar d[4];
    UErrorCode e2 = U_ZERO_ERROR;
    int n = U_SUCCESS(e) ? icufn.unorm2_getDecomposition(nfkc, c, d, 4, &e2) : 0;
    // Only a mapping to exactly one unit is taken, as U+FF71 to U+30A2; a character without one
    // keeps its own value. The status is new for each character, so one failure does not spoil the
    // rest.
    halfkana[c - 0xFF61] = (U_SUCCESS(e2) && n == 1) ? d[0] : char16_t(c);
  }
  // The voiced and semi-voiced marks stand alone in full width as well.
  halfkana[0xFF9E - 0xFF61] = 0x309B;
  halfkana[0xFF9F - 0xFF61] = 0x309C;
  halfkanaready = true;
}

// Full-width signs FFE0..FFE6 and their ordinary forms.
const char16_t fullsigns[7] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};

// Full-width ASCII lies at a fixed distance: U+FF21 - 0xFEE0 = U+0041. Katakana are found by
// searching halfkana backwards, so U+30A2 gives U+FF71, while a voiced letter such as U+30AC,
// which needs two half-width units, is not in the table and comes back unchanged.
char16_t tohalf(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return char16_t(c - 0xFEE0);
  if (c == 0x3000) return 0x20;
  if (c >= 0xFFE0 && c <= 0xFFE6) return fullsigns[c - 0xFFE0];
  loadhalfkana();
  for (int i = 0; i <= 0xFF9F - 0xFF61; i++)
    if (halfkana[i] == c) return char16_t(0xFF61 + i);
  return c;
}

// The inverse of tohalf for the characters both know. The sign's index gives its full-width form:
// U+00A5 is entry 5 and becomes U+FFE5.
char16_t tofull(char16_t c) {
  if (c >= 0x21 && c <= 0x7E) return char16_t(c + 0xFEE0);
  if (c == 0x20) return 0x3000;
  for (int i = 0; i < 7; i++)
    if (fullsigns[i] == c) return char16_t(0xFFE0 + i);
  if (c >= 0xFF61 && c <= 0xFF9F) {
    loadhalfkana();
    return halfkana[c - 0xFF61];
  }
  return c;
}

}  // namespace

namespace {

// Spacing forms of the combining marks and the marks themselves, for the two mark transforms.
struct MarkPair {
  char16_t spacing, combining;
};
// The order of the rows matters. Several spacing forms share a combining mark and markmap takes
// the first match, so U+0302 goes back to '^' and not to U+02C6, and U+3099 to U+309B and not to
// the half-width U+FF9E.
const MarkPair markpairs[] = {
  {0x0060, 0x0300}, {0x00B4, 0x0301}, {0x005E, 0x0302}, {0x02C6, 0x0302}, {0x007E, 0x0303},
  {0x02DC, 0x0303}, {0x00AF, 0x0304}, {0x02D8, 0x0306}, {0x02D9, 0x0307}, {0x00A8, 0x0308},
  {0x02DA, 0x030A}, {0x02DD, 0x030B}, {0x02C7, 0x030C}, {0x00B8, 0x0327}, {0x02DB, 0x0328},
  {0x309B, 0x3099}, {0x309C, 0x309A}, {0xFF9E, 0x3099}, {0xFF9F, 0x309A},
};

char16_t markmap(char16_t c, bool tocombining) {
  for (const MarkPair& m : markpairs) {
    if (tocombining && m.spacing == c) return m.combining;
    if (!tocombining && m.combining == c) return m.spacing;
  }
  return c;
}

// Digits of every script become ASCII digits.
char16_t latindigit(char16_t c) {
  // ASCII leaves before icuready() is asked, so plain digits do not open ICU. A decimal digit of
  // another script is replaced by its value: U+0663 has value 3 and becomes '3'.
  if (c < 0x80 || !icuready() || icufn.u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return c;
  int d = icufn.u_charDigitValue(c);
  return d >= 0 && d <= 9 ? char16_t(u'0' + d) : c;
}

// Transforms of one unit to one unit; -1 for the others.
int unitmap(int kind, char16_t c) {
  // The result is an int so that -1 can mean "not a unit transform". kittransform asks with
  // character 0 to learn whether a kind belongs here, so a kind handled in this switch must give 0
  // or more for that character.
  switch (kind) {
    // ASCII letters map among themselves alone, and need no tables: names and keywords
    // compared without case do not open ICU.
    case KT_UPPER: {
      if (c < 0x80) return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
      UChar32 r = icuready() ? icufn.u_toupper(c) : c;
      // These are one-to-one mappings, so U+00DF stays as it is in upper case. A result beyond
      // U+FFFF would not fit the single unit, and the original is kept.
      return r <= 0xFFFF ? char16_t(r) : c;
    }
    case KT_LOWER: {
      if (c < 0x80) return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
      UChar32 r = icuready() ? icufn.u_tolower(c) : c;
      return r <= 0xFFFF ? char16_t(r) : c;
    }
    case KT_FULLTOHALF: return tohalf(c);
    case KT_HALFTOFULL: return tofull(c);
    case KT_LATINNUMBER: return latindigit(c);
    case KT_SPACINGMARK: return markmap(c, false);
    case KT_COMBININGMARK: return markmap(c, true);
    default: return -1;
  }
}

// Hepburn romanisation is ICU's; the Kunrei-shiki spellings are rewritten from it.
const char kunreirules[] =
    "::Hiragana-Latin; ::Katakana-Latin; "
    "dji > zi; dzu > zu; "
    "tcha > ttya; tchu > ttyu; tcho > ttyo; tchi > tti; "
    "sha > sya; shu > syu; sho > syo; she > sye; shi > si; "
    "cha > tya; chu > tyu; cho > tyo; che > tye; chi > ti; "
    "ja > zya; ju > zyu; jo > zyo; je > zye; ji > zi; "
    "tsu > tu; fu > hu; ";

// The ICU transliterator of a kind, made once; null when ICU has none.
UTransliterator* translit(int kind) {
  // tried is separate from made so that a kind ICU could not build is remembered as null and not
  // attempted at every call. The lock guards the two arrays and the building. Transliterators stay
  // open once made, so the pointer may be used after the lock is released.
  static std::mutex lock;
  static UTransliterator* made[32];
  static bool tried[32];
  if (kind < 0 || kind >= 32) return nullptr;
  std::lock_guard<std::mutex> g(lock);
  if (tried[kind]) return made[kind];
  tried[kind] = true;
  const char* id = nullptr;
  switch (kind) {
    case KT_TOKATAKANA: id = "Hiragana-Katakana"; break;
    case KT_TOHIRAGANA: id = "Katakana-Hiragana"; break;
    case KT_DECOMPOSE: id = "Any-NFD"; break;
    case KT_COMPOSE: id = "Any-NFC"; break;
    case KT_HEBON: id = "Hiragana-Latin; Katakana-Latin"; break;
    case KT_ROMAJITOKATA: id = "Latin-Katakana"; break;
    case KT_ROMAJITOHIRA: id = "Latin-Hiragana"; break;
    case KT_HANKAKUTOZEN: id = "[\\uFF61-\\uFF9F] Halfwidth-Fullwidth"; break;
    // The filter limits the change to katakana and a few marks, so full-width Latin letters stay,
    // unlike under KT_FULLTOHALF. One unit may also become two here: U+30AC turns into U+FF76
    // U+FF9E.
    case KT_ZENKAKUTOHAN:
      id = "[\\u3001\\u3002\\u300C\\u300D\\u309B\\u309C\\u30A0-\\u30FF] Fullwidth-Halfwidth";
      break;
    default: break;
  }
  // The identifiers and rules are plain ASCII.
  auto wide = [](const char* t) { return std::u16string(t, t + strlen(t)); };
  UErrorCode e = U_ZERO_ERROR;
  UTransliterator* t = nullptr;
  if (id) {
    t = icufn.utrans_openU(wide(id).c_str(), -1, UTRANS_FORWARD, nullptr, 0, nullptr, &e);
  } else if (kind == KT_KUNREI) {
    UParseError pe;
    // The rules first romanise the kana and then respell the Latin result: the kana for "fuji"
    // pass through "fu > hu" and "ji > zi" and come out as "huzi".
    t = icufn.utrans_openU(u"ZelKunrei", -1, UTRANS_FORWARD, wide(kunreirules).c_str(), -1, &pe, &e);
  }
  if (U_FAILURE(e)) {
    if (t) icufn.utrans_close(t);
    t = nullptr;
  }
  made[kind] = t;
  return t;
}

// Line ends (CR LF, CR, LF, NEL and both separators) become one separator character.
std::u16string separators(const char16_t* src, int len, char16_t sep) {
  std::u16string out;
  for (int i = 0; i < len; i++) {
    char16_t c = src[i];
    // Steps over the LF while c remains the CR, so the pair yields one separator: "a\r\nb" has
    // four units and gives three. An LF before a CR counts as two line ends.
    if (c == u'\r' && i + 1 < len && src[i + 1] == u'\n') i++;
    bool end = c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
    out += end ? sep : c;
  }
  return out;
}

// Returns the uncut length, from which the caller learns that text was lost: 12 units into cap 8
// store 7 and a terminator and return 12. cap must be at least 1, which kittransform has checked.
int putout(const std::u16string& r, char16_t* dst, int cap) {
  int n = int(r.size());
  int k = n < cap - 1 ? n : cap - 1;
  std::memcpy(dst, r.data(), size_t(k) * sizeof(char16_t));
  dst[k] = 0;
  return n;
}

}  // namespace

// Takes one of three routes: unit by unit through unitmap, line ends through separators, the rest
// through an ICU transliterator. A kind without a transliterator, or a missing ICU, leaves text as
// copied, which gives the unchanged result.
int kittransform(int kind, const char16_t* src, int len, char16_t* dst, int cap) {
  if (cap <= 0) return 0;
  if (len < 0) len = u16len(src);
  if (unitmap(kind, 0) >= 0 || kind < 0) {
    int n = 0;
    for (; n < len && n < cap - 1; n++) {
      int r = unitmap(kind, src[n]);
      dst[n] = r >= 0 ? char16_t(r) : src[n];
    }
    dst[n] = 0;
    // One unit gives one unit, so the full result is as long as the input even if the loop stopped
    // at cap - 1.
    return len;
  }
  if (kind == KT_LINESEP || kind == KT_PARASEP)
    return putout(separators(src, len, kind == KT_LINESEP ? 0x2028 : 0x2029), dst, cap);
  std::u16string text(src, size_t(len));
  if (UTransliterator* t = icuready() ? translit(kind) : nullptr) {
    // The result may be longer than the text: when it does not fit, again from the text with
    // the room it asked for.
    std::u16string work;
    int32_t room = len * 2 + 16, n = 0;
    for (int pass = 0; pass < 2; pass++) {
      // The call works in place and overwrites n and limit as well, so the second pass has to set
      // up all three again. For 10 units room is first 36; if the result needs 50, n comes back as
      // 50, room becomes 51 and the second pass fits.
      work.assign(text);
      work.resize(size_t(room));
      n = len;
      int32_t limit = len;
      UErrorCode e = U_ZERO_ERROR;
      icufn.utrans_transUChars(t, work.data(), &n, room, 0, &limit, &e);
      if (n < room && e != U_BUFFER_OVERFLOW_ERROR) break;
      room = n + 1;
    }
    // n may exceed the buffer when the result still did not fit, so the copy is limited to the
    // room that work really has.
    text.assign(work.data(), size_t(n < room ? n : room));
  }
  return putout(text, dst, cap);
}

int kitfoldchar(char32_t c, char32_t out[KIT_FOLD_MAX]) {
  // ASCII letters fold among themselves without the tables; without them, Latin-1's too.
  if (c < 0x80 || !icuready()) {
    // Capitals U+00C0..U+00DE lie 32 below their small letters, so U+00C9 gives U+00E9; U+00D7 in
    // their midst is the multiplication sign and has no case.
    const bool latin1 = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    out[0] = (c >= 'A' && c <= 'Z') || latin1 ? c + 32 : c;
    return 1;
  }
  UChar32 u = icufn.u_toupper(UChar32(c));
  UChar src[2], dst[8];
  int32_t n = 0;
  // 0xD7C0 is 0xD800 less 0x40, the part of u >> 10 that stands for 0x10000. For U+10400 the shift
  // gives 0x41, so the pair is D801 DC00.
  if (u > 0xFFFF) src[n++] = UChar(0xD7C0 + (u >> 10)), src[n++] = UChar(0xDC00 | (u & 0x3FF));
  else src[n++] = UChar(u);
  UErrorCode e = U_ZERO_ERROR;
  int32_t m = icufn.u_strFoldCase(dst, 8, src, n, U_FOLD_CASE_DEFAULT, &e);
  if (U_FAILURE(e) || m <= 0 || m > 8) {
    out[0] = char32_t(u);
    return 1;
  }
  int k = 0;
  for (int32_t i = 0; i < m && k < KIT_FOLD_MAX;) {
    char32_t d = dst[i++];
    // Joins a surrogate pair back into one character, since the caller counts characters and not
    // units: D801 DC28 gives 0x10000 + 0x400 + 0x28 = U+10428.
    if (d >= 0xD800 && d <= 0xDBFF && i < m && dst[i] >= 0xDC00 && dst[i] <= 0xDFFF)
      d = 0x10000 + ((d - 0xD800) << 10) + (dst[i++] - 0xDC00);
    out[k++] = d;
  }
  return k;
}

// Gives 1 or 0, and 0 for an unknown class or without ICU. Control, format and mark are decided by
// general category; the width property is read only for what remains.
int kittestchar(char16_t c, int cls) {
  if (!icuready()) return 0;
  switch (cls) {
    case KC_CONTROL: return icufn.u_charType(c) == U_CONTROL_CHAR;
    case KC_FORMAT: return icufn.u_charType(c) == U_FORMAT_CHAR;
    default: break;
  }
  if (cls == KC_MARK) {
    int t = icufn.u_charType(c);
    return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK;
  }
  int w = icufn.u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  switch (cls) {
    case KC_AMBIGUOUS: return w == U_EA_AMBIGUOUS;
    case KC_FULLWIDTH: return w == U_EA_FULLWIDTH;
    case KC_HALFWIDTH: return w == U_EA_HALFWIDTH;
    case KC_NARROW: return w == U_EA_NARROW;
    case KC_WIDE: return w == U_EA_WIDE;
    case KC_NEUTRAL: return w == U_EA_NEUTRAL;
    default: return 0;
  }
}

// The order serves three purposes: it is the search order of kitlatinpage, the meaning of the
// index it returns, and the row order of LatinPages. The numbers also form the converter names, as
// "windows-1252".
const int kitlatincp[KIT_LATIN_PAGES] = {1252, 1250, 1254, 1257};

namespace {

// The byte of each character in each Latin code page, 0 where the page lacks it; the pages hold
// nothing from U+2200 on.
constexpr char16_t LATIN_TOP = 0x2200;
struct LatinPages {
  unsigned char code[KIT_LATIN_PAGES][LATIN_TOP];
};

// Built at the first call by the initialiser of a static, so concurrent first callers wait for one
// build, and kept from then on. The braces zero the table, which marks each character as absent. A
// page whose converter will not open keeps its ASCII part alone.
const LatinPages& latinpages() {
  static const LatinPages* pages = [] {
    auto* t = new LatinPages{};
    for (int k = 0; k < KIT_LATIN_PAGES; k++) {
      for (int b = 0x20; b < 0x7F; b++) t->code[k][b] = (unsigned char)b;
      if (!icuready()) continue;
      char name[16];
      snprintf(name, sizeof name, "windows-%d", kitlatincp[k]);
      UErrorCode e = U_ZERO_ERROR;
      UConverter* cv = icufn.ucnv_open(name, &e);
      if (U_FAILURE(e)) continue;
      for (int b = 0x80; b < 0x100; b++) {
        const char in = char(b);
        UChar u[4] = {};
        e = U_ZERO_ERROR;
        icufn.ucnv_resetToUnicode(cv);
        const int n = icufn.ucnv_toUChars(cv, u, 4, &in, 1, &e);
        // An unassigned byte comes back as a control character or a substitute.
        if (U_FAILURE(e) || n != 1 || u[0] < 0xA0 || u[0] >= LATIN_TOP) continue;
        // Decoding the upper bytes one by one gives the reverse map: byte 0x80 of page 1252
        // decodes to U+20AC, so code[0][0x20AC] becomes 0x80. The bound test above also keeps the
        // index inside the row.
        t->code[k][u[0]] = (unsigned char)b;
      }
      icufn.ucnv_close(cv);
    }
    return t;
  }();
  return *pages;
}

}  // namespace

// ASCII is answered without building the tables, as the pages agree on it. A prefer outside the
// index range means no preference. *byte is written only when a page is found.
int kitlatinpage(char16_t c, int prefer, unsigned char* byte) {
  if (c >= 0x20 && c < 0x7F) {
    *byte = (unsigned char)c;
    return prefer >= 0 && prefer < KIT_LATIN_PAGES ? prefer : 0;
  }
  if (c < 0xA0 || c >= LATIN_TOP) return -1;
  const LatinPages& t = latinpages();
  if (prefer >= 0 && prefer < KIT_LATIN_PAGES && t.code[prefer][c]) {
    *byte = t.code[prefer][c];
    return prefer;
  }
  // U+0141 is not in 1252 but is byte 0xA3 of 1250, so without a preference the answer is index 1;
  // with prefer 3 the Baltic page has it and wins above.
  for (int k = 0; k < KIT_LATIN_PAGES; k++)
    if (t.code[k][c]) {
      *byte = t.code[k][c];
      return k;
    }
  return -1;
}
