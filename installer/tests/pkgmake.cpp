// Package files for the tests.
#include "installer/tests/pkgmake.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

std::string pkgint(uint32_t v) {
  char buf[9];
  snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

static std::string rec(uint32_t tag, const std::string& v) {
  char head[17];
  // Tag and length are both 8 hex digits, so rec(2, "AB") gives "0000000200000002AB"; the 17th
  // byte of head is the terminator.
  snprintf(head, sizeof head, "%08X%08X", tag, (unsigned)v.size());
  return head + v;
}

std::string pkgmake(const std::vector<PkgRec>& recs, const std::string& payload, bool end,
                    long long check) {
  std::string out;
  std::map<uint32_t, std::string> last;  // a tag given twice counts with its last value
  for (const PkgRec& r : recs) {
    out += rec(r.tag, r.value);
    last[r.tag] = r.value;
  }
  uint32_t sum = 0;
  for (uint32_t t : {0u, 1u, 4u, 5u, 7u})
    if (last.count(t)) sum += (uint32_t)std::stoul(last[t], nullptr, 16);
  // Text counts by signed bytes, so a byte 0xE9 takes 23 away from the sum instead of adding 233.
  // A tag not given becomes an empty string here and adds nothing.
  for (uint32_t t : {2u, 3u, 6u})
    for (char c : last[t]) sum += (uint32_t)(int)(signed char)c;
  // With tag 0 as "00000020" and tag 2 as "A", the sum is 32 + 65 = 97 and the value written is 97
  // >> 4 = 6.
  if (end) out += rec(99, pkgint(check >= 0 ? (uint32_t)check : sum >> 4));
  return out + payload;
}

bool pkgwrite(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed after a short write too; it also reports bytes
  // that fail only when the buffer is flushed.
  return fclose(f) == 0 && ok;
}

std::string pkgread(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
