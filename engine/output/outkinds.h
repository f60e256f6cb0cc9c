// What a back-end is, as plain data: the half of its row (BackEnd, engine/output/outdisp.h) that
// programs beside the engine read without linking the back-ends (the print program's dialog
// lives in a window library that carries no engine). Row k stands for printer kind k.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/host/printers.h"

// How a finished output file of the kind reaches a printer.
enum BackRoad {
  BR_FILE = 0,   // it never does: the kind always makes a file
  BR_TEXT = 1,   // its lines drawn on the printer's pages one by one
  BR_RAW = 2,    // its bytes sent to the printer's queue as they are
  BR_DRAWN = 3,  // the back-end draws on the printer itself
};

struct BackKind {
  int kind = 0;
  const char* label = nullptr;         // the kind among the Print dialog's choices
  const char16_t* ext = nullptr;       // the output file's extension
  const char16_t* shortext = nullptr;  // with Output-File-Mode=SHORT: followed by the report's two digits
  int shortfirst = 0;        // SHORT numbers the first report's file too (".h00")
  int binary = 0;            // the output file is written as bytes, never as text
  int viafile = 0;           // never printed directly: the back-end needs the finished LPF file
  int road = BR_FILE;        // how its file reaches a printer
  // Its pages are named after the output file, which the print program names with the kind's
  // own extension whatever name it is given.
  int ownext = 0;
};

inline constexpr BackKind backkinds[PK_COUNT] = {
    {.kind = PK_LP, .label = "Line Printer", .ext = u".lis", .shortext = u".l", .road = BR_TEXT},
    {.kind = PK_HP, .label = "HP LaserJet", .ext = u".lis", .shortext = u".l", .binary = 1,
     .road = BR_RAW},
    {.kind = PK_PS, .label = "Postscript", .ext = u".lis", .shortext = u".l", .road = BR_RAW},
    {.kind = PK_HT, .label = "HTML", .ext = u".htm", .shortext = u".h", .shortfirst = 1,
     .viafile = 1, .ownext = 1},
    {.kind = PK_PD, .label = "ADOBE PDF", .ext = u".pdf", .shortext = u".p", .binary = 1},
    {.kind = PK_WP, .label = "Windows printer", .ext = u".pdf", .shortext = u".p", .binary = 1,
     .road = BR_DRAWN},
    {.kind = PK_EH, .label = "Enhanced HTML", .ext = u".htm", .shortext = u".h", .shortfirst = 1,
     .viafile = 1},
};
static_assert([] {
  for (int k = 0; k < PK_COUNT; k++)
    if (backkinds[k].kind != k || !backkinds[k].label || !backkinds[k].ext || !backkinds[k].shortext)
      return false;
  return true;
}(), "row k of the back-end kinds stands for printer kind k, with its label and extensions");

// The row of printer kind k, or null for another number.
constexpr const BackKind* backkind(int k) {
  return k >= 0 && k < PK_COUNT ? &backkinds[k] : nullptr;
}
// Whether the output of printer kind k (PDF whatever the kind in PDF mode) is always a file:
// nothing of it goes to a printer.
constexpr bool backfileonly(int k, int pdfmode) {
  if (pdfmode) k = PK_PD;
  return k >= 0 && k < PK_COUNT && backkinds[k].road == BR_FILE;
}
// A row's extension as the programs beside the engine name files: the extensions are ASCII.
inline std::string backext(const char16_t* ext) {
  std::string n;
  for (char16_t c : std::u16string_view(ext)) n += char(c);
  return n;
}
