// cmdref: writes the language reference, one HTML page. The written part comes from the
// fragments of the doc folder: language.htm (the sections and the order things happen in),
// commands/<name>.htm (one command each: its syntax, what it does, its arguments and examples)
// and functions.htm (the functions of LET). Around them it puts what the tables say: for each
// command of the command table the sections it may stand in, its argument template with its
// keywords, the word tables the compiler rows of the engine's subsystems name (the keywords and
// choices of the commands that read their own words) and the messages of the catalogues whose
// text names the command; then the edit masks (every character, suffix and date word the mask
// reader takes, masklines.h, and the characters the money symbol may not be) and the reserved
// variables. A table of contents heads the page.
// Usage: cmdref <output file> <doc folder> <catalogue>...   The catalogues are the msg_*.txt files.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/host/context.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmtypes.h"
#include "engine/lang/cmdref/masklines.h"
#include "engine/lang/tmplclass.h"
#include "engine/run/driver.h"
#include "engine/values/editmask.h"
#include "platform/unikit/utf.h"

namespace {

struct Row {
  int index;
  const char* name;
  int kind;
  const char* sections;
  const char* tmpl;
};

const Row rows[] = {
#define CMD(i, id, n, k, sec, fl, t, s1, s2, s3, s4, s5) {i, n, k, sec, t},
#include "engine/lang/cmdrows.h"
#undef CMD
};
constexpr int LABEL_ROW = 20;

// A message of the catalogues: its number and its text as the catalogue writes it.
struct Msg {
  int num;
  std::string text;
};

// Messages are shown with a code one above their number less a thousand: 1314 reads (ZEL 315).
int shown(int num) { return num - 999; }

const char* kindtext(int k) {
  switch (k) {
    case 1: return "Setup or declaration command";
    case 3: case 7: return "Statement";
    case 5: return "Begins a section";
    case 6: return "Ends a section";
    case 8: return "Page and position statement";
    case 9: return "Begins a paragraph";
    case 10: return "Ends a paragraph";
    default: return "";
  }
}

// A letter of the table and what it stands for.
struct Letter {
  char letter;
  const char* what;
};

// Section letters and where they let a command stand. Q marks the SQL paragraph rows only and
// limits nothing.
const Letter secs[] = {
    {'S', "BEGIN-SETUP"},     {'L', "a BEGIN-SELECT paragraph"},
    {'R', "BEGIN-PROGRAM and BEGIN-REPORT"}, {'H', "BEGIN-HEADING"},
    {'F', "BEGIN-FOOTING"},   {'P', "BEGIN-PROCEDURE"},
    {'D', "BEGIN-DOCUMENT"},
};

// Word classes of tmplclasses.
const Letter clss[] = {
    {'c', "a text column (&amp;name)"}, {'d', "a numeric column"}, {'G', "a date column"},
    {'e', "a text variable ($name)"},   {'D', "a date variable"},  {'f', "a numeric variable (#name)"},
    {'g', "a quoted text"},             {'h', "a number"},
};

// Template items other than the typed letters and keywords. Items the parser fills in itself
// (x, w, q) take no word and are left out.
const Letter items[] = {
    {'a', "a word"},          {'A', "a word"},         {'s', "a word"},
    {'b', "[a word]"},        {'B', "[a word]"},       {'t', "[a word]"},
    {'C', "[a number or a numeric variable]"},         {'9', "a number"},
    {'u', "a number"},        {'8', "[a number]"},     {'v', "[a number]"},
    {'y', "a position (line, column, length)"},        {'r', "a comparison operator"},
    {'K', "a literal or a text in parentheses"},       {'z', "a continuation word"},
    {'x', nullptr},           {'w', nullptr},          {'q', nullptr},
};

std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// A catalogue text for the page: escapes as written, each placeholder as a word in italics that
// no reader takes for a value: "value" where the message has one, "value 1", "value 2"... where
// it has several.
std::string msghtml(const std::string& t) {
  auto placeholder = [&](size_t i) {
    return t[i] == '`' && i + 2 < t.size() && isdigit((unsigned char)t[i + 1]) &&
           isdigit((unsigned char)t[i + 2]);
  };
  std::set<int> numbers;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == '\\') i++;
    else if (placeholder(i)) numbers.insert((t[i + 1] - '0') * 10 + t[i + 2] - '0');
  }
  std::string o;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == '\\' && i + 1 < t.size()) {
      char n = t[++i];
      o += n == 'n' ? " " : n == 't' ? " " : std::string(1, n);
    } else if (placeholder(i)) {
      const int n = (t[i + 1] - '0') * 10 + t[i + 2] - '0';
      o += "<var>value" + (numbers.size() > 1 ? " " + std::to_string(n) : std::string()) + "</var>";
      i += 2;
    } else {
      o += esc(std::string(1, t[i]));
    }
  }
  while (!o.empty() && o.back() == ' ') o.pop_back();
  return o;
}

