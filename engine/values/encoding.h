// Encodings: the engine's encoding codes and names, the per-channel encodings of a run,
// the encoding settings, substitution characters and the defaults that hang on an encoding.
#pragma once
#include <cstdint>
#include <string>

struct EngineContext;
enum ResetMode : int;

// Encoding codes 0..135 (-1 unknown or unset); the ones the engine treats specially.
enum EncodingCode : int32_t {
  ENC_UNKNOWN = -1, ENC_ASCII = 0, ENC_EBCDIC = 1, ENC_SJIS = 2, ENC_EUCJ = 3, ENC_CCSID290 = 4,
  ENC_CCSID1027 = 5, ENC_UTF8 = 6, ENC_UCS2 = 7, ENC_CP932 = 64, ENC_LATIN1 = 93, ENC_CP1252 = 105,
  ENC_UCS2BE = 126, ENC_UCS2LE = 127
};
constexpr int ENC_COUNT = 136;

// Indexes of the seven encoding names held in the slots.
enum EncNameIdx : int {
  EN_ENCODING, EN_FILEINPUT, EN_FILEOUTPUT, EN_DATABASE, EN_REPORTOUT, EN_CONSOLE, EN_SOURCE, EN_COUNT
};

// Per-channel encodings of a run (a field of the run-time block).
struct EncodingSlots {
  int32_t internal;      // internal narrow encoding (always 105)
  int32_t fileinput;
  int32_t fileoutput;
  int32_t console;
  int32_t consolebyte;
  int32_t source;
  int32_t reportout;
  int32_t reportoutbyte;
  int32_t database;
  int32_t deflt;         // default (system) encoding
  int32_t defltbyte;     // byte form of the default
  int32_t unicode;       // Unicode-mode flag (UseUnicodeInternal)
  int32_t bytecols;      // a single-byte run's page file read in that mode: a character a column
  int32_t codecols;      // a double-byte run's page file read in that mode: a character the
                         // columns it took in that run, as the mode measures it without the page
  int32_t latinout;      // Latin-output flag
  int32_t autodetect;    // AutoDetectUnicodeFiles
  char16_t* names[EN_COUNT];  // tracked UCS-2 names, indexed by EncNameIdx
  int32_t kitsubst;      // substitution character last handed to the kit
  uint8_t subst[ENC_COUNT];     // per-code substitution character, 0 = not set
  char encclass[ENC_COUNT];     // per-code class letter 'U','E','A'; 0 until first asked
  uint8_t* pagecols;     // tracked, 65536 entries: a character's columns + 1 in the byte page
  int32_t pageenc;       // the byte page pagecols was filled for (its entries 0 until asked)
  char16_t* zenname;     // -ZEN name as given (tracked), or null
  int32_t zencode;       // -ZEN code, -1 when none (the context set-up must store -1)
  // Stream encodings of the open report files, supplied by the file commands (null: none).
  int (*openencs)(EngineContext* ctx, int* codes, int max);
};

void InitEncodings(EngineContext* ctx);
// Reads the ENCODING* settings into the slots; ends the run (1239, 1957) on a bad name.
void ReadEncodingSettings(EngineContext* ctx);
// Checks the names of the ENCODING* settings without reading them into the slots, for a program
// that refuses the settings a run would stop on: the last one of an unknown name, as message
// 1957 names it ("KEY = value"), or the empty text.
std::u16string UnknownEncodingSetting(EngineContext* ctx);
// Null, or the text of message 1241/1242/1243 naming two encodings that cannot be mixed.
const char* CheckEncodingMix(EngineContext* ctx, int extra, int openfiles);
// 1 and the code when the name is known, 0 and -1 otherwise; 1239 (fatal) when it needs Unicode mode.
int CheckEncodingName(EngineContext* ctx, const char16_t* name, int* code);
// The same for the encoding a page file names, which a run that could use it wrote: without
// the stop for an encoding that needs the Unicode mode.
int ReadEncodingName(EngineContext* ctx, const char16_t* name, int* code);
int EncodingByName(EngineContext* ctx, const char16_t* name);
int EncodingByNameA(const char* name);        // the same over an ASCII name
const char* EncodingName(EngineContext* ctx, int code);
int SystemEncoding(EngineContext* ctx);
int SetSubstitutionChars(EngineContext* ctx, const char16_t* text);
int LanguageCode(EngineContext* ctx, const char16_t* name);
int IsDbcsEncoding(EngineContext* ctx, int code);
// Whether code is a double-byte code page whose terminals show a cell a byte (Shift-JIS, EUC,
// GBK, Big5, the Korean pages and the like): a page of its text gives each character as many
// cells as the bytes it is written in.
bool bytepage(int code);
// Whether the run's 16-bit units are Unicode characters, so that two units of a surrogate pair
// are one character beyond the basic plane: always in the Unicode mode; outside it unless a
// channel of the run is a double-byte encoding whose built-in converter makes each character one
// code, lead * 256 + trail (Shift-JIS, EUC-J, CP932, the EBCDIC double-byte ones), where two
// units are two codes whatever their values. A context without a run holds Unicode units.
bool unicodeunits(EngineContext* ctx);
char16_t DefaultMoneySign(int code);
const char16_t* DefaultPropFont(int code);
const char16_t* DefaultFixedFont(int code);
int DefaultCharset(EngineContext* ctx, int code);
int IsNonJapaneseAcp(int* cachedcp);
const char16_t* JapaneseEraName(int code, int year, int month, int day);
char16_t* JapaneseEraYear(EngineContext* ctx, int year, int month, int day, char16_t* buf);
// Forgets the encoding state that lives in tracked memory (names, kit cache) after a full reset.
void encreset(EngineContext* ctx, ResetMode mode);
