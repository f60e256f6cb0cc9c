// Values between the program's variables and the driver's buffers: numbers in exponent form,
// decimal column texts, timestamps, date literals by database kind, and encoded text lengths.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

struct Em;

// The driver's timestamp: 16 bytes, fraction in nanoseconds.
struct DbTimestamp {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t fraction;
};
static_assert(sizeof(DbTimestamp) == 16, "the driver's timestamp is 16 bytes");

// Rewrites a number in exponent form (its 'e' or 'E' at epos) in place, without the exponent;
// buf holds cap bytes. Exponents of 77 and more give 78 '*', of -77 and less "0.000000".
void numexpand(EngineContext* ctx, char* buf, int epos, int cap);
// Where the exponent letter of a number's text stands (e or E after a digit or the point,
// before a digit or a sign and a digit), within its first cap bytes; -1 when it has none.
int numexppos(const char* buf, int cap);
// Whether numexpand writes the number itself: its exponent, with one digit before the point,
// lies between -77 and 77 (or the number is zero).
bool numexpfits(const char* buf, int epos);
// The decimal column text of a fetch element (narrow, cap bytes with its terminator): sets the
// decimal record from it and leaves in buf the text the column shows, the number without a
// currency sign or group separators. sqltype is the column's; a whole-number column's record is
// widened to DB_BIGINT_DIGITS for a value longer than it holds. False, with the record zero and
// buf as it was, for a text that is no number.
bool dbnumtext(EngineContext* ctx, char* buf, int cap, int sqltype, Em* em);
// Reads a column's number text into em when it is plain ([-]digits[.digits], no more digits
// than em holds, no float of a fixed accuracy), as dbnumtext would; false, with nothing done,
// for any other text.
bool dbnumplain(EngineContext* ctx, const char* buf, int sqltype, Em* em);
// The SQL types of floats: float, real and double.
bool dbfloattype(int sqltype);
// The digits of a BIGINT column's decimal record: every 64-bit integer fits them.
constexpr int DB_BIGINT_DIGITS = 19;
// A float column (sqltype 6, 7 or 8) read to a fixed accuracy (FixODBCAccuracy): its number is
// rounded before it is read.
bool dbfixedfloat(EngineContext* ctx, int sqltype);
// A fetched timestamp as a DateText (22 units): the null date when the bytes are still those
// of the null date the element was filled with. 0 (and the null date) for a timestamp outside
// the dates a report holds.
int dbts2date(EngineContext* ctx, const DbTimestamp* ts, char16_t* date);
// A DateText into a timestamp; the null date leaves it untouched. A bad date stops the run at
// the current statement's line.
void dbdate2ts(EngineContext* ctx, const char16_t* date, DbTimestamp* ts);
// The null date in the database encoding, as date columns' fetch elements are filled with it;
// returns its size in bytes (terminator included).
int nulldatebytes(EngineContext* ctx, char* out, int cap);
// A date as a literal of the database kind: "null" or the date between single quotes by the
// kind's mask; a conversion message stops the run. out holds cap units.
void datelit(EngineContext* ctx, const char16_t* date, int dbkind, char16_t* out, int cap);
extern const char16_t* const dbkindmasks[7];
// Length in units of an encoded text (16-bit units for UCS-2, else bytes), and the first place
// of a character in it or null.
int enclen(const char* text, int enc);
const char* encchr(const char* text, int ch, int enc);
