// Source reader: comments and marks, continuation, include files, condition levels, {name}
// substitution, #debug lines, overlong lines, the look-ahead's position, and ASK.
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/lang/tests/compfix.h"
#include "engine/values/ustr.h"
#include "platform/ui/ui.h"

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

// Feeds small sources to the reader and checks the statements, line numbers and messages that come
// back. A test hands its text to open(), takes what is left with lines() or single lines with
// readln(), and then looks at g_rep, where compile messages collect in cmp. That list goes on
// growing over a second open() in the same test, so later counts include earlier messages. The
// last part drives gask() through a scripted console and reads the answers back as substitution
// variables.
class ReaderTest : public CompileTest {};

TEST_F(ReaderTest, CommentsBlanksAndContinuationMarks) {
  open("! a whole-line comment\n"
       "SELECT !comment\n"
       "display 'a!!b' !tail\n"
       "if #a != 1\n"
       "\tmove\t$a  to $b   \r\n"
       "   \n"
       "x-\n"
       "x --\n"
       "x- ! the mark before a comment\n");
  Lines want = {{2, "SELECT"}, {3, "display 'a!b'"}, {4, "if #a != 1"}, {5, " move $a  to $b"},
                {7, "x -"},    {8, "x --"},          {9, "x -"}};
  EXPECT_EQ(lines(), want);
  EXPECT_TRUE(g_rep.cmp.empty());
}

// Every word of the statements that begin on the lines left, statement by statement.
std::vector<std::vector<std::string>> statements(EngineContext* ctx) {
  std::vector<std::vector<std::string>> out;
  int no;
  char16_t w[2048];
  // readln() starts a statement and gettok() moves on to its continuation lines by itself, so one
  // pass of this loop covers a whole statement. The next readln() then begins after the last line
  // gettok() has used.
  while (char16_t* ln = readln(ctx, &no)) {
    std::vector<std::string> words;
    char16_t* pos = ln;
    while (char16_t* r = gettok(ctx, w, 2047, u' ', &pos)) {
      words.push_back(n8(w));
      pos = r;
    }
    out.push_back(words);
  }
  return out;
}

TEST_F(ReaderTest, StatementsContinueOverLines) {
  // Three ways to go on are mixed here: a "-" at the end, an indented literal or several words
  // without any mark, and a "-" alone on its line. The doubled "--" is no mark but leaves a real
  // "-" as the last word of the string statement.
  open("move &a -\n"
       "   to $b\n"
       "string $a x --\n"
       "display 'x'\n"
       "   'y'\n"
       "  more words\n"
       "  stray\n"
       "print 'z'\n"
       "let\n"
       "   - \n"
       "   when\n");
  std::vector<std::vector<std::string>> want = {
      {"move", "&a", "to", "$b"},
      {"string", "$a", "x", "-"},
      {"display", "'x'", "'y'", "more", "words"},
      {"stray"},  // a bare name alone on its line is a statement of its own
      {"print", "'z'"},
      {"let", "when"},  // a lone "-" continues even onto a command word
  };
  EXPECT_EQ(statements(ctx), want);
}

