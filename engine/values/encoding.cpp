// Encodings: the table of encoding codes and names, the start values and settings of the
// per-channel encodings, the compatibility check, substitution characters and encoding defaults.
#include "engine/values/encoding.h"

#include "engine/host/host.h"
#include "engine/host/replayonly.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

#include <cstring>

namespace {

struct EncRow {
  int32_t code;
  const char* name;
};

// Names are matched without regard to ASCII case and the first matching row wins; the first
// row of a code gives its name. Codes 103, 58 and 59 repeat the names of 1, 5 and 4, so no
// name selects them.
const EncRow enctab[] = {
  {0, "ASCII"}, {0, "ANSI"}, {1, "EBCDIC"}, {1, "CP037"}, {2, "Shift-JIS"}, {2, "SJIS"},
  {3, "EUC-J"}, {3, "JEUC"}, {4, "CCSID-290"}, {4, "EBCDIK290"}, {5, "CCSID-1027"},
  {5, "EBCDIK1027"}, {6, "UTF-8"}, {6, "UTF8"}, {7, "UCS-2"}, {7, "UCS2"}, {8, "CP10004"},
  {9, "CP1256"}, {10, "CP20420"}, {11, "CP28596"}, {12, "CP720"}, {13, "CP864"}, {14, "Arabic"},
  {15, "CP708"}, {16, "CP1257"}, {17, "CP28594"}, {18, "CP775"}, {19, "ISO-8859-4"},
  {19, "Latin4"}, {20, "ISO-8859-14"}, {22, "GB2312"}, {22, "EUC-CN"}, {23, "HZ"}, {24, "CP936"},
  {24, "GBK"}, {25, "CNS-11643-1986"}, {26, "CNS-11643-1992"}, {27, "EUC-TW"}, {28, "GB12345"},
  {29, "Big5"},
  {30, "CP10002"}, {31, "CP950"}, {32, "CP10007"}, {33, "CP1251"}, {34, "CP20866"},
  {35, "CP20880"}, {36, "CP21025"}, {37, "CP21866"}, {38, "CP28595"}, {39, "CP855"},
  {40, "CP866"}, {41, "ISOLatinCyrillic"}, {42, "CP10006"}, {43, "CP1253"}, {44, "CP20423"},
  {45, "CP28597"}, {46, "CP737"}, {47, "CP869"}, {48, "Greek"}, {49, "CP10010"}, {50, "CP10005"},
  {51, "CP1255"}, {52, "CP28598"}, {53, "CP38598"}, {54, "CP862"}, {55, "Hebrew"},
  {56, "CP10079"}, {57, "CP861"}, {58, "CCSID-1027"}, {59, "CCSID-290"}, {60, "CCSID-942"},
  {61, "CP10001"}, {62, "CP20290"}, {63, "CP21027"}, {64, "CP932"}, {65, "ISO-2022-JP"},
  {66, "JIS_X_0201"}, {66, "IBM897"}, {67, "JIS_X_0208"}, {68, "CP10003"}, {69, "CP1361"},
  {70, "CP949"}, {71, "EUC-KR"}, {72, "ISO-2022-KR"}, {73, "Johab"}, {74, "CP10000"},
  {75, "CP10029"}, {76, "CP10082"}, {77, "CCSID1047"}, {78, "CP20261"}, {79, "CP20269"},
  {80, "CP20273"}, {81, "CP20277"}, {82, "CP20278"}, {83, "CP20280"}, {84, "CP20284"},
  {85, "CP20285"}, {86, "CP20297"}, {87, "CP20833"}, {88, "CP20871"}, {89, "CP28591"},
  {90, "CP28593"}, {91, "CP850"}, {92, "CP870"}, {93, "ISO-8859-1"}, {93, "Latin1"},
  {94, "ISO-8859-15"}, {95, "ISO-8859-2"}, {95, "Latin2"}, {96, "UTF8-EBCDIC"}, {97, "CP863"},
  {98, "CP28592"}, {99, "CP1250"}, {100, "CP20905"}, {101, "CP860"}, {102, "ISO-8859-3"},
  {102, "Latin3"}, {103, "CP037"}, {104, "CP1026"}, {105, "CP1252"}, {106, "CP20105"},
  {107, "CP437"}, {108, "CP500"}, {109, "CP875"}, {110, "CP10017"}, {111, "CP865"},
  {112, "ISO-8859-10"}, {112, "Latin6"}, {113, "CP852"}, {114, "Adobe-Symbol-Encoding"},
  {115, "CP10008"}, {116, "CP20838"}, {117, "CP874"}, {118, "Thai"}, {119, "CP10081"},
  {120, "CP1254"}, {121, "CP28599"}, {122, "CP857"}, {123, "ISO-8859-9"}, {123, "Latin5"},
  {124, "BMP"}, {125, "Java"}, {126, "big-endian"}, {127, "little-endian"}, {128, "UTF7"},
  {129, "CP1258"}, {130, "ISO-8859-13"}, {130, "Latin7"}, {131, "ISO-2022-CN"}, {21, "GB18030"},
  {132, "BIG5+"}, {133, "EUC-JP-JISROMAN"}, {134, "HP-ROMAN8"}, {135, "Big5-HKSCS"},
};
constexpr int ENCTAB_ROWS = sizeof(enctab) / sizeof(enctab[0]);
static_assert(ENCTAB_ROWS == 154, "encoding table rows");

// The first row of each code, filled on first use.
int firstrow[ENC_COUNT];
bool firstready;

void loadfirst() {
  if (firstready) return;
  for (int& r : firstrow) r = -1;
  for (int i = 0; i < ENCTAB_ROWS; i++)
    if (firstrow[enctab[i].code] < 0) firstrow[enctab[i].code] = i;
  firstready = true;
}

int asciicmpnc(const char* a, const char* b) {
  for (;; a++, b++) {
    int x = uint8_t(*a), y = uint8_t(*b);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x - y;
    if (!x) return 0;
  }
}

// The name in the internal narrow encoding (at most 99 bytes).
void narrowname(EngineContext* ctx, const char16_t* name, char* buf) {
  FromUnicode(ctx, name, buf, 100, ctx->run->enc.internal ? ctx->run->enc.internal : ENC_CP1252);
}

char16_t* dupascii(EngineContext* ctx, const char* s) {
  return ToUnicodeDup(ctx, s, ENC_CP1252);
}

char16_t* dupupper(EngineContext* ctx, const char16_t* s) {
  char16_t* d = memwcsdup(ctx, s);
  for (char16_t* p = d; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = char16_t(*p - 32);
  return d;
}

void setname(EngineContext* ctx, int idx, char16_t* name) {
  EncodingSlots& e = ctx->run->enc;
  memfree(ctx, e.names[idx]);
  e.names[idx] = name;
}

int byteform(int code) {
  return BytesPerUnit(code) >= 2 ? ENC_UTF8 : code;
}

// Encodings usable beside the default one without the kit.
bool builtinok(int code) {
  return code == 0 || code == 2 || code == 3 || code == 6 || code == 7 || code == 93;
}

}  // namespace

int EncodingByNameA(const char* name) {
  for (int i = 0; i < ENCTAB_ROWS; i++)
    if (asciicmpnc(enctab[i].name, name) == 0) return enctab[i].code;
  return -1;
}

int EncodingByName(EngineContext* ctx, const char16_t* name) {
  if (!name) return -1;
  char buf[100];
  narrowname(ctx, name, buf);
  return EncodingByNameA(buf);
}

const char* EncodingName(EngineContext* ctx, int code) {
  if (code < 0 || code >= ENC_COUNT) return nullptr;
  loadfirst();
  return firstrow[code] < 0 ? nullptr : enctab[firstrow[code]].name;
}

// The machine's encoding is UTF-8 unless -ZEN named another.
int SystemEncoding(EngineContext* ctx) {
  if (ctx->run->enc.zencode >= 0) return ctx->run->enc.zencode;
  return ENC_UTF8;
}

void InitEncodings(EngineContext* ctx) {
  EncodingSlots& e = ctx->run->enc;
  e.internal = ENC_CP1252;
  e.deflt = SystemEncoding(ctx);
  e.defltbyte = e.fileinput = e.fileoutput = e.console = e.consolebyte = e.source = e.reportout =
      e.reportoutbyte = e.database = e.deflt;
  if (BytesPerUnit(e.deflt) >= 2) e.defltbyte = ENC_UTF8;
  e.latinout = 1;
  setname(ctx, EN_ENCODING, dupascii(ctx, EncodingName(ctx, e.defltbyte)));
  for (int i = EN_FILEINPUT; i < EN_COUNT; i++) setname(ctx, i, memwcsdup(ctx, e.names[EN_ENCODING]));
}

int ReadEncodingName(EngineContext* ctx, const char16_t* name, int* code) {
  int c = EncodingByName(ctx, name);
  if (code) *code = c;
  if (c < 0) return 0;
  // In Unicode mode a name that no conversion library here has is as good as unknown.
  if (ctx->run->enc.unicode && BytesPerUnit(c) < 2 && GetBTEncodingIndex(ctx, c) < 0) {
    if (code) *code = -1;
    return 0;
  }
  return 1;
}

int CheckEncodingName(EngineContext* ctx, const char16_t* name, int* code) {
  int c = -1;
  const int known = ReadEncodingName(ctx, name, &c);
  if (code) *code = c;
  if (!known) return 0;
  EncodingSlots& e = ctx->run->enc;
  if (!e.unicode && c != e.deflt && !builtinok(c) && !g_replayonly)
    runabort(ctx, ZEL_Msg(ctx, 1239, MA_WSTR, name, MA_END));
  return 1;
}

namespace {

// The settings that name encodings, each with its second spelling: ENCODING, then the channels.
enum EncKey { K_ENCODING, K_FILEOUT, K_SOURCE, K_FILEIN, K_REPORTOUT, K_CONSOLE, K_DATABASE };
const char16_t* const enckeys[][2] = {
    {u"ENCODING", nullptr},
    {u"ENCODING-FILE-OUTPUT", u"ENCODING_FILE_OUTPUT"},
    {u"ENCODING-ZEL-SOURCE", nullptr},
    {u"ENCODING-FILE-INPUT", u"ENCODING_FILE_INPUT"},
    {u"ENCODING-REPORT-OUTPUT", u"ENCODING_REPORT_OUTPUT"},
    {u"ENCODING-CONSOLE", nullptr},
    {u"ENCODING-DATABASE", u"ENCODING_DATABASE"},
};

// A setting's value by its first spelling, else its second (null when both are absent); *used
// is the spelling found.
const char16_t* encsetting(EngineContext* ctx, int key, const char16_t** used) {
  *used = enckeys[key][0];
  const char16_t* v = getenvini(ctx, *used);
  if (!v && enckeys[key][1]) v = getenvini(ctx, *used = enckeys[key][1]);
  return v;
}

// A setting with an unknown name as the messages write it, "KEY = value".
std::u16string badsetting(const char16_t* key, const char16_t* value) {
  return std::u16string(key).substr(0, 100) + u" = " + std::u16string(value).substr(0, 150);
}

}  // namespace

void ReadEncodingSettings(EngineContext* ctx) {
  EncodingSlots& e = ctx->run->enc;
  std::u16string bad;  // the last unknown key and value
  // -ZEN's encoding is taken as the ENCODING setting's is: outside the Unicode mode only the
  // built-in converters write it, and they would write another code page's letters.
  if (e.zencode >= 0 && e.zenname && !e.unicode && !builtinok(e.zencode) && !g_replayonly)
    runabort(ctx, ZEL_Msg(ctx, 1239, MA_WSTR, e.zenname, MA_END));

  // Looks one key up; -2 when it is absent.
  auto fetch = [&](int key, const char16_t** value) -> int {
    const char16_t* used;
    const char16_t* v = *value = encsetting(ctx, key, &used);
    if (!v) return -2;
    int code;
    if (CheckEncodingName(ctx, v, &code)) return code;
    bad = badsetting(used, v);
    return -1;
  };

  const char16_t* v;
  int E = fetch(K_ENCODING, &v);
  if (E == -2) {
    E = -1;
  } else {
    setname(ctx, EN_ENCODING, dupupper(ctx, v));
  }
  e.latinout = (E == e.internal) ? 1 : 0;

  // One channel: its value and name, or the ENCODING fall-back when the key is absent.
  auto channel = [&](int key, int idx, int32_t* slot) {
    const char16_t* val;
    int c = fetch(key, &val);
    if (c == -2) {
      if (E == -1) return;
      *slot = E;
      setname(ctx, idx, memwcsdup(ctx, e.names[EN_ENCODING]));
      return;
    }
    *slot = c;
    setname(ctx, idx, dupupper(ctx, val));
  };

  channel(K_FILEOUT, EN_FILEOUTPUT, &e.fileoutput);
  channel(K_SOURCE, EN_SOURCE, &e.source);
  channel(K_FILEIN, EN_FILEINPUT, &e.fileinput);
  channel(K_REPORTOUT, EN_REPORTOUT, &e.reportout);
  e.reportoutbyte = e.reportout < 0 ? e.reportout : byteform(e.reportout);
  channel(K_CONSOLE, EN_CONSOLE, &e.console);
  if (e.console < 0) {
    e.console = e.consolebyte = ENC_LATIN1;
  } else {
    e.consolebyte = byteform(e.console);
  }
  {
    char16_t* n = dupascii(ctx, EncodingName(ctx, e.console));
    setname(ctx, EN_CONSOLE, n);
    for (char16_t* p = n; *p; p++)
      if (*p >= 'a' && *p <= 'z') *p = char16_t(*p - 32);
  }
  channel(K_DATABASE, EN_DATABASE, &e.database);
  if (e.database >= 0 && BytesPerUnit(e.database) >= 2) e.database = ENC_UCS2;

  if (!bad.empty()) runabort(ctx, ZEL_Msg(ctx, 1957, MA_WSTR, bad.c_str(), MA_END));
}

std::u16string UnknownEncodingSetting(EngineContext* ctx) {
  std::u16string bad;
  for (int key = K_ENCODING; key <= K_DATABASE; key++) {
    const char16_t* used;
    const char16_t* v = encsetting(ctx, key, &used);
    if (v && !ReadEncodingName(ctx, v, nullptr)) bad = badsetting(used, v);
  }
  return bad;
}

namespace {

// Which classes of the built-in encodings may stand together (row: class taken, column: seen).
const char mixok[8][9] = {
  "TFTTFFTT", "FTFFTTFF", "TFTFFFFF", "TFFTFFFF",
  "FTFFTTFF", "FTFFTTFF", "TFFFFFTT", "TFFFFFTT",
};

}  // namespace

const char* CheckEncodingMix(EngineContext* ctx, int extra, int openfiles) {
  EncodingSlots& e = ctx->run->enc;
  if (e.unicode) return nullptr;
  bool seen[8] = {};
  // Takes one encoding; returns the message text when it clashes with one seen before.
  auto take = [&](int code, int msg) -> const char* {
    if (code < 0 || !((code >= 0 && code <= 7) || code == 93)) return nullptr;
    int cls = code == 93 ? 0 : code;
    seen[cls] = true;
    for (int k = 0; k < 8; k++)
      if (seen[k] && mixok[cls][k] == 'F')
        return ZEL_Msg(ctx, msg, MA_STR, EncodingName(ctx, code), MA_STR, EncodingName(ctx, k), MA_END);
    return nullptr;
  };
  const int channels[] = {e.fileinput, e.fileoutput, e.source, e.database, e.console, e.reportout};
  for (int c : channels)
    if (const char* m = take(c, 1241)) return m;
  if (const char* m = take(extra, 1243)) return m;
  if (openfiles && e.openencs) {
    int codes[64];
    int n = e.openencs(ctx, codes, 64);
    for (int i = 0; i < n && i < 64; i++)
      if (const char* m = take(codes[i], 1242)) return m;
  }
  return nullptr;
}

int SetSubstitutionChars(EngineContext* ctx, const char16_t* text) {
  EncodingSlots& e = ctx->run->enc;
  e.kitsubst = 26;
  if (!text) {
    memset(e.subst, 26, sizeof e.subst);
    return 1;
  }
  char16_t* work = memwcsdup(ctx, text);
  int deflt = 26, ok = 1;
  for (char16_t* tok = ustrtok(work, u" ,"); tok; tok = ustrtok(nullptr, u" ,")) {
    long ch = ustrtol(ctx, tok, nullptr, 16);
    char16_t* name = ustrtok(nullptr, u" ,");
    if (ch > 255 || ch < 0 || !name) { ok = 0; break; }
    if (ustricmpa(name, u"DEFAULT") == 0) {
      deflt = int(ch);
      continue;
    }
    int code = EncodingByName(ctx, name);
    if (code < 0) { ok = 0; break; }
    e.subst[code] = uint8_t(ch);
  }
  memfree(ctx, work);
  if (!ok) return 0;
  for (uint8_t& c : e.subst)
    if (!c) c = uint8_t(deflt);
  return 1;
}

int LanguageCode(EngineContext* ctx, const char16_t* name) {
  static const char16_t* const langs[] = {u"ENGLISH", u"FRENCH", u"GERMAN", u"SPANISH",
                                          u"PORTUGUESE", u"JAPANESE", u"SCHINESE", u"TCHINESE",
                                          u"KOREAN"};
  if (!name) return -1;
  for (int i = 0; i < 9; i++)
    if (ustricmp(ctx, name, langs[i]) == 0) return i;
  return -1;
}

int IsDbcsEncoding(EngineContext* ctx, int code) {
  return code == ENC_SJIS || code == ENC_EUCJ || code == ENC_CP932;
}

bool bytepage(int code) {
  switch (code) {
    // Shift-JIS, EUC-J, the EBCDIC Japanese pair, GB18030, GB2312, HZ, GBK, CNS 11643, EUC-TW,
    // GB 12345, Big5, the Mac CJK pages, CP950, CCSID-942, CP932, ISO-2022-JP, JIS X 0208,
    // Johab, CP949, EUC-KR, ISO-2022-KR, ISO-2022-CN, Big5+, EUC-JP-JISROMAN, Big5-HKSCS.
    case ENC_SJIS: case ENC_EUCJ: case ENC_CCSID290: case ENC_CCSID1027: case 21: case 22:
    case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 58:
    case 59: case 60: case 61: case ENC_CP932: case 65: case 67: case 68: case 69: case 70:
    case 71: case 72: case 73: case 115: case 131: case 132: case 133: case 135:
      return true;
  }
  return false;
}

bool unicodeunits(EngineContext* ctx) {
  if (!ctx || !ctx->run) return true;
  const EncodingSlots& e = ctx->run->enc;
  if (e.unicode) return true;
  for (int code : {e.deflt, e.source, e.fileinput, e.fileoutput, e.console, e.reportout, e.database})
    switch (code) {
      case ENC_SJIS: case ENC_EUCJ: case ENC_CP932: case ENC_CCSID290: case ENC_CCSID1027:
        return false;
    }
  return true;
}

char16_t DefaultMoneySign(int code) {
  return (code == ENC_SJIS || code == ENC_EUCJ || code == ENC_CP932) ? u'\\' : u'$';
}

const char16_t* DefaultPropFont(int code) {
  static const char16_t gothic[] = {0x826C, 0x8272, 0x0020, 0x8353, 0x8356, 0x8362, 0x834E, 0};
  return (code == ENC_SJIS || code == ENC_CP932) ? gothic : u"Arial,proportional";
}

const char16_t* DefaultFixedFont(int code) {
  return (code == ENC_SJIS || code == ENC_CP932) ? u"System,fixed" : u"Courier New,fixed";
}

int DefaultCharset(EngineContext* ctx, int code) {
  return (code == ENC_SJIS || code == ENC_CP932) ? 128 : 0;
}

// The machine has no ANSI code page: its text is UTF-8 (65001), which is never Japanese 932.
int IsNonJapaneseAcp(int* cachedcp) {
  if (*cachedcp == 0) *cachedcp = 65001;
  return *cachedcp != 932;
}

namespace {

struct Era {
  int y, m, d;
  char16_t sjis[3];
  char16_t euc[3];
  const char16_t* roman;
};

const Era eras[] = {
  {1868, 9, 8, {0x96BE, 0x8EA1, 0}, {0xCCC0, 0xBCA3, 0}, u"Meiji"},
  {1912, 7, 30, {0x91E5, 0x90B3, 0}, {0xC2E7, 0xC0B5, 0}, u"Taisho"},
  {1926, 12, 25, {0x8FBA, 0x9861, 0}, {0xBEBC, 0xCFC2, 0}, u"Shouwa"},
  {1989, 1, 8, {0x95BD, 0x90AC, 0}, {0xCABF, 0xC0AE, 0}, u"Heisei"},
  {2019, 5, 1, {0x97DF, 0x9861, 0}, {0xCEE1, 0xCFC2, 0}, u"Reiwa"},
};

// The era of a date, or -1 before the first.
int eraof(int y, int m, int d) {
  int found = -1;
  for (int i = 0; i < int(sizeof eras / sizeof eras[0]); i++) {
    const Era& e = eras[i];
    if (y > e.y || (y == e.y && (m > e.m || (m == e.m && d >= e.d)))) found = i;
  }
  return found;
}

}  // namespace

const char16_t* JapaneseEraName(int code, int year, int month, int day) {
  int i = eraof(year, month, day);
  if (i < 0) return u"";
  if (code == ENC_SJIS || code == ENC_CP932) return eras[i].sjis;
  if (code == ENC_EUCJ) return eras[i].euc;
  return eras[i].roman;
}

char16_t* JapaneseEraYear(EngineContext* ctx, int year, int month, int day, char16_t* buf) {
  int i = eraof(year, month, day);
  if (i >= 0) itow(buf, year - eras[i].y + 1);
  return buf;
}

void encreset(EngineContext* ctx, ResetMode mode) {
  if (mode != 2) return;
  // Tracked memory is already gone: only forget the pointers into it.
  EncodingSlots& e = ctx->run->enc;
  for (char16_t*& n : e.names) n = nullptr;
  e.zenname = nullptr;
  memset(e.encclass, 0, sizeof e.encclass);
  e.pagecols = nullptr;
  e.pageenc = 0;
  ctx->drv->btencidx = nullptr;
}
