// The record catalogue written and read back, the byte forms of the fields against golden files,
// the lines of the file, the header and page-start records of a report, the patched counts, the
// replay into a sink, and the reader's stops on damaged files.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>

#include "engine/output/tests/lpffix.h"
#include "engine/values/convert.h"

namespace {
using lpffix::Fixture;
using lpffix::slurp;
namespace fs = std::filesystem;

const std::u16string kLong(300, u'x');
const char16_t* const kTexts[] = {u"AB", kLong.c_str(), u"\u00e9\u00c5\u00fc", u"A\tB", nullptr};

// A payload of boundary values for a row, varied by v; owns its slots and texts.
struct Payload {
  std::vector<LpfSlot> slots;
  std::vector<std::u16string> store;
  LpfLong* longs[64] = {};
  int nlong = 0;
  ~Payload() {
    for (int i = 0; i < nlong; i++) free(longs[i]);
  }
  const LpfLong* counted(const char16_t* t) {
    size_t n = t ? std::char_traits<char16_t>::length(t) : 0;
    auto* l = static_cast<LpfLong*>(malloc(sizeof(LpfLong) + (n + 1) * sizeof(char16_t)));
    l->len = int32_t(n);
    if (n) memcpy(l->text, t, n * sizeof(char16_t));
    l->text[n] = 0;
    return longs[nlong++] = l;
  }
};

LpfSlot value(Payload& p, char kind, int v, int j) {
  static const int32_t S[] = {0, 65535, 1234}, H[] = {-1, 32767, -32768},
                       I[] = {-123456789, INT32_MIN, INT32_MAX}, B[] = {0, 255, 7},
                       C[] = {'Q', 'T', 'p'}, M[] = {'$', 0x20AC, 0xA3};
  static const char16_t* const N[] = {u"1.5", nullptr, u"12"};
  static const char16_t* const P[] = {u"s\u00e9cret", u"", u"pw12345"};
  static const double D[] = {2.5, -0.125, 0};
  LpfSlot s{};
  switch (kind) {
    case 'S': s.i = S[v]; break;
    case 'h': s.i = H[v]; break;
    case 'I': s.i = I[v]; break;
    case 'B': s.i = B[v]; break;
    case 'C': s.i = C[v]; break;
    case 'M': s.i = M[v]; break;
    case 'N': s.t = N[v]; break;
    case 'P': s.t = P[(v + j) % 3]; break;
    case 'D': s.d = D[v]; break;
    case 't': case 'T': case 'X': s.t = kTexts[(j + v) % 5]; break;
    case 'l': case 'L': s.l = p.counted(kTexts[(j + v) % 5]); break;
  }
  return s;
}

// Fills the payload of a row: fixed fields, then for a count three entries (none in variant 0).
void build(Payload& p, const LpfRow* row, int v) {
  LpfOp ops[LPF_MAXOPS];
  int fixed, group;
  int n = lpfops(row, ops, &fixed, &group);
  int cnt = 0;
  for (int i = 0; i < n; i++)
    if (ops[i].count) cnt = v == 0 ? 0 : 3;
  p.slots.assign(size_t(fixed + cnt * group), LpfSlot{});
  for (int i = 0; i < n; i++) {
    if (ops[i].group) continue;
    p.slots[size_t(ops[i].slot)] = value(p, ops[i].kind, v, i);
    if (ops[i].count) p.slots[size_t(ops[i].slot)].i = cnt;
  }
  for (int k = 0; k < cnt; k++)
    for (int i = 0; i < n; i++)
      if (ops[i].group) p.slots[size_t(fixed + k * group + ops[i].slot)] = value(p, ops[i].kind, (v + k) % 3, i + k);
  // Image records: the default source is dropped for a type outside the file types.
  if (row->code == 539) {
    p.slots[0].i = v == 0 ? 4 : 7;
    for (int k = 0; k < cnt; k++) p.slots[size_t(fixed + k * group + 1)].i = k == 1 ? 5 : 2;
  }
}

std::string narrow(const char16_t* t) {
  if (!t) return "<none>";
  std::string s;
  for (; *t; t++) s += *t < 128 ? char(*t) : '?', s += *t < 128 ? "" : std::to_string(int(*t));
  return s;
}

// What the reader must give back for one field written from slot s.
void expect(const LpfRow* row, char kind, const LpfSlot& w, const LpfSlot& r, int type,
            const std::string& where) {
  bool empty = row->flags & LR_EMPTY;
  auto text = [&](const char16_t* t) -> const char16_t* {
    if (!t || !*t) return empty ? u"" : nullptr;
    return t;
  };
  switch (kind) {
    case 'B': EXPECT_EQ(r.i, row->code == 33 ? 1 : w.i & 0xFF) << where; break;
    case 'S': EXPECT_EQ(r.i, w.i & 0xFFFF) << where; break;
    case 'h': EXPECT_EQ(r.i, int16_t(w.i)) << where; break;
    case 'I': {
      bool hold = row->code == 3 || row->code == 37 || row->code == 43;
      EXPECT_EQ(uint32_t(r.i), hold ? LPF_PLACEHOLDER : uint32_t(w.i)) << where;
      break;
    }
    case 'C': case 'M': EXPECT_EQ(r.i, w.i) << where; break;
    case 'D': EXPECT_EQ(r.d, w.d) << where; break;
    case 'N': EXPECT_EQ(narrow(r.t), narrow(w.t)) << where; break;
    case 'P': EXPECT_EQ(narrow(r.t), narrow(w.t && *w.t ? w.t : nullptr)) << where; break;
    case 'X': {
      bool ok = (type >= 0 && type <= 3) || (type >= 6 && type <= 8);
      EXPECT_EQ(narrow(r.t), narrow(ok ? text(w.t) : nullptr)) << where;
      break;
    }
    case 't': case 'T': EXPECT_EQ(narrow(r.t), narrow(text(w.t))) << where; break;
    case 'l': case 'L': {
      const char16_t* want = w.l && w.l->len ? w.l->text : u"";
      EXPECT_EQ(narrow(r.l->text), narrow(want)) << where;
      EXPECT_EQ(size_t(r.l->len), std::char_traits<char16_t>::length(want)) << where;
      break;
    }
  }
}

// Every record kind the writer and the reader both accept, three variants each, in a plain and
// in a Unicode file: written with the catalogue's framing and read back field by field.
TEST_F(Fixture, EveryRecordKindReadsBackItsFields) {
  for (int uni = 0; uni <= 1; uni++) {
    SCOPED_TRACE(uni ? "unicode" : "plain");
    name(uni ? u"u.lpf" : u"p.lpf");
    LpfFile* f = &layout(ctx)->currpt->lpf;
    outstate(ctx)->unicode = uni;
    std::vector<std::pair<const LpfRow*, int>> order;
    std::vector<Payload> pays(3 * 200);
    size_t np = 0;
    ASSERT_FALSE(stops([&] {
      lpfcreate(ctx, f, 0);
      for (const LpfRow* row = lpfrows; row->code; row++) {
        if ((row->flags & (LR_WRITE | LR_READ)) != (LR_WRITE | LR_READ) || row->code == 976) continue;
        for (int v = 0; v < 3; v++) {
          Payload& p = pays[np++];
          build(p, row, v);
          lpfwrec(ctx, f, row->code, p.slots.data());
          order.push_back({row, v});
        }
      }
      finish(f);
    })) << errs;
    ASSERT_TRUE(errs.empty()) << errs;
    // Every line of the file is 253 characters, ETX and LF, but the last, which may be shorter.
    std::string bytes = slurp(file());
    for (size_t at = 0; at < bytes.size();) {
      size_t lf = bytes.find('\n', at);
      ASSERT_NE(lf, std::string::npos);
      EXPECT_EQ(bytes[lf - 1], '\x03');
      EXPECT_LE(lf - at + 1, 255u);
      if (lf + 1 < bytes.size()) {
        EXPECT_EQ(lf - at + 1, 255u);
      }
      at = lf + 1;
    }
    LpfReader* rd = nullptr;
    size_t k = 0;
    ASSERT_FALSE(stops([&] {
      rd = lpfopen(ctx, f->name);
      rd->unicode = uni;
      LpfRec rec;
      while (lpfrrec(ctx, rd, &rec)) {
        rd->unicode = uni;  // record 42 among the others must not switch the rest
        ASSERT_LT(k, order.size());
        const LpfRow* row = order[k].first;
        int v = order[k].second;
        std::string where = std::string(row->name) + " variant " + std::to_string(v);
        EXPECT_EQ(rec.code, row->code) << where;
        const Payload& p = pays[k];
        ASSERT_EQ(size_t(rec.nslots), p.slots.size()) << where;
        LpfOp ops[LPF_MAXOPS];
        int fixed, group;
        int n = lpfops(row, ops, &fixed, &group);
        int cnt = 0;
        for (int i = 0; i < n; i++) {
          if (ops[i].group) continue;
          if (ops[i].count) {
            cnt = p.slots[size_t(ops[i].slot)].i;
            EXPECT_EQ(rec.pay[ops[i].slot].i, cnt) << where;
            continue;
          }
          expect(row, ops[i].kind, p.slots[size_t(ops[i].slot)], rec.pay[ops[i].slot],
                 p.slots.empty() ? 0 : p.slots[0].i, where + " field " + std::to_string(i));
        }
        for (int e = 0; e < cnt; e++)
          for (int i = 0; i < n; i++)
            if (ops[i].group) {
              size_t s = size_t(fixed + e * group + ops[i].slot);
              expect(row, ops[i].kind, p.slots[s], rec.pay[s], group > 1 ? p.slots[size_t(fixed + e * group + 1)].i : 0,
                     where + " entry " + std::to_string(e));
            }
        lpfrfree(ctx, &rec);
        k++;
      }
    })) << errs;
    lpfrclose(ctx, rd);
    EXPECT_EQ(k, order.size());
  }
}

// The byte forms the format fixes, each matched against its golden file.
struct Golden {
  const char* file;
  int code;
  std::vector<LpfSlot> pay;
  int unicode;
};

TEST_F(Fixture, FieldsMatchTheGoldenBytes) {
  static const int dumptypes[] = {1, 4};
  static const char16_t* const titles[] = {u"name", nullptr};
  static const LpfCell row1[] = {{0, u"Ann", 0, 0}, {1, nullptr, 0, 0}};
  static const LpfCell* const rows[] = {row1, nullptr};
  static const LpfTable table{u"t", 2, dumptypes, titles, 2, rows};
  auto S = [](int32_t i) { LpfSlot s{}; s.i = i; return s; };
  auto T = [](const char16_t* t) { LpfSlot s{}; s.t = t; return s; };
  LpfSlot tab{};
  tab.p = &table;
  const Golden cases[] = {
      {"move.lpf", 256, {S(12), S(3)}, 0},
      {"pielook.lpf", 526, {S(1), S(2), S(3), S(4), S(5), S(6), S(7)}, 0},
      {"tickmarks.lpf", 535, {S(1), S(2), S(3), S(4), S(5), S(6), T(u"a"), T(u"b"), T(u"c"), T(u"d")}, 0},
      {"image.lpf", 539, {S(4), S(0), S(1), S(2), S(3), S(4), T(u"pic.pcx")}, 0},
      {"texts.lpf", 1280, {T(u"AB"), T(nullptr), T(u"A\tB")}, 0},
      {"unicode.lpf", 275, {T(u"\u00e9")}, 1},
      {"security.lpf", 1536, {S(0), T(nullptr), T(u""), T(nullptr)}, 0},
      {"dump.lpf", 976, {tab}, 0},
  };
  for (const Golden& g : cases) {
    SCOPED_TRACE(g.file);
    name(u"g.lpf");
    outstate(ctx)->unicode = g.unicode;
    LpfFile* f = &layout(ctx)->currpt->lpf;
    ASSERT_FALSE(stops([&] {
      lpfcreate(ctx, f, 0);
      lpfwrec(ctx, f, g.code, g.pay.data());
      finish(f);
    })) << errs;
    EXPECT_EQ(slurp(file()), slurp(fs::path("tests/data") / g.file));
  }
}

// A line holds 253 characters: the 253rd stays in the buffer until another comes; a flush of an
// empty buffer writes nothing.
TEST_F(Fixture, LinesBreakAfter253Characters) {
  LpfFile* f = &layout(ctx)->currpt->lpf;
  std::string chunk(253, 'x');
  ASSERT_FALSE(stops([&] {
    lpfcreate(ctx, f, 0);
    lpfput(ctx, f, chunk.data(), chunk.size());
    fflush(f->fp);
    EXPECT_EQ(fs::file_size(file()), 0u);
    lpfput(ctx, f, "y", 1);
    fflush(f->fp);
    EXPECT_EQ(fs::file_size(file()), 255u);
    lpfpatch(ctx, 2);
    EXPECT_EQ(fs::file_size(file()), 258u);
    lpfpatch(ctx, 2);
    EXPECT_EQ(fs::file_size(file()), 258u);
    fclose(f->fp);
    f->fp = nullptr;
  })) << errs;
  EXPECT_EQ(slurp(file()), chunk + "\x03\ny\x03\n");
}

// Lines wait in the stream's buffer: a file that cannot take them stops the run when the buffer
// is flushed, whether the lines are only flushed or the file is also patched and closed.
TEST_F(Fixture, FileThatCannotTakeItsLinesStopsTheRun) {
  LpfFile* f = &layout(ctx)->currpt->lpf;
  std::string chunk(600, 'x');
  for (int mode : {2, 0}) {
    SCOPED_TRACE(mode);
    memfree(ctx, f->name);
    f->name = memwcsdup(ctx, u"/dev/full");
    EXPECT_TRUE(stops([&] {
      lpfcreate(ctx, f, 0);
      lpfput(ctx, f, chunk.data(), chunk.size());
      lpfpatch(ctx, mode);
    }));
    EXPECT_NE(errs.find("[1688]"), std::string::npos) << errs;
    EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_OUTPUT]);
    ctx->run->exitcode = -1;
    if (f->fp) fclose(f->fp);
    f->fp = nullptr;
    f->len = 0;
    f->written = 0;
  }
}

