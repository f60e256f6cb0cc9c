// msgcat: builds the message file zelerr.dat from the text catalogues msg_*.txt.
// Usage: msgcat <output file> <catalogue>...   Each catalogue line: number<TAB>flags<TAB>text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Message n lives at index n - FIRST, so COUNT fixes the length of the offset and flag tables in
// the output. Changing either bound shifts each record's position in the file.
constexpr int FIRST = 1000, LAST = 2129, COUNT = LAST - FIRST + 1;
constexpr uint8_t F_PRELOAD = 1, F_BUILTIN = 2, F_NOPREFIX = 4;

struct Rec {
  bool set = false;
  uint8_t flags = 0;
  std::string text;
  std::string where;  // file:line that defined it
};

// Returns false in every case, so a caller can report and give up in one statement; main discards
// the result through a comma and returns 1.
bool fail(const std::string& where, const std::string& why) {
  fprintf(stderr, "msgcat: %s: %s\n", where.c_str(), why.c_str());
  return false;
}

// Turns the catalogue's escapes into bytes: \n line feed, \t tab, \\ backslash.
bool unescape(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the text has none and is
    // refused, as is an unknown escape.
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

// Stops at the first bad line. The catalogues share recs, so a number may be defined once across
// all of them, not once per file.
bool readcat(const char* path, std::vector<Rec>& recs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path, "cannot be read");
  std::string line;
  for (int ln = 1; std::getline(in, line); ln++) {
    std::string where = std::string(path) + ":" + std::to_string(ln);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Only the first two tabs separate fields; later ones stay in the text. With no first tab, t2
    // becomes npos as well, so one test covers both.
    size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return fail(where, "expected number<TAB>flags<TAB>text");
    std::string num = line.substr(0, t1), flags = line.substr(t1 + 1, t2 - t1 - 1);
    // At most four digits get through, which keeps std::stoi from throwing or overflowing.
    if (num.empty() || num.size() > 4 || num.find_first_not_of("0123456789") != std::string::npos)
      return fail(where, "bad message number '" + num + "'");
    int n = std::stoi(num);
    if (n < FIRST || n > LAST) return fail(where, "message number out of range " + num);
    uint8_t f = 0;
    if (flags != "-") {
      if (flags.empty()) return fail(where, "empty flags (write '-')");
      for (char c : flags) {
        uint8_t bit = c == 'P' ? F_PRELOAD : c == 'B' ? F_BUILTIN : c == 'N' ? F_NOPREFIX : 0;
        // An unknown letter maps to 0 and a repeated one is already in f, so both are refused;
        // "PN" gives 1 | 4 = 5.
        if (!bit || (f & bit)) return fail(where, std::string("bad flags '") + flags + "'");
        f |= bit;
      }
    }
    Rec& r = recs[n - FIRST];
    if (r.set) return fail(where, "message " + num + " is also defined at " + r.where);
    if (!unescape(line.substr(t2 + 1), r.text)) return fail(where, "bad escape in the text");
    r.set = true;
    r.flags = f;
    r.where = where;
  }
  return true;
}

// Low byte first whatever the host's byte order: 5664 (0x1620) becomes 20 16 00 00.
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: msgcat <output> <catalogue>...\n");
    return 2;
  }
  std::vector<Rec> recs(COUNT);
  for (int i = 2; i < argc; i++)
    if (!readcat(argv[i], recs)) return 1;
  // An undefined message 1008 has flags 0 and fails here too.
  if (!(recs[1008 - FIRST].flags & (F_PRELOAD | F_BUILTIN))) {
    fprintf(stderr, "msgcat: message 1008 (the prefix) must be built-in or preloaded\n");
    return 1;
  }
  // Header, offsets, flags, escape and spare, then the records in number order.
  const uint32_t hdr = 12 + 4 * COUNT + COUNT + 2;
  std::string head, body;
  uint32_t npre = 0;
  std::vector<uint32_t> offs(COUNT);
  for (int i = 0; i < COUNT; i++) {
    // Offsets count from the start of the file, so hdr must equal the final size of head: 12 +
    // 4520 + 1130 + 2 = 5664, where message 1000 begins. An undefined message still gets an 8-byte
    // record with length 0.
    offs[i] = hdr + uint32_t(body.size());
    put32(body, uint32_t(FIRST + i - 999));
    put32(body, uint32_t(recs[i].text.size()));
    body += recs[i].text;
    if (recs[i].flags & F_PRELOAD) npre++;
  }
  put32(head, 1);
  put32(head, COUNT);
  put32(head, npre);
  for (uint32_t o : offs) put32(head, o);
  for (const Rec& r : recs) head += char(r.flags);
  head += '`';
  head += '\0';
  // Written beside the target and renamed over it at the end, so a failed write leaves an existing
  // message file as it was.
  std::string tmp = std::string(argv[1]) + ".new";
  FILE* fp = fopen(tmp.c_str(), "wb");
  if (!fp) return fail(tmp, "cannot be written"), 1;
  bool ok = fwrite(head.data(), 1, head.size(), fp) == head.size() &&
            fwrite(body.data(), 1, body.size(), fp) == body.size();
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail only then.
  if (fclose(fp) != 0 || !ok || rename(tmp.c_str(), argv[1]) != 0) {
    remove(tmp.c_str());
    return fail(argv[1], "cannot be written"), 1;
  }
  return 0;
}
