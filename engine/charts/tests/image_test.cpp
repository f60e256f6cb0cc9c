// DECLARE-IMAGE and PRINT-IMAGE in running programs: the compile checks, the run-time checks, and
// the image record with its printer entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/charts/chart.h"
#include "engine/layout/tests/runfix.h"

namespace {

using Image = runfix::RunTest;
using Recs = std::vector<std::string>;

// Messages are printed with their number less 999, so 1725 is looked for as "(ZEL 726)". The
// closing parenthesis keeps a number from matching the start of a longer one.
bool hasmsg(const std::string& err, int msg) {
  return err.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}

// Put in front of the test programs: logo has a size and two printer entries, while bare lacks a
// size, so a statement that prints it must bring one.
const char* const kLogo =
    "begin-setup\n"
    "  declare-image logo type = 'gif-file' source = 'logo.gif' image-size = (10, 5)\n"
    "    for-printer = ('ps', 'eps-file', 'logo.eps')\n"
    "    for-printer = ('html', 'png-file', 'logo.png')\n"
    "  end-declare\n"
    "  declare-image bare type = 'gif-file' source = 'b.gif' end-declare\n"
    "end-setup\n";

// Each row adds one declaration or statement to a program that is otherwise correct, so the
// message can come only from that row. Names are compared without regard to case (pic and PIC
// clash), and 'ps' and 'postscript' count as the same printer.
TEST_F(Image, CompileChecks) {
  struct {
    // A size in a declaration must be a literal that is not negative: #w and -1 are refused, while
    // 0 passes the compiler.
    const char* setup;  // declarations
    const char* body;   // statements of the program
    int msg;            // 0: compiles and runs
  } rows[] = {
      {"declare-image pic end-declare", "", 1725},
      {"declare-image pic type = 'tif-file' source = 'a' end-declare", "", 1725},
      {"declare-image pic for-printer = ('hp', 'bmp-file', 'x.bmp') end-declare", "", 1728},
      {"declare-image pic for-printer = ('html', 'png-file', 'x.png') end-declare", "", 0},
      {"declare-image pic for-printer = ('ps', 'eps-file', 'a.eps')"
       " for-printer = ('postscript', 'eps-file', 'b.eps') end-declare",
       "", 1727},
      {"declare-image pic for-printer = ('hp', 'hpgl-file') end-declare", "", 1729},
      {"declare-image pic for-printer = ('laser', 'hpgl-file', 'x') end-declare", "", 1726},
      {"declare-image pic image-size = (-1, 3) end-declare", "", 1599},
      {"declare-image pic image-size = (#w, 3) end-declare", "", 1599},
      {"declare-image pic image-size = (0, 3) end-declare", "", 0},
      {"declare-image pic type = 'png-file' source = 'a' end-declare\n"
       "  declare-image PIC type = 'png-file' source = 'b' end-declare",
       "", 1722},
      {"", "print-image bare (1, 1)", 1768},
      {"", "print-image bare (1, 1) image-size = (4, 4)", 0},
      {"", "print-image nosuch (1, 1)", 1723},
      {"", "print-image logo 1, 1", 1442},
      {"", "print-image (1, 1) type = 'png-file' image-size = (4, 4)", 1768},
      {"", "print-image (1, 1) source = 'a.png' image-size = (4, 4)", 1768},
      {"", "print-image (1, 1) type = 'png-file' source = 'a.png'", 1768},
      {"", "print-image (1, 1) image-size = (4, 4)", 1768},
      {"", "print-image (1, 1)", 1725},
      // A name in a variable is judged when the statement runs.
      {"", "print-image $n (1, 1) type = 'png-file' source = 'a.png' image-size = (1, 1)", 0},
      {"", "print-image #n (1, 1)", 1592},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.setup) + " | " + r.body);
    std::string prog = std::string(kLogo) + "begin-setup\n  " + r.setup +
                       "\nend-setup\nbegin-program\n  let $n = ''\n  " + r.body +
                       "\nend-program\n";
    int rc = run(prog);
    if (r.msg) {
      // Exit code 5 means that the compiler refused the program; a stop while the program runs
      // gives 1 in the tests below.
      EXPECT_EQ(rc, 5);
      EXPECT_TRUE(hasmsg(errtext, r.msg)) << errtext;
    } else {
      EXPECT_EQ(rc, 0) << errtext;
    }
  }
}

