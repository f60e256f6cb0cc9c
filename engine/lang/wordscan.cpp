// The word cutter of the option readers: quoted literals, parenthesised groups, the "=" of
// name=value and the continuing "-", decided once for every command that reads option words.
#include "engine/lang/wordscan.h"

bool wordblank(char16_t c, unsigned rules) { return c == u' ' || (c == u'\t' && (rules & WR_TAB)); }

size_t skipblanks(std::u16string_view s, size_t i, unsigned rules) {
  while (i < s.size() && wordblank(s[i], rules)) ++i;
  return i;
}

size_t cutend(std::u16string_view s, size_t i, std::u16string_view stops) {
  size_t e = s.find_first_of(stops, i);
  return e == std::u16string_view::npos ? s.size() : e;
}

size_t closedend(std::u16string_view s, size_t i, char16_t close, bool* closed) {
  size_t e = i + 1;
  for (; e < s.size(); ++e) {
    if (s[e] != close) continue;
    if (e + 1 < s.size() && s[e + 1] == close) {
      ++e;
      continue;
    }
    if (closed) *closed = true;
    return e + 1;
  }
  if (closed) *closed = false;
  return s.size();
}

std::u16string littext(std::u16string_view lit) {
  std::u16string t;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    t += lit[i];
    if (lit[i] == u'\'' && lit[i + 1] == u'\'') ++i;
  }
  return t;
}

namespace {

// The end of the parenthesised group that begins at s[i] (quoted literals inside it kept
// whole): just after its closing parenthesis, or s.size() with *open set.
size_t groupend(std::u16string_view s, size_t i, bool* open) {
  int d = 0;
  for (size_t e = i; e < s.size(); ++e) {
    if (s[e] == u'\'') {
      bool closed;
      e = litend(s, e, &closed) - 1;
      if (!closed) break;
    } else if (s[e] == u'(') {
      ++d;
    } else if (s[e] == u')' && --d == 0) {
      return e + 1;
    }
  }
  *open = true;
  return s.size();
}

// A word that runs to a blank (with WR_GROUP, a blank outside parentheses); quoted literals
// inside it are kept whole.
size_t plainend(std::u16string_view s, size_t i, unsigned rules, bool* open) {
  int d = 0;
  size_t e = i;
  for (; e < s.size(); ++e) {
    char16_t c = s[e];
    if (c == u'\'') {
      bool closed;
      e = litend(s, e, &closed) - 1;
      if (!closed) {
        *open = true;
        return s.size();
      }
    } else if (!(rules & WR_GROUP)) {
      if (wordblank(c, rules)) break;
    } else if (c == u'(') {
      ++d;
    } else if (c == u')' && d > 0) {
      --d;
    } else if (wordblank(c, rules) && d == 0) {
      break;
    }
  }
  if (d > 0) *open = true;
  return e;
}

// With WR_MARKS: a mark, a literal, a group, or a run of other characters.
size_t markend(std::u16string_view s, size_t i, unsigned rules, bool* open) {
  char16_t c = s[i];
  if (c == u',' || c == u'=') return i + 1;
  if (c == u'\'') {
    bool closed;
    size_t e = litend(s, i, &closed);
    *open = !closed;
    return e;
  }
  if (c == u'(') return groupend(s, i, open);
  size_t e = i;
  while (e < s.size() && !wordblank(s[e], rules) && s[e] != u',' && s[e] != u'=' && s[e] != u'(' &&
         s[e] != u'\'')
    ++e;
  return e;
}

}  // namespace

bool nextword(std::u16string_view s, size_t* i, unsigned rules, Word* w) {
  size_t start = skipblanks(s, *i, rules);
  if (start >= s.size()) {
    *i = start;
    return false;
  }
  *w = Word{};
  w->start = start;
  w->glued = start == *i && start > 0;
  w->quoted = s[start] == u'\'';
  w->end = (rules & WR_MARKS) ? markend(s, start, rules, &w->open)
                              : plainend(s, start, rules, &w->open);
  *i = w->end;
  return true;
}

NameEq nameeq(std::u16string_view word, std::u16string_view after, unsigned rules) {
  NameEq r;
  size_t eq = word.find(u'=');
  if (eq != std::u16string_view::npos) {
    r.namelen = eq;
    r.eq = EQ_IN;
    r.value = eq + 1;
    return r;
  }
  r.namelen = word.size();
  size_t a = skipblanks(after, 0, rules);
  if (a < after.size() && after[a] == u'=') {
    r.eq = EQ_AFTER;
    r.value = a + 1;
  }
  return r;
}

bool dashend(std::u16string_view s, size_t i) {
  return i < s.size() && s[i] == u'-' && skipblanks(s, i + 1, 0) == s.size();
}
