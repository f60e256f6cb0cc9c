// The ten operations of two numbers (+ - * / and the six comparisons) with their rules: one
// table that every road an expression runs by reads, so that the general evaluator, its short
// path for floats and integers, the decoded forms, their fused steps and the statement routines
// made from them cannot come to disagree on a NaN, an integer beyond 32 bits or a zero divisor.
#pragma once
#include <cstdint>
#include <type_traits>

// The operations in the order of their rows (and of XO_ADD..XO_DIV, XO_GT..XO_NE).
enum : int { NK_ADD, NK_SUB, NK_MUL, NK_DIV, NK_GT, NK_LT, NK_GE, NK_LE, NK_EQ, NK_NE, NK_COUNT };

struct NumOpRow {
  char name[3];
  // A comparison: the orders of the two operands that make it true, as bits: bit 0 less, bit 1
  // equal, bit 2 greater, bit 3 unordered (a NaN). 0 for the four arithmetic operations.
  uint8_t truth;
  // A zero right operand (either sign) stops the run with 1418 instead of giving a result.
  bool zerostop;
  double (*f)(double x, double y);      // floats; null for a comparison
  int32_t (*fr)(double x, double y);    // a comparison of floats: 1 or 0; null otherwise
  // Integers: the exact sum, difference, product or quotient (truncated toward zero) in 64 bits,
  // which the caller stores only when it fits 32 (int32fits) and otherwise stops the run, the one
  // quotient that does not fit being INT_MIN / -1; a comparison gives 1 or 0.
  int64_t (*i)(int32_t x, int32_t y);
};

// Whether an exact integer result fits an integer variable.
constexpr bool int32fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// An unordered pair (a NaN) is only unequal: the plain float comparisons of C++ give exactly
// the truth bits below.
inline constexpr NumOpRow numops[NK_COUNT] = {
    {"+", 0, false, [](double x, double y) { return x + y; }, nullptr,
     [](int32_t x, int32_t y) { return int64_t(x) + y; }},
    {"-", 0, false, [](double x, double y) { return x - y; }, nullptr,
     [](int32_t x, int32_t y) { return int64_t(x) - y; }},
    {"*", 0, false, [](double x, double y) { return x * y; }, nullptr,
     [](int32_t x, int32_t y) { return int64_t(x) * y; }},
    {"/", 0, true, [](double x, double y) { return x / y; }, nullptr,
     [](int32_t x, int32_t y) { return int64_t(x) / y; }},
    {">", 0b0100, false, nullptr, [](double x, double y) -> int32_t { return x > y; },
     [](int32_t x, int32_t y) -> int64_t { return x > y; }},
    {"<", 0b0001, false, nullptr, [](double x, double y) -> int32_t { return x < y; },
     [](int32_t x, int32_t y) -> int64_t { return x < y; }},
    {">=", 0b0110, false, nullptr, [](double x, double y) -> int32_t { return x >= y; },
     [](int32_t x, int32_t y) -> int64_t { return x >= y; }},
    {"<=", 0b0011, false, nullptr, [](double x, double y) -> int32_t { return x <= y; },
     [](int32_t x, int32_t y) -> int64_t { return x <= y; }},
    {"=", 0b0010, false, nullptr, [](double x, double y) -> int32_t { return x == y; },
     [](int32_t x, int32_t y) -> int64_t { return x == y; }},
    {"!=", 0b1101, false, nullptr, [](double x, double y) -> int32_t { return x != y; },
     [](int32_t x, int32_t y) -> int64_t { return x != y; }},
};

// The truth of comparison rel (0 for >, as NK_GT - NK_GT) for an order of two values: -1, 0, 1,
// or 2 for an unordered pair. Texts, dates and decimals compare through their order.
inline int numtruth(int rel, int order) {
  return (numops[NK_GT + rel].truth >> (order == 2 ? 3 : order + 1)) & 1;
}

// Calls f with the operation index k as a constant, so that each case compiles to its own
// operation rather than a call through the row.
template <class F>
inline decltype(auto) withnumop(int k, F&& f) {
  switch (k) {
    case NK_ADD: return f(std::integral_constant<int, NK_ADD>{});
    case NK_SUB: return f(std::integral_constant<int, NK_SUB>{});
    case NK_MUL: return f(std::integral_constant<int, NK_MUL>{});
    case NK_DIV: return f(std::integral_constant<int, NK_DIV>{});
    case NK_GT: return f(std::integral_constant<int, NK_GT>{});
    case NK_LT: return f(std::integral_constant<int, NK_LT>{});
    case NK_GE: return f(std::integral_constant<int, NK_GE>{});
    case NK_LE: return f(std::integral_constant<int, NK_LE>{});
    case NK_EQ: return f(std::integral_constant<int, NK_EQ>{});
    default: return f(std::integral_constant<int, NK_NE>{});
  }
}
