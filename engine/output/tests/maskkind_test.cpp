// Amounts under edit masks in every output kind: what DISPLAY shows for a value under a mask is
// what the listing, the PDF, PostScript, HTML, HP PCL and the printer back-end print for the
// same PRINT, in the same columns, written directly and replayed from the kept LPF file. Money
// signs of one to four characters before or after the number, masks with and without
// separators, brackets and trailing signs, negative amounts, zero, amounts that fill the mask
// or overflow it, and n/a words made of the characters that mark a number. In a proportional
// font a column of amounts keeps one right edge, in each kind and in PostScript where the PDF
// has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/pclfix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

// A group of fields: the locale they are printed under, and every mask with every value ("" an
// empty value, printed from a text variable).
struct Group {
  std::string locale;
  std::vector<std::string> masks, values;
};

// The program: each field shown by DISPLAY, then printed on a line of its own from column 2
// after a '[' in column 1; with delay printed with DELAY in 14 columns and given its value by
// SET-DELAY-PRINT right after. Layout lines and columns of 12 and 7.2 points, the printers' grid.
std::string program(const std::vector<Group>& groups, bool delay = false) {
  std::string p = "begin-setup\n"
                  "  declare-layout default max-lines=50 max-columns=60 left-margin=0.5 top-margin=0.5\n"
                  "  end-declare\n"
                  "end-setup\nbegin-program\n";
  for (const Group& g : groups) {
    if (!g.locale.empty()) p += "  alter-locale " + g.locale + "\n";
    for (const std::string& m : g.masks)
      for (const std::string& v : g.values) {
        const std::string var = v.empty() ? "$e" : "#v";
        p += v.empty() ? "  let $e = ''\n" : "  let #v = " + v + "\n";
        p += "  display " + var + " '" + m + "'\n";
        p += "  print '[' (+1,1)\n  print " + var + (delay ? " (,2,14)" : " (,2)") + " edit '" + m + "'";
        p += delay ? " delay\n  set-delay-print " + var + " with " + var + "\n" : "\n";
      }
  }
  return p + "end-program\n";
}

// What each printed line shows, as a trace names it.
std::vector<std::string> labels(const std::vector<Group>& groups) {
  std::vector<std::string> out;
  for (const Group& g : groups)
    for (const std::string& m : g.masks)
      for (const std::string& v : g.values) out.push_back(g.locale + " | " + m + " | '" + v + "'");
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The lines of a text that hold a '[', from it on, without trailing blanks.
std::vector<std::string> bracketed(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    size_t b = l.find('[');
    if (b != std::string::npos) out.push_back(rtrim(l.substr(b)));
  }
  return out;
}

// A word at its place: the column it starts in and its text, on a row of a page.
struct Placed {
  int page;
  double y, x;
  std::string text;
};

// Rows of words set into lines of text: each word at the column its left edge gives, counted in
// steps of cw from the '[' that opens the row; a character (of one cell) a column.
std::vector<std::string> setlines(std::vector<Placed> ws, double cw) {
  std::map<std::pair<int, long>, std::vector<Placed>> rows;
  for (const Placed& w : ws) rows[{w.page, std::lround(w.y * 10)}].push_back(w);
  std::vector<std::string> out;
  for (auto& [key, r] : rows) {
    std::sort(r.begin(), r.end(), [](const Placed& a, const Placed& b) { return a.x < b.x; });
    const double x0 = r[0].x;
    std::string line;
    size_t cols = 0;
    for (const Placed& w : r) {
      const size_t col = size_t(std::lround((w.x - x0) / cw));
      if (cols < col) line.append(col - cols, ' '), cols = col;
      line += w.text;
      for (char c : w.text) cols += (c & 0xC0) != 0x80;
    }
    if (line[0] == '[') out.push_back(rtrim(line));
  }
  return out;
}