// A text whose bytes would overflow the 16-bit length keeps the longest beginning that fits,
// cut between characters, and says so in the error file.
TEST_F(Fixture, OverlongTextIsCutAtACharacterWithAWarning) {
  outstate(ctx)->unicode = 1;
  std::u16string euro(30000, u'\u20ac');  // three bytes each in UTF-8
  LpfFile* f = &layout(ctx)->currpt->lpf;
  LpfSlot pay[1];
  pay[0].t = euro.c_str();
  ASSERT_FALSE(stops([&] {
    lpfcreate(ctx, f, 0);
    lpfwrec(ctx, f, 275, pay);
    finish(f);
  }));
  EXPECT_NE(errs.find("[1695]30000|21845"), std::string::npos) << errs;
  ASSERT_FALSE(stops([&] {
    LpfReader* rd = lpfopen(ctx, f->name);
    rd->unicode = 1;
    LpfRec rec;
    ASSERT_EQ(lpfrrec(ctx, rd, &rec), 1);
    EXPECT_EQ(std::u16string(rec.pay[0].t), euro.substr(0, 21845));
    lpfrfree(ctx, &rec);
    lpfrclose(ctx, rd);
  })) << errs;
}

// The attribute list of a text: built from its values, read back by key; keys it does not know
// and broken pairs are dropped.
TEST_F(Fixture, AttributeListsPairKeysAndValues) {
  const char16_t* vals[LA_COUNT] = {u"http://x/a", nullptr, u"5", nullptr, u"16711680", nullptr};
  char16_t* list = lpfattrlist(ctx, vals);
  EXPECT_EQ(std::u16string(list), u"2\x02" u"5\x02" u"0\x02http://x/a\x02" u"4\x02" u"16711680");
  struct Case {
    const char16_t* list;
    int pairs;
    std::vector<const char16_t*> want;
  };
  const Case cases[] = {
      {list, 3, {u"http://x/a", nullptr, u"5", nullptr, u"16711680", nullptr}},
      {u"1\x02top\x02" u"6\x02x", 2, {nullptr, u"top", nullptr, nullptr, nullptr, nullptr}},
      {u"x\x02y\x02" u"3\x02" u"10.5\x02" u"5", 2, {nullptr, nullptr, nullptr, u"10.5", nullptr, nullptr}},
      {u"", 0, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    char16_t* got[LA_COUNT];
    EXPECT_EQ(lpfattrparse(ctx, c.list, got), c.pairs);
    for (int k = 0; k < LA_COUNT; k++) {
      EXPECT_EQ(narrow(got[k]), narrow(c.want[size_t(k)])) << k;
      memfree(ctx, got[k]);
    }
  }
  memfree(ctx, list);
}

// Codes the writer refuses are internal errors, and the old codes among them are still read.
TEST_F(Fixture, WriterRefusesTheOldCodes) {
  for (int code : {29, 31, 32, 260, 538, 768, 5000}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(stops([&] { lpfemit(ctx, code, nullptr); }));
    EXPECT_NE(errs.find("[1079]" + std::to_string(code)), std::string::npos) << errs;
    ctx->drv->abortguard = 0;
  }
  for (int code : {29, 31, 32, 260, 768}) EXPECT_TRUE(lpfrow(code)->flags & LR_READ) << code;
}

// A damaged file stops the reader with its message and never reads past the file.
TEST_F(Fixture, DamagedFilesStopWithTheirMessage) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* msg;
  };
  const Case cases[] = {
      {"file ends inside a record", "\x02" "0100" "00", "[1691]"},
      {"unknown code", "\x02" "0700", "[1692]1792"},
      {"bad hex digit", "\x02" "0100" "00G1" "0001", "[1696]256"},
      {"text longer than the file", "\x02" "0113" "FFFF" "Aab", "[1691]"},
      {"count beyond the file", "\x02" "0503" "0000" "0000" "7FFFFFFF" "00000001", "[1691]"},
      {"long text beyond the file", "\x02" "0102" "0001" "0002" "7FFFFFFF" "A", "[1691]"},
      {"bad code digits", "\x02" "01X0", "[1696]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file(), std::ios::binary) << c.bytes;
    LpfReader* rd = nullptr;
    EXPECT_TRUE(stops([&] {
      rd = lpfopen(ctx, layout(ctx)->currpt->lpf.name);
      LpfRec rec;
      while (lpfrrec(ctx, rd, &rec)) lpfrfree(ctx, &rec);
    }));
    EXPECT_NE(errs.find(c.msg), std::string::npos) << errs;
    lpfrclose(ctx, rd);
    ctx->drv->abortguard = 0;
  }
}

