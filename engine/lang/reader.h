// The source reader: logical lines of a report source and its include files (comments,
// preprocessor, substitution variables), the word cutters of the compiler, and ASK.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/lang/wordscan.h"

struct FileStream;

// The next logical line (a pointer into the reader's line buffer) and its line number in its
// own file, or null at the end of the source.
char16_t* readln(EngineContext* ctx, int* lineno);
// The next logical line without consuming it; an empty text at the end of the source.
char16_t* peekln(EngineContext* ctx);
// Cuts the first word of `text` into buf (size units with the terminator). The word stops at
// the delimiter, or, when delim is 0, at any character of the image's delimiter set. Returns the
// rest after the stop character and the blanks that follow, or null when the text holds no word
// or the word is too long (message 1623).
char16_t* getword(EngineContext* ctx, char16_t* buf, int size, char16_t delim, char16_t* text);
// As getword from *pos, continuing the statement on the following lines: a lone "-" at the end
// of a line, or a line that holds no further word followed by a line that begins with no
// command (a line of one bare name only when the statement takes it, see ContScope). On
// continuation *pos is set to the new line (after its blanks). A statement that asks for words
// thousands of times without a new line being read is stopped (internal error 1073).
char16_t* gettok(EngineContext* ctx, char16_t* buf, int size, char16_t delim, char16_t** pos);
// gettok, with the word as the word cutter sees it: *at (set when a word is given) is where it
// stands in the line *pos is then in, and w its extent from there. A word that begins with a
// quote is its whole quoted literal, blanks and all (open when the line ends first), which
// readenclosed reads; any other word is the one in buf.
char16_t* stmtword(EngineContext* ctx, char16_t* buf, int size, char16_t** pos, char16_t** at,
                   Word* w);
// While it lives, the statement being read takes a line that holds one word alone as part of it
// when the word is a keyword of `tmpl` (its "/WORD/" items), a keyword or choice word of the
// keyword table `tab` (a kwent array), or one of `words` (null-terminated, lower case), or, with
// `any`, whatever the word (the statement requires one next); any other lone word that is no
// command ends the statement, and is then reported as an unknown command, except inside a list
// that END-DECLARE closes (`tab` or `words` hold "end-declare"), which takes it. Scopes nest: an
// inner one stands for its reader alone.
struct ContScope {
  ContScope(EngineContext* ctx, const char* tmpl, const void* tab, const char16_t* const* words,
            bool any = false);
  ~ContScope();
  ContScope(const ContScope&) = delete;
  ContScope& operator=(const ContScope&) = delete;

 private:
  EngineContext* ctx;
  const char* tmpl;
  const void* tab;
  const char16_t* const* words;
  int32_t any;
};
// The same scope with `any` set for the one word a reader requires next.
struct ContAny : ContScope {
  explicit ContAny(EngineContext* ctx) : ContScope(ctx, nullptr, nullptr, nullptr, true) {}
};
// While it lives, gettok reads a text of its own (a call taken out of an option's value), not
// the statement's line: the words end where that text ends, whatever line comes next.
struct TextOnly {
  explicit TextOnly(EngineContext* ctx);
  ~TextOnly();
  TextOnly(const TextOnly&) = delete;
  TextOnly& operator=(const TextOnly&) = delete;

 private:
  EngineContext* ctx;
  int32_t was;
};
// While it lives, the lines of the statement being compiled that a compile error shows have
// their quoted texts written as *** from the keyword `key` on (lower case; the statement's first
// line is `line`): on the line that holds the keyword after it, on every line read after that
// one. A quoted text that is one of `keep` (lower case, null-terminated) is shown as it is.
struct HideQuoted {
  HideQuoted(EngineContext* ctx, const char16_t* key, const char16_t* const* keep,
             const char16_t* line);
  ~HideQuoted();
  HideQuoted(const HideQuoted&) = delete;
  HideQuoted& operator=(const HideQuoted&) = delete;

 private:
  EngineContext* ctx;
};
// A source line as a compile error shows it, under the HideQuoted in force (the line itself when
// none is).
std::u16string shownline(EngineContext* ctx, const char16_t* line);
// The enclosed text that begins at text[0] and ends at `close`, as the word cutter finds it.
Word enclosedword(const char16_t* text, char16_t close);
// The text enclosed from its opener text[0] to its closer `close`, where the word cutter found
// its end (w, cut from text[0]), read into buf: with its opener and closer when `marks`, else
// its content. Doubled closers, and inside parentheses doubled quotes, stand for one and are
// made so in the line itself. *rest is after the closer and its blanks; an open text is message
// 1276 (*rest at the end of the line), one longer than buf message 1277 (*rest just after it).
void readenclosed(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const Word& w,
                  char16_t close, bool marks, const char16_t* line, char16_t** rest);
// A quoted literal at the start of text, with its quotes, into buf; doubled quotes are collapsed
// in the text itself. *rest is after the literal and its blanks (the end when it is unclosed).
void getqlit(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
             char16_t** rest);
// The first character of text that belongs to set, or null.
const char16_t* wsetpbrk(const char16_t* set, const char16_t* text);
const char* setpbrk(const char* set, const char* text);
// Closes every open include file and the source; used on a fatal stop.
void closeinc(EngineContext* ctx);
// The code of a comparison operator: 0 =, 1 != or <>, 2 <, 3 >, 4 <=, 5 >=; -1 for any other.
int relopcode(const char16_t* op);
// Keeps (platform/os osoutkeep) the source and the files its compilation will read, known
// before it starts: those its #include lines name (a name that holds a {name} is known only to
// the compilation, which keeps the file when it opens it), followed into their own whatever #if
// says, each found as the compilation finds it. No output of the run may then replace them.
// The literal names of the pictures it draws and of the files it OPENs for reading join the
// list the same way (osoutuse); those it OPENs to write go into *writes, and those NEW-REPORT
// gives into *reports, for the run to hold its own outputs apart from them.
void srckeep(EngineContext* ctx, const char16_t* source,
             std::vector<std::u16string>* writes = nullptr,
             std::vector<std::u16string>* reports = nullptr);
// The same names for a program loaded compiled, which runs without reading a source: taken from
// the program's own statements (OPEN and NEW-REPORT of a literal name), the files it OPENs for
// reading joining the list, those it OPENs to write going into *writes and NEW-REPORT's into
// *reports.
void pgmkeep(EngineContext* ctx, std::vector<std::u16string>* writes,
             std::vector<std::u16string>* reports);
// Puts the reader at the start of a new source: level 0 reads `src`, nothing open or held.
void rdrstart(EngineContext* ctx, FileStream* src);

// ---- substitution variables ----
// The value of a variable, or null. The name is lower-cased in place first.
const char16_t* subvget(EngineContext* ctx, char16_t* name);
// Defines or redefines a variable from "name value".
void subvdef(EngineContext* ctx, const char16_t* text);
void subvinit(EngineContext* ctx);
void subvreset(EngineContext* ctx, ResetMode mode);

// Compile slot of ASK.
void gask(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line);
