// Characters beyond the basic plane through a whole run, in the default mode and in the Unicode
// mode: from the source, a file read with READ and the command line to the log, a file written
// with WRITE and the listing, as the four UTF-8 bytes they came in as; a reversal keeps each
// character whole; and the lines wrapdepth counts are those WRAP prints.
#include <string>
#include <vector>

#include "engine/lang/tests/datafix.h"

namespace {

namespace fs = std::filesystem;

const std::string kSmile = "\xF0\x9F\x98\x80";        // U+1F600
const std::string kZhong = "\xE4\xB8\xAD\xE6\x96\x87";  // two ideographs

class PairsRun : public DataRun {
 protected:
  // The program reads in.txt and takes one argument, then writes out.txt and the listing.
  int pairs(const std::string& name, bool unicode) {
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin)
                                   << (unicode ? "[Default-Settings]\nUseUnicodeInternal=TRUE\n"
                                               : "");
    cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / "in.txt", std::ios::binary) << "Ann " << kSmile << " x\n";
    std::ofstream(cwd / (name + ".zel"), std::ios::binary)
        << "begin-program\n"
           "  let $a = 'a" << kSmile << "b'\n"
           "  display $a\n"
           "  let $r = edit($a, 'R5')\n"
           "  display $r\n"
           "  input $arg 'Name'\n"
           "  display $arg\n"
           "  open 'in.txt' as 1 for-reading record=40\n"
           "  read 1 into $line:40\n"
           "  close 1\n"
           "  display $line\n"
           "  let #n = length($line)\n"
           "  display #n\n"
           "  open 'out.txt' as 2 for-writing record=40\n"
           "  write 2 from $line\n"
           "  write 2 from $line:7\n"
           "  close 2\n"
           "  print $a (1,1)\n"
           "  print $line (2,1)\n"
           "  print 'xe\xCC\x81y' (3,1) wrap 6 1 r\n"
           "  print '" << kZhong << kZhong << " " << kZhong << "' (4,1) wrap 4 10\n"
           "  let #d = wrapdepth('" << kZhong << kZhong << " " << kZhong << "', 4, 1, '', '')\n"
           "  display #d\n"
           "end-program\n";
    int rc = launchfix::runzel(bin, cwd, {name, "dsn", "-XL", "Bo " + kSmile}, cwd / "out.log");
    log = launchfix::slurp(cwd / "zel.log");
    return rc;
  }
};

TEST_F(PairsRun, CharactersBeyondTheBasicPlaneComeBackAsTheyWent) {
  for (bool unicode : {false, true}) {
    const std::string name = unicode ? "uni" : "plain";
    ASSERT_EQ(pairs(name, unicode), 0) << name << "\n" << log << file("out.log");
    // The pair is one character in the Unicode mode, outside it two units, as length counts.
    EXPECT_EQ(log, "a" + kSmile + "b\n  b" + kSmile + "a\nBo " + kSmile + "\nAnn " + kSmile +
                       " x\n" + (unicode ? "7" : "8") + ".000000\n3.000000\nZEL run finished.\n")
        << name;
    // A field of seven bytes has no room for the four bytes after "Ann ": the character is
    // left out whole, never cut into bytes.
    const std::string out = file("out.txt");
    EXPECT_EQ(out.substr(0, out.find('\n')), "Ann " + kSmile + " x\r") << name;
    EXPECT_NE(out.find("\nAnn    \r\n"), std::string::npos) << name;
    EXPECT_EQ(out.find("\xF0\x9F\x98\r"), std::string::npos) << name;
    const std::string lis = file(name + ".lis");
    EXPECT_NE(lis.find("a" + kSmile + "b"), std::string::npos) << name << "\n" << lis;
    EXPECT_NE(lis.find("Ann " + kSmile + " x"), std::string::npos) << name << "\n" << lis;
    EXPECT_EQ(lis.find("\xEF\xBF\xBF"), std::string::npos) << name << "\n" << lis;
    // WRAP's R turns the line around with the accent still on its letter.
    EXPECT_NE(lis.find("ye\xCC\x81x\n"), std::string::npos) << name << "\n" << lis;
    // WRAP prints three lines of two ideographs each, the lines wrapdepth counted.
    int wrapped = 0;
    for (size_t at = lis.find(kZhong); at != std::string::npos; at = lis.find(kZhong, at + 1))
      ++wrapped;
    EXPECT_EQ(wrapped, 3) << name << "\n" << lis;
  }
}

// FIND, EXTRACT and INPUT's MAXLEN count a character beyond the basic plane once in the Unicode
// mode, as the text functions do; outside it they count its two units.
TEST_F(PairsRun, TheUnicodeModeCountsAPairAsOneCharacter) {
  const std::string kanji = "\xF0\xA0\xAE\xB7";  // U+20BB7
  for (bool unicode : {false, true}) {
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin)
                                   << (unicode ? "[Default-Settings]\nUseUnicodeInternal=TRUE\n"
                                               : "");
    cwd = root / "count";
    fs::create_directories(cwd);
    std::ofstream(cwd / "count.zel", std::ios::binary)
        << "begin-program\n"
           "  let $x = 'ab" << kanji << "cd'\n"
           "  find 'c' in $x 0 #f\n  display #f\n"
           "  find 'c' in $x 4 #f\n  display #f\n"
           "  extract $e from $x 4 1\n  display $e\n"
           "  let $t = substr($x, 5, 1)\n  display $t\n"
           "  let #n = instr($x, 'd', 1)\n  display #n\n"
           "  let #n = length('" << kanji << "\xE9\x87\x8E')\n  display #n\n"
           "  let $p = rpad('" << kanji << "', 4, '-')\n  display $p\n"
           "  let $m = edit('" << kanji << "xy', 'x-x')\n  display $m\n"
           "  input $s maxlen=3 status=#st\n  display #st\n"
           "end-program\n";
    const int rc = launchfix::runzel(bin, cwd, {"count", "dsn", "-XL", "a" + kSmile + "b"},
                                     cwd / "out.log");
    log = launchfix::slurp(cwd / "zel.log");
    ASSERT_EQ(rc, 0) << log;
    EXPECT_EQ(log, unicode ? "3.000000\n-1.000000\nd\nd\n5.000000\n2.000000\n" + kanji +
                                 "---\n" + kanji + "-x\n0.000000\nZEL run finished.\n"
                           : "4.000000\n4.000000\nc\nc\n6.000000\n3.000000\n" + kanji +
                                 "--\n\x1A-\x1A\n2.000000\nZEL run finished.\n")
        << unicode;
  }
}

}  // namespace
