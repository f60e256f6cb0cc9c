// Encodings: the engine's encoding codes and names, the per-channel encodings of a run.
#pragma once
#include <cstdint>

// Per-channel encodings of a run (a field of the run-time block).
struct EncodingSlots {
  int32_t internal;      // internal narrow encoding (always 105)
  int32_t fileinput;
  int32_t fileoutput;
  int32_t console;
  int32_t consolebyte;
  int32_t source;
  int32_t reportout;
  int32_t reportoutbyte;
  int32_t database;
  int32_t deflt;         // default (system) encoding
  int32_t defltbyte;     // byte form of the default
  int32_t unicode;       // Unicode-mode flag (UseUnicodeInternal)
};
