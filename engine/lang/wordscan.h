// The word cutter of the option readers: where a quoted literal or a parenthesised group ends,
// where the "=" of name=value stands (against the name or apart from it), and the "-" that
// continues a statement. Every command that reads option words cuts them here and keeps only
// its own table of words.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// How words are cut.
enum WordRule : unsigned {
  WR_GROUP = 1u << 0,  // a blank inside parentheses does not end a word
  WR_MARKS = 1u << 1,  // "=" and "," are words of their own, and so are a quoted literal and a
                       // parenthesised group written against other text
  WR_TAB = 1u << 2,    // a tab is a blank too
};

// One word: where it stands in the text and what it is.
struct Word {
  size_t start = 0, end = 0;  // [start, end) in the text
  bool quoted = false;        // begins with a quote
  bool glued = false;         // written against the word before it (never the text's first)
  bool open = false;          // a quote or parenthesis still open at the end of the text
};

bool wordblank(char16_t c, unsigned rules);
// The first position at or after i that holds no blank.
size_t skipblanks(std::u16string_view s, size_t i, unsigned rules);
// The end of a word cut blind to quotes and parentheses: the first position at or after i that
// holds one of `stops`, or s.size().
size_t cutend(std::u16string_view s, size_t i, std::u16string_view stops);
// The end of a text enclosed from its opener s[i] to the first `close` that is not doubled (two
// in a row stand for one): just after that closer; s.size() when there is none, with *closed
// false. A quoted literal is such a text; so is a template's parenthesised text, which nests
// nothing and minds no quotes: "))" inside it stands for ")" and the first single ")" ends it.
size_t closedend(std::u16string_view s, size_t i, char16_t close, bool* closed = nullptr);
// The end of the quoted literal that begins at s[i]: just after its closing quote (two quotes
// inside stand for one); s.size() when it is not closed, with *closed false.
inline size_t litend(std::u16string_view s, size_t i, bool* closed = nullptr) {
  return closedend(s, i, u'\'', closed);
}
// The content of a quoted literal written with its quotes, two quotes inside made one.
std::u16string littext(std::u16string_view lit);
// The next word of s from *i (blanks skipped first); false at the end of the text. *i is left
// just after the word.
bool nextword(std::u16string_view s, size_t* i, unsigned rules, Word* w);

// Where the "=" of a name=value word stands.
enum EqAt { EQ_NONE, EQ_IN, EQ_AFTER };
struct NameEq {
  size_t namelen = 0;  // characters of the name (the whole word without an "=" in it)
  EqAt eq = EQ_NONE;   // in the word (the first "=" of it), or first after it past blanks
  size_t value = 0;    // where the value begins: in the word (EQ_IN) or in `after` (EQ_AFTER),
                       // just past the "="
};
// The name and "=" of `word`, `after` being the text that follows it.
NameEq nameeq(std::u16string_view word, std::u16string_view after, unsigned rules);

// Whether the word that begins at s[i] is a lone "-" with nothing but blanks after it: the
// statement goes on in the next line.
bool dashend(std::u16string_view s, size_t i);