// A 539 record holds the type, the number of printer entries, line, column, height, width and
// source, then printer, type and source per entry. Height comes before width, so image-size (10,
// 5) is written as 5 10. The statement's html entry replaces the declared one and goes first, and
// the declared ps entry follows it.
TEST_F(Image, RecordsOfPrintImage) {
  ASSERT_EQ(run(std::string(kLogo) +
                "begin-program\n"
                "  let $t = 'tif-file'\n"
                "  let $p1 = 'ps'\n"
                "  let $p2 = 'hp'\n"
                "  let $bmp = 'bmp-file'\n"
                "  print-image logo (10, 5)\n"
                "  print-image logo (+1, 5) for-printer = ('html', 'jpeg-file', 'a.jpg')\n"
                "  print-image (1, 123) type = $t source = 'x.tif' image-size = (10, 2)\n"
                "  print-image (1, 1) type = 'pcx-file' source = 'x.pcx' image-size = (2, 2)\n"
                "  print-image (1, 1) type = 'png-file' source = 'a.png' image-size = (2, 2)\n"
                "    for-printer = ($p1, 'eps-file', 'a.eps')\n"
                "    for-printer = ($p2, $bmp, 'a.bmp')\n"
                "end-program\n"),
            0)
      << errtext;
  // An unknown type carries no source, nor does a pcx-file.
  EXPECT_EQ(records({539}),
            (Recs{"539 6 2 10 5 5 10 'logo.gif' 2 0 'logo.eps' 3 8 'logo.png'",
                  "539 6 2 2 5 5 10 'logo.gif' 3 7 'a.jpg' 2 0 'logo.eps'",
                  "539 65535 0 1 123 2 10 ''", "539 4 0 1 1 2 2 ''",
                  "539 8 1 1 1 2 2 'a.png' 2 0 'a.eps'"}));
  // The refused entry is a statement error; the run goes on.
  EXPECT_TRUE(hasmsg(errtext, 1728)) << errtext;
}

// The logo is 10 wide: at column 123 an image of that width ends at 132 and is accepted above, but
// at column 125 it would end at 134. #z is never assigned and is refused just like a written 0.
// The check comes before any record is written.
TEST_F(Image, OutsideThePageOrEmptyStopsTheRun) {
  for (const char* stmt : {"print-image logo (1, 125)", "print-image logo (60, 1)",
                           "print-image logo (1, 1) image-size = (0, 3)",
                           "print-image logo (1, 1) image-size = (#z, 3)"}) {
    SCOPED_TRACE(stmt);
    EXPECT_EQ(run(std::string(kLogo) + "begin-program\n  " + stmt + "\nend-program\n"), 1);
    EXPECT_TRUE(hasmsg(errtext, 1712)) << errtext;
    EXPECT_TRUE(records({539}).empty());
  }
  // The compiler cannot judge a name held in a variable, so the unknown image stops the run with
  // code 1 instead of failing the compile with 5.
  EXPECT_EQ(run(std::string(kLogo) +
                "begin-program\n  let $n = 'other'\n  print-image $n (1, 1)\nend-program\n"),
            1);
  EXPECT_TRUE(hasmsg(errtext, 1723)) << errtext;
  // A size beyond 32 bits is named as given (1100), not taken as the largest width.
  for (const char* size : {"(#w, 3)", "(3, #w)"}) {
    SCOPED_TRACE(size);
    // 4294967298 is 2^32 + 2, so a value cut to 32 bits would become 2, a size that fits the page,
    // and the error would go unseen.
    EXPECT_EQ(run(std::string(kLogo) + "begin-program\n  let #w = 4294967298\n"
                  "  print-image logo (1, 1) image-size = " + size + "\nend-program\n"),
              1);
    EXPECT_TRUE(hasmsg(errtext, 1100)) << errtext;
    EXPECT_NE(errtext.find("4294967298"), std::string::npos) << errtext;
    EXPECT_TRUE(records({539}).empty());
  }
}

