// Shared by the HP PCL tests: a tokenizer of the PCL stream the back-end writes. It splits the
// bytes into escape commands, text runs with the cursor they start at, form feeds and line
// feeds, decodes raster graphics (compression 0, 2 and 3) into pictures, and keeps the HP-GL/2
// blocks as they stand.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pclfix {

enum Kind { CMD, TEXT, LF, FF, RASTER, HPGL };

struct Token {
  Kind kind;
  std::string cmd;    // CMD: the prefix and the parameter letter in upper case, "&aV", "(sB"
  std::string value;  // CMD: the value as written ("+120", "0"); TEXT: the bytes
  double x = 0, y = 0;  // TEXT and RASTER: the cursor in decipoints where it starts
  bool secondary = false;  // TEXT: written in the secondary font (after SO)
  int raster = -1;    // RASTER: index into Stream::rasters
  char letter = 0;    // CMD: the parameter letter as written
};

// A raster graphic: rows of dots, each row the bytes of its dots, 1 a dark dot.
struct Raster {
  int width = 0;  // bytes of the widest row
  std::vector<std::vector<uint8_t>> rows;
};

struct Stream {
  std::vector<Token> tokens;
  std::vector<Raster> rasters;
  // The commands in order as "<prefix><value><letter>", e.g. "&a120v" and "&a36H".
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const Token& t : tokens)
      if (t.kind == CMD) out.push_back(t.cmd.substr(0, t.cmd.size() - 1) + t.value + t.letter);
    return out;
  }
};

inline bool upper(char c) { return c >= '@' && c <= '^'; }

// Decodes one row of compression 2 (PackBits) data.
inline std::vector<uint8_t> packbits(const std::string& d) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i < d.size();) {
    int8_t n = int8_t(d[i++]);
    if (n >= 0) {
      for (int k = 0; k <= n && i < d.size(); k++) r.push_back(uint8_t(d[i++]));
    } else if (n != -128 && i < d.size()) {
      for (int k = 0; k <= -n; k++) r.push_back(uint8_t(d[i]));
      i++;
    }
  }
  return r;
}

// Applies one row of compression 3 (delta row) to the seed row.
inline std::vector<uint8_t> deltarow(const std::string& d, std::vector<uint8_t> seed) {
  size_t at = 0;
  for (size_t i = 0; i < d.size();) {
    uint8_t c = uint8_t(d[i++]);
    size_t n = (c >> 5) + 1, off = c & 31;
    if (off == 31)
      for (uint8_t b = 255; b == 255 && i < d.size();) b = uint8_t(d[i++]), off += b;
    at += off;
    for (size_t k = 0; k < n && i < d.size(); k++, at++) {
      if (seed.size() <= at) seed.resize(at + 1, 0);
      seed[at] = uint8_t(d[i++]);
    }
  }
  return seed;
}