// The words of a PDF's pages with their boxes, characters as pdftotext gives them.
std::vector<Placed> pdfwords(const fs::path& pdf, std::vector<double>* rights = nullptr) {
  std::string x = pdfix::sh("pdftotext -bbox '" + pdf.string() + "' -");
  std::vector<Placed> out;
  std::regex word("xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"[-\\d.]+\">([^<]*)</word>");
  int page = 0;
  size_t at = 0;
  while ((at = x.find("<page", at)) != std::string::npos) {
    size_t end = x.find("</page>", at);
    std::string p = x.substr(at, end - at);
    for (auto m = std::sregex_iterator(p.begin(), p.end(), word); m != std::sregex_iterator(); ++m) {
      std::string t = (*m)[4];
      for (auto [from, to] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                              {"\xE2\x88\x92", "-"}})  // PostScript's Latin-1 hyphen reads as a minus
        for (size_t k; (k = t.find(from)) != std::string::npos;) t.replace(k, strlen(from), to);
      out.push_back({page, std::stod((*m)[2]), std::stod((*m)[1]), t});
      if (rights) rights->push_back(std::stod((*m)[3]));
    }
    page++;
    at = end;
  }
  return out;
}

std::vector<std::string> pdflines(const fs::path& pdf) {
  std::vector<Placed> ws = pdfwords(pdf);
  return setlines(ws, 7.2);
}

// The texts of a PCL stream at their cursor, a form feed starting a page; decipoints.
std::vector<Placed> pcltexts(const fs::path& pcl) {
  pclfix::Stream s = pclfix::tokenize(lpffix::slurp(pcl));
  std::vector<Placed> out;
  int page = 0;
  for (const pclfix::Token& t : s.tokens) {
    if (t.kind == pclfix::FF) page++;
    if (t.kind == pclfix::TEXT) out.push_back({page, t.y, t.x, t.value});
  }
  return out;
}

// The preformatted page text of HTML files: tags dropped, entities read.
std::vector<std::string> htmllines(const fs::path& htm) {
  std::string t = std::regex_replace(lpffix::slurp(htm), std::regex("<[^>]*>"), "");
  for (auto [from, to] : {std::pair{"&LT;", "<"}, {"&GT;", ">"}, {"&QUOT;", "\""}, {"&AMP;", "&"}})
    for (size_t k; (k = t.find(from)) != std::string::npos;) t.replace(k, strlen(from), to);
  return bracketed(t);
}

class MaskKind : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    // The engine's folder holds the PostScript prolog; every kind draws font 3 in Courier and
    // font 4 in Helvetica.
    std::ofstream(bin / "zel.ini") << "[Environment:Common]\nVINDLE_HOME=/tmp\nZELDIR=" << bin.string()
                                   << "\n[Default-Settings]\nPrinterHT=STANDARD\n[PDF Fonts]\n3=Courier\n4=Helvetica\n300=Courier-Bold\n"
                                      "400=Helvetica-Bold\n[Fonts]\n3=Courier,fixed\n"
                                      "4=Helvetica,proportional\n300=Courier,fixed,bold\n"
                                      "400=Helvetica,proportional,bold\n";
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
  }
  // zel on m.zel with the flags; its status, standard output in *out.
  int zel(const std::vector<std::string>& flags, std::string* out = nullptr) {
    std::vector<std::string> args{"m.zel", "x/y", "-XL", "-E"};
    args.insert(args.end(), flags.begin(), flags.end());
    int st = launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv());
    if (out) *out = launchfix::slurp(root / "out.txt");
    return st;
  }
  // zel -KEEP: DISPLAY's lines, and the LPF file kept as kept.lpf (the runs of each kind
  // replace the program's own).
  std::vector<std::string> keep() {
    std::string shown;
    EXPECT_EQ(zel({"-KEEP"}, &shown), 0) << shown;
    fs::copy_file(cwd / "m.lpf", cwd / "kept.lpf", fs::copy_options::overwrite_existing);
    std::vector<std::string> lines;
    std::istringstream in(shown);
    for (std::string l; std::getline(in, l);)
      if (l.find("ZEL run") == std::string::npos) lines.push_back(rtrim("[" + l));
    return lines;
  }
  // The kept LPF file replayed into a kind by lpfdump; its status.
  int replay(const std::string& kind, const std::string& file) {
    int st = -1;
    std::string env;
    for (const std::string& e : qtenv()) env += "'" + e + "' ";
    pdfix::sh(std::string("cd '") + cwd.string() + "' && env " + env + "'" + (bin / "lpfdump").string() +
                  "' -ZIF'" + (bin / "zel.ini").string() + "' --replay " + kind + " " + file +
                  " kept.lpf >/dev/null 2>&1",
              &st);
    return st;
  }
  void everykind(const std::vector<Group>& groups, bool delay);
  // The lines of a kind's output file that hold a '[', from it on.
  static std::vector<std::string> printed(const std::string& kind, const fs::path& f) {
    if (kind == "lp") return bracketed(lpffix::slurp(f));
    if (kind == "pd" || kind == "wp") return pdflines(f);
    if (kind == "ht") return htmllines(f);
    if (kind == "hp") {
      // PCL writes the euro sign in the printer's Western symbol set, and ł and č in the
      // Central European one.
      std::vector<Placed> ws = pcltexts(f);
      for (Placed& w : ws)
        for (auto [from, to] : {std::pair{'\x80', "\xe2\x82\xac"}, {'\xb3', "\xc5\x82"}, {'\xe8', "\xc4\x8d"}})
          for (size_t k; (k = w.text.find(from)) != std::string::npos;) w.text.replace(k, 1, to);
      return setlines(ws, 72);
    }
    int st = -1;
    pdfix::sh("ps2pdf '" + f.string() + "' '" + f.string() + ".pdf'", &st);
    EXPECT_EQ(st, 0);
    return pdflines(f.string() + ".pdf");
  }
  // The output file of a kind written directly (-printer:<kind>) or replayed.
  fs::path write(const std::string& kind, bool direct) {
    const std::string name = std::string(direct ? "d_" : "r_") + kind + (kind == "ht" ? ".htm" : ".out");
    std::string out;
    if (direct) EXPECT_EQ(zel({"-printer:" + kind, "-F" + name}, &out), 0) << out;
    else EXPECT_EQ(replay(kind, name), 0);
    return cwd / name;
  }
};

