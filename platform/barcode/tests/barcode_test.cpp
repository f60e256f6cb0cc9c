// The encoder: what each symbology accepts and refuses, the measured length against the made
// output, the module counts the symbologies define, and the two printer forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/barcode/barcode.h"

namespace {

struct Case {
  int type;
  const char* text;
  int checksum;
  int want;     // 0 accepted, else the error
  int modules;  // the symbol's modules when accepted (0: not checked)
};

// Modules: EAN-13 and UPC-A 95, EAN-8 67, UPC-E 51; Code 39 13 a character with its gaps;
// Interleaved 2 of 5 9 a digit plus 9 for start and stop; a check character adds its share.
const Case cases[] = {
    {BC_UPCA, "01234567890", 0, 0, 95},
    {BC_UPCA, "012345678905", 1, 0, 95},
    {BC_UPCA, "012345678901", 0, BCE_DATA, 0},  // wrong check digit
    {BC_UPCA, "0123456789", 0, BCE_DATA, 0},    // too short: never padded
    {BC_UPCA, "0123456789A", 0, BCE_DATA, 0},
    {BC_UPCE, "123456", 0, 0, 51},
    {BC_UPCE, "0123456", 0, 0, 51},
    {BC_UPCE, "01234565", 0, 0, 51},
    {BC_UPCE, "01234566", 0, BCE_DATA, 0},
    {BC_UPCE, "2123456", 0, BCE_DATA, 0},  // number system 2
    {BC_UPCE, "12345", 0, BCE_DATA, 0},
    {BC_EAN13, "123456789012", 0, 0, 95},
    {BC_EAN13, "1234567890128", 0, 0, 95},
    {BC_EAN13, "1234567890129", 0, BCE_DATA, 0},
    {BC_EAN13, "1234567", 0, BCE_DATA, 0},
    {BC_EAN8, "1234567", 0, 0, 67},
    {BC_EAN8, "12345670", 0, 0, 67},
    {BC_EAN8, "12345671", 0, BCE_DATA, 0},
    {BC_CODE39, "ABC-12", 0, 0, 8 * 13 - 1},
    {BC_CODE39, "ABC-12", 1, 0, 9 * 13 - 1},
    {BC_CODE39, "abc", 0, BCE_DATA, 0},  // lower case is refused, not raised
    {BC_CODE39EXT, "abc", 0, 0, 0},
    {BC_CODE39EXT, "ab\xe9", 0, BCE_DATA, 0},
    {BC_I2OF5, "1234", 0, 0, 4 * 9 + 9},
    {BC_I2OF5, "123", 1, 0, 4 * 9 + 9},
    {BC_I2OF5, "12345", 0, BCE_DATA, 0},  // odd: never padded with a zero
    {BC_I2OF5, "1234", 1, BCE_DATA, 0},
    {BC_CODE128, "Hello, world", 0, 0, 0},
    {BC_CODE128, "caf\xe9", 0, 0, 0},
    {BC_CODABAR, "A123B", 0, 0, 0},
    {BC_CODABAR, "123", 0, 0, 0},  // gets A and A
    {BC_CODABAR, "A123", 0, BCE_DATA, 0},
    {BC_CODABAR, "1X3", 0, BCE_DATA, 0},
    {BC_POSTNET, "12345", 0, 0, 32},  // a frame bar each end, five bars a digit and the check
    {BC_POSTNET, "123456789", 0, 0, 52},
    {BC_POSTNET, "1234", 0, BCE_DATA, 0},
    {BC_MSI, "1234", 0, 0, 3 + 4 * 12 + 4},
    {BC_MSI, "1234", 1, 0, 3 + 5 * 12 + 4},
    {BC_MSI, "12A4", 0, BCE_DATA, 0},
    {BC_CODE93, "ABC", 0, 0, 0},
    {BC_CODE93, "abc", 0, BCE_DATA, 0},
    {BC_CODE93EXT, "abc", 0, 0, 0},
    {BC_UCC128, "(01)12345678901231", 0, 0, 0},
    {BC_UCC128, "[01]12345678901231", 0, 0, 0},
    {BC_UCC128, "0112345678901231", 0, BCE_DATA, 0},
    {BC_CODE39PLUS, "A123", 0, 0, 0},
    {BC_CODE39PLUS, "a123", 0, BCE_DATA, 0},
    {0, "123", 0, BCE_TYPE, 0},
    {16, "123", 0, BCE_TYPE, 0},
    {BC_CODE128, "", 0, BCE_TEXT, 0},
    {BC_CODE128, "abc", 2, BCE_CHECKSUM, 0},
};

TEST(Barcode, EachSymbologyAcceptsAndRefuses) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + c.text + "' checksum " +
                 std::to_string(c.checksum));
    for (int printer : {BCP_POSTSCRIPT, BCP_PCL}) {
      int n = bcmeasure(c.type, c.text, "caption", printer, 0, 5, c.checksum, 1);
      if (c.want) {
        EXPECT_EQ(n, c.want);
        continue;
      }
      ASSERT_GT(n, 0);
      std::vector<char> buf(size_t(n) + 1, '\x7f');
      EXPECT_EQ(bcmake(buf.data(), c.type, c.text, "caption", printer, 0, 5, c.checksum, 1), n);
      EXPECT_EQ(buf[size_t(n)], 0);
    }
    if (!c.want && c.modules) {
      BcPattern p;
      ASSERT_EQ(bcpattern(c.type, c.text, c.checksum, &p), 0);
      EXPECT_EQ(p.modules, c.modules);
    }
  }
}

