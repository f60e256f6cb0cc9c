// The command table of the report language: one row per command word with its kind, sections,
// argument template and four routine slots, and the lookup of a source line's first word.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host/context.h"

// Slot 1 in the form of kinds 5 and 9 (a section or paragraph reader):
// (context, command index, rest of the line, whole line, line number).
using SecCmpFn = void (*)(EngineContext*, int, char16_t*, const char16_t*, int);
// Slot 1 of every other kind: (context, command index, rest of the line, out a1, out a2, whole line).
using CmpFn = void (*)(EngineContext*, int, char16_t*, uint16_t*, uint16_t*, const char16_t*);
// Slots 2 (final check) and 3 (fix-up): (context, statement number, a1, a2, line number).
using ChkFn = void (*)(EngineContext*, int, uint16_t, uint16_t, int);
// Slot 4 (execute): (context, a1, a2, line number).
using ExeFn = void (*)(EngineContext*, uint16_t, uint16_t, int);

// The compile slot holds one of the two forms; the row's kind says which (cmpslot, seccmpslot).
union CmpSlot {
  CmpFn gen;
  SecCmpFn sec;
};

// Kinds (low byte of the flags).
enum CmdKind : uint8_t {
  CK_NONE = 0, CK_SETUP = 1, CK_SUBKEY = 2, CK_STMT = 3, CK_BEGIN = 5, CK_END = 6, CK_STMT7 = 7,
  CK_PAGE = 8, CK_PARA = 9, CK_ENDPARA = 10
};

// Section bits (bits 16-23 of the flags, shifted down).
enum SecBit : uint32_t {
  SEC_S = 0x01, SEC_L = 0x02, SEC_R = 0x04, SEC_H = 0x08, SEC_F = 0x10, SEC_Q = 0x20,
  SEC_P = 0x40, SEC_D = 0x80
};

// Property letters of the row list (cmdrows.h) as bits of cmdent::props.
enum CmdProp : uint16_t {
  CF_DB = 0x01,      // d needs a database connection
  CF_DECL = 0x02,    // r declares reports
  CF_FILE = 0x04,    // f sends the output through the report's file
  CF_JUMP = 0x08,    // j code words hold statements to go to
  CF_EXPR = 0x10,    // x code words hold a compiled expression
  CF_TMPL = 0x20,    // t the template lays out the words
  CF_A1SYM = 0x40,   // s the first value is a symbol
};

// A row's fixed part, the same in every build: what the row list says of the command.
struct cmdent {
  int32_t index;          // equals the row's position; statements store it
  const char16_t* name;   // command word as written in source
  uint32_t flags;         // bits 0-7 kind, bits 16-31 section mask
  const char* tmpl;       // argument template, "" when none
  uint16_t props;         // CmdProp bits
};

// A row's routine slots, which depend on the subsystems a context is built with.
struct CmdSlots {
  CmpSlot cmp;            // slot 1, compile
  ChkFn chk;              // slot 2, final check
  ChkFn fix;              // slot 3, fix-up
  ExeFn exe;              // slot 4, execute
  ChkFn ld = nullptr;     // slot 5, check of the words of a loaded program
};

// The rows by their identifiers: CMD_LET, CMD_BEGIN_SELECT, CMD_X31 for a placeholder row.
enum CmdRow : int {
#define CMD(i, id, ...) CMD_##id = i,
#include "engine/lang/cmdrows.h"
#undef CMD
};
constexpr int CMD_ROWS = CMD_FINAL + 1;

// The command table's fixed part: names, kinds, sections and templates, built from the row list.
extern const cmdent cmdtab[CMD_ROWS];

// The routine slots of every row, filled by cmdfill from the subsystems of one context. Each
// context holds its own (in the language core's block), so that contexts built with different
// subsystems, such as the full engine and the execute-only one, never see each other's routines.
struct CmdTable {
  CmdSlots row[CMD_ROWS];
};

// The compile slot takes whichever form the routine has; the row's kind says which is meant.
constexpr CmpSlot mkcmp(CmpFn f) { CmpSlot s{}; s.gen = f; return s; }
constexpr CmpSlot mkcmp(SecCmpFn f) { CmpSlot s{}; s.sec = f; return s; }

// One command row's routines as the subsystem that owns the command makes them available. A
// subsystem's list ends with an entry for row 0; a slot it leaves null stays empty. Entries are
// written flat: {CMD_LET, mkcmp(glet), nullptr, slet, exelet}.
struct CmdReg {
  int row;
  CmdSlots fn;
};
// Fills the context's routine slots from the command lists of its subsystems; the slots of rows
// no subsystem names are emptied.
void cmdfill(EngineContext* ctx);
// The context's routine slots (the language core's block must be there).
const CmdTable& cmdfns(EngineContext* ctx);
// The same, for the build's slot rule (BuildProfile::slotrule), which runs at the end of cmdfill.
CmdTable& cmdslots(EngineContext* ctx);
// The routine the row list names for a row's slot (1 compile .. 5 check of loaded words); null
// where the row has none.
const char* cmdslotname(int cmd, int slot);

inline uint8_t cmdkind(int cmd) { return static_cast<uint8_t>(cmdtab[cmd].flags & 0xFF); }
inline uint32_t cmdmask(int cmd) { return cmdtab[cmd].flags >> 16; }
// Whether the row has every property of the CmdProp bits p.
inline bool cmdhas(int cmd, uint16_t p) { return (cmdtab[cmd].props & p) == p; }
// The compile slot in its ordinary form; null for rows of kinds 5 and 9 and rows without one.
CmpFn cmpslot(EngineContext* ctx, int cmd);
// The compile slot in the section/paragraph form; null for rows of other kinds.
SecCmpFn seccmpslot(EngineContext* ctx, int cmd);
// 0 when every slot the row names has its routine in this context; else the first empty slot's
// number (1 compile .. 5 check of loaded words) with the routine's name in *missing.
int cmdavail(EngineContext* ctx, int cmd, const char** missing);

// First-letter index: 26 byte offsets (a..z, 0 = no list) into the same array, each to a list of
// command indexes ending with 0; the byte after the last list holds the label row's index.
extern const uint8_t* const cmdindex;
extern const size_t cmdindexlen;

// The row index of a source line's first word (case-insensitive), 20 for a label, 0 when none.
int findcmd(EngineContext* ctx, const char16_t* word);