// The statement's words as the cutter sees them: a quoted literal whole, blanks and all, on
// whichever line the statement has come to; its blank-cut piece is still the word given.
TEST_F(ReaderTest, StatementWordsHoldTheirLiteralsWhole) {
  // The first line ends in a mark, so the words run over all three lines. A quote opens a literal
  // only at the start of a word, which is why g'h i' stays two plain words, and the doubled quote
  // in 'd''e f' does not close it. The last literal is never closed and reaches to the end of its
  // line.
  open("show a 'b c'  -\n"
       "   'd''e f' g'h i'\n"
       "   'open x\n");
  int no;
  char16_t* pos = readln(ctx, &no);
  struct Want {
    const char* word;  // what gettok gives
    const char* cut;   // the cutter's word from where it stands
    bool quoted, open;
  } want[] = {
      {"show", "show", false, false},     {"a", "a", false, false},
      {"'b", "'b c'", true, false},       {"c'", "c'", false, false},
      {"'d''e", "'d''e f'", true, false}, {"f'", "f'", false, false},
      {"g'h", "g'h", false, false},       {"i'", "i'", false, false},
      {"'open", "'open x", true, true},   {"x", "x", false, false},
  };
  char16_t w[64];
  for (const Want& e : want) {
    char16_t* at = nullptr;
    Word cut;
    // The returned position lies after the blank-cut piece, not after the whole literal. From 'b
    // c' the loop therefore gets 'b first and c' on the next round, and the second piece is not
    // quoted.
    char16_t* r = stmtword(ctx, w, 64, &pos, &at, &cut);
    ASSERT_NE(r, nullptr) << e.word;
    EXPECT_EQ(n8(w), e.word);
    EXPECT_EQ(n8(std::u16string(at, cut.end).c_str()), e.cut) << e.word;
    EXPECT_EQ(cut.quoted, e.quoted) << e.word;
    EXPECT_EQ(cut.open, e.open) << e.word;
    pos = r;
  }
  EXPECT_EQ(stmtword(ctx, w, 64, &pos, nullptr, nullptr), nullptr);
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(ReaderTest, IncludesNestFourDeepAndAreFoundOnTheIncludePath) {
  std::string d = dir.string() + "/";
  write("inc/i1.zel", "#include 'i2.zel'\none\n");
  write("inc/i2.zel", "#include \"i3.zel\"\ntwo\n");
  write("inc/i3.zel", "#include 'i4.zel'\nthree\n");
  write("inc/i4.zel", "! comment\nfour\n");
  incpath(d + "nowhere/;" + d + "inc/");
  // Reading goes down through i1 to i4 before any text appears, so "four" comes first and the
  // other files follow from the inside out, ending with main. The second include of i4.zel shows
  // that a level can be used again once its file has ended.
  open("#include 'i1.zel'\nmain\n#include '" + d + "inc/i4.zel'\n");
  int no;
  ASSERT_NE(readln(ctx, &no), nullptr);
  EXPECT_EQ(no, 2);
  EXPECT_EQ(lang(ctx)->srclevel, 4);
  EXPECT_EQ(n8(lang(ctx)->srcname[4]), d + "inc/i4.zel");
  // The probe makes the reader's current place visible: the message must name the innermost file
  // and its own line, not the line of the #include in the main source.
  cmperr(ctx, "probe\n", nullptr);
  EXPECT_NE(g_rep.all.find("Error in " + d + "inc/i4.zel on line 2:"), std::string::npos)
      << g_rep.all;
  Lines want = {{2, "three"}, {2, "two"}, {2, "one"}, {2, "main"}, {2, "four"}};
  EXPECT_EQ(lines(), want);
  EXPECT_EQ(lang(ctx)->srclevel, 0);
}

TEST_F(ReaderTest, FifthIncludeLevelStopsTheRun) {
  std::string d = dir.string() + "/";
  for (int i = 1; i <= 5; ++i)
    write("i" + std::to_string(i) + ".zel",
          "line\n#include 'i" + std::to_string(i + 1) + ".zel'\n");
  incpath(d);
  int rc = compile(write("main.zel", "#include 'i1.zel'\n"));
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(errat(errtext, 1491, 2, d + "i4.zel")) << errtext;
  // The fatal stop left no include file open.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lang(ctx)->srcfs[i], nullptr);
}

TEST_F(ReaderTest, BadIncludeLines) {
  open("#include nofile\n"
       "#include 'x.zel' extra\n"
       "#include 'unclosed\n"
       "kept\n");
  // A malformed #include is reported and dropped, and reading goes on with the next line. A
  // well-formed one whose file can't be found is fatal instead, as the ZelAbort below shows.
  Lines want = {{4, "kept"}};
  EXPECT_EQ(lines(), want);
  ASSERT_EQ(g_rep.cmp.size(), 3u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1520));
  EXPECT_TRUE(hasmsg(g_rep.cmp[1], 1521));
  EXPECT_TRUE(hasmsg(g_rep.cmp[2], 1520));
  open("#include 'missing.zel'\n");
  EXPECT_THROW(lines(), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1493)) << g_rep.all;
}

