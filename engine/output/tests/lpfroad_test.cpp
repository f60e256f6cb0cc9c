// The reader's two roads: a record that stands whole in the buffer is read on the short road
// (numbers and plain texts straight from the block), one spread over line ends or over two
// blocks of the file on the general road. Both must give the same fields and refuse a damaged
// record with the same message.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/output/tests/lpffix.h"

namespace {
using lpffix::Fixture;

std::string shown(const char16_t* t) {
  if (!t) return "<null>";
  std::string s;
  for (; *t; t++) {
    if (*t >= 32 && *t < 127) {
      s += char(*t);
    } else {
      char b[12];
      snprintf(b, sizeof b, "\\u%04X", unsigned(*t));
      s += b;
    }
  }
  return s;
}

// A record's fields as text: the code, then every slot as its kind and value ('#' a slot no
// field filled, or a count).
std::string fields(const LpfRec& r) {
  std::string s = std::to_string(r.code);
  for (int i = 0; i < r.nslots; i++) {
    char k = r.kinds[i];
    s += ' ';
    s += k ? k : '#';
    const LpfSlot& v = r.pay[i];
    switch (k) {
      case 0: case 'B': case 'S': case 'h': case 'I': case 'C': case 'M': s += std::to_string(v.i); break;
      case 'D': s += std::to_string(v.d); break;
      case 'l': case 'L': s += std::to_string(v.l->len) + ":" + shown(v.l->text); break;
      default: s += shown(v.t);
    }
  }
  return s;
}

// Where a record stands in the file.
enum Road { kWhole, kSpread, kAcross };
const char* const kRoadName[] = {"whole", "spread over line ends", "across two blocks"};

// The record as the road puts it: as it stands, with a line feed after every byte, or behind
// line feeds that put the end of the reader's first block in its middle.
std::string placed(const std::string& rec, Road road) {
  if (road == kWhole) return rec;
  if (road == kAcross) return std::string((1 << 16) - rec.size() / 2, '\n') + rec;
  std::string s;
  for (char c : rec) s += c, s += '\n';
  return s;
}

const std::string kStx = "\x02";
// The records every file starts with: UTF-8 output, and (for the Unicode files) record 42.
const std::string kUtf8 = kStx + "0028" "0005AUTF-8";
const std::string kUnicode = kStx + "002A";

struct Rec {
  const char* what;
  bool unicode;       // the file is in Unicode mode
  std::string bytes;  // without its STX
  const char* want;
};

const Rec kRecs[] = {
    {"moves: file order differs from slot order, signed", false, "0100" "FFFF" "8000", "256 h-32768 h-1"},
    {"byte", false, "0004" "FF", "4 B255"},
    {"16-bit unsigned", false, "0201" "FFFF" "0000", "513 S65535 S0"},
    {"32-bit, both ends", false, "0024" "80000000" "7FFFFFFF", "36 I-2147483648 I2147483647"},
    {"lower-case digits", false, "0024" "ffffffff" "0000abcd", "36 I-1 I43981"},
    {"plain text", false, "0101" "0002" "0003" "0005" "AHello", "257 h2 h3 THello"},
    {"text of a byte outside ASCII", false, "0101" "0000" "0000" "0005" "Acaf\xC3\xA9", "257 h0 h0 Tcaf\\u00E9"},
    {"text with escaped line ends", false, "0111" "0001" "0001" "0003" "H410942", "273 h1 h1 TA\\u0009B"},
    {"missing text", false, "0008" "0000", "8 t<null>"},
    {"missing text made empty", false, "0352" "0000", "850 T"},
    {"long text", false, "0102" "0001" "0002" "00000003" "Axyz", "258 h1 h2 L3:xyz"},
    {"character and number text", false, "0010" "12.5 ", "16 N12.5"},
    {"orientation", false, "000F" "p", "15 C112"},
    {"money sign of three bytes", false, "0301" "\xE2\x82\xAC", "769 M8364"},
    {"double", false, "0604" "0001" "0003" "A2.5", "1540 h1 D2.500000"},
    {"slots no field fills", false, "0401" "00000001" "00000002" "00000003" "0002" "Ab1",
     "1025 I1 I2 I3 #0 #0 Tb1"},
    {"missing passwords", false, "0600" "0001" "0001" "0001", "1536 #0 P<null> P<null> P<null>"},
    {"repeated group", false, "0205" "0002" "0001" "A1" "0002" "A22", "517 #2 t1 t22"},
    {"no entries", false, "0205" "0000", "517 #0"},
    {"image entries", false,
     "021B" "00000001" "00000002" "0003" "00000004" "00000005" "0003" "Aa.b" "0001" "0002" "0003" "0001" "Ac",
     "539 S3 #1 I1 I2 I4 I5 Xa.b S2 S3 Xc"},
    {"colour map", false, "0381" "0001" "0003" "Ared" "00FF0000", "897 #1 Tred I16711680"},
    {"no fields", false, "0022", "34"},
    {"two-byte text in hex", true, "0113" "0002" "HC3A9", "275 T\\u00E9"},
    {"two-byte plain text", true, "0101" "0001" "0001" "0002" "Aok", "257 h1 h1 Tok"},
    {"two-byte long text in hex", true, "0102" "0001" "0002" "00000003" "HE38182", "258 h1 h2 L1:\\u3042"},
};

// Reads every record of the file; with arena set, as a replay does (the payload in the reader's
// arena, given back after each record).
// The reader stays in rd when a record stops the run.
std::vector<std::string> readall(EngineContext* ctx, const char16_t* name, bool arena,
                                 LpfReader*& rd) {
  std::vector<std::string> out;
  rd = lpfopen(ctx, name);
  if (arena) {
    rd->arenacap = 1 << 16;
    rd->arena = static_cast<unsigned char*>(memalloc(ctx, size_t(rd->arenacap)));
  }
  LpfRec rec;
  for (;;) {
    rd->inrec = arena;
    int got = lpfrrec(ctx, rd, &rec);
    rd->inrec = 0;
    if (!got) break;
    out.push_back(fields(rec));
    lpfrfree(ctx, &rec);
    rd->arenaused = 0;
  }
  lpfrclose(ctx, rd);
  rd = nullptr;
  return out;
}

TEST_F(Fixture, EveryRoadReadsTheSameFields) {
  for (const Rec& r : kRecs) {
    for (Road road : {kWhole, kSpread, kAcross}) {
      for (bool arena : {false, true}) {
        SCOPED_TRACE(std::string(r.what) + ", " + kRoadName[road] + (arena ? ", arena" : ""));
        std::ofstream(file(), std::ios::binary)
            << kUtf8 << (r.unicode ? kUnicode : "") << placed(kStx + r.bytes, road) << "\n";
        std::vector<std::string> got;
        LpfReader* rd = nullptr;
        ASSERT_FALSE(stops([&] { got = readall(ctx, layout(ctx)->currpt->lpf.name, arena, rd); })) << errs;
        ASSERT_EQ(got.size(), r.unicode ? 3u : 2u);
        EXPECT_EQ(got.back(), r.want);
      }
    }
  }
}

// Numbers of every width and texts of every length near the end of the block: each cut the
// block's end can make in a record reads the same fields.
TEST_F(Fixture, EveryCutAtTheBlockEndReadsTheSameFields) {
  const std::string rec = kStx + "0101" "FFFE" "0100" "000B" "Aplain text!" + kStx + "0024" "00000010" "FEDCBA98";
  const std::string want[] = {"257 h-2 h256 Tplain text!", "36 I16 I-19088744"};
  for (size_t cut = 0; cut <= rec.size(); cut++) {
    SCOPED_TRACE(cut);
    std::ofstream(file(), std::ios::binary) << std::string((1 << 16) - cut, '\n') << rec;
    std::vector<std::string> got;
    LpfReader* rd = nullptr;
    ASSERT_FALSE(stops([&] { got = readall(ctx, layout(ctx)->currpt->lpf.name, cut % 2, rd); })) << errs;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
  }
}

TEST_F(Fixture, DamagedRecordsStopWithTheSameMessageOnEveryRoad) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* msg;
  };
  const Case cases[] = {
      {"bad hex digit in a field", "0100" "00G1" "0001", "[1696]256"},
      {"bad hex digit in a 32-bit field", "0024" "0000000Z" "00000000", "[1696]36"},
      {"bad digit in a hex text", "0113" "0002" "H4G41", "[1696]275"},
      {"file ends inside a text", "0101" "0001" "0002" "0005" "AHel", "[1691]"},
      {"file ends inside a number", "0024" "000000", "[1691]"},
      {"text longer than the file", "0113" "FFFF" "Aab", "[1691]"},
      {"count beyond the file", "0205" "FFFF" "0001" "A1", "[1691]"},
      {"unknown code", "0700", "[1692]1792"},
      {"code past the catalogue", "FFFF", "[1692]65535"},
  };
  for (const Case& c : cases) {
    for (Road road : {kWhole, kSpread, kAcross}) {
      SCOPED_TRACE(std::string(c.what) + ", " + kRoadName[road]);
      std::ofstream(file(), std::ios::binary) << kUtf8 << placed(kStx + c.bytes, road);
      LpfReader* rd = nullptr;
      EXPECT_TRUE(stops([&] { readall(ctx, layout(ctx)->currpt->lpf.name, road == kSpread, rd); }));
      EXPECT_NE(errs.find(c.msg), std::string::npos) << errs;
      lpfrclose(ctx, rd);
    }
  }
}

}  // namespace