// Images rewritten as the older record of value cells print what their source prints; what
// the record cannot give stops the statement or the run with its message.
TEST_F(Image, OlderImageRecordsPrintAsTheSource) {
  // The block under "if 1 = 0" never prints. It is there to put the positions (10, 5) and (1, 125)
  // into the compiled program, where the rewritten records below use them as an image size and as
  // a place too far right.
  const std::string prog =
      "begin-setup\n"
      "  declare-image logo type = 'gif-file' source = 'logo.gif' image-size = (10, 5)\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  if 1 = 0\n"
      "    print 'size' (10, 5)\n"
      "    print 'far' (1, 125)\n"
      "  end-if\n"
      "  print 'x' (2, 1)\n"
      "  print-image logo (3, 5)\n"
      "  print-image logo (+1, 20)\n"
      "end-program\n";
  // The first run saves the compiled program as t.zlt and the second runs it from there. Its
  // records are what the rewritten files must reproduce.
  ASSERT_EQ(run(prog, {"-RS"}), 0) << errtext;
  ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
  const std::set<int> codes{256, 539};
  Recs want = records(codes);
  ASSERT_EQ(records({539}), (Recs{"539 6 0 3 5 5 10 'logo.gif'", "539 6 0 3 20 5 10 'logo.gif'"}));

  // The image record: a count, then per image its symbols, declared flag, position entry and
  // printer entries.
  std::string zlt = launchfix::slurp(cwd / "t.zlt"), flat;
  // Line breaks can fall anywhere in the hex text, so they are taken out before fields are found
  // by their offset.
  for (char c : zlt)
    if (c != '\n') flat += c;
  // Record code 0041 with a count of 3: the declaration and the two statements. The reading
  // position starts after these eight digits.
  size_t at = flat.find("00410003");
  ASSERT_NE(at, std::string::npos);
  size_t p = at + 8;
  auto num = [&] {
    unsigned v = unsigned(std::stoul(flat.substr(p, 4), nullptr, 16));
    p += 4;
    return v;
  };
  enum { NAME, TYPE, SOURCE, WIDTH, HEIGHT, DECLARED, POS };
  std::vector<std::vector<unsigned>> v(3);
  for (auto& im : v) {
    for (int i = 0; i < 7; ++i) im.push_back(num());
    // num() moves p past the count before the jump is added, since C++17 evaluates the right side
    // of += first. A printer entry takes 12 digits; the images here have none.
    p += num() * 12;
  }
  // The cells built below take the name, type and source from v[0], so it must be the declaration
  // and not a statement.
  ASSERT_EQ(v[0][DECLARED], 1u);
  const std::string head = flat.substr(0, at), tail = flat.substr(p);
  // Positions are numbered in source order: 'size', 'far', 'x', then the first image. Three before
  // the image's own entry is therefore (10, 5), and two before it is (1, 125).
  unsigned size = v[1][POS] - 3, far = v[1][POS] - 2;

  // A cell is 8 + 4 + 8 hex digits, with one more byte for the end of the string: cell(8, 0x1175,
  // 2) gives 00000008117500000002.
  auto cell = [](unsigned value, unsigned flags, unsigned kind) {
    char b[21];
    snprintf(b, sizeof b, "%08X%04X%08X", value, flags, kind);
    return std::string(b);
  };
  // Cells by slot: name, position, type, image-size, source, static.
  using Cells = std::vector<std::string>;
  Cells decl{cell(v[0][NAME], 0x1181, 3), cell(0, 0x0155, 0),
             cell(v[0][TYPE], 0x1171, 2), cell(size, 0x1151, 6),
             cell(v[0][SOURCE], 0x1111, 1), cell(0, 0x0175, 5)};
  // A statement brings only its name and position. The cells with flags 03xx stand for parts not
  // given, which are then taken from the declaration.
  auto stmt = [&](int k) {
    return Cells{cell(v[size_t(k)][NAME], 0x1181, 3), cell(v[size_t(k)][POS], 0x1151, 0),
                 cell(0, 0x0375, 2), cell(0, 0x0355, 6), cell(0, 0x0315, 1), cell(0, 0x0175, 5)};
  };
  // Puts the older record, code 001D, in place of the newer one and leaves the rest of the program
  // as it was. The unnamed stream closes at the end of its statement, so the file is complete
  // before the next run. Removing t.lpf keeps the previous output from being taken for the new
  // one.
  auto write = [&](const Cells& d, const Cells& s1, const Cells& s2, const char* count = "0003") {
    std::string r = head + "001D" + count;
    for (const Cells* c : {&d, &s1, &s2})
      for (const std::string& x : *c) r += x;
    std::ofstream(cwd / "t.zlt") << r + tail;
    std::filesystem::remove(cwd / "t.lpf");
  };
  write(decl, stmt(1), stmt(2));
  ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
  EXPECT_EQ(records(codes), want);

  // The statement's own cells win: a source of its own and a type given as a table row.
  Cells own = stmt(1);
  own[2] = cell(8, 0x1175, 2);
  // The image's name serves as a source because its symbol is already in the program, which is why
  // 'logo' is expected. The second statement still prints the declared logo.gif.
  own[4] = cell(v[0][NAME], 0x1111, 1);
  write(decl, own, stmt(2));
  ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
  EXPECT_EQ(records({539}), (Recs{"539 8 0 3 5 5 10 'logo'", "539 6 0 3 20 5 10 'logo.gif'"}));

  struct {
    const char* what;
    // Slot 10 + IR_POS, for example, changes the position of the first statement, while a plain
    // IR_TYPE changes the declaration that both statements rely on.
    int slot;             // of the declaration, or of the first statement when 10 is added
    std::string to;
    // 0 when only the statement fails and the run goes on, 1 when the run stops, 6 when the
    // program file itself is refused.
    int rc, msg;
    size_t images;        // records 539 written
  } rows[] = {
      {"no type anywhere", IR_TYPE, cell(0, 0x0375, 2), 0, 1768, 0},
      {"no source anywhere", IR_SOURCE, cell(0, 0x0315, 1), 0, 1768, 0},
      {"placed past the last column", 10 + IR_POS, cell(far, 0x1151, 0), 1, 1712, 0},
      {"a size written in place reads as nothing", IR_SIZE, cell(0, 0x1155, 6), 1, 1701, 0},
      {"a type not in the table", IR_TYPE, cell(v[0][SOURCE], 0x1171, 2), 1, 1766, 0},
      {"a name no image has", 10 + IR_NAME, cell(v[0][SOURCE], 0x1181, 3), 1, 1723, 0},
      {"a kind past the table", IR_STATIC, cell(0, 0x0175, 7), 6, 1524, 0},
      {"a cell of another type than its kind", IR_SOURCE, cell(v[0][SOURCE], 0x1171, 1), 6, 1524, 0},
      {"a symbol past the table", IR_SOURCE, cell(60000, 0x1111, 1), 6, 1524, 0},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Fresh copies for each row, so that exactly one cell differs from the set that printed
    // correctly above.
    Cells d = decl, s1 = stmt(1);
    (r.slot >= 10 ? s1[size_t(r.slot - 10)] : d[size_t(r.slot)]) = r.to;
    write(d, s1, stmt(2));
    EXPECT_EQ(run(prog, {"-RT"}), r.rc) << errtext;
    // Both streams are searched, so the check does not depend on which of them carries the
    // message.
    EXPECT_TRUE(hasmsg(errtext + out, r.msg)) << errtext << out;
    EXPECT_EQ(records({539}).size(), r.images);
  }
  // A count past the file ends it inside the record.
  write(decl, stmt(1), stmt(2), "0009");
  // Nine images would need 54 cells, but only 18 are written. The reader goes on into the text
  // that follows and meets the end of the file, which has a message of its own, apart from the
  // 1524 of a bad cell.
  EXPECT_EQ(run(prog, {"-RT"}), 6);
  EXPECT_TRUE(hasmsg(errtext + out, 1513)) << errtext << out;
}

}  // namespace
