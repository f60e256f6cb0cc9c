// The stored-password cipher: DES in CBC mode against the published answers, the default key
// pair of the settings, the block filling, and passwords through a written and read record.
#include <cstring>

#include "engine/output/tests/lpffix.h"

namespace {
using lpffix::Fixture;

std::string hex(const uint8_t* b, int n) {
  std::string s;
  char t[3];
  for (int i = 0; i < n; i++) snprintf(t, sizeof t, "%02x", b[i]), s += t;
  return s;
}

TEST(Cipher, CbcMatchesThePublishedExample) {
  const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  const uint8_t iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
  const char* plain = "Now is the time for all ";
  uint8_t out[24], back[24];
  descbcrun(key, iv, 1, out, reinterpret_cast<const uint8_t*>(plain), 24);
  EXPECT_EQ(hex(out, 24), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  descbcrun(key, iv, 0, back, out, 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 24), plain);
}

// The default pair: a pinned answer, the filling to whole blocks, every call from the same vector.
TEST_F(Fixture, DefaultKeyFillsBlocksAndRestartsEachCall) {
  struct Case {
    const char* text;
    int length, count;
  };
  const Case cases[] = {{"secret1", 8, 8}, {"password", 8, 8}, {"password", 9, 16}, {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int n = -1, m = -1;
    uint8_t in[16] = {};
    memcpy(in, c.text, strlen(c.text));
    uint8_t* a = desencpw(ctx, in, c.length, &n);
    uint8_t* b = desencpw(ctx, in, c.length, &m);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(hex(a, n), hex(b, m));
    int k = -1;
    uint8_t* p = desdecpw(ctx, a, n, &k);
    EXPECT_EQ(k, n);
    EXPECT_EQ(hex(p, k), hex(in, n));  // the text, then zero bytes to the block end
    memfree(ctx, a), memfree(ctx, b), memfree(ctx, p);
  }
  int n = 0;
  uint8_t* a = desencpw(ctx, reinterpret_cast<const uint8_t*>("secret1"), 8, &n);
  EXPECT_EQ(hex(a, n), "d9eaf64603d95dde");  // the default pair of the settings
  memfree(ctx, a);
}

// A security record written and read back gives the passwords again; the file does not hold them
// in the clear, and an empty password stands as two empty counts.
TEST_F(Fixture, SecurityRecordKeepsItsPasswords) {
  std::u16string user = u"Us\u00e9r-1", master = u"", perms = u"print,copy";
  LpfSlot pay[4];
  pay[0].i = 0, pay[1].t = user.c_str(), pay[2].t = master.c_str(), pay[3].t = perms.c_str();
  LpfFile* f = &layout(ctx)->currpt->lpf;
  ASSERT_FALSE(stops([&] {
    lpfcreate(ctx, f, 0);
    lpfwrec(ctx, f, 1536, pay);
    finish(f);
  })) << errs;
  std::string bytes = lpffix::slurp(file());
  EXPECT_EQ(bytes.find("print"), std::string::npos);
  EXPECT_NE(bytes.find("00000000"), std::string::npos);
  ASSERT_FALSE(stops([&] {
    LpfReader* rd = lpfopen(ctx, f->name);
    LpfRec rec;
    ASSERT_EQ(lpfrrec(ctx, rd, &rec), 1);
    EXPECT_EQ(std::u16string(rec.pay[1].t), user);
    EXPECT_EQ(rec.pay[2].t, nullptr);
    EXPECT_EQ(std::u16string(rec.pay[3].t), perms);
    lpfrfree(ctx, &rec);
    lpfrclose(ctx, rd);
  })) << errs;
}

}  // namespace
