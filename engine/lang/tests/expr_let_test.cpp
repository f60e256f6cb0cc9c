// The compile slot of LET, IF and WHILE: statements continued over several source lines.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine/lang/reader.h"
#include "engine/lang/tests/exprfix.h"
#include "engine/values/fstream.h"

class ExprLet : public ExprTest {
 protected:
  std::string path;
  void TearDown() override {
    closeinc(ctx);
    if (!path.empty()) unlink(path.c_str());
    ExprTest::TearDown();
  }
  // Makes the lines the reader's source.
  void source(const char* lines) {
    char tmpl[] = "/tmp/zelletXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path = tmpl;
    ASSERT_EQ(write(fd, lines, std::char_traits<char>::length(lines)),
              static_cast<ssize_t>(std::char_traits<char>::length(lines)));
    close(fd);
    FileStream* fs = fsopen(ctx, ctx->run->enc.source, u16str(path).c_str(), "rb");
    ASSERT_NE(fs, nullptr);
    rdrstart(ctx, fs);
  }
  // Reads the next statement line and runs the compile slot on it; the command word is cut off.
  uint16_t next(int cmd) {
    int no = 0;
    char16_t* ln = readln(ctx, &no);
    if (!ln) return 0;
    std::u16string whole = ln;
    std::u16string rest = whole.substr(whole.find(u' ') + 1);
    uint16_t a1 = 7, a2 = 7;
    glet(ctx, cmd, rest.data(), &a1, &a2, whole.c_str());
    EXPECT_EQ(a2, 0);
    return a1;
  }
  std::string line() {
    int no = 0;
    char16_t* ln = readln(ctx, &no);
    return ln ? narrow(ln) : "<end>";
  }
};

TEST_F(ExprLet, ContinuedStatements) {
  source(
      "let #x = 1 + -\n"
      "    2 -\n"
      "    + 3\n"
      "let #z\n"
      "   = #x * 2\n"
      "if #z >\n"
      "   1\n"
      "while #z > 1 and -\n"
      "let #q = 0\n"
      "display #z\n");
  uint16_t a1 = next(86);
  ASSERT_NE(a1, 0);
  EXPECT_EQ(postfix(a1), "1 2 + 3 +");
  a1 = next(86);
  ASSERT_NE(a1, 0);
  EXPECT_EQ(postfix(a1), "#x 2 *");
  EXPECT_EQ(g->pars[a1 + XW_TARGET], findvar(ctx, u"#z", nullptr));
  // A line that begins with no command word continues the condition.
  a1 = next(21);
  ASSERT_NE(a1, 0);
  EXPECT_EQ(postfix(a1), "#z 1 >");
  // The "-" mark continues even into a line that begins with a command word.
  g_rep.clear();
  EXPECT_EQ(next(24), 0);
  EXPECT_EQ(errnum(), 1397);
  EXPECT_NE(g_rep.cmp[0].find("let"), std::string::npos);
  EXPECT_EQ(line(), "display #z");
}

TEST_F(ExprLet, EqualsSignOnlyOnTheFirstContinuedLine) {
  source(
      "let #w\n"
      "   5\n"
      "let #v\n"
      "display #v\n");
  EXPECT_EQ(next(86), 0);
  EXPECT_EQ(errnum(), 1389);
  g_rep.clear();
  EXPECT_EQ(next(86), 0);
  EXPECT_EQ(errnum(), 1389);
  EXPECT_EQ(line(), "display #v");
}