TEST_F(ReaderTest, ConditionsCompareNumbersOrLowerCaseTexts) {
  struct Case {
    const char* cond;
    bool want;
  };
  // Both sides must be numbers for a numeric comparison: 10 > 9 holds, but 10a > 9a compares texts
  // and fails because "1" sorts before "9". A defined bare name stands for its value, so x >= 6
  // becomes 5.0 >= 6, whereas the text "x" would sort after "6". An undefined name such as missing
  // stands for itself.
  const Case cases[] = {
      {"{x} = 5", true},         {"abc = ABC", true},   {"'A b' = 'a B'", true},
      {"10 > 9", true},          {"10a > 9a", false},   {"b <> a", true},
      {"x >= 6", false},         {"2 <= 2", true},      {"1 != 1.0", false},
      {"missing = MISSING", true}, {"3 < 2", false},
  };
  std::string src = "#define x 5.0\n";
  // Every case leaves exactly one line, T or F with its index. The size check below therefore also
  // catches a condition that keeps both branches or neither.
  for (size_t i = 0; i < std::size(cases); ++i)
    src += std::string("#if ") + cases[i].cond + "\nT" + std::to_string(i) + "\n#else\nF" +
           std::to_string(i) + "\n#endif\n";
  open(src);
  Lines got = lines();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(got[i].second, (cases[i].want ? "T" : "F") + std::to_string(i)) << cases[i].cond;
  EXPECT_TRUE(g_rep.cmp.empty());

  // An operator that is none: reported, and the level keeps no lines.
  open("#if 3 == 3\nhidden\n#else\nshown\n#endif\n");
  // The faulty #if still opens a level, taken as false. Its #else and #endif thus find their
  // partner, and one message is all that is raised.
  EXPECT_EQ(lines(), (Lines{{4, "shown"}}));
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1446));
}

TEST_F(ReaderTest, ConditionLevelsNestTenDeep) {
  std::string src = "#define on 1\n";                    // line 1
  for (int i = 0; i < 10; ++i) src += "#ifdef on\n";     // lines 2-11
  src += "#ifdef nothing\ninner\n";                      // 12: refused, so 13 stays visible
  for (int i = 0; i < 10; ++i) src += "#endif\n";        // 14-23: the first closes level 10
  src += "after\n#endif\n#else\n";                      // 24, 25, 26
  open(src);
  // The refused eleventh #ifdef opens no level, so ten #endif lines are enough to get back to the
  // outside and "after" is read there. The #endif and #else that follow have no level left and
  // raise 1489 and 1488.
  EXPECT_EQ(lines(), (Lines{{13, "inner"}, {24, "after"}}));
  ASSERT_EQ(g_rep.cmp.size(), 3u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1490));
  EXPECT_TRUE(hasmsg(g_rep.cmp[1], 1489));
  EXPECT_TRUE(hasmsg(g_rep.cmp[2], 1488));

  // A level inside an inactive one stays inactive through its #else; a second #else is refused.
  open("#define on 1\n#ifndef on\nhidden\n#ifdef on\nnested\n#else\nnested-else\n#endif\n"
       "#else\nelse\n#else\n#endif\n#ifdef nothing\nhidden\n");
  // Three messages are left over from the first source, so this one adds numbers 3 and 4. The
  // level left open is also cleared at the end of the source and can't carry over into the next
  // one.
  EXPECT_EQ(lines(), (Lines{{10, "else"}}));
  ASSERT_EQ(g_rep.cmp.size(), 5u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[3], 1488));
  EXPECT_TRUE(hasmsg(g_rep.cmp[4], 1484));  // still open at the end of the source
  EXPECT_EQ(lang(ctx)->cnddepth, 0);
}

