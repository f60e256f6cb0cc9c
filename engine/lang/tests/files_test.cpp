// Report data files end to end: files written in every record kind and in five encodings equal
// their golden bytes and read back field by field; OPEN's status; the messages that stop a run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/lang/tests/datafix.h"

namespace {

namespace fs = std::filesystem;

// Engine text in UTF-8 everywhere (source, log), the file encodings named by each OPEN; after
// the environment section (launchfix::envini).
constexpr const char* kIni = "ENCODING=UTF-8\n[Default-Settings]\nUseUnicodeInternal=TRUE\n";

class FileRun : public DataRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root, nullptr));
    bin = root / "bin";
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << kIni;
  }
};

// Writes the three kinds of file in one encoding, then reads each back and shows its fields
// between bars, so that blanks left on a field would show.
std::string roundtrip(const std::string& enc, const std::string& text) {
  return "begin-program\n"
         "  let #n = 258\n  let #neg = -2\n"
         "  open 'fixed.dat' as 1 for-writing record=16:fixed encoding=" + enc + "\n"
         "  write 1 from 'AB':6 #n:2 '" + text + "':6\n"
         "  write 1 from 'xyz':4 #neg:2\n"
         "  close 1\n"
         "  open 'vary.dat' as 2 for-writing record=20 encoding=" + enc + "\n"
         "  write 2 from 'AB':6 '" + text + "'\n"
         "  write 2 from 'last'\n"
         "  close 2\n"
         "  open 'nolf.dat' as 3 for-writing record=12:fixed_nolf encoding=" + enc + "\n"
         "  write 3 from 'AB':6 '" + text + "':4\n"
         "  close 3\n"
         "  open 'fixed.dat' as 1 for-reading record=16:fixed encoding=" + enc + "\n"
         "  read 1 into $a:6 #m:2 $t:6\n"
         "  let $s = '|' || $a || '|' || $t || '|'\n  display $s\n  display #m\n"
         "  read 1 into $a:4 #m:2 $t:10\n"
         "  let $s = '|' || $a || '|' || $t || '|'\n  display $s\n  display #m\n"
         "  close 1\n"
         "  open 'vary.dat' as 2 for-reading record=20 encoding=" + enc + "\n"
         "  read 2 into $a:6 $t:14\n"
         "  let $s = '|' || $a || '|' || $t || '|'\n  display $s\n"
         "  read 2 into $a:6 $t:14\n"
         "  let $s = '|' || $a || '|' || $t || '|'\n  display $s\n"
         "  close 2\n"
         "  open 'nolf.dat' as 3 for-reading record=12:fixed_nolf encoding=" + enc + "\n"
         "  read 3 into $a:6 $t:6\n"
         "  let $s = '|' || $a || '|' || $t || '|'\n  display $s\n"
         "  close 3\n"
         "end-program\n";
}