TEST(Barcode, ArgumentsOutsideTheirRanges) {
  struct {
    const char* caption;
    int printer, offset, height, size, want;
  } rows[] = {
      {"ok", 1, 0, 5, 1, BCE_PRINTER},     {"ok", 0, 1, 5, 1, BCE_OFFSET},
      {"ok", 0, 0, 0, 1, BCE_HEIGHT},      {"ok", 0, 0, 21, 1, BCE_HEIGHT},
      {"ok", 0, 0, 20, 1, 0},              {"ok", 0, 0, 1, 1, 0},
      {"ok", 0, 0, 5, 2, BCE_SIZE},        {"a\tb", 0, 0, 5, 1, BCE_CAPTION},
      {nullptr, 0, 0, 5, 1, 0},            {"", 0, 0, 5, 1, 0},
  };
  for (auto& r : rows) {
    int n = bcmeasure(BC_CODE128, "ABC", r.caption, r.printer, r.offset, r.height, 0, r.size);
    if (r.want)
      EXPECT_EQ(n, r.want) << r.printer << " " << r.offset << " " << r.height;
    else
      EXPECT_GT(n, 0);
  }
  // Longer than a symbology holds.
  EXPECT_EQ(bcmeasure(BC_CODE39EXT, std::string(60, '\x01').c_str(), "", 0, 0, 5, 0, 1), BCE_DATA);
  EXPECT_EQ(bcmeasure(BC_CODE128, std::string(256, 'a').c_str(), "", 0, 0, 5, 0, 1), BCE_DATA);
}

// The PostScript form read back the way the PDF back-end reads it gives the pattern's bars.
TEST(Barcode, PostScriptFormReadsBackAsThePattern) {
  for (int type : {BC_EAN13, BC_CODE39, BC_CODE128, BC_CODABAR, BC_MSI}) {
    const char* text = type == BC_EAN13 ? "123456789012" : "123";
    BcPattern p;
    ASSERT_EQ(bcpattern(type, text, 0, &p), 0);
    int n = bcmeasure(type, text, "", 0, 0, 5, 0, 1);
    std::string ps(size_t(n) + 1, 0);
    bcmake(ps.data(), type, text, "", 0, 0, 5, 0, 1);
    EXPECT_NE(ps.find("/CM_Bar"), std::string::npos);
    EXPECT_NE(ps.find("/CM_Spc"), std::string::npos);
    EXPECT_EQ(ps.substr(ps.size() - 8, 7), "stroke\n");
    std::vector<BcBar> bars;
    double width, h;
    bcpsbars(ps.c_str(), false, &bars, &width, &h);
    EXPECT_DOUBLE_EQ(h, -36.0);
    EXPECT_NEAR(width, p.modules * BC_MODULE, 1e-9);
    ASSERT_EQ(bars.size(), (p.elems.size() + 1) / 2);
    double x = 0;
    for (size_t i = 0; i < p.elems.size(); ++i) {
      if (i % 2 == 0) {
        EXPECT_NEAR(bars[i / 2].x, x, 1e-9);
        EXPECT_NEAR(bars[i / 2].w, p.elems[i] * BC_MODULE, 1e-9);
      }
      x += p.elems[i] * BC_MODULE;
    }
  }
  // Postnet: full and half bars at the fixed pitch.
  BcPattern p;
  ASSERT_EQ(bcpattern(BC_POSTNET, "12345", 0, &p), 0);
  int n = bcmeasure(BC_POSTNET, "12345", "", 0, 0, 5, 0, 1);
  std::string ps(size_t(n) + 1, 0);
  bcmake(ps.data(), BC_POSTNET, "12345", "", 0, 0, 5, 0, 1);
  std::vector<BcBar> bars;
  double width, h;
  bcpsbars(ps.c_str(), true, &bars, &width, &h);
  ASSERT_EQ(bars.size(), 32u);
  EXPECT_EQ(bars.front().h, BC_POSTNET_FULL);  // frame bars are full
  EXPECT_EQ(bars.back().h, BC_POSTNET_FULL);
  // "1" is 00011: three half bars then two full ones.
  EXPECT_EQ(bars[1].h, BC_POSTNET_HALF);
  EXPECT_EQ(bars[4].h, BC_POSTNET_FULL);
  EXPECT_NEAR(bars[31].x, 31 * BC_POSTNET_PITCH, 1e-9);
}