TEST_F(ReaderTest, SubstitutionVariables) {
  alloc();
  subvdef(ctx, u"  self {name}");
  subvdef(ctx, w16("big " + std::string(2045, 'b')).c_str());
  open("#define Name World\n"
       "#define empty\n"
       "say {NAME} and {self}{empty}\n"
       "keep {Unknown} {\n"
       "x {big}\n"
       "xyz {big}\n");
  Lines got = lines();
  ASSERT_EQ(got.size(), 4u);
  // Names match in either case, and a value put in is not searched again: {self} gives the text
  // {name}, not World. The value of self starts after the blanks that follow its name.
  EXPECT_EQ(got[0], (std::pair<int, std::string>{3, "say World and {name}"}));
  // An unknown name is reported and stays in the line in lower case. A "{" without its "}" is
  // plain text and raises nothing.
  EXPECT_EQ(got[1], (std::pair<int, std::string>{4, "keep {unknown} {"}));
  // The limit is 2047 characters after substitution: 2 + 2045 just fits, while 4 + 2045 = 2049
  // does not, so there {big} stays as written and 1486 is raised.
  EXPECT_EQ(got[2].second, "x " + std::string(2045, 'b'));
  EXPECT_EQ(got[3].second, "xyz {big}");
  ASSERT_EQ(g_rep.cmp.size(), 2u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1487));
  EXPECT_NE(g_rep.cmp[0].find("unknown"), std::string::npos);
  EXPECT_TRUE(hasmsg(g_rep.cmp[1], 1486));
  char16_t name[] = u"ZEL-PLATFORM";
  EXPECT_EQ(u16(subvget(ctx, name)), u"LINUX");
  // A variable defined without a value is known and gives an empty text, which differs from the
  // null that value() below takes as not defined.
  char16_t e[] = u"empty";
  EXPECT_EQ(u16(subvget(ctx, e)), u"");
  subvdef(ctx, u"   ");
  ASSERT_EQ(g_rep.cmp.size(), 3u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[2], 1503));
}

TEST_F(ReaderTest, DebugLinesFollowTheDebugLetters) {
  const std::string src = "#debug plain\n#debuga one\n#DEBUGcb two\n#debugc three\nlast\n";
  open(src);
  EXPECT_EQ(lines(), (Lines{{5, "last"}}));
  ustrcpy(ctx->copts->debugflags, u"debugab");
  lang(ctx)->dbgletters = ctx->copts->debugflags;
  open(src);
  // One matching letter is enough, so "cb" is kept for its b while "c" alone is dropped. A kept
  // line loses its #debug word, and the word is recognised in either case.
  EXPECT_EQ(lines(), (Lines{{1, "plain"}, {2, "one"}, {3, "two"}, {5, "last"}}));
}

TEST_F(ReaderTest, OverlongLineIsReportedAndGoesOnAsANewLine) {
  open(std::string(2047, 'a') + "tail\nnext\n");
  Lines got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, std::string(2047, 'a'));
  // The rest of the overlong line counts as a line of its own, so "tail" is number 2 although it
  // stands on the first line of the source.
  EXPECT_EQ(got[1], (std::pair<int, std::string>{2, "tail"}));
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1485));
}

// A NUL byte is named with its place; the line ends at its line end, the next line is read as
// it stands. A line just short of the limit is no overlong line because of its NUL.
TEST_F(ReaderTest, NulByteIsReportedWithItsPlace) {
  // The length of 12 is given because a plain C string would end at the NUL. The place in the
  // message counts characters from 1, not bytes: the two-byte é is one character, so the NUL is
  // number 4 although it is the fifth byte. What follows the NUL on its line is lost.
  open(std::string("d\xc3\xa9j\0x\nnext\n", 12) + std::string(2040, 'b') + std::string(1, '\0') +
       "b\nlast\n");
  Lines want = {{1, "d\xc3\xa9j"}, {2, "next"}, {3, std::string(2040, 'b')}, {4, "last"}};
  EXPECT_EQ(lines(), want);
  ASSERT_EQ(g_rep.cmp.size(), 2u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1506)) << g_rep.cmp[0];
  EXPECT_NE(g_rep.cmp[0].find("NUL byte at character 4;"), std::string::npos) << g_rep.cmp[0];
  EXPECT_NE(g_rep.cmp[1].find("NUL byte at character 2041;"), std::string::npos) << g_rep.cmp[1];
}

TEST_F(ReaderTest, LookAheadPastAnIncludeEndKeepsTheStatementsPlace) {
  write("inc.zel", "first\nlast\n! trailing comment\n");
  incpath(dir.string() + "/");
  open("#include 'inc.zel'\nnext\n");
  int no;
  readln(ctx, &no);
  readln(ctx, &no);
  EXPECT_EQ(n8(peekln(ctx)), "next");
  cmperr(ctx, "probe\n", nullptr);
  EXPECT_NE(g_rep.all.find("Error in " + dir.string() + "/inc.zel on line 2:"), std::string::npos)
      << g_rep.all;
  ASSERT_NE(readln(ctx, &no), nullptr);
  EXPECT_EQ(no, 2);
  g_rep.all.clear();
  cmperr(ctx, "probe\n", nullptr);
  EXPECT_NE(g_rep.all.find("Error on line 2:"), std::string::npos) << g_rep.all;
  // At the end of the source peekln() gives an empty line where readln() gives null, so callers
  // have to test the two differently.
  EXPECT_EQ(peekln(ctx)[0], 0);  // the end of the source
  EXPECT_EQ(readln(ctx, &no), nullptr);
}