bool readcat(const char* path, std::vector<Msg>& msgs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cmdref: %s cannot be read\n", path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos || t1 == 0 || t1 > 4) continue;  // msgcat reports bad lines
    msgs.push_back({atoi(line.c_str()), line.substr(t2 + 1)});
  }
  return true;
}

// A message no program can cause (a damaged table, a routine called for a command it does not
// serve): the catalogues write each of them as "Internal error...", and the page leaves them out.
bool internalmsg(const std::string& text) { return text.rfind("Internal error", 0) == 0; }

// A fragment of the doc folder, or the empty text when there is none.
std::string fragment(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s.empty() ? s : s + "\n";
}

std::string lower(const char* s) {
  std::string l(s);
  for (char& c : l) c = char(tolower((unsigned char)c));
  return l;
}

// The table of contents: the chapters' headings of the second and third level that carry an id,
// in the order of the page; the commands stand in the index of their own chapter.
std::string contents(const std::string& page) {
  std::string o = "<nav id=\"contents\">\n<h2>Contents</h2>\n<ul>\n";
  bool item = false, sub = false;  // a chapter's line is open; its list of parts is
  for (size_t at = page.find("<h"); at != std::string::npos; at = page.find("<h", at + 1)) {
    char level = at + 2 < page.size() ? page[at + 2] : 0;
    if ((level != '2' && level != '3') || page.compare(at + 3, 5, " id=\"") != 0) continue;
    size_t idend = page.find('"', at + 8), close = page.find("</h", at);
    if (idend == std::string::npos || close == std::string::npos) break;
    std::string id = page.substr(at + 8, idend - at - 8);
    if (id.rfind("row-", 0) == 0) continue;
    std::string title = page.substr(idend + 2, close - idend - 2);
    const std::string link = "<li><a href=\"#" + id + "\">" + title + "</a>";
    if (level == '3') {
      if (!sub) o += "\n<ul>\n", sub = true;
      o += link + "</li>\n";
      continue;
    }
    if (sub) o += "</ul>\n", sub = false;
    if (item) o += "</li>\n";
    o += link, item = true;
  }
  if (sub) o += "</ul>\n";
  return o + (item ? "</li>\n" : "") + "</ul>\n</nav>\n";
}

bool internal(const Row& r) {
  return r.kind == 0 || !strcmp(r.name, "X") || !strcmp(r.name, "XXXFINALXXX");
}

std::string upper(const char* s) {
  std::string u(s);
  for (char& c : u) c = char(toupper((unsigned char)c));
  return u;
}