// Decodes the PCL raster back into rows of dots.
std::vector<std::vector<uint8_t>> pclrows(const std::string& s) {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> seed;
  size_t i = s.find("\x1b*b3M");
  EXPECT_NE(i, std::string::npos);
  i += 5;
  while (s.compare(i, 3, "\x1b*b") == 0) {
    size_t w = s.find('W', i);
    size_t n = std::stoul(s.substr(i + 3, w - i - 3));
    std::string d = s.substr(w + 1, n);
    i = w + 1 + n;
    std::vector<uint8_t> row = seed;
    size_t pos = 0;
    for (size_t k = 0; k < d.size();) {
      uint8_t cmd = uint8_t(d[k++]);
      size_t cnt = (cmd >> 5) + 1, off = cmd & 31;
      if (off == 31)
        for (uint8_t more = 255; more == 255 && k < d.size();) off += more = uint8_t(d[k++]);
      pos += off;
      for (size_t b = 0; b < cnt; ++b) {
        if (row.size() <= pos) row.resize(pos + 1);
        row[pos++] = uint8_t(d[k++]);
      }
    }
    rows.push_back(row);
    seed = row;
  }
  EXPECT_EQ(s.substr(i), "\x1b*rB");
  return rows;
}

TEST(Barcode, PclRasterHoldsThePatternAt150Dpi) {
  BcPattern p;
  ASSERT_EQ(bcpattern(BC_CODE39, "A1", 1, &p), 0);
  int n = bcmeasure(BC_CODE39, "A1", "", BCP_PCL, 0, 4, 1, 1);
  std::string s(size_t(n) + 1, 0);
  ASSERT_EQ(bcmake(s.data(), BC_CODE39, "A1", "", BCP_PCL, 0, 4, 1, 1), n);
  s.resize(size_t(n));
  EXPECT_EQ(s.substr(0, 7), "\x1b*t150R");
  auto rows = pclrows(s);
  ASSERT_EQ(rows.size(), 60u);  // 0.4 inch
  // Every row is the pattern, two dots a module.
  int dot = 0;
  for (size_t i = 0; i < p.elems.size(); ++i)
    for (int m = 0; m < p.elems[i] * 2; ++m, ++dot) {
      size_t b = size_t(dot) / 8;
      int bit = rows[59].size() > b ? (rows[59][b] >> (7 - dot % 8)) & 1 : 0;
      ASSERT_EQ(bit, i % 2 == 0 ? 1 : 0) << "dot " << dot;
    }
  EXPECT_EQ(rows.front(), rows.back());
  // Rows after the first repeat it with an empty transfer.
  EXPECT_NE(s.find("\x1b*b0W"), std::string::npos);

  // A delta reaching past 31 bytes carries its offset in further bytes.
  std::string longcode(40, '1');
  int m = bcmeasure(BC_I2OF5, longcode.c_str(), "", BCP_PCL, 0, 1, 0, 1);
  std::string t(size_t(m) + 1, 0);
  bcmake(t.data(), BC_I2OF5, longcode.c_str(), "", BCP_PCL, 0, 1, 0, 1);
  t.resize(size_t(m));
  auto r2 = pclrows(t);
  ASSERT_EQ(r2.size(), 15u);
  BcPattern q;
  bcpattern(BC_I2OF5, longcode.c_str(), 0, &q);
  EXPECT_EQ(r2[0].size(), size_t(q.modules * 2 + 7) / 8);
}

}  // namespace
