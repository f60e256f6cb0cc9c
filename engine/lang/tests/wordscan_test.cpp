// The shared word cutter: the words each option reader takes from a line (quoted literals,
// parenthesised groups, "=" and "," as marks), where the "=" of name=value stands, and the "-"
// that continues a statement.
#include <gtest/gtest.h>

#include <string>

#include "engine/lang/wordscan.h"

namespace {

std::u16string w16(const char* s) {
  std::u16string r;
  for (; *s; ++s) r += char16_t(static_cast<unsigned char>(*s));
  return r;
}

std::string n8(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) r += char(c);
  return r;
}

// The words as "a|^b|c+": "^" before a word written against the one before, "+" after a word
// whose quote or parenthesis is still open at the end of the text.
std::string cut(const char* text, unsigned rules) {
  std::u16string s = w16(text);
  std::string out;
  size_t i = 0;
  Word w;
  while (nextword(s, &i, rules, &w)) {
    if (!out.empty()) out += '|';
    if (w.glued) out += '^';
    out += n8(std::u16string_view(s).substr(w.start, w.end - w.start));
    if (w.open) out += '+';
    EXPECT_EQ(w.quoted, s[w.start] == u'\'') << text;
  }
  return out;
}

TEST(WordScan, WordsByRule) {
  const unsigned opts = WR_GROUP, exec = WR_GROUP | WR_MARKS;
  struct Case {
    const char* text;
    unsigned rules;
    const char* words;
  } cases[] = {
      // Option words of the query commands: literals and groups keep their blanks.
      {"-db'a b' loops=5", opts, "-db'a b'|loops=5"},
      {"  on-error=p(a, b)   distinct ", opts, "on-error=p(a, b)|distinct"},
      {"loops = 5", opts, "loops|=|5"},
      {"'it''s here' x", opts, "'it''s here'|x"},
      {"f('a)b') c", opts, "f('a)b')|c"},
      {"x) y", opts, "x)|y"},  // a ")" with nothing open is a character of the word
      {"p((a) b) c", opts, "p((a) b)|c"},
      {"'open x", opts, "'open x+"},
      {"p(a b", opts, "p(a b+"},
      {"", opts, ""},
      {"   ", opts, ""},
      // Without groups a blank ends the word even inside parentheses; a literal stays whole.
      {"p(a b) 'c d'", 0, "p(a|b)|'c d'"},
      {"a\tb", 0, "a\tb"},
      {"a\tb", WR_TAB, "a|b"},
      // Statement words of EXECUTE: marks and literals and groups of their own.
      {"@#s=proc", exec, "@#s|^=|^proc"},
      {"p @a='x y',@b=#n out", exec, "p|@a|^=|^'x y'|^,|^@b|^=|^#n|out"},
      {"p @a = 'x' , 3", exec, "p|@a|=|'x'|,|3"},
      {"&c char(20) &d int", exec, "&c|char|^(20)|&d|int"},
      {"do=p(1,'a)b') x", exec, "do|^=|^p|^(1,'a)b')|x"},
      {"p (a (b) c)d", exec, "p|(a (b) c)|^d"},
      {"x'a''b'y", exec, "x|^'a''b'|^y"},
      {"'unclosed, x", exec, "'unclosed, x+"},
      {"(unclosed 'a)' x", exec, "(unclosed 'a)' x+"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut(c.text, c.rules), c.words) << c.text;
}

TEST(WordScan, NameAndEquals) {
  struct Case {
    const char* word;
    const char* after;
    unsigned rules;
    size_t namelen;
    EqAt eq;
    size_t value;
  } cases[] = {
      {"size=3", "", 0, 4, EQ_IN, 5},
      {"size=", " 3", 0, 4, EQ_IN, 5},
      {"size", " = 3", 0, 4, EQ_AFTER, 2},
      {"size", "=3", 0, 4, EQ_AFTER, 1},
      {"size", "  3 = 4", 0, 4, EQ_NONE, 0},
      {"size", "", 0, 4, EQ_NONE, 0},
      {"=x", "", 0, 0, EQ_IN, 1},   // a word that begins with "=": no name
      {"a=b=c", "", 0, 1, EQ_IN, 2},  // the first "=" parts the name
      {"'a=b'", "", 0, 2, EQ_IN, 3},  // a literal is the reader's to recognise first
      {"size", "\t=3", 0, 4, EQ_NONE, 0},
      {"size", "\t=3", WR_TAB, 4, EQ_AFTER, 2},
  };
  for (const Case& c : cases) {
    NameEq r = nameeq(w16(c.word), w16(c.after), c.rules);
    EXPECT_EQ(r.namelen, c.namelen) << c.word << c.after;
    EXPECT_EQ(r.eq, c.eq) << c.word << c.after;
    if (c.eq != EQ_NONE) {
      EXPECT_EQ(r.value, c.value) << c.word << c.after;
    }
  }
}

TEST(WordScan, LiteralsAndContinuation) {
  struct Lit {
    const char* text;
    size_t at, end;
    bool closed;
    const char* content;
  } lits[] = {
      {"'abc' x", 0, 5, true, "abc"},
      {"x 'it''s'", 2, 9, true, "it's"},
      {"''''", 0, 4, true, "'"},
      {"''", 0, 2, true, ""},
      {"'abc", 0, 4, false, nullptr},
      {"'ab''", 0, 5, false, nullptr},
  };
  for (const Lit& l : lits) {
    std::u16string s = w16(l.text);
    bool closed = !l.closed;
    EXPECT_EQ(litend(s, l.at, &closed), l.end) << l.text;
    EXPECT_EQ(closed, l.closed) << l.text;
    if (l.content) {
      EXPECT_EQ(n8(littext(s.substr(l.at, l.end - l.at))), l.content) << l.text;
    }
  }
  struct Dash {
    const char* text;
    size_t at;
    bool cont;
  } dashes[] = {
      {"-", 0, true}, {"a -", 2, true}, {"a -   ", 2, true}, {"-x", 0, false},
      {"- x", 0, false}, {"--", 0, false}, {"a", 0, false}, {"", 0, false},
  };
  for (const Dash& d : dashes) EXPECT_EQ(dashend(w16(d.text), d.at), d.cont) << d.text;
}

// A template's parenthesised text closes at its first single ")": no nesting, no regard for
// quotes, "))" standing for ")". A cut blind to quotes stops at any of its characters.
TEST(WordScan, ParenthesisedTextsAndPlainCuts) {
  struct Enc {
    const char* text;
    size_t end;
    bool closed;
  } encs[] = {
      {"(a)) b) c", 7, true},  {"(a ')' b)", 5, true}, {"((a) b)", 4, true},
      {"()", 2, true},         {"(a))", 4, false},     {"(a", 2, false},
      {"(a))) x", 5, true},
  };
  for (const Enc& e : encs) {
    bool closed = !e.closed;
    EXPECT_EQ(closedend(w16(e.text), 0, u')', &closed), e.end) << e.text;
    EXPECT_EQ(closed, e.closed) << e.text;
  }
  struct Cut {
    const char* text;
    size_t at;
    const char* stops;
    size_t end;
  } cuts[] = {
      {"ab cd", 0, " ", 2}, {"'a b' c", 0, " ", 2}, {"1,2)x", 0, ")", 3},
      {"a,b c", 2, ", ", 3}, {"abc", 0, " ", 3},    {"", 0, " ", 0},
  };
  for (const Cut& c : cuts) EXPECT_EQ(cutend(w16(c.text), c.at, w16(c.stops)), c.end) << c.text;
}

}  // namespace