TEST_F(FileRun, WrittenFilesEqualTheirGoldenBytesAndReadBack) {
  struct Case {
    const char* enc;   // as OPEN names it
    const char* file;  // golden files tests/data/files/<file>-{fixed,vary,nolf}.dat
    const char* text;   // a text with characters beyond ASCII
    std::string shown;  // the fields read back, between bars
  };
  // déjà (é and à beyond ASCII), in Shift-JIS 日本; lengths count bytes, so a UCS-2 field of 6
  // bytes holds three characters, and a cut never splits a character.
  const std::string ascii = "|AB|d\xc3\xa9j\xc3\xa0|\n258.000000\n|xyz||\n-2.000000\n"
                            "|AB|d\xc3\xa9j\xc3\xa0|\n|last||\n";
  const Case cases[] = {
      {"UTF-8", "utf8", "d\xc3\xa9j\xc3\xa0", ascii + "|AB|d\xc3\xa9j|\n"},
      {"CP1252", "cp1252", "d\xc3\xa9j\xc3\xa0", ascii + "|AB|d\xc3\xa9j\xc3\xa0|\n"},
      {"Shift-JIS", "sjis", "\xe6\x97\xa5\xe6\x9c\xac",
       "|AB|\xe6\x97\xa5\xe6\x9c\xac|\n258.000000\n|xyz||\n-2.000000\n"
       "|AB|\xe6\x97\xa5\xe6\x9c\xac|\n|last||\n|AB|\xe6\x97\xa5\xe6\x9c\xac|\n"},
      {"UCS-2", "ucs2", "d\xc3\xa9j\xc3\xa0",
       "|AB|d\xc3\xa9j|\n258.000000\n|xy||\n-2.000000\n|AB|d\xc3\xa9j\xc3\xa0|\n|las|t|\n"
       "|AB|d\xc3\xa9|\n"},
      {"EBCDIC", "ebcdic", "d\xc3\xa9j\xc3\xa0", ascii + "|AB|d\xc3\xa9j\xc3\xa0|\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.file, roundtrip(c.enc, c.text)), 0) << c.enc << "\n" << log;
    for (const char* kind : {"fixed", "vary", "nolf"}) {
      std::string golden = launchfix::slurp(fs::path("tests/data/files") /
                                            (std::string(c.file) + "-" + kind + ".dat"));
      EXPECT_FALSE(golden.empty()) << c.file << " " << kind;
      EXPECT_EQ(file(std::string(kind) + ".dat"), golden) << c.enc << " " << kind;
    }
    // Every field comes back as written: the blanks that padded it are gone, numbers keep
    // their sign, and the second fixed record reads whole although it was written short.
    EXPECT_EQ(log, c.shown + "ZEL run finished.\n") << c.enc;
  }
}

// OPEN of a missing file: STATUS= takes -1 and nothing stays open; without it the run stops.
TEST_F(FileRun, OpenOfAMissingFileSetsItsStatusOrStops) {
  EXPECT_EQ(run("miss", "begin-program\n"
                        "  open 'none.dat' as 1 for-reading record=10 status=#s\n"
                        "  display #s\n"
                        "  open 'made.dat' as 1 for-writing record=10 status=#s\n"
                        "  display #s\n"
                        "  read 1 into $a:1\n"
                        "end-program\n"),
            1);
  // The number is free again after the failed OPEN, and READ finds it open for writing only.
  EXPECT_NE(log.find("-1.000000\n0.000000\n"), std::string::npos) << log;
  EXPECT_TRUE(errat(log, 1252, 6)) << log;

  EXPECT_EQ(run("stop", "begin-program\n"
                        "  open 'none.dat' as 7 for-reading record=10\n"
                        "  display 'after'\n"
                        "end-program\n"),
            1);
  EXPECT_NE(log.find("Cannot open the file none.dat as number 7 (error 2: "), std::string::npos)
      << log;
  EXPECT_EQ(log.find("after"), std::string::npos) << log;
}

// READ of lines: fields cut by bytes, a long line's rest skipped, and the end of the file.
TEST_F(FileRun, ReadOfVaryingLines) {
  std::filesystem::create_directories(root / "vary");
  std::ofstream(root / "vary" / "in.txt", std::ios::binary) << "abc\r\n0123456789XYZ\nlast";
  EXPECT_EQ(run("vary", "begin-setup\n  declare-variable date $d end-declare\nend-setup\n"
                        "begin-program\n"
                        "  open 'in.txt' as 1 for-reading record=6 encoding=CP1252\n"
                        "  read 1 into $a:2 $b:5\n"
                        "  let $s = $a || '/' || $b\n  display $s\n"
                        "  read 1 into $a:2 $b:5\n"
                        "  let $s = $a || '/' || $b\n  display $s\n"
                        "  read 1 into $a:2 $b:5\n"
                        "  let $s = $a || '/' || $b\n  display $s\n"
                        "  display #end-file\n"
                        "  read 1 into $a:2 $d:8\n"
                        "  display #end-file\n"
                        "  let $s = '[' || $a || ']'\n  display $s\n"
                        "  if isnull($d)\n    display 'null date'\n  end-if\n"
                        "  close 1\n"
                        "end-program\n"),
            0)
      << log;
  EXPECT_EQ(log, "ab/c\n01/2345\nla/st\n0.000000\n1.000000\n[]\nnull date\nZEL run finished.\n");
}

// Outside the Unicode mode a UTF-8 character cut short keeps each of its bytes as U+FFFF, at a
// record's or a field's end as inside it: the length counts every byte.
TEST_F(FileRun, ReadKeepsACharacterCutShortAtTheEnd) {
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ENCODING=UTF-8\n";
  std::filesystem::create_directories(root / "cut");
  std::ofstream(root / "cut" / "in.txt", std::ios::binary)
      << "a\xE4\xB8\na\xE4\xB8" "b\nx\xE4\xB8\xADy\n";
  EXPECT_EQ(run("cut", "begin-program\n"
                       "  open 'in.txt' as 1 for-reading record=10 encoding=UTF-8\n"
                       "  read 1 into $l:10\n  let #n = length($l)\n  display #n\n"
                       "  read 1 into $l:10\n  let #n = length($l)\n  display #n\n"
                       "  read 1 into $p:2 $q:3\n"
                       "  let #n = length($p)\n  display #n\n"
                       "  let #n = length($q)\n  display #n\n"
                       "  let #n = instr($q, 'y', 1)\n  display #n\n"
                       "  close 1\n"
                       "end-program\n"),
            0)
      << log;
  EXPECT_EQ(log, "3.000000\n4.000000\n2.000000\n3.000000\n3.000000\nZEL run finished.\n");
}

// A NUL is a byte of its line: the fields after it are cut at their places, and the line ends at
// its line end, so the next READ gets the next line (a NUL ends only the text of its field).
TEST_F(FileRun, ReadOfLinesHoldingANul) {
  struct Case {
    const char* enc;
    std::string bytes;  // one, ab NUL cd, two: each line ended by LF
  };
  const std::string u16 = std::string("\xff\xfe", 2) +
                          std::string("o\0n\0e\0\n\0a\0b\0\0\0c\0d\0\n\0t\0w\0o\0\n\0", 28);
  const Case cases[] = {
      {"CP1252", std::string("one\nab\0cd\ntwo\n", 14)},
      {"UTF-8", std::string("one\r\nab\0cd\r\ntwo\r\n", 17)},
      {"UCS-2", u16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enc);
    std::filesystem::create_directories(root / "nul");
    std::ofstream(root / "nul" / "in.txt", std::ios::binary | std::ios::trunc) << c.bytes;
    // UCS-2 fields count bytes: 6 of them are the three characters before the NUL's unit.
    const char* f = std::string(c.enc) == "UCS-2" ? "$a:6 $b:6" : "$a:3 $b:3";
    const std::string read = std::string("  read 1 into ") + f + "\n"
                             "  let $s = '[' || $a || '|' || $b || ']'\n  display $s\n";
    EXPECT_EQ(run("nul", "begin-program\n"
                         "  open 'in.txt' as 1 for-reading record=20 encoding=" + std::string(c.enc) + "\n" +
                         read + read + read + read +
                         "  display #end-file\n"
                         "  close 1\n"
                         "end-program\n"),
              0)
        << log;
    EXPECT_EQ(log, "[one|]\n[ab|cd]\n[two|]\n[|]\n1.000000\nZEL run finished.\n");
  }
}

// What stops a run, what is refused at compile time, and what only goes to the error file.
TEST_F(FileRun, FileErrors) {
  struct Case {
    const char* body;
    int rc;
    const char* text;  // in the log
  };
  const Case cases[] = {
      {"  open 'a.dat' as 1 for-writing record=4\n  open 'b.dat' as 1 for-writing record=4\n", 1,
       "File number 1 is already open"},
      {"  close 5\n  display 'goes on'\n", 0, "File number 5 is not open; CLOSE does nothing.\ngoes on"},
      {"  open 'a.dat' as 1 for-writing record=4\n  close 1\n"
       "  open 'a.dat' as 1 for-reading record=4:fixed\n  display 'reused'\n", 0, "reused"},
      {"  open 'a.dat' as 1 for-writing record=4\n  write 1 from 'abc':3 'de':2\n", 1,
       "A field of 2 bytes does not fit in the record of file number 1"},
      {"  open 'a.dat' as 1 for-writing record=4\n  let #n = 1\n  write 1 from #n:#n\n"
       "  let #n = 3\n  write 1 from #n:#n\n", 1, "A number is 1, 2 or 4 bytes long, not 3"},
      {"  read 1 into #n:3\n", 5, "A number is 1, 2 or 4 bytes long, not 3"},
      {"  read 1 into $a\n", 5, "Every READ item needs a length"},
      {"  read 1 into 'x':2\n", 5, "READ takes only text, date and numeric variables"},
      {"  write 1 from $a:0\n", 5, "The length 0 is out of range"},
      {"  write 1 $a\n", 5, "The keyword FROM is expected, not $A"},
      {"  open 'a.dat' as 1 for-writing status=#s\n", 5, "OPEN needs RECORD="},
      {"  open 'a.dat' as 1 record=0 for-writing\n", 5, "The record length 0 must be 1 or more"},
      {"  open 'a.dat' as 1 record=4:wide for-writing\n", 5, "The record kind wide is unknown"},
      {"  open 'a.dat' as 1 record=4 for-writing encoding=klingon\n", 5,
       "Unknown encoding name: klingon"},
      {"  open 'a.dat' as 1 record=4 for-writing status=$s\n", 5, "STATUS= of OPEN needs a #"},
  };
  for (const Case& c : cases) {
    std::string src = "begin-program\n" + std::string(c.body) + "end-program\n";
    EXPECT_EQ(run("err", src), c.rc) << src << "\n" << log;
    EXPECT_NE(log.find(c.text), std::string::npos) << src << "\n" << log;
  }
}

// A number written as a binary field keeps its value as READ takes it back (signed): its ends
// are written and read back as given, one beyond 32 bits stops the run (1100), one beyond a
// field of one or two bytes is refused (2082), never cut to its low bytes.
TEST_F(FileRun, BinaryNumbersKeepToTheirFields) {
  struct Case {
    const char* value;
    int len;
    int rc;
    const char* want;  // the bytes written, or a piece of the message
  };
  const Case cases[] = {
      {"-128", 1, 0, "\x80"},
      {"127", 1, 0, "\x7f"},
      {"-32768", 2, 0, "\x00\x80"},
      {"32767", 2, 0, "\xff\x7f"},
      {"-2147483648", 4, 0, "\x00\x00\x00\x80"},
      {"2147483647", 4, 0, "\xff\xff\xff\x7f"},
      {"300", 1, 1, "The number of a 1-byte field is 300; it must be >= -128 and <= 127"},
      {"128", 1, 1, "The number of a 1-byte field is 128"},
      {"70000", 2, 1, "The number of a 2-byte field is 70000; it must be >= -32768 and <= 32767"},
      {"-32769", 2, 1, "The number of a 2-byte field is -32769"},
      {"3e9", 4, 1, "The integer result 3000000000 does not fit 32 bits"},
      {"-3e9", 2, 1, "The integer result -3000000000 does not fit 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + ":" + std::to_string(c.len));
    const std::string len = std::to_string(c.len);
    const std::string src = "begin-program\n  let #n = " + std::string(c.value) +
                            "\n  open 'n.dat' as 1 for-writing record=" + len + ":fixed_nolf\n"
                            "  write 1 from #n:" + len + "\n  close 1\n"
                            "  open 'n.dat' as 1 for-reading record=" + len + ":fixed_nolf\n"
                            "  read 1 into #m:" + len + "\n  display #m\n"
                            "end-program\n";
    EXPECT_EQ(run("bin", src), c.rc) << log;
    if (c.rc) {
      EXPECT_NE(log.find(c.want), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(file("n.dat"), std::string(c.want, size_t(c.len)));
    EXPECT_EQ(log, std::string(c.value) + ".000000\nZEL run finished.\n");
  }
}

// A file number and a record length are kept in 16 bits: a value outside them is refused with
// the bounds, a length below 1 as no length, and any number beyond 32 bits stops the run; none
// is cut to another file's number or another length. A field length of READ and WRITE alike.
TEST_F(FileRun, FileNumbersAndLengthsAreKeptWholeOrRefused) {
  struct Case {
    const char *num, *reclen, *field;
    int rc;
    const char* want;  // a piece of the log
  } cases[] = {
      {"65535", "4", "4", 0, "abcd"},
      {"65537", "4", "4", 1, "the file number is 65537; it must be >= 0 and <= 65535"},
      {"-1", "4", "4", 1, "the file number is -1"},
      {"3e9", "4", "4", 1, "The integer result 3000000000 does not fit 32 bits"},
      {"2", "65537", "4", 1, "the record length is 65537; it must be >= 1 and <= 65535"},
      {"2", "-1", "4", 1, "The record length -1 must be 1 or more"},
      {"2", "4", "5e9", 1, "The integer result 5000000000 does not fit 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.num) + " " + c.reclen + " " + c.field);
    const std::string src = std::string("begin-program\n  let #f = ") + c.num + "\n  let #r = " + c.reclen +
                            "\n  let #l = " + c.field +
                            "\n  open 'n.dat' as 1 for-writing record=2\n"
                            "  open 'm.dat' as #f for-writing record=#r:fixed_nolf\n"
                            "  write #f from 'abcd':#l\n  close #f\n"
                            "  open 'm.dat' as #f for-reading record=#r:fixed_nolf\n"
                            "  read #f into $t:4\n  display $t\nend-program\n";
    EXPECT_EQ(run("bin", src), c.rc) << log;
    EXPECT_NE(log.find(c.want), std::string::npos) << log;
  }
}

// Stops that depend on the file: numbers in a line file, an odd length in a UCS-2 file, and a
// Shift-JIS text cut before a character it would split.
TEST_F(FileRun, FieldsThatDoNotSuitTheFile) {
  std::filesystem::create_directories(root / "kinds");
  std::ofstream(root / "kinds" / "in.txt", std::ios::binary) << "abcdef\n";
  EXPECT_EQ(run("kinds", "begin-program\n"
                         "  open 'in.txt' as 1 for-reading record=8\n"
                         "  read 1 into #n:2\n"
                         "end-program\n"),
            1);
  EXPECT_TRUE(errat(log, 1257, 3)) << log;
  EXPECT_EQ(run("kinds", "begin-program\n"
                         "  open 'u.txt' as 1 for-writing record=8 encoding=UCS-2\n"
                         "  write 1 from 'abc':5\n"
                         "end-program\n"),
            1);
  EXPECT_TRUE(errat(log, 1246, 3)) << log;
  EXPECT_EQ(run("kinds", "begin-program\n"
                         "  open 's.txt' as 1 for-writing record=3:fixed_nolf encoding=Shift-JIS\n"
                         "  write 1 from '\xe6\x97\xa5\xe6\x9c\xac':3\n"
                         "end-program\n"),
            0)
      << log;
  EXPECT_EQ(file("s.txt"), "\x93\xfa ");
}

// In Unicode mode a field holds the text's converted bytes and blanks, nothing else: a character
// beyond the basic plane is four bytes of UTF-8 and a half-width kana one byte of CCSID-290, as
// lengtht tells too; a cut keeps whole characters and closes a double-byte run.
TEST_F(FileRun, FieldsHoldTheConvertedBytesInUnicodeMode) {
  const std::string grin = "\xf0\x9f\x98\x80", kana = "\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3",
                    wideab = "\xef\xbc\xa1\xef\xbc\xa2";
  const struct {
    const char* enc;
    std::string text, len;  // the WRITE item's text and its ":n", if any
    std::string bytes;      // the record written, 'X' and the line end after the field
    int lengtht;
  } cases[] = {
      {"UTF-8", grin, "", grin + "X\r\n", 4},
      {"UTF-8", "a" + grin, ":4", "a   X\r\n", 5},
      {"UTF-8", grin + "b", ":4", grin + "X\r\n", 5},
      {"CCSID-290", kana, "", "\x81\x82\x83\xe7\x15", 3},
      {"CCSID-290", wideab, ":5", "\x0e\x42\xc1\x0f\x40\xe7\x15", 6},
      {"CCSID-290", wideab, ":4", "\x0e\x42\xc1\x0f\xe7\x15", 6},
      {"CCSID-290", wideab, ":6", "\x0e\x42\xc1\x42\xc2\x0f\xe7\x15", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.enc) + " " + c.text + c.len);
    EXPECT_EQ(run("conv", "begin-program\n"
                          "  let $a = '" + c.text + "'\n"
                          "  open 'f.dat' as 1 for-writing record=20:vary encoding=" + c.enc + "\n"
                          "  write 1 from $a" + c.len + " 'X' status=#st\n"
                          "  close 1\n"
                          "  display #st\n"
                          "  let #l = lengtht($a, '" + c.enc + "')\n  display #l\n"
                          "end-program\n"),
              0)
        << log;
    EXPECT_EQ(file("f.dat"), c.bytes);
    EXPECT_EQ(log, "0.000000\n" + std::to_string(c.lengtht) + ".000000\nZEL run finished.\n");
  }
}

// With AutoDetectUnicodeFiles on, a file opened without ENCODING= that begins with a UCS-2
// byte-order mark is read as UCS-2, though the run's file input encoding is a single-byte one.
TEST_F(FileRun, AByteOrderMarkIsDetectedWhenAsked) {
  std::ofstream(bin / "zel.ini")
      << launchfix::envini(bin) << "ENCODING=UTF-8\nENCODING-FILE-INPUT=CP1252\n"
      << "[Default-Settings]\nUseUnicodeInternal=TRUE\nAutoDetectUnicodeFiles=TRUE\n";
  std::filesystem::create_directories(root / "bom");
  std::ofstream(root / "bom" / "u.txt", std::ios::binary)
      << std::string("\xff\xfe" "a\0b\0\r\0\n\0" "c\0\n\0", 14);
  EXPECT_EQ(run("bom", "begin-program\n"
                       "  open 'u.txt' as 1 for-reading record=4\n"
                       "  read 1 into $a:4\n  display $a\n"
                       "  read 1 into $a:4\n  display $a\n"
                       "end-program\n"),
            0)
      << log;
  EXPECT_EQ(log, "ab\nc\nZEL run finished.\n");
}

// A character a file's encoding lacks is its substitution character there, never another one (a
// low byte) nor bytes no reader takes: a character past Latin-1 in an ISO-8859-1 file, and a lone
// half of a surrogate pair in a UTF-8 file, in both modes, written, displayed and shown.
TEST_F(FileRun, ACharacterAFileLacksIsItsSubstitute) {
  const std::string grin = "\xf0\x9f\x98\x80";
  const struct {
    const char* enc;
    std::string bytes;  // written from <grin> and a lone first half, and 'A<A macron><euro>'
  } cases[] = {
      {"UTF-8", grin + "\x1a" "A\xc4\x80\xe2\x82\xac"},
      {"ISO-8859-1", "\x1a\x1a" "A\x1a\x1a"},
  };
  for (const bool unicode : {false, true}) {
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ENCODING=UTF-8\n"
                                   << "[Default-Settings]\nUseUnicodeInternal="
                                   << (unicode ? "TRUE" : "FALSE") << "\n";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.enc) + (unicode ? ", Unicode mode" : ""));
      // substr parts a pair outside the Unicode mode only; in it the half is made by its code.
      const std::string lone = unicode ? "'" + grin + "' || unicode('D83C')"
                                       : "substr('" + grin + "\xf0\x9f\x8d\x9cx', 1, 3)";
      EXPECT_EQ(run("lone", "begin-program\n"
                            "  let $s = " + lone + "\n"
                            "  open 'f.dat' as 1 for-writing record=20:vary encoding=" +
                                c.enc + "\n"
                            "  write 1 from $s 'A\xc4\x80\xe2\x82\xac'\n"
                            "  close 1\n"
                            "  display $s\n  show $s\n"
                            "end-program\n"),
                0)
          << log;
      EXPECT_EQ(file("f.dat"), c.bytes + "\r\n");
      EXPECT_EQ(log, grin + "\x1a\n" + grin + "\x1a\nZEL run finished.\n");
      // The console keeps the control character off the terminal: one '?' for the one unit.
      EXPECT_EQ(file("out.txt").find(grin + "?\n" + grin + "?\n"), 0u) << file("out.txt");
    }
  }
}

// OPEN that finds no file handle left gives back the one of the report's page file and tries
// once more: a report that has begun its pages opens as many files as one that has not, and
// its pages still reach the output once a file is closed.
TEST_F(FileRun, OpenOutOfHandlesTakesThePageFilesHandle) {
  // Opens files (one a number: a file open is not opened again to be written) until OPEN fails,
  // closes five (nothing else could open a file, the sanitizers' reports included), shows how
  // many it opened and prints a line.
  auto program = [](bool early) {
    return std::string("begin-program\n") + (early ? "  print 'before' (1,1)\n" : "") +
           "  let #n = 1\n"
           "  while 1\n"
           "    let $f = 'f' || to_char(#n) || '.dat'\n"
           "    open $f as #n for-writing record=10 status=#s\n"
           "    if #s <> 0\n      break\n    end-if\n"
           "    let #n = #n + 1\n"
           "  end-while\n"
           "  let #k = 1\n"
           "  while #k <= 5\n    close #k\n    let #k = #k + 1\n  end-while\n"
           "  display #n 999\n"
           "  print 'after' (2,1)\n"
           "end-program\n";
  };
  // A run of the engine with few file handles: the shown count, 0 when the run failed.
  auto limited = [&](const std::string& name, bool early) {
    cwd = root / name;
    std::filesystem::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel")) << program(early);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      alarm(60);
      rlimit lim{48, 48};
      setrlimit(RLIMIT_NOFILE, &lim);
      launchfix::redirect(cwd / "out.txt", {});
      launchfix::execzel(bin, cwd, {name, "dsn", "-XL", "-printer:lp"});
    }
    int st = 0;
    waitpid(pid, &st, 0);
    log = launchfix::slurp(cwd / "zel.log");
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? std::atoi(log.c_str()) : 0;
  };
  int late = limited("late", false);
  ASSERT_GT(late, 10) << log;
  EXPECT_EQ(limited("early", true), late) << log;
  const std::string lis = file("early.lis");
  EXPECT_NE(lis.find("before"), std::string::npos) << lis;
  EXPECT_NE(lis.find("after"), std::string::npos) << lis;
}

}  // namespace
