// Decimal numbers: up to 38 significant digits held as a digit string, an exponent and a sign,
// with schoolbook arithmetic that truncates to the receiving record's capacity.
#pragma once
#include <cstdint>

struct EngineContext;

constexpr int EM_MAXCAP = 38;           // most significant digits a record can hold
constexpr int EM_ROOM = EM_MAXCAP + 7;  // digit area: capacity + 6 and the terminator
constexpr int EM_EXPMAX = 32767;        // largest exponent magnitude a record may carry
constexpr int EM_TEXTLEN = 48;          // units of the Em2String output

// One decimal value. 123.45 is digits "12345", exponent 2; 0.05 is "5", exponent -2. The digit
// string has no leading and no trailing zeros; empty is zero, always with sign 0 and exponent 0.
// Every record has the full digit area, so a record of capacity below 10 still holds the ten
// digits Int2Em may write.
struct Em {
  int16_t capacity;  // 1..38
  int32_t exponent;  // power of ten of the first digit, within -32767..32767
  int32_t sign;      // 0 positive, 1 negative
  char digits[EM_ROOM];
};

// A zero working record of the given capacity, for use on the stack.
inline Em EmLocal(int capacity = EM_MAXCAP) {
  Em e{};
  e.capacity = static_cast<int16_t>(capacity);
  return e;
}

// Every routine takes the context first; a null record stops the run with 1909 and the
// routine's name (EmZero, EmIsZero and EmIntPart excepted). Results may alias operands.
Em* EmConstruct(EngineContext* ctx, int capacity);  // 1913 for capacity outside 1..38
int EmDestruct(EngineContext* ctx, Em* x);
int EmCopy(EngineContext* ctx, Em* result, const Em* source);
int EmZero(EngineContext* ctx, Em* x);
int EmIsZero(EngineContext* ctx, const Em* x);
int EmSign(EngineContext* ctx, const Em* x);
int EmAbs(EngineContext* ctx, Em* x);
int EmCompare(EngineContext* ctx, const Em* a, const Em* b);
int EmRange(EngineContext* ctx, const Em* x, const Em* low, const Em* high);
int EmAdd(EngineContext* ctx, const Em* a, const Em* b, Em* result);
int EmSubtract(EngineContext* ctx, const Em* a, const Em* b, Em* result);
int EmMultiply(EngineContext* ctx, const Em* a, const Em* b, Em* result);
int EmDivide(EngineContext* ctx, const Em* a, const Em* b, Em* result);  // 1916 for b = 0
int EmMod(EngineContext* ctx, const Em* a, const Em* b, Em* result);
int EmIntMod(EngineContext* ctx, const Em* a, const Em* b, Em* result);
int EmRound(EngineContext* ctx, Em* x, int decimals);
int EmTrunc(EngineContext* ctx, Em* x, int decimals);
int EmFloor(EngineContext* ctx, Em* result, const Em* x);
int EmCeil(EngineContext* ctx, Em* result, const Em* x);
int EmIntPart(EngineContext* ctx, Em* x);
int String2Em(EngineContext* ctx, Em* result, const char16_t* text);  // 1910, 1914
// 0 when String2Em can read text into a record of the largest capacity, else the number of the
// message it would stop with (1910 exponent, 1914 digits).
int EmTextFits(const char16_t* text);
// Reads plain text, [-]digits[.digits] of at most 63 characters and no more digits than r
// holds, into r as String2Em reads it; false, r untouched, for any other text.
bool EmReadPlain(Em* r, const char* text);
int Int2Em(EngineContext* ctx, Em* result, int32_t value);
int Float2Em(EngineContext* ctx, Em* result, double value);
int Em2String(EngineContext* ctx, char16_t* out, const Em* x);  // out holds EM_TEXTLEN units
// Fixed-point text with `decimals` decimals, -1 all digits, -2 the exponent form (1915 below -2).
int Em2StdString(EngineContext* ctx, char16_t* out, int size, const Em* x, int decimals);
// The text a numeric edit mask reads of x: Em2StdString's, or the exponent form when size cannot
// hold the integer part, which a mask shows as its overflow stars (the stars of the fixed-point
// text hold no digit and would read as zero).
int Em2MaskText(EngineContext* ctx, char16_t* out, int size, const Em* x, int decimals);
double Em2Float(EngineContext* ctx, const Em* x);
// f + b (f - b when sub) as Em2Float of EmAdd (EmSubtract) into a record of the largest capacity
// gives it, f read by Float2Em into a record of 16: the same double, made in whole numbers. False
// where that road is not certain to be exact (b over 18 digits, f neither the nearest float to a
// decimal of b's scale nor one of Float2Em's quick values, a sum past 64 bits or 15 digits); the
// caller then takes the records' road.
bool EmFloatSum(double f, const Em* b, bool sub, double* out);
int32_t Em2Int(EngineContext* ctx, const Em* x);  // 1911 outside the 32-bit range
