// A small extension library for the tests: functions of each argument kind, and (built as
// libzelext.so) a CALL entry that echoes what it is given.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/host/zelext.h"

namespace {

ZelPrintfFunc g_log;

// Sum of any number of numbers.
[[maybe_unused]] void zt_add(int argc, void** argv, double* result) {
  for (int i = 0; i < argc; i++) *result += *static_cast<double*>(argv[i]);
}

// Two texts joined.
[[maybe_unused]] void zt_join(int argc, void** argv, char* result, int room) {
  snprintf(result, size_t(room), "%s%s", static_cast<char*>(argv[0]), static_cast<char*>(argv[1]));
}

// Pairs of a text and a number: "a=1,b=2".
[[maybe_unused]] void zt_pairs(int argc, void** argv, char* result, int room) {
  size_t n = 0;
  for (int i = 0; i + 1 < argc && n < size_t(room); i += 2)
    n += size_t(snprintf(result + n, size_t(room) - n, "%s%s=%g", i ? "," : "",
                         static_cast<char*>(argv[i]), *static_cast<double*>(argv[i + 1])));
}

// Upper-cases a text variable in place; gives its length.
[[maybe_unused]] void zt_upper(int argc, void** argv, double* result) {
  char* s = static_cast<char*>(argv[0]);
  for (char* p = s; *p; p++) *p = char(toupper(static_cast<unsigned char>(*p)));
  *result = double(strlen(s));
}

// Replaces a text variable by a text of its own, longer than the one it got.
[[maybe_unused]] void zt_swap(int argc, void** argv, double* result) {
  static char mine[] = "a text of the library's own, longer than the variable";
  argv[0] = mine;
  *result = 1;
}

// Writes n 'x' characters in place into a text variable: more than it held.
[[maybe_unused]] void zt_fill(int argc, void** argv, double* result) {
  char* s = static_cast<char*>(argv[0]);
  int n = int(*static_cast<double*>(argv[1]));
  memset(s, 'x', size_t(n));
  s[n] = 0;
}

// Doubles a float variable; logs that it did.
[[maybe_unused]] void zt_twice(int argc, void** argv, double* result) {
  double* x = static_cast<double*>(argv[0]);
  *x *= 2;
  if (g_log) g_log("zt_twice %g\n", *x);
}

// A number field passed whole, with its element count: the sum, and every element doubled.
[[maybe_unused]] void zt_fsum(int argc, void** argv, double* result) {
  double* v = static_cast<double*>(argv[0]);
  int n = int(*static_cast<double*>(argv[1]));
  for (int i = 0; i < n; i++) *result += v[i], v[i] *= 2;
}

// A text field passed whole: its texts joined by '/', and every element upper-cased in place.
[[maybe_unused]] void zt_tjoin(int argc, void** argv, char* result, int room) {
  auto* v = static_cast<ZelArrayText*>(argv[0]);
  int n = int(*static_cast<double*>(argv[1]));
  size_t k = 0;
  for (int i = 0; i < n; i++) {
    k += size_t(snprintf(result + k, size_t(room) - k, "%s%s", i ? "/" : "", v[i].text));
    for (char* p = v[i].text; *p; p++) *p = char(toupper(static_cast<unsigned char>(*p)));
  }
}

void reg(ZelRegisterFunc r, const char* name, char ret, int16_t count, const char* types,
         void (*f)(void)) {
  UserFunc u{name, ret, 0, count, types, f};
  r(&u);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void InitZELExtension(void*, ZelRegisterFunc r,
                                                             ZelPrintfFunc logf, ZelPrintfFunc) {
  g_log = logf;
#ifdef ZEL_TEST_OWN
  reg(r, "zt_own", 'n', 0, "n", reinterpret_cast<void (*)(void)>(zt_add));
#else
  reg(r, "zt_add", 'n', 0, "n", reinterpret_cast<void (*)(void)>(zt_add));
  reg(r, "zt_join", 'c', 2, "cc", reinterpret_cast<void (*)(void)>(zt_join));
  reg(r, "zt_pairs", 'c', 0, "cn", reinterpret_cast<void (*)(void)>(zt_pairs));
  reg(r, "zt_upper", 'n', 1, "C", reinterpret_cast<void (*)(void)>(zt_upper));
  reg(r, "zt_swap", 'n', 1, "C", reinterpret_cast<void (*)(void)>(zt_swap));
  reg(r, "zt_fill", 'n', 2, "Cn", reinterpret_cast<void (*)(void)>(zt_fill));
  reg(r, "zt_twice", 'n', 1, "N", reinterpret_cast<void (*)(void)>(zt_twice));
  reg(r, "zt_badret", 'x', 1, "n", reinterpret_cast<void (*)(void)>(zt_add));
  reg(r, "zt_badarg", 'n', 1, "z", reinterpret_cast<void (*)(void)>(zt_add));
  reg(r, "ZT_Caps", 'n', 0, "n", reinterpret_cast<void (*)(void)>(zt_add));
  reg(r, "zt_fsum", 'n', 2, "cn", reinterpret_cast<void (*)(void)>(zt_fsum));
  reg(r, "zt_tjoin", 'c', 2, "cn", reinterpret_cast<void (*)(void)>(zt_tjoin));
#endif
}

#ifdef ZEL_TEST_OWN
// CALL entry: the destination text becomes "routine:command:param", its number twice the
// source's number.
__attribute__((visibility("default"))) void UserCall(const char* routine, const char* command,
                                                     char* text, double* source, double* dest,
                                                     const char* param) {
  if (strcmp(routine, "conio") == 0) return;
  snprintf(text, 512, "%s:%s:%s", routine, command, param);
  *dest = *source * 2;
}
#endif
}
