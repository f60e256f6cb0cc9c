// Unicode conversion kit: the calls the encoding converters make, over ICU, iconv and
// small tables of our own.
#pragma once
#include <cstdint>

// Transformations of kittransform.
enum KitTransform : int {
  KT_TOKATAKANA = 1, KT_TOHIRAGANA = 2, KT_DECOMPOSE = 3, KT_COMPOSE = 4, KT_FULLTOHALF = 5,
  KT_HALFTOFULL = 6, KT_HEBON = 7, KT_KUNREI = 8, KT_ROMAJITOKATA = 9, KT_ROMAJITOHIRA = 10,
  KT_LATINNUMBER = 11, KT_HANKAKUTOZEN = 15, KT_ZENKAKUTOHAN = 16, KT_UPPER = 17, KT_LOWER = 18,
  KT_SPACINGMARK = 19, KT_COMBININGMARK = 20, KT_LINESEP = 25, KT_PARASEP = 26
};
// Character classes of kittestchar: 7 control, 8 format; 31..36 East Asian width
// (31 ambiguous, 32 full-width, 33 half-width, 34 narrow, 35 wide, 36 neutral);
// 40 a combining mark (one that takes no column of its own).
enum KitClass : int {
  KC_CONTROL = 7, KC_FORMAT = 8, KC_AMBIGUOUS = 31, KC_FULLWIDTH = 32, KC_HALFWIDTH = 33,
  KC_NARROW = 34, KC_WIDE = 35, KC_NEUTRAL = 36, KC_MARK = 40
};

// Registers an encoding by its engine name: a handle for the other calls, or -1 when no
// library here knows it. The same name always gives the same handle.
int kitregister(const char* name);
// Bytes (len -1: NUL-terminated) to UCS-2: units written (terminated), 0 when nothing was written.
int kittounicode(int handle, const char* bytes, int len, char16_t* out, int cap);
// UCS-2 (len -1: NUL-terminated) to bytes: bytes written (terminated), 0 when nothing was written;
// characters the encoding cannot hold become the substitution byte.
int kitfromunicode(int handle, const char16_t* text, int len, char* out, int cap);
void kitsetsubst(int byte);
// Transforms a string (len -1: NUL-terminated) into dst, terminated and cut to cap - 1 units.
// Returns the length of the whole result: a value of cap or more means it was cut. An unknown
// kind copies the text unchanged.
int kittransform(int kind, const char16_t* src, int len, char16_t* dst, int cap);
// The full case folding of one character after its simple upper-case mapping, the form a search
// without regard to case compares: letters that upper() makes alike fold alike (ı and i, ς and
// σ), and so do those that differ only in a longer form (ß and ss, ẞ, the ligature ﬁ and fi). The
// fold is 1 to KIT_FOLD_MAX characters, written to out; their number is returned. Without the
// tables only the ASCII letters fold.
constexpr int KIT_FOLD_MAX = 3;
int kitfoldchar(char32_t c, char32_t out[KIT_FOLD_MAX]);
// Nonzero when the character belongs to the class.
int kittestchar(char16_t c, int cls);

// The Latin code pages that the PDF's core fonts, the PostScript faces and the PCL symbol sets
// hold, in the order a character is looked for in them: Windows Western (1252), Central
// European (1250), Turkish (1254) and Baltic (1257).
constexpr int KIT_LATIN_PAGES = 4;
extern const int kitlatincp[KIT_LATIN_PAGES];
// The index (into kitlatincp) of the code page that holds the character: prefer when it does,
// else the first that does; its byte there in *byte. -1 when none holds it (a control
// character among them).
int kitlatinpage(char16_t c, int prefer, unsigned char* byte);