// Record 40 sets the encoding of the output-encoded fields: EBCDIC in a version-2 file means
// CP1252, plain "ASCII" files were written in the run's own encoding, UCS-2 reports read as UTF-8.
TEST_F(Fixture, EncodingRecordSetsTheFieldEncoding) {
  struct Case {
    const char* first;
    const char* name;
    const char* bytes;  // the text field of record 275, in hex form
    const char16_t* want;
  };
  const Case cases[] = {
      {"0002", "0006AEBCDIC", "0001HE9", u"\u00e9"},
      {"0001", "0005AASCII", "0001HE9", u"\u00e9"},
      {"0001", "0005AUCS-2", "0002HC3A9", u"\u00e9"},
      {"0001", "0005AUTF-8", "0002HC3A9", u"\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file(), std::ios::binary)
        << "\x02" << c.first << "\x02" "0028" << c.name << "\x02" "0113" << c.bytes;
    std::u16string got;
    ASSERT_FALSE(stops([&] {
      LpfReader* rd = lpfopen(ctx, layout(ctx)->currpt->lpf.name);
      LpfRec rec;
      for (int i = 0; i < 3 && lpfrrec(ctx, rd, &rec); i++) {
        if (rec.code == 275) got = rec.pay[0].t;
        lpfrfree(ctx, &rec);
      }
      lpfrclose(ctx, rd);
    })) << errs;
    EXPECT_EQ(got, c.want);
  }
}

// Reads the codes of a finished file.
std::vector<int> codes(EngineContext* ctx, const char16_t* name) {
  std::vector<int> out;
  LpfReader* rd = lpfopen(ctx, name);
  LpfRec rec;
  while (lpfrrec(ctx, rd, &rec)) {
    out.push_back(rec.code);
    lpfrfree(ctx, &rec);
  }
  lpfrclose(ctx, rd);
  return out;
}

// A report's file: the header in its order, 33 and the first page's start records before the
// first drawing record, the page-start records after a page end, the counts patched at the end.
TEST_F(Fixture, ReportFileHasHeaderPagesAndPatchedCounts) {
  for (int lf = 0; lf <= 1; lf++) {
    SCOPED_TRACE(lf ? "line-feed mode" : "lines");
    ctx->out->lpflfmode = lf;
    layout(ctx)->currpt->flags |= RF_NOOUTPUT;
    layout(ctx)->currpt->pages = 1;
    name(lf ? u"lf.lpf" : u"plain.lpf");
    std::u16string hello = u"hello";
    LpfSlot move[2], text[3], end[2];
    move[0].i = 12, move[1].i = 3;
    text[0].i = 0, text[1].i = 5, text[2].t = hello.c_str();
    end[0].i = 0, end[1].i = 3;
    std::vector<int> got;
    ASSERT_FALSE(stops([&] {
      lpfemit(ctx, 256, move);
      lpfemit(ctx, 257, text);
      lpfemit(ctx, 259, end);
      layout(ctx)->currpt->pages++;
      lpfclose(ctx);  // a handle given up mid-file: the next line reopens the file at its end
      EXPECT_EQ(layout(ctx)->currpt->lpf.fp, nullptr);
      lpfemit(ctx, 256, move);
      lpfemit(ctx, 257, text);
      lpfemit(ctx, 41, nullptr);
      lpfemit(ctx, 259, end);
      layout(ctx)->currpt->pages++;
      lpfemit(ctx, 34, nullptr);
      ASSERT_EQ(lpfend(ctx, &layout(ctx)->currpt->lpf, true), 0);
      got = codes(ctx, layout(ctx)->currpt->lpf.name);
    })) << errs;
    std::vector<int> want = {1, 37, 43, 40, 39, 4, 5, 7, 6, 9, 10, 11, 36};
    for (int k = 0; k < 5; k++)
      for (int c : {12, 13, 14, 15, 16, 17, 18, 19, 20, 28, 21, 22, 23, 24, 25, 26, 27}) want.push_back(c);
    for (int c : {30, 35, 33, 274, 272, 271, 256, 257, 259, 272, 271, 274, 256, 257, 41, 259, 34})
      want.push_back(c);
    EXPECT_EQ(got, want);
    std::string bytes = slurp(file());
    size_t at = lf ? 11 : 10;
    EXPECT_EQ(bytes.substr(at, 16), "0000000200000002");
    EXPECT_EQ(bytes.substr(lf ? 33 : 31, 8), "00000000");
    if (lf) {
      // Every record but the last is followed by a line feed.
      size_t stx = 0, records = 0, fed = 0;
      for (size_t i = 0; i < bytes.size(); i++)
        if (bytes[i] == 2) {
          records++;
          stx = i;
          if (i > 0 && bytes[i - 1] == '\n') fed++;
        }
      EXPECT_EQ(fed, records - 1);
      EXPECT_EQ(bytes.substr(stx), "\x02" "0022\x03\n");
    }
  }
}

// Records known only at the end go behind the header of the finished file: the old 33 is
// dropped, the inserted records and a new 33 stand before the pages, and the counts are patched
// again.
TEST_F(Fixture, InsertionGoesBehindTheHeader) {
  LpfSlot move[2], end[2], toc[4], item[6];
  move[0].i = 1, move[1].i = 1;
  end[0].i = 0, end[1].i = 1;
  toc[0].i = 1, toc[1].i = 4, toc[2].i = 'T', toc[3].i = 'F';
  std::u16string entry = u"Chapter";
  for (LpfSlot& x : item) x.i = 0;
  item[0].i = 1, item[1].i = 1, item[2].i = 1, item[5].t = entry.c_str();
  std::vector<int> got;
  ASSERT_FALSE(stops([&] {
    lpfemit(ctx, 256, move);
    lpfemit(ctx, 259, end);
    layout(ctx)->currpt->pages++;
    lpfemit(ctx, 34, nullptr);
    lpfinsopen(ctx);
    lpfemit(ctx, 1024, toc);
    lpfemit(ctx, 1025, item);
    lpfbegdoc(ctx);
    lpfinsclose(ctx);
    ASSERT_EQ(lpfend(ctx, &layout(ctx)->currpt->lpf, true), 0);
    got = codes(ctx, layout(ctx)->currpt->lpf.name);
  })) << errs;
  std::vector<int> want = {35, 1024, 1025, 33, 274, 272, 271, 256, 259, 34};
  EXPECT_EQ(std::vector<int>(got.end() - long(want.size()), got.end()), want);
  EXPECT_EQ(std::count(got.begin(), got.end(), 33), 1);
  std::string bytes = slurp(file());
  EXPECT_EQ(bytes.substr(10, 16), "0000000100000001");
  // Nothing of the temporary file is left beside the report's file.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.path().extension() != ".txt";
  EXPECT_EQ(files, 1);
}

// A body that ends before its header does, or right after its record 33, is damaged: the
// insertion stops with the end-of-file message instead of copying what there is, and the stop
// removes both the body and the new file.
TEST_F(Fixture, InsertionIntoACutBodyStops) {
  for (int cut : {20, -1}) {
    SCOPED_TRACE(cut);
    name(u"cut.lpf");
    layout(ctx)->currpt->flags |= RF_NOOUTPUT;
    LpfSlot move[2];
    move[0].i = 1, move[1].i = 1;
    ASSERT_FALSE(stops([&] {
      lpfemit(ctx, 256, move);
      lpfemit(ctx, 34, nullptr);
    })) << errs;
    const LpfFile& f = layout(ctx)->currpt->lpf;
    fs::resize_file(file(), cut > 0 ? uintmax_t(cut) : uintmax_t(f.hdrend + 3));
    EXPECT_TRUE(stops([&] { lpfinsopen(ctx); }));
    EXPECT_NE(errs.find("[1691]"), std::string::npos) << errs;
    for (auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().extension(), ".txt") << e.path();
  }
}

// Where a record goes: the file, the sink or both, by direct mode, immediate output and the
// printer kind; 33 tells the sink whether it is the final output.
TEST_F(Fixture, RecordsGoToTheFileTheSinkOrBoth) {
  struct Case {
    const char* what;
    int direct, disp, kind;
    bool file;
    int begin;  // payload of 33 at the sink, -1 when the sink sees nothing
  };
  const Case cases[] = {
      {"direct", 1, -1, 0, false, 1},
      {"file only", 0, -1, 0, true, -1},
      {"immediate output", 0, 0, 0, true, 0},
      {"immediate output, not a line printer", 0, 0, 2, true, -1},
      {"HTML goes through the file", 1, -1, 3, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    ReportDef* rp = layout(ctx)->currpt;
    rp->flags |= RF_NOOUTPUT;
    rp->printerkind = c.kind;
    ctx->run->directout = c.direct;
    ctx->run->dispval = c.disp;
    name(u"route.lpf");
    fs::remove(file());
    LpfSlot move[2];
    move[0].i = 1, move[1].i = 1;
    ASSERT_FALSE(stops([&] {
      lpfemit(ctx, 256, move);
      lpfemit(ctx, 34, nullptr);
    })) << errs;
    EXPECT_EQ(fs::exists(file()), c.file);
    int begin = -1;
    for (auto& s : seen)
      if (s.code == 33) begin = s.ints[0];
    EXPECT_EQ(begin, c.begin);
    if (c.begin >= 0) {
      EXPECT_EQ(seen.back().code, 34);
    }
  }
}

// The replay hands every record to the sink up to 34 and drops what only the file needs; without
// table-of-contents pages it leaves them out, except for HTML.
TEST_F(Fixture, ReplayFeedsTheSinkUpTo34) {
  std::string body = std::string("\x02" "0001" "\x02" "002B" "00000000" "\x02" "002C" "0001") +
                     "\x02" "03D0" "0001Ax" "\x02" "0100" "\x02" "03D1" + "\x02" "0402" +
                     "\x02" "0100" "00010002" + "\x02" "0405" + "\x02" "0100" "00030004" +
                     "\x02" "0022" + "\x02" "0100" "00050006" + "\x02" "0022";
  // (What follows the first 34 is never handed on; the file still ends with a 34, as a finished
  // file does, or the replay would refuse it before its first record.)
  std::ofstream(file(), std::ios::binary) << body;
  struct Case {
    int toc, kind;
    std::vector<int> want;
  };
  const Case cases[] = {
      {1, 2, {1, 1026, 256, 1029, 256, 34}},
      {0, 2, {1, 1029, 256, 34}},
      {0, 3, {1, 1026, 256, 1029, 256, 34}},
  };
  for (const Case& c : cases) {
    seen.clear();
    ctx->run->toc = c.toc;
    ctx->run->printerkind = c.kind;
    ASSERT_FALSE(stops([&] {
      LpfReader* rd = lpfopen(ctx, layout(ctx)->currpt->lpf.name);
      lpfplay(ctx, rd);
      lpfrclose(ctx, rd);
    })) << errs;
    std::vector<int> got;
    for (auto& s : seen) got.push_back(s.code);
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(seen.back().code, 34);
  EXPECT_EQ(seen[seen.size() - 2].ints, (std::vector<int32_t>{4, 3}));  // column, then line
  // A file that ends before 34 stops the replay.
  std::ofstream(file(), std::ios::binary) << "\x02" "0001" "\x02" "0100" "00010002";
  EXPECT_TRUE(stops([&] {
    LpfReader* rd = lpfopen(ctx, layout(ctx)->currpt->lpf.name);
    lpfplay(ctx, rd);
  }));
  EXPECT_NE(errs.find("[1691]"), std::string::npos) << errs;
}

}  // namespace

namespace {

// The reader takes plain ASCII texts straight from its buffer; every text, in every encoding and
// wherever it falls (across a line end, across a block of the file), reads back as the converter
// reads its bytes.
TEST_F(Fixture, TextsReadAsTheConverterReadsThemOnEitherRoad) {
  const std::u16string mid(200, u'm'), big(700, u'b');
  const char16_t* const texts[] = {u"AB", u" ~", u"A\tB", u"\x7F", mid.c_str(), big.c_str(),
                                   u"caf\u00e9", u"\u20ac5", u"x\u3042y"};
  constexpr int kTexts = sizeof texts / sizeof *texts;
  constexpr int kCount = 400;  // well past the first block of the file
  for (int enc : {ENC_UTF8, ENC_CP1252, ENC_LATIN1, ENC_SJIS}) {
    SCOPED_TRACE(enc);
    name(u"r.lpf");
    LpfFile* f = &layout(ctx)->currpt->lpf;
    ASSERT_FALSE(stops([&] {
      lpfcreate(ctx, f, 0);
      for (int i = 0; i < kCount; i++) lpfstr(ctx, f, texts[i % kTexts], enc);
      finish(f);
    })) << errs;
    ASSERT_FALSE(stops([&] {
      LpfReader* rd = lpfopen(ctx, f->name);
      for (int i = 0; i < kCount; i++) {
        char* b = FromUnicodeDup(ctx, texts[i % kTexts], enc);
        char16_t* want = ToUnicodeDup(ctx, b, enc);
        char16_t* got = lpfrstr(ctx, rd, enc);
        EXPECT_EQ(std::u16string(got ? got : u""), std::u16string(want)) << i;
        memfree(ctx, got);
        memfree(ctx, want);
        memfree(ctx, b);
      }
      lpfrclose(ctx, rd);
    })) << errs;
  }
}

}  // namespace

namespace {

// Plain ASCII texts go onto the lines without a converted copy; the file is byte for byte the
// one the converter's bytes make, put whole through lpfput, wherever the lines break (texts of
// every length near a line, behind fields that shift where each one starts).
TEST_F(Fixture, PlainTextsWriteTheConvertersBytesOnEitherRoad) {
  std::vector<std::u16string> texts = {u"A", u" ~", u"A\tB", u"\x7F", u"caf\u00e9", u"x\u3042y"};
  for (size_t n : {2, 8, 9, 247, 248, 252, 253, 254, 500, 511, 512, 700})
    texts.emplace_back(n, char16_t(u'a' + n % 26));
  auto plain = [](const std::u16string& t) {
    return std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= 32 && c <= 126; });
  };
  for (int enc : {ENC_UTF8, ENC_CP1252, ENC_LATIN1, ENC_SJIS}) {
    SCOPED_TRACE(enc);
    std::string files[2];
    for (int road = 0; road < 2; road++) {
      name(road ? u"general.lpf" : u"fast.lpf");
      LpfFile* f = &layout(ctx)->currpt->lpf;
      ASSERT_FALSE(stops([&] {
        lpfcreate(ctx, f, 0);
        for (size_t shift = 0; shift < 40; shift++) {
          lpfput(ctx, f, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", shift);
          for (const std::u16string& t : texts) {
            if (!road || !plain(t) || enc == ENC_SJIS) {
              lpfstr(ctx, f, t.c_str(), enc);
              continue;
            }
            char* b = FromUnicodeDup(ctx, t.c_str(), enc);
            char len[20];
            snprintf(len, sizeof len, "%04zX", strlen(b));
            lpfput(ctx, f, len, 4);
            lpfput(ctx, f, "A", 1);
            lpfput(ctx, f, b, strlen(b));
            memfree(ctx, b);
          }
        }
        finish(f);
      })) << errs;
      files[road] = slurp(file());
    }
    EXPECT_GT(files[0].size(), 40000u);
    EXPECT_TRUE(files[0] == files[1]);
  }
}

}  // namespace

namespace {

// The field-by-field road the records are checked against: each field put on its own, the
// numbers by printf, the texts through lpfstr and lpflstr, the others through the converter.
void byfields(EngineContext* ctx, LpfFile* f, int code, const LpfSlot* pay) {
  auto hex = [&](uint32_t v, int digits) {
    char b[16];
    snprintf(b, sizeof b, "%0*X", digits, v);
    lpfput(ctx, f, b, size_t(digits));
  };
  auto bytes = [&](const char* b) { lpfput(ctx, f, b, strlen(b)); };
  int renc = ctx->run->enc.internal, oenc = ctx->run->enc.reportoutbyte;
  bool hold = code == 3 || code == 37 || code == 43;
  auto field = [&](char kind, const LpfSlot& s, const LpfSlot* entry) {
    switch (kind) {
      case 'B': hex(code == 33 ? 1 : uint32_t(s.i) & 0xFF, 2); break;
      case 'S': case 'h': hex(uint32_t(s.i) & 0xFFFF, 4); break;
      case 'I': hex(hold ? LPF_PLACEHOLDER : uint32_t(s.i), 8); break;
      case 'C': case 'M': {
        char16_t t[2] = {char16_t(s.i), 0};
        char b[16];
        FromUnicode(ctx, t, b, sizeof b, kind == 'C' ? renc : oenc);
        bytes(b[0] ? b : " ");
        break;
      }
      case 'N': {
        if (s.t && *s.t) {
          char* b = FromUnicodeDup(ctx, s.t, renc);
          lpfput(ctx, f, b, strcspn(b, " "));
          memfree(ctx, b);
        }
        bytes(" ");
        break;
      }
      case 't': lpfstr(ctx, f, s.t, renc); break;
      case 'T': lpfstr(ctx, f, s.t, oenc); break;
      case 'X': {
        int type = entry->i;
        lpfstr(ctx, f, (type >= 0 && type <= 3) || (type >= 6 && type <= 8) ? s.t : nullptr, oenc);
        break;
      }
      case 'l': lpflstr(ctx, f, s.l, renc); break;
      case 'L': lpflstr(ctx, f, s.l, oenc); break;
      case 'D': {
        char b[40];
        *std::to_chars(b, b + sizeof b - 1, s.d).ptr = 0;
        std::u16string w(b, b + strlen(b));
        lpfstr(ctx, f, w.c_str(), oenc);
        break;
      }
      case 'P': {
        bytes("0000");
        if (!s.t || !*s.t) {
          bytes("0000");
          break;
        }
        char* b = FromUnicodeDup(ctx, s.t, outstate(ctx)->unicode ? ENC_UTF8 : oenc);
        int n = 0;
        uint8_t* c = desencpw(ctx, reinterpret_cast<uint8_t*>(b), int(strlen(b)) + 1, &n);
        hex(uint32_t(n), 4);
        for (int i = 0; i < n; i++) hex(c[i], 2);
        memfree(ctx, c);
        memfree(ctx, b);
        break;
      }
    }
  };
  lpfput(ctx, f, "\x02", 1);
  hex(uint32_t(code), 4);
  LpfOp ops[LPF_MAXOPS];
  int fixed, group;
  int n = lpfops(lpfrow(code), ops, &fixed, &group);
  for (int i = 0; i < n; i++) {
    if (ops[i].group) continue;
    if (!ops[i].count) {
      field(ops[i].kind, pay[ops[i].slot], pay);
      continue;
    }
    LpfSlot c{};
    c.i = pay[ops[i].slot].i;
    field(ops[i].kind, c, nullptr);
    for (int k = 0; k < c.i; k++)
      for (int j = i + 1; j < n; j++)
        if (ops[j].group) {
          int base = fixed + k * group;
          field(ops[j].kind, pay[base + ops[j].slot], pay + base + 1);
        }
  }
}

// A record is assembled whole and put onto the lines at once: the file is byte for byte the one
// its fields make put one by one, for every record kind, for texts longer than the assembly
// buffer (plain, converted and in the hex form) and in a plain and a Unicode file.
TEST_F(Fixture, AssembledRecordsWriteTheBytesOfTheirFields) {
  const std::u16string longs[] = {std::u16string(5000, u'w'), std::u16string(4094, u'v'),
                                  std::u16string(3000, u'\u00e9'),
                                  u"a\U0001F600b\u3042" + std::u16string(2100, u'\u20ac'),
                                  u"tab\tand\u00e9" + std::u16string(700, u'c')};
  for (int uni = 0; uni <= 1; uni++) {
    SCOPED_TRACE(uni ? "unicode" : "plain");
    outstate(ctx)->unicode = uni;
    std::string files[2];
    for (int road = 0; road < 2; road++) {
      name(road ? u"fields.lpf" : u"records.lpf");
      LpfFile* f = &layout(ctx)->currpt->lpf;
      std::deque<Payload> pays;
      auto rec = [&](int code, const LpfSlot* pay) {
        if (road) byfields(ctx, f, code, pay);
        else lpfwrec(ctx, f, code, pay);
      };
      ASSERT_FALSE(stops([&] {
        lpfcreate(ctx, f, 0);
        for (const LpfRow* row = lpfrows; row->code; row++) {
          if (!(row->flags & LR_WRITE) || row->code == 976) continue;
          for (int v = 0; v < 3; v++) {
            Payload& p = pays.emplace_back();
            build(p, row, v);
            rec(row->code, p.slots.data());
          }
        }
        for (const std::u16string& t : longs) {
          LpfSlot text[3]{};
          text[0].i = 7, text[1].i = 9, text[2].t = t.c_str();
          rec(LPF_TEXT, text);
          LpfSlot direct[2]{};
          direct[0].i = 1, direct[1].l = pays.emplace_back().counted(t.c_str());
          rec(LPF_DIRECT_LONG, direct);
        }
        finish(f);
      })) << errs;
      files[road] = slurp(file());
    }
    EXPECT_GT(files[0].size(), 50000u);
    EXPECT_TRUE(files[0] == files[1]);
  }
}

}  // namespace
