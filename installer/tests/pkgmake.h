// Makes package files for the tests: header records, the end record with its check value
// (worked out here on its own, not by the code under test) and the payload.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PkgRec {
  uint32_t tag;
  std::string value;  // an integer as 8 hex digits (pkgint), or a text
};

std::string pkgint(uint32_t v);
// The header records, the end record unless end is false, then the payload. check replaces the
// computed check value when it is not -1.
std::string pkgmake(const std::vector<PkgRec>& recs, const std::string& payload, bool end = true,
                    long long check = -1);
// Writes bytes to path; false when it cannot.
bool pkgwrite(const std::string& path, const std::string& bytes);
// The whole of a file; empty when it cannot be read.
std::string pkgread(const std::string& path);
