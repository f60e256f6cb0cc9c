// The printer kinds and the -PRINTER: values that choose them, in one table: the kind's number
// (kept in reports and LPF files), its name and short code as DECLARE-PRINTER's TYPE takes them,
// and the modes the flag value sets. The output back-ends hang their operations on the same rows.
#pragma once
#include <array>
#include <cstddef>
#include <string>

struct EngineContext;

// Printer kinds, each the output back-end it selects; the number is kept in reports, compiled
// programs and LPF files.
// PK_WP is the printer drawn through the paint layer (-PRINTER:WP), PK_EH the pass that draws the
// charts of an enhanced-HTML report (HTML with -PRINTER:EH): no report declares either.
enum PrinterKind : int16_t { PK_LP = 0, PK_HP = 1, PK_PS = 2, PK_HT = 3, PK_PD = 4, PK_WP = 5, PK_EH = 6 };
constexpr int PK_COUNT = 7;

struct PrinterRow {
  const char* flag;      // the -PRINTER: value, lower case
  int kind;              // printer kind 0 lp .. 4 pd; -1 for none, -2 to leave it as it is
  const char16_t* name;  // TYPE= of DECLARE-PRINTER: long name, null for a flag value only
  const char16_t* code;  // and short code
  int pdf;               // PDF mode
  int eh;                // enhanced HTML; -1 unless PrinterHT=STANDARD
  int wp;                // a Windows printer
};

// Rows with a name stand in kind order.
inline constexpr PrinterRow printerrows[] = {
    {"lp", PK_LP, u"lineprinter", u"lp", 0, 0, 0},
    {"hp", PK_HP, u"hplaserjet", u"hp", 0, 0, 0},
    {"ps", PK_PS, u"postscript", u"ps", 0, 0, 0},
    {"ht", PK_HT, u"html", u"ht", 0, -1, 0},
    {"eh", PK_HT, nullptr, nullptr, 0, 1, 0},
    {"pd", PK_PD, u"pdf", u"pd", 1, 0, 0},
    {"ep", -1, nullptr, nullptr, 1, 1, 0},
    {"wp", -2, nullptr, nullptr, 0, 0, 1},
};

// The long name of printer kind k (0 lp .. 4 pd), null for another number.
inline const char16_t* printerkindname(int k) {
  for (const PrinterRow& r : printerrows)
    if (r.name && r.kind == k) return r.name;
  return nullptr;
}

// The TYPE= words of DECLARE-PRINTER and DECLARE-REPORT: each kind's long name and short code,
// in kind order and ended by a null, so that a word's index halved is its kind.
inline constexpr auto printertypes = [] {
  std::array<const char16_t*, 11> a{};
  size_t n = 0;
  for (const PrinterRow& p : printerrows) {
    if (!p.name) continue;
    if (p.kind != int(n / 2)) throw "printer rows with a name must stand in kind order";
    a[n++] = p.name;
    a[n++] = p.code;
  }
  return a;
}();

// The -PRINTER: values the table takes, for the message that refuses another: "lp, hp, ...",
// ending with the form that names a printer.
inline std::string printerflags() {
  std::string s;
  for (const PrinterRow& p : printerrows) s += std::string(p.flag) + ", ";
  return s + "wp:<printer>";
}

// Sets the run's printer kind and output modes as the row chooses them (-PRINTER:).
void printerset(EngineContext* ctx, const PrinterRow& row);
