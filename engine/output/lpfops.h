// The record catalogue's rows with their fields decoded when the program is built, by code: the
// reader looks each record up once.
#pragma once
#include <array>
#include <cstdint>

#include "engine/output/lpf.h"

struct LpfRowOps {
  const LpfRow* row;
  LpfOp ops[LPF_MAXOPS];
  int8_t n, fixed, group;
  int8_t count;  // the op that counts the group, -1 for none
  bool dense;    // the fixed fields fill every fixed slot
};
extern const std::array<const LpfRowOps*, LPF_CODES> lpfbycode;  // null for no row

// The decoded row of a code, or null when the catalogue has none.
inline const LpfRowOps* lpfrowops(int code) {
  return unsigned(code) < unsigned(LPF_CODES) ? lpfbycode[size_t(code)] : nullptr;
}