// A console that answers from a script.
struct Script : ConDev {
  std::vector<std::string> answers;
  bool input = true;
  void info(ConInfo* ci) override { *ci = ConInfo{80, 25, 0, 0, 7}; }
  void setpos(int, int) override {}
  void setattr(uint16_t) override {}
  void write(const char*, size_t) override {}
  void settitle(const char*) override {}
  void grow(int) override {}
  // Hands out one answer per call with its line end added, cut to size, and returns the count
  // without a closing NUL. When the script is used up it returns -1.
  int readline(char* buf, int size, bool) override {
    if (answers.empty()) return -1;
    std::string a = answers.front() + "\n";
    answers.erase(answers.begin());
    int n = int(a.size()) < size ? int(a.size()) : size;
    std::memcpy(buf, a.data(), size_t(n));
    return n;
  }
  bool caninput() override { return input; }
};

class AskTest : public CompileTest {
 protected:
  Script con;
  void SetUp() override {
    CompileTest::SetUp();
    alloc();
    subvinit(ctx);
    ctx->drv->condev = &con;
    ctx->drv->conowner = 2;
  }
  void TearDown() override {
    // The driver holds a plain pointer to con, a member of this fixture, so it is taken away
    // before the context is torn down.
    ctx->drv->condev = nullptr;
    CompileTest::TearDown();
  }
  std::string ask(const char16_t* line) {
    std::u16string l(line);
    // Both start at 9 so that the zeros checked below must have been written by gask(), which has
    // to do so on its error paths too.
    uint16_t a1 = 9, a2 = 9;
    gask(ctx, 44, l.data(), &a1, &a2, l.c_str());
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(a2, 0);
    return "";
  }
  std::string value(const char16_t* name) {
    std::u16string n(name);
    const char16_t* v = subvget(ctx, n.data());
    return v ? n8(v) : "<none>";
  }
};

TEST_F(AskTest, AnswersComeFromArgumentsThenTheConsoleOnce) {
  char16_t arg[] = u"north";
  argadd(ctx, arg);
  ctx->copts->interact = 1;
  ctx->run->conecho = 1;
  // Only one answer is scripted. Region takes the argument, and asking for it again must neither
  // change the value nor use up this answer, or title would get nothing. The quotes come off the
  // answer, the doubled one becomes a single quote, and the text after the literal is kept.
  con.answers = {"'It''s' here"};
  ask(u"Region");
  ask(u"region 'Ignored: already known'");
  EXPECT_EQ(value(u"region"), "north");
  ask(u"title 'Report title'");
  EXPECT_EQ(value(u"title"), "It's here");
  EXPECT_NE(g_rep.all.find("Report title: "), std::string::npos);  // the prompt, logged
  EXPECT_TRUE(con.answers.empty());
  ask(u"title");  // known: nobody is asked again
  EXPECT_TRUE(g_rep.cmp.empty());
  // The notice before the first prompt went to the log.
  bool notice = false;
  for (const auto& o : g_rep.other) notice = notice || hasmsg(o, 1309);
  EXPECT_TRUE(notice);
}

TEST_F(AskTest, NobodyToAskIsAnErrorNotAWait) {
  ask(u"region");  // prompting switched off (-XI)
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1200));
  EXPECT_EQ(value(u"region"), "<none>");
  ctx->copts->interact = 1;
  ctx->run->conecho = 1;
  con.input = false;  // no console that can answer
  // The failed first ASK left region undefined, so this one gets as far as the console again.
  // Prompting is now on, but caninput() says no, and the result is the same error 1200 instead of
  // a read.
  ask(u"region 'Region'");
  ASSERT_EQ(g_rep.cmp.size(), 2u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[1], 1200));
  ask(u"");
  ASSERT_EQ(g_rep.cmp.size(), 3u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[2], 1306));
}

}  // namespace
