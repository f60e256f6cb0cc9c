// Encoding conversion: engine text (16-bit units) to and from the bytes of every encoding,
// measuring encoded text, full- and half-width Japanese text, the kit encoding cache.
#pragma once
#include <cstdint>

struct EngineContext;

// Encoded text is a NUL-terminated byte string, except for codes 7, 126 and 127 where it is a
// NUL-terminated string of 16-bit units (given as char*, read and written unit by unit).
// Both return nonzero when the whole text fitted, 0 when it was cut; the output is terminated.
int ToUnicode(EngineContext* ctx, const char* text, char16_t* out, int cap, int code);
int FromUnicode(EngineContext* ctx, const char16_t* text, char* out, int cap, int code);
// Whole conversions into new tracked blocks (the caller frees them with memfree).
char16_t* ToUnicodeDup(EngineContext* ctx, const char* text, int code);
char* FromUnicodeDup(EngineContext* ctx, const char16_t* text, int code);
char16_t* ToUnicodeSoSi(EngineContext* ctx, const char* text, int code);

int EncodedCharCount(const char* text, int code);
int EncodedByteLength(EngineContext* ctx, const char16_t* text, int code);
int IsLeadByte(uint8_t byte, int code);
int IsEncodableUnit(char16_t unit, int code);
// The byte written for a character the encoding cannot hold (the run's substitution character).
int substbyte(EngineContext* ctx, int code);
int BytesPerUnit(int code);
// UTF-8 to engine text outside the Unicode mode. A character cut short by the end of the text
// is left out, as a piece the next one completes; with `whole` (the text is all there is, a
// record as read) it is kept as 0xFFFF for each of its bytes, as one cut short inside the text.
int Utf8ToUcs2(const char* text, char16_t* out, int cap, bool whole = false);
// The len bytes of text widened as they stand and terminated (out holds len + 1 units) when
// all are printable ASCII (0x20 to 0x7E), returning len; -1, out undefined, otherwise.
int AsciiToUcs2(const char* text, int len, char16_t* out);
// AsciiToUcs2 of a terminated text of fewer than cap bytes, all of whose cap bytes may be
// read; out holds cap units and may get zeros after the terminator. Returns the text's length,
// or -1, out undefined, when a byte before the terminator is not printable ASCII or there is no
// terminator in the cap bytes.
int AsciiZToUcs2(const char* text, int cap, char16_t* out);
// Whether printable ASCII stands for itself in the encoding, with no converter needed.
bool AsciiSame(int code);
// lone, when not 0, is the byte written for a surrogate without its partner (FromUnicode gives
// the encoding's substitution byte); 0 writes its three bytes, as a file name read from the
// system holds them.
int Ucs2ToUtf8(const char16_t* text, char* out, int cap, int lone = 0);
char16_t* FullToHalfWidth(EngineContext* ctx, const char16_t* src, char16_t* dst, int code);
char16_t* HalfToFullWidth(EngineContext* ctx, const char16_t* src, char16_t* dst, int code);

void InitBTEncodingCache(EngineContext* ctx);
int GetBTEncodingIndex(EngineContext* ctx, int code);
// 'U' for the UCS-2 codes, 'E' for encodings whose line end is NEL (Unicode mode), else 'A'.
int EncodingClass(EngineContext* ctx, int code);