// Splits a PCL stream. The cursor follows absolute and relative positions in decipoints and
// PCL units (300 a inch), and the push and pop of the cursor stack; a line feed moves it to the
// left edge of the next line of vmi decipoints.
inline Stream tokenize(const std::string& s, double vmi = 120) {
  Stream st;
  double x = 0, y = 0;
  std::vector<std::pair<double, double>> stack;
  int mode = 0;
  bool shifted = false;
  Raster* ras = nullptr;
  std::vector<uint8_t> seed;
  auto text = [&](char c) {
    if (st.tokens.empty() || st.tokens.back().kind != TEXT || st.tokens.back().secondary != shifted)
      st.tokens.push_back({TEXT, "", "", x, y, shifted});
    st.tokens.back().value += c;
  };
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\n') { st.tokens.push_back({LF, "", ""}); x = 0, y += vmi, i++; continue; }
    if (c == '\f') { st.tokens.push_back({FF, "", ""}); x = y = 0, i++; continue; }
    if (c == '\r') { x = 0, i++; continue; }
    if (c == 0x0e || c == 0x0f) { shifted = c == 0x0e, i++; continue; }
    if (c != 0x1b) { text(c), i++; continue; }
    if (i + 1 >= s.size()) break;
    char p = s[i + 1];
    if (p < '!' || p > '/') {  // a two-character escape, ESC E
      st.tokens.push_back({CMD, std::string(1, p), ""});
      st.tokens.back().letter = p;
      i += 2;
      continue;
    }
    size_t j = i + 2;
    std::string prefix(1, p);
    if (j < s.size() && s[j] >= '`' && s[j] <= '~') prefix += s[j++];
    for (;;) {
      size_t v = j;
      while (j < s.size() && (s[j] == '+' || s[j] == '-' || s[j] == '.' || (s[j] >= '0' && s[j] <= '9'))) j++;
      if (j >= s.size()) { i = j; break; }
      std::string value = s.substr(v, j - v);
      char letter = s[j++];
      char L = upper(letter) ? letter : char(letter - 32);
      st.tokens.push_back({CMD, prefix + L, value});
      st.tokens.back().letter = letter;
      double n = atof(value.c_str());
      bool rel = !value.empty() && (value[0] == '+' || value[0] == '-');
      std::string k = prefix + L;
      if (k == "&aH") x = rel ? x + n : n;
      if (k == "&aV") y = rel ? y + n : n;
      if (k == "*pX") x = rel ? x + n * 2.4 : n * 2.4;
      if (k == "*pY") y = rel ? y + n * 2.4 : n * 2.4;
      if (k == "&fS" && n == 0) stack.push_back({x, y});
      if (k == "&fS" && n == 1 && !stack.empty()) x = stack.back().first, y = stack.back().second, stack.pop_back();
      if (k == "*bM") mode = int(n);
      if (k == "*rA") {
        st.rasters.push_back({});
        ras = &st.rasters.back();
        seed.clear();
        Token t{RASTER, "", ""};
        t.x = x, t.y = y, t.raster = int(st.rasters.size() - 1);
        st.tokens.push_back(t);
      }
      if (k == "*rB") ras = nullptr;
      if (k == "*bW" || k == "(sW" || k == ")sW") {
        size_t n2 = size_t(atoi(value.c_str()));
        std::string data = s.substr(j, n2);
        j += n2;
        if (k == "*bW" && ras) {
          std::vector<uint8_t> row = mode == 2   ? packbits(data)
                                     : mode == 3 ? deltarow(data, seed)
                                                 : std::vector<uint8_t>(data.begin(), data.end());
          seed = row;
          if (int(row.size()) > ras->width) ras->width = int(row.size());
          ras->rows.push_back(row);
        }
      }
      if (k == "%B") {  // HP-GL/2 up to ESC%1A or ESC%0A
        size_t e = s.find("\x1b%", j);
        while (e != std::string::npos && !(e + 3 < s.size() && s[e + 3] == 'A')) e = s.find("\x1b%", e + 1);
        if (e == std::string::npos) e = s.size();
        st.tokens.push_back({HPGL, "", s.substr(j, e - j)});
        j = e;
      }
      if (upper(letter)) { i = j; break; }
    }
  }
  return st;
}

// A raster as a PBM picture with a white margin, for a bar-code reader.
inline std::string pbm(const Raster& r, int margin = 40) {
  int w = r.width * 8 + 2 * margin, h = int(r.rows.size()) + 2 * margin;
  std::string out = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int ry = y - margin, rx = x - margin;
      bool dark = false;
      if (ry >= 0 && ry < int(r.rows.size()) && rx >= 0 && rx / 8 < int(r.rows[size_t(ry)].size()))
        dark = r.rows[size_t(ry)][size_t(rx / 8)] & (0x80 >> (rx % 8));
      out += dark ? "1 " : "0 ";
    }
    out += '\n';
  }
  return out;
}

}  // namespace pclfix
