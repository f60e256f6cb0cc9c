// Date values: the fixed DateText form, the conversion record and its entry, the calendar
// (day numbers, differences, adding, ordering) and the clock.
#pragma once
#include <cstdint>

struct EngineContext;
enum ResetMode : int;

// A DateText is 21 units and a NUL: flag (' ' year 1 and later, '-' before year 1, 'N' null),
// four year digits, then month, day, hour, minute, second (two each) and six microsecond digits.
constexpr int DATETEXT_LEN = 21;
extern const char16_t DATE_NULL[DATETEXT_LEN + 1];   // u"N00000000000000000000"
extern const char16_t DATE_INTMASK[];                // u"SYYYYMMDDHH24MISSNNNNNN"

// Variable types that hold a DateText (date variable, column, literal).
inline bool isdatetype(uint8_t t) { return t >= 13 && t <= 15; }

// Date kinds of a variable: which parts of its DateText matter.
enum DateKind : int { DK_DATETIME = 0, DK_DATE = 1, DK_TIME = 2 };

// Status codes of a conversion (and of the calendar routines).
enum DateStatus : int16_t {
  DS_OK = 0, DS_DATA = 1, DS_MASK = 2, DS_NOFIT = 3, DS_UNIT = 4
};

// One conversion: filled by the caller, the broken-down fields written by the parser and
// read by the formatter. Year 0 means the null date.
struct DateConvRec {
  int16_t year, month, day, hour, minute, second;
  int32_t microsecond;
  const char16_t* intext;    // text to parse (null reads as empty)
  const char16_t* inmask;    // mask used with selector 0
  char16_t* outbuf;          // where the formatter writes
  const char16_t* outmask;   // mask of the formatter
  int16_t status;            // DateStatus
  int16_t selector;          // 0 own mask, 1 database formats, 2 general formats
  uint8_t intype, outtype;   // variable types of source and target
  int16_t outcap;            // units the output buffer holds, NUL not counted
  int32_t parseonly;         // 1: parse and validate only
  int32_t trailok;           // 1: text after the mask is no error
  int32_t earlyend;          // 1: input may end before the mask does
};

// Conversion entry: parse, then (unless parse-only) format. Null on success, else the
// formatted message text (valid until the next message); the record's status says why.
const char* dateconv(EngineContext* ctx, DateConvRec* rec);
const char* dateparse(EngineContext* ctx, DateConvRec* rec);
const char* dateedit(EngineContext* ctx, DateConvRec* rec);

// Current local date and time as a DateText into a buffer of 22 units.
void nowdate(EngineContext* ctx, char16_t* buf);
// The clock is the run-time block's dateclock when set (tests fix "now" there), else the system's.

// Database text formats by date kind; reread from the settings at the start of every run.
const char16_t* datefmt(EngineContext* ctx, int kind);
void datefmtload(EngineContext* ctx);
void datefmtreset(EngineContext* ctx, ResetMode mode);

// Calendar.
int32_t julday(int day, int month, int year);
void juldate(EngineContext* ctx, int32_t j, int16_t* day, int16_t* month, int16_t* year);
int dateleap(int year);
int datemonthlen(int year, int month);
int dateweekday(int32_t j);  // 1 Sunday .. 7 Saturday

const char* datemerge(EngineContext* ctx, DateConvRec* a, int akind, DateConvRec* b, int bkind);
const char* datediff(EngineContext* ctx, const char16_t* a, int akind, const char16_t* b, int bkind,
                     const char16_t* unit, double* result, int16_t* status);
const char* dateadd(EngineContext* ctx, const char16_t* date, int kind, const char16_t* unit,
                    double amount, char16_t* out, int16_t outcap, int16_t* status);
const char* datecmp(EngineContext* ctx, const char16_t* a, int akind, const char16_t* b, int bkind,
                    int* order, int16_t* status);