// Whether the text names the command word (upper case, not part of a longer word).
bool names(const std::string& text, const std::string& word) {
  auto inword = [](char c) { return isalnum((unsigned char)c) || c == '-' || c == '_'; };
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
    bool before = p == 0 || !inword(text[p - 1]);
    bool after = p + word.size() >= text.size() || !inword(text[p + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// The template as a list of what is written after the command word.
std::string tmplhtml(const char* t) {
  std::string o;
  char prev = 0;
  for (; *t; ++t) {
    std::string what;
    if (*t == '/') {
      const char* e = strchr(t + 1, '/');
      if (!e) break;
      what = "the keyword <code>" + esc(std::string(t + 1, e)) + "</code>";
      t = e;
    } else if (*t >= '1' && *t <= '7') {
      what = "the next " + std::string(1, *t) + " item(s) may repeat:";
    } else if (*t == '.' && t[1]) {
      ++t;
      what = "the last " + std::string(1, *t) + " item(s) may repeat";
    } else if (const char* cl = tmplclasses(*t, prev)) {
      if (!*cl) {
        what = "a value of the same type as the one before";
      } else {
        for (const char* c = cl; *c; ++c)
          for (const Letter& k : clss)
            if (k.letter == *c) what += std::string(what.empty() ? "" : ", ") + k.what;
        prev = cl[0];
      }
    } else {
      bool found = false;
      for (const Letter& it : items)
        if (it.letter == *t) {
          found = true;
          if (it.what) what = it.what;
        }
      if (!found) what = "item " + esc(std::string(1, *t));
    }
    if (!what.empty()) o += "<li>" + what + "</li>";
  }
  return o;
}

// What a keyword row takes after its "=" (empty: the keyword stands alone).
std::string kwvalue(uint32_t flags) {
  switch (flags & KW_KINDMASK) {
    case KW_FLAG: return "";
    case KW_CHOICE:
      return flags & KW_ANYVAROK   ? "a variable, a column or one of"
             : flags & KW_NUMVAROK ? "a number, a numeric variable or one of"
                                   : "one of";
    case KW_INT: return "a whole number";
    case KW_NUM: return "a number";
    case KW_TEXT: return "a name or a quoted text";
    case KW_INTVAR: return "a whole number, a numeric variable or a column";
    case KW_NUMVAR: return "a number, a numeric variable or a column";
    case KW_TXTSYM: return "a quoted text, a text variable or a column";
    case KW_MEASURE: return "a number with an optional unit";
    case KW_LIST: return "a list in parentheses";
    case KW_PROC: return "a procedure call";
    case KW_CHOICETXT:
      return flags & KW_ANYVAROK ? "a word, a quoted text, a variable or a column"
                                 : "a word, a quoted text, a text variable or a column";
    case KW_RAW: return "a value as written";
    default: return "a value";
  }
}

std::string choiceshtml(const char16_t* const* choices) {
  std::string o;
  for (const char16_t* const* c = choices; c && *c; ++c)
    o += std::string(c == choices ? "" : " | ") + "<code>" + esc(utf16to8(*c)) + "</code>";
  return o;
}

// One line for a keyword: the word (or the value written without one), what it takes, its
// choices and whether it must be given or may repeat.
std::string kwline(const kwent& k) {
  std::string word = utf16to8(k.keyword), what = kwvalue(k.flags), o = "<li>";
  if (word.empty() || (k.flags & KW_POSITIONAL)) {
    o += "<var>" + (what.empty() ? std::string("a word") : what) + "</var>, written first";
    if (!word.empty()) o += " or as <code>" + esc(word) + "=</code>";
  } else {
    o += "<code>" + esc(word) + (what.empty() ? "" : "=") + "</code>";
    if (!what.empty()) o += " " + what;
  }
  if (k.choices) o += ": " + choiceshtml(k.choices);
  if (k.flags & KW_REQUIRED) o += " (required)";
  if (k.flags & KW_REPEAT) o += " (may be given more than once)";
  return o + "</li>\n";
}

std::string wordline(const CmdWord& w) {
  std::string o = "<li><code>" + esc(utf16to8(w.word)) + (w.eq ? "=" : "") + "</code>";
  if (w.value) o += " " + esc(w.value);
  if (w.choices) o += ": " + choiceshtml(w.choices);
  return o + "</li>\n";
}

// The word tables of one command row, from every compiler row of the engine; *words tells
// whether they list words (which replace the template) or only say what the words do together.
std::string keyshtml(int row, bool* words) {
  const ModRow* const* mods = nullptr;
  int n = engmods(&mods);
  std::string own, after, notes;
  for (int m = 0; m < n; ++m)
    for (const CmdKeys* const* l = mods[m]->keys; l && *l; ++l)
      for (const CmdKeys* k = *l; k->row; ++k) {
        if (k->row != row) continue;
        std::string lines;
        if (k->kw)
          for (const kwent* e = k->kw; e->keyword; ++e) lines += kwline(*e);
        CmdWord w;
        for (int i = 0; k->word && k->word(i, &w); ++i) lines += wordline(w);
        const std::string note = k->note ? "<p>" + std::string(k->note) + "</p>\n" : "";
        if (!k->part) {
          own += lines;
          notes += note;
        } else {
          after += "<p>After <code>" + esc(k->part) + "</code>:</p>\n<ul>\n" + lines + "</ul>\n" + note;
        }
      }
  *words = !own.empty() || !after.empty();
  if (!own.empty())
    own = "<p>The words it reads, one a line with what follows each (a keyword that takes a value "
          "is written <code>keyword=value</code>):</p>\n<ul>\n" + own + "</ul>\n";
  return own + notes + after;
}

// The words of a mask line, each in its own <code>.
std::string maskwords(const char* words) {
  std::string o, w;
  for (const char* p = words;; ++p) {
    if (*p && *p != ' ') {
      w += *p;
      continue;
    }
    if (!w.empty()) o += std::string(o.empty() ? "" : " ") + "<code>" + esc(w) + "</code>";
    w.clear();
    if (!*p) break;
  }
  return o;
}

// A mask or what it writes, in quotes, so that its blanks show.
std::string quoted(const char* s) { return "<code>'" + esc(s) + "'</code>"; }

// One line of a mask list: its words, what they do, and its example.
std::string maskline(const maskref::Line& l) {
  std::string o = "<li>" + maskwords(l.words) + " " + l.what;
  if (l.written) o += " (written only)";
  if (l.mask) {
    o += ": " + quoted(l.mask) + " writes ";
    if (!l.value) o += "the date";
    else if (!*l.value) o += "an empty value";
    else o += esc(l.value);
    o += " as " + quoted(l.shows);
  }
  return o + "</li>\n";
}

template <size_t N>
std::string masklist(const maskref::Line (&lines)[N]) {
  std::string o = "<ul>\n";
  for (const maskref::Line& l : lines) o += maskline(l);
  return o + "</ul>\n";
}

// The section on edit masks; msgline gives a message's line of the page.
template <typename MsgLine>
std::string maskshtml(MsgLine msgline) {
  std::string h =
      "<h2 id=\"edit-masks\">Edit masks</h2>\n"
      "<p>An edit mask lays a value out as text: after EDIT in PRINT and SHOW, after the value "
      "of DISPLAY, after the target of MOVE and CONCAT, in the <code>edit</code> function of "
      "LET, and as the masks of ALTER-LOCALE. Which kind a mask is:</p>\n<ul>\n"
      "<li><code>R</code> alone or followed by a number: a <a href=\"#edit-reversal\">reversal "
      "mask</a>;</li>\n"
      "<li>one that holds <code>0</code>, <code>8</code>, <code>9</code> or the money symbol "
      "(outside a <code>\\</code> escape): a <a href=\"#edit-numeric\">numeric mask</a>;</li>\n"
      "<li>else one that holds <code>x</code>, <code>b</code> or <code>~</code> (a <code>b</code> "
      "not followed by <code>c</code>): a <a href=\"#edit-text\">text mask</a>;</li>\n"
      "<li>anything else, and every mask of a date value: a <a href=\"#edit-date\">date "
      "mask</a>.</li>\n</ul>\n";

  h += "<h3 id=\"edit-numeric\">Numeric masks</h3>\n"
       "<p>Letters may be written in either case. Each character, one a line:</p>\n";
  h += masklist(maskref::numeric);
  h += "<p>Suffixes, at the end of the mask (those of two letters in a mask of more than two "
       "characters):</p>\n";
  h += masklist(maskref::suffixes);
  h += "<p>Any other character stops the run:</p>\n<ul>\n" + msgline(1175) + "</ul>\n";
  h += "<p>A value with more whole digits than the mask has places fills every place with "
       "<code>*</code> but the point: <code>'999.99'</code> writes 1234.567 as "
       "<code>'***.**'</code>.</p>\n";
  h += "<p>The money symbol is written as the locale's money sign (ALTER-LOCALE "
       "<code>money-sign=</code>; <code>$</code> in the built-in locale), which may have several "
       "letters. On the left (<code>money-sign-location=left</code>, the default) the sign ends "
       "where the symbol stands and covers the blanks before it: a sign of n cells (a letter, "
       "<code>&#322;</code> or a euro sign takes one; a yen ideograph two) needs n-1 "
       "blank places in front of the symbol, or the whole field is <code>*</code>, so a value "
       "that fits a mask under <code>$</code> may not under <code>EUR</code>, and a "
       "<code>$</code> more in front of the mask makes the room. On the right "
       "(<code>money-sign-location=right</code>) the symbol's place is left blank and the sign "
       "follows the field, which grows by the sign's cells (a symbol that ends the mask is "
       "replaced by the sign); a sign of two letters or two cells (<code>K&#269;</code>, a yen "
       "ideograph) takes its second cell from a blank before the number, as on the left, so "
       "a mask that ends in the symbol keeps its columns. Outside the Unicode mode a character beyond Latin-1 takes two "
       "columns and one cell: a sign holding one (<code>&#8364;</code>, "
       "<code>z&#322;</code>) takes each spare column from a blank before the number, on "
       "either side, so that the field has the columns it has in the Unicode mode, and the "
       "spare cell stands before the number; an amount that leaves too few blanks before it "
       "keeps them and every digit, and stands in the mask's columns with no spare cell, as "
       "in the Unicode mode:</p>\n<ul>\n";
  for (const maskref::MoneyLine& m : maskref::money)
    h += "<li>money sign <code>" + esc(m.sign) + "</code>" + (m.right ? " on the right" : "") +
         ": " + quoted(m.mask) + " writes " + esc(m.value) + " as " + quoted(m.shows) + "</li>\n";
  h += "</ul>\n";
  std::string forbidden;
  for (const char16_t* c = MONEY_FORBIDDEN; *c; ++c)
    forbidden += std::string(forbidden.empty() ? "" : " ") + "<code>" +
                 esc(std::string(1, char(*c))) + "</code>";
  h += "<p>DOLLAR-SYMBOL, in the setup, makes another character the money symbol of the "
       "program's masks, and the money sign written; MONEY-SYMBOL, as the program runs, makes a "
       "character the money sign written, the masks keeping their symbol. Each takes one "
       "character, or <code>&lt;n&gt;</code> for the character of code n, that is none of " +
       forbidden + " (in either case).</p>\n";

  h += "<h3 id=\"edit-text\">Text masks</h3>\n"
       "<p>Letters may be written in either case. Each character, one a line:</p>\n";
  h += masklist(maskref::text);
  h += "<p>Any other character is written as it stands; characters of the value past the mask "
       "are dropped.</p>\n";

  h += "<h3 id=\"edit-reversal\">Reversal masks</h3>\n";
  h += masklist(maskref::reversal);

  h += std::string("<h3 id=\"edit-date\">Date masks</h3>\n") +
       "<p>Words may be written in either case; the case of names and of the am, pm, ad and bc "
       "words follows the mask's spelling (<code>MON</code> <code>JUN</code>, <code>Mon</code> "
       "<code>Jun</code>, <code>mon</code> <code>jun</code>) unless the locale sets one. The "
       "examples write " + maskref::DATE_SHOWN + " under the built-in locale. Each word, one a "
       "line:</p>\n";
  h += masklist(maskref::date);
  h += "<p>A letter that begins no word (a lone <code>M</code> or <code>H</code>) and any other "
       "character are written as they stand. A mask that reads a date (strtodate, INPUT's "
       "FORMAT=) takes the same words but those written only; any other character must stand "
       "in the text as it is (<code>/</code> and <code>:</code> also match the locale's "
       "separators).</p>\n";
  return h;
}

// The reserved variables, from the table the compiler makes them from.
std::string reservedhtml() {
  std::string h = "<h2 id=\"reserved\">Reserved variables</h2>\n"
                  "<p>Every program has these variables; the engine sets them as the run goes "
                  "(<code>#return-status</code> the program may set too). Inside a procedure "
                  "with LOCAL or parameters they are written with an underscore after the first "
                  "character (<code>#_page-count</code>), as every variable of the program is "
                  "there. One a line, with its type and what it holds:</p>\n<ul>\n";
  for (size_t i = 0; i < nreservedvars; ++i) {
    const ReservedVar& v = reservedvars[i];
    const char* type = v.type == VT_DATVAR ? "date" : v.name[0] == u'$' ? "text" : "number";
    h += "<li><code>" + esc(utf16to8(v.name)) + "</code> (" + type + ") " + v.what + "</li>\n";
  }
  return h + "</ul>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: cmdref <output> <doc folder> <catalogue>...\n");
    return 2;
  }
  const std::string doc = argv[2];
  std::vector<Msg> msgs;
  for (int i = 3; i < argc; i++)
    if (!readcat(argv[i], msgs)) return 1;
  auto msgline = [&](int num) {
    for (const Msg& m : msgs)
      if (m.num == num)
        return "<li>(ZEL " + std::to_string(shown(num)) + ") " + msghtml(m.text) + "</li>\n";
    return std::string();
  };

  // The chapters, in the order of the page; the table of contents is made from them.
  std::string body = fragment(doc + "/language.htm");
  body += "<h2 id=\"commands\">Commands</h2>\n"
          "<p>Each command begins with its syntax as a program writes it (words in capitals are "
          "written as they stand, in either case; <var>italic</var> words stand for what the "
          "program puts there; brackets enclose what may be left out, braces and bars a choice), "
          "what it does, each argument and keyword with its meaning, and examples: whole "
          "programs that run as they stand (<code>zel x.zel x/y -XL</code>), or, where they "
          "need a database, compile. Under them stands what the compiler's tables say of the "
          "command: the sections it may stand in, the words its argument template takes (in "
          "order; items in brackets are optional) with their keywords, and the messages that "
          "name it. Commands that read their own words (PRINT, LET, the DECLARE commands and "
          "others) list those words instead, one a line, from the tables the compiler reads. "
          "Messages show as <code>(ZEL n)</code>; <var>value</var> stands for what the message "
          "names in its place (<var>value 1</var>, <var>value 2</var> where it names several).</p>\n"
          "<p>A word a command takes is a text column <code>&amp;name</code>, a variable "
          "<code>$text</code> or <code>#number</code>, a quoted text or a number, as the "
          "command allows. A line ending in <code>:</code> is a label.</p>\n"
          "<p>What any command may meet:</p>\n<ul>\n";
  for (int n : {1312, 1313, 1314, 1450, 1451}) body += msgline(n);
  body += "</ul>\n<ul class=\"idx\">\n";
  for (const Row& r : rows)
    if (!internal(r) && r.index != LABEL_ROW)
      body += "<li><a href=\"#row-" + std::to_string(r.index) + "\">" + esc(r.name) + "</a></li>\n";
  body += "</ul>\n";

  for (const Row& r : rows) {
    if (internal(r) || r.index == LABEL_ROW) continue;
    std::string& h = body;
    h += "<h2 id=\"row-" + std::to_string(r.index) + "\"><code>" + esc(r.name) + "</code></h2>\n";
    h += fragment(doc + "/commands/" + lower(r.name) + ".htm");
    // What the tables say, set apart from the written part.
    h += "<div class=\"tables\">\n<p>" + std::string(kindtext(r.kind)) + ". May stand in: ";
    bool first = true;
    for (const Letter& s : secs)
      if (strchr(r.sections, s.letter)) {
        h += std::string(first ? "" : ", ") + s.what;
        first = false;
      }
    if (r.kind == 9) h += std::string(first ? "" : ", ") + "any procedure";
    h += ".</p>\n";
    bool words = false;
    std::string keys = keyshtml(r.index, &words);
    if (!words && *r.tmpl)
      h += "<p>Template <code>" + esc(r.tmpl) + "</code>; after the command word:</p>\n<ul>" +
           tmplhtml(r.tmpl) + "</ul>\n";
    h += keys;
    std::string word = upper(r.name), named;
    for (const Msg& m : msgs)
      if (!internalmsg(m.text) && names(m.text, word)) named += msgline(m.num);
    if (!named.empty()) h += "<p>Messages that name it:</p>\n<ul>\n" + named + "</ul>\n";
    h += "</div>\n";
  }
  body += fragment(doc + "/functions.htm");
  body += maskshtml(msgline);
  body += reservedhtml();

  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<title>ZEL report language: reference</title>\n<style>\n"
       "body{font-family:sans-serif;max-width:60em;margin:auto;padding:0 1em;line-height:1.4}\n"
       "h2{border-top:1px solid #ccc;padding-top:.5em}\ncode{font-size:110%}\n"
       "pre{padding:.5em .8em;overflow-x:auto}\n"
       "pre.syntax{background:#eef3fa;border-left:4px solid #4a78b5}\n"
       "pre.example{background:#f4f4f0;border-left:4px solid #8a8a70}\n"
       "pre.output{background:#fff;border:1px dashed #aaa}\n"
       "pre.output::before{content:'Output';display:block;font:italic 85% sans-serif;color:#666}\n"
       "dl.args dt{margin-top:.4em}\ndl.args dd{margin-left:2em}\n"
       "table{border-collapse:collapse;margin:.5em 0}\n"
       "td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left;vertical-align:top}\n"
       "div.tables{border-top:1px dotted #ccc;margin-top:1em;font-size:95%;color:#333}\n"
       "ul.idx{columns:4;list-style:none;padding:0}\n</style>\n</head>\n<body>\n"
       "<h1>ZEL report language: reference</h1>\n"
       "<p>The report language for report developers: how a program is laid out and the order "
       "in which its parts run, every command with its syntax, its arguments and examples, the "
       "functions of LET, what an edit mask may hold and the variables every program has. "
       "Every example is a whole program that runs as it stands.</p>\n";
  h += contents(body);
  h += body;
  h += "</body>\n</html>\n";

  // The page appears whole or not at all.
  std::string tmp = std::string(argv[1]) + ".new";
  FILE* fp = fopen(tmp.c_str(), "wb");
  if (!fp) {
    fprintf(stderr, "cmdref: %s cannot be written\n", tmp.c_str());
    return 1;
  }
  bool ok = fwrite(h.data(), 1, h.size(), fp) == h.size();
  if (fclose(fp) != 0 || !ok || rename(tmp.c_str(), argv[1]) != 0) {
    remove(tmp.c_str());
    fprintf(stderr, "cmdref: %s cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