// Every kind, directly and replayed, prints each field of the groups as DISPLAY shows it, from
// the same column.
void MaskKind::everykind(const std::vector<Group>& groups, bool delay) {
  std::ofstream(cwd / "m.zel") << program(groups, delay);
  const std::vector<std::string> what = labels(groups);

  const std::vector<std::string> want = keep();
  ASSERT_EQ(want.size(), what.size());

  for (bool direct : {true, false}) {
    for (const std::string kind : {"lp", "pd", "ps", "ht", "hp", "wp"}) {
      SCOPED_TRACE(kind + (direct ? " direct" : " replayed"));
      const std::vector<std::string> got = printed(kind, write(kind, direct));
      ASSERT_EQ(got.size(), want.size());
      // The first wrong field of each group.
      int wrong = 0;
      std::string said;
      for (size_t i = 0; i < want.size(); i++) {
        if (got[i] == want[i]) continue;
        ++wrong;
        const std::string group = what[i].substr(0, what[i].find(" | "));
        if (group != said)
          ADD_FAILURE() << what[i] << "\n  display: " << want[i] << "\n  printed: " << got[i];
        said = group;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(MaskKind, EveryKindPrintsWhatDisplayShowsInItsColumns) {
  const std::vector<std::string> money = {"$$$,$$$,$$9.99", "$$$,$$9.99", "$$$$$$9.99", "$9,999.99",
                                          "$$$,$$9.99pr", "$$,$$9.99mi"};
  const std::vector<std::string> amounts = {"1234.5", "42", "-7", "-1234.5", "0", "99999.99", "1234567.89"};
  std::vector<Group> groups;
  for (const char* sign : {"'$'", "'R$'", "'Fr'", "'EUR'", "'$ '", "'SFr '", "'EURO'"})
    groups.push_back({std::string("money-sign=") + sign + " money-sign-location=left", money, amounts});
  groups.push_back({"money-sign='EUR' money-sign-location=right", money, amounts});
  // Overflow under separators, brackets and leading zeros, without a money sign.
  groups.push_back({"money-sign='$'", {"9,999.99", "9,999,999.99", "9,999.99ps", "9,999.99pf", "0,000.99"},
                    {"-1234.5", "98765432.1", "42", "-7", "0"}});
  // n/a words of marking characters ('!!' is one '!' in a literal).
  for (const char* na : {"'#N/A'", "'0%'", "'a!!'", "'=@|'"})
    groups.push_back({std::string("edit-option-na=") + na, {"9999NA", "9,999.99na", "$$,$$9.99Na"}, {""}});
  everykind(groups, false);
}

// A field printed with DELAY prints the value SET-DELAY-PRINT gives it as DISPLAY shows that
// value under the field's mask, in every kind, directly and replayed: an n/a word of marking
// characters under money signs of several characters goes out as the text it is, and amounts
// still take the figure grid.
TEST_F(MaskKind, EveryKindPrintsADelayedFieldAsDisplayShowsItsValue) {
  std::vector<Group> groups;
  for (const char* sign : {"'R$'", "'EUR'", "'SFr '"}) {
    const std::string money = std::string("money-sign=") + sign;
    for (const char* na : {"'#N/A'", "'0%'", "'a!!'", "'=@|'"})
      groups.push_back({money + " edit-option-na=" + na, {"$$$,$$9.99na", "9,999.99NA", "$$,$$9.99Na"}, {""}});
    groups.push_back({money, {"$$$,$$9.99na", "$$,$$9.99mi"}, {"1234.5", "-7", "0"}});
  }
  everykind(groups, true);
}

// A field printed with DELAY shows the value SET-DELAY-PRINT gives it later, as DISPLAY shows
// that value: an n/a word of marking characters when the field was printed does not keep the
// amount set later from being read as a number, and a field of a date, which goes out as text,
// shows an amount set later without the marks of the figure grid. Every kind, directly and
// replayed.
TEST_F(MaskKind, ADelayedAmountShowsTheValueSetLater) {
  std::ofstream(cwd / "m.zel") << "begin-setup\n  declare-variable\n    date $dt\n  end-declare\nend-setup\n"
                                  "begin-program\n  alter-locale money-sign='EUR' edit-option-na='#N/A'\n"
                                  "  let $e = ''\n  print '[' (1,1)\n  print $e (,2,12) edit '$$$,$$9.99na' delay\n"
                                  "  set-delay-print $e with '42'\n  display '42' '$$$,$$9.99na'\n"
                                  "  print '[' (2,1)\n  print $dt (,2,14) edit '$$$,$$$,$$9.99' delay\n"
                                  "  set-delay-print $dt with 1234.5\n  display 1234.5 '$$$,$$$,$$9.99'\nend-program\n";
  std::vector<std::string> want = keep();
  ASSERT_EQ(want.size(), 2u);
  for (bool direct : {true, false})
    for (const std::string kind : {"lp", "pd", "ps", "ht", "hp", "wp"}) {
      SCOPED_TRACE(kind + (direct ? " direct" : " replayed"));
      EXPECT_EQ(printed(kind, write(kind, direct)), want);
    }
}

// In a proportional font the amounts of one mask end at one right edge, whatever the money
// sign's length and wherever it floats, and with a blank as the thousands separator; the
// PostScript page puts that edge where the PDF does. Directly and replayed.
TEST_F(MaskKind, AmountsInAProportionalFontKeepOneRightEdge) {
  // Amounts that fit their masks: the star fill of an overflow has widths of its own.
  const std::vector<std::string> amounts = {"1234.5", "42", "0", "-7", "-1234.5", "99999.99"};
  std::vector<Group> groups;
  for (const char* sign : {"'$'", "'EUR'", "'R$'", "'SFr '", "'EURO'"})
    groups.push_back({std::string("money-sign=") + sign, {"$$$,$$$,$$9.99"}, amounts});
  groups.push_back({"money-sign='$' thousand-separator=' ' decimal-separator=','", {"9,999.99", "99,999.99"},
                    {"1234.5", "42", "0", "-7", "-999"}});
  std::string p = program(groups);
  p.insert(p.find("begin-program\n") + 14, "  alter-printer font=4\n");
  std::ofstream(cwd / "m.zel") << p;
  keep();
  // Rows in order: the right end of each row's last word (points), or of its last character
  // (decipoints, PCL); one value per field.
  auto edges = [&](const fs::path& f, const std::string& kind) {
    std::vector<double> e;
    if (kind == "hp") {
      std::map<std::pair<int, long>, double> rows;
      for (const Placed& p : pcltexts(f)) {
        double& r = rows[{p.page, std::lround(p.y)}];
        r = std::max(r, p.x);
      }
      for (auto& [k, x] : rows) e.push_back(x);
      return e;
    }
    std::vector<double> rights;
    std::vector<Placed> ws = pdfwords(f, &rights);
    std::map<std::pair<int, long>, double> rows;
    for (size_t i = 0; i < ws.size(); i++) {
      double& r = rows[{ws[i].page, std::lround(ws[i].y * 10)}];
      r = std::max(r, rights[i]);
    }
    for (auto& [k, x] : rows) e.push_back(x);
    return e;
  };
  const std::vector<std::string> what = labels(groups);
  std::vector<double> pdf;
  for (bool direct : {true, false})
    for (const std::string kind : {"pd", "ps", "wp", "hp"}) {
      SCOPED_TRACE(kind + (direct ? " direct" : " replayed"));
      fs::path f = write(kind, direct);
      if (kind == "ps") {
        int st = -1;
        pdfix::sh("ps2pdf '" + f.string() + "' '" + f.string() + ".pdf'", &st);
        ASSERT_EQ(st, 0);
        f = f.string() + ".pdf";
      }
      std::vector<double> e = edges(f, kind);
      ASSERT_EQ(e.size(), what.size());
      // Decipoints of PCL round to whole ones; the others are exact to a hundredth of a point.
      const double near = kind == "hp" ? 1.01 : kind == "wp" ? 0.2 : 0.02;
      size_t first = 0;
      for (const Group& g : groups)
        for (size_t m = 0; m < g.masks.size(); m++, first += g.values.size())
          for (size_t i = first + 1; i < first + g.values.size(); i++)
            EXPECT_NEAR(e[i], e[first], near) << what[i] << " against " << what[first];
      if (kind == "pd" && direct) pdf = e;
      if (kind == "ps") {
        for (size_t i = 0; i < e.size(); i++) EXPECT_NEAR(e[i], pdf[i], 0.05) << what[i] << " against the PDF";
      }
    }
}

// A money sign of two columns and one cell (the euro sign outside the Unicode mode) leaves its
// spare cell before the number: the amount ends where its field ends, as an amount without the
// sign does, and what follows the field stands right behind it, in every kind, directly and
// replayed. In a proportional font the amounts with and without the sign keep one right edge.
// An amount that leaves no blank for the spare cell (five figures under '$$$,$$9.99', four
// under '9,999.99$' with the sign after them, or any under the two cells of zł) stands in the
// mask's columns, its cells only, as in the Unicode mode; so does a delayed one, whose field was
// printed with a shorter amount.
TEST_F(MaskKind, AWideMoneySignEndsWhereItsFieldEnds) {
  const std::string euro = "\xe2\x82\xac";
  // Each field after a '[' in column 1, and with bar a '|' right behind it.
  auto prog = [&](bool bar, bool proportional) {
    std::string p = "begin-setup\n  declare-layout default max-lines=50 max-columns=60 left-margin=0.5"
                    " top-margin=0.5\n  end-declare\nend-setup\nbegin-program\n";
    if (proportional) p += "  alter-printer font=4\n";
    p += "  alter-locale money-sign='" + euro + "'\n";
    const char* fields[][2] = {{"1234.5", "$$$,$$9.99"}, {"2469", "999,999.99"}, {"42", "$$$,$$9.99"},
                               {"-42", "$$$,$$9.99"}, {"1234567.8", "$$$$,$$$,$$9.99"},
                               {"12345.5", "$$$,$$9.99"}};
    for (const auto& f : fields) {
      p += "  print '[' (+1,1)\n  print " + std::string(f[0]) + " (,2) edit '" + f[1] + "'\n";
      if (bar) p += "  print '|' ()\n";
    }
    if (!proportional) {
      p += "  let #d = 0\n  print '[' (+1,1)\n  print #d (,2,10) edit '$$$,$$9.99' delay\n  print '|' ()\n"
           "  set-delay-print #d with 12345.5\n";
      p += "  alter-locale money-sign-location=right\n";
      p += "  print '[' (+1,1)\n  print 1234.5 (,2) edit '$$$,$$9.99'\n  print '|' ()\n";
      p += "  print '[' (+1,1)\n  print 9999.5 (,2) edit '9,999.99$'\n  print '|' ()\n";
      p += "  alter-locale money-sign='z\xc5\x82' money-sign-location=left\n";
      for (const char* v : {"1234.5", "42"})
        p += "  print '[' (+1,1)\n  print " + std::string(v) + " (,2) edit '$$$,$$9.99'\n  print '|' ()\n";
      // Two cells before the number or after it, the second from a blank before the number.
      p += "  print '[' (+1,1)\n  print 99.5 (,2) edit '$9,999.99'\n  print '|' ()\n";
      for (const char* sign : {"K\xc4\x8d", "Ft"})
        p += "  alter-locale money-sign='" + std::string(sign) + "' money-sign-location=right\n"
             "  print '[' (+1,1)\n  print 99.5 (,2) edit '9,999.99$'\n  print '|' ()\n";
    }
    return p + "end-program\n";
  };
  std::ofstream(cwd / "m.zel") << prog(true, false);
  const std::vector<std::string> want = {"[ " + euro + "1,234.50|",   "[  2,469.00|",
                                         "[    " + euro + "42.00|",   "[   " + euro + "-42.00|",
                                         "[  " + euro + "1,234,567.80|", "[" + euro + "12,345.50|",
                                         "[" + euro + "12,345.50|",      "[  1,234.50" + euro + "|",
                                         "[9,999.50" + euro + "|",       "[z\xc5\x82" "1,234.50|",
                                         "[   z\xc5\x82" "42.00|",        "[ z\xc5\x82" " 99.50|",
                                         "[  99.50K\xc4\x8d|",            "[  99.50Ft|"};
  keep();
  for (bool direct : {true, false})
    for (const std::string kind : {"lp", "pd", "ps", "ht", "hp", "wp"}) {
      SCOPED_TRACE(kind + (direct ? " direct" : " replayed"));
      EXPECT_EQ(printed(kind, write(kind, direct)), want);
    }
  // The right end of each row's last word, without the bars.
  std::ofstream(cwd / "m.zel") << prog(false, true);
  keep();
  for (bool direct : {true, false})
    for (const std::string kind : {"pd", "ps", "wp", "hp"}) {
      SCOPED_TRACE(kind + (direct ? " direct" : " replayed"));
      fs::path f = write(kind, direct);
      std::map<std::pair<int, long>, double> rows;
      if (kind == "hp") {
        // The cursor of the last character drawn, in decipoints, and the figure's width.
        for (const Placed& p : pcltexts(f)) {
          double& r = rows[{p.page, std::lround(p.y)}];
          r = std::max(r, p.x);
        }
      } else {
        if (kind == "ps") {
          int st = -1;
          pdfix::sh("ps2pdf '" + f.string() + "' '" + f.string() + ".pdf'", &st);
          ASSERT_EQ(st, 0);
          f = f.string() + ".pdf";
        }
        std::vector<double> rights;
        std::vector<Placed> ws = pdfwords(f, &rights);
        for (size_t i = 0; i < ws.size(); i++) {
          double& r = rows[{ws[i].page, std::lround(ws[i].y * 10)}];
          r = std::max(r, rights[i]);
        }
      }
      std::vector<double> e;
      for (auto& [k, x] : rows) e.push_back(x);
      ASSERT_EQ(e.size(), 6u);
      const double near = kind == "hp" ? 1.01 : kind == "wp" ? 0.2 : 0.02;
      for (size_t i : {0, 2, 3, 5}) EXPECT_NEAR(e[i], e[1], near) << "row " << i;
    }
}

// A euro sign that the output encoding lacks (ISO-8859-1, outside the Unicode mode) goes through
// the page file as the substitution character, and still takes its two columns there: every
// kind, written through the kept file or replayed from it, leaves the spare blank before a
// shorter amount and ends the amount where the listing written directly ends it.
TEST_F(MaskKind, AnAmountKeepsItsColumnsThroughThePageFileInAOneByteOutput) {
  launchfix::setenvini(bin / "zel.ini", "ENCODING-REPORT-OUTPUT", "ISO-8859-1");
  std::string p = "begin-setup\n  declare-layout default max-lines=50 max-columns=60 left-margin=0.5"
                  " top-margin=0.5\n  end-declare\nend-setup\nbegin-program\n"
                  "  alter-locale money-sign='\xe2\x82\xac'\n";
  for (const char* mask : {"$$,$$9.99", "99,999.99$"})
    for (const char* v : {"42", "1234.5"})
      p += "  print '[' (+1,1)\n  print " + std::string(v) + " (,2) edit '" + mask + "'\n  print '|' ()\n";
  std::ofstream(cwd / "m.zel") << p + "end-program\n";
  // The lines with the sign's substitute, drawn or not, as a blank.
  auto blanked = [](std::vector<std::string> lines) {
    for (std::string& l : lines)
      for (char& c : l)
        if (c == '\x1a' || c == '?') c = ' ';
    return lines;
  };
  std::string shown;
  ASSERT_EQ(zel({}, &shown), 0) << shown;
  const std::vector<std::string> want = blanked(bracketed(lpffix::slurp(cwd / "m.lis")));
  ASSERT_EQ(want, (std::vector<std::string>{"[    42.00|", "[ 1,234.50|", "[    42.00 |", "[ 1,234.50 |"}));
  keep();
  EXPECT_EQ(blanked(bracketed(lpffix::slurp(cwd / "m.lis"))), want) << "kept";
  for (bool direct : {true, false})
    for (const std::string kind : {"lp", "pd", "ps", "ht", "hp", "wp"}) {
      SCOPED_TRACE(kind + (direct ? " through the kept file" : " replayed"));
      const std::vector<std::string> got = printed(kind, write(kind, direct));
      EXPECT_EQ(blanked(got), want);
      // The kinds that draw with fonts show the sign none of theirs has as a '?'.
      if (kind != "lp" && kind != "ht") {
        for (const std::string& l : got) EXPECT_EQ(std::count(l.begin(), l.end(), '?'), 1) << l;
      }
    }
}

// The printer kind sets a wide money sign (円) in its two cells of the fixed-pitch font, as it
// does a wide text, whatever the width of the glyph its face has: the figures after it end where
// those of an amount without a sign end, directly and replayed, as on the PDF page.
TEST_F(MaskKind, TheWideMoneySignTakesItsTwoCellsOnThePrinter) {
  std::string p = "begin-setup\n  declare-layout default max-lines=50 max-columns=60 left-margin=0.5"
                  " top-margin=0.5\n  end-declare\nend-setup\nbegin-program\n"
                  "  alter-locale money-sign='\xe5\x86\x86'\n";
  for (const char* f : {"1234.5 (,2) edit '$$$,$$9.99'", "2469 (,2) edit '999,999.99'", "42 (,2) edit '$$$,$$9.99'"})
    p += "  print '[' (+1,1)\n  print " + std::string(f) + "\n";
  std::ofstream(cwd / "m.zel") << p + "end-program\n";
  keep();
  for (bool direct : {true, false})
    for (const std::string kind : {"pd", "wp"}) {
      SCOPED_TRACE(kind + (direct ? " direct" : " replayed"));
      std::vector<double> rights;
      const std::vector<Placed> ws = pdfwords(write(kind, direct), &rights);
      // Each word on the row of the '[' nearest it: a glyph of another face stands a little
      // higher or lower.
      std::vector<double> heads, e;
      for (const Placed& w : ws)
        if (w.text[0] == '[') heads.push_back(w.y), e.push_back(0);
      ASSERT_EQ(e.size(), 3u);
      for (size_t i = 0; i < ws.size(); i++) {
        size_t row = 0;
        for (size_t k = 1; k < heads.size(); k++)
          if (std::fabs(ws[i].y - heads[k]) < std::fabs(ws[i].y - heads[row])) row = k;
        e[row] = std::max(e[row], rights[i]);
      }
      EXPECT_NEAR(e[0], e[1], 0.2) << "after the sign";
      EXPECT_NEAR(e[2], e[1], 0.2) << "after the floating sign";
    }
}

}  // namespace
