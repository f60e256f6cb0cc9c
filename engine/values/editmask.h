// Edit masks: a value's text laid out by a numeric, text, reversal or date mask, the marked
// form the print code reads, and the money symbols the masks use.
#pragma once
#include <cstdint>

struct EngineContext;
struct Em;
enum ResetMode : int;

// The run's money symbols: set by DOLLAR-SYMBOL and MONEY-SYMBOL, compared by the masks, and
// read by the output code; the engine context's run block holds them.
struct MoneySyms {
  char16_t sym;  // program money symbol, 0 until set
  char16_t cur;  // current money symbol (MONEY-SYMBOL)
  char16_t low;  // the program money symbol in small letters, as masks compare it
  int written;   // the last numeric mask wrote the money symbol: 1, or 2 where the columns it
                 // takes beyond its cells found too few blanks (the field stands in its cells)
};

constexpr int EDIT_OUTCAP = 2049;  // units of every output buffer of editfmt and editvar

// Lays `text` (the value's text, of variable type `type`) out by `mask` into out (EDIT_OUTCAP
// units). Returns the leading blanks removed by a left-justified mask ('8'), else 0. Stops the
// run with 1174 (mask or text too long), 1175 (a character no numeric mask takes) or a date
// conversion message, placed at the running statement's line.
int editfmt(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask,
            int type);
// Whether editfmt takes its short roads (plain numeric masks); tests turn them off to compare
// the output with the general road's.
extern thread_local bool editshort;
// The mask element kinds editfmt chooses between.
enum MaskKind : int { MK_DATE = 0, MK_NUMERIC = 1, MK_TEXT = 2, MK_REVERSE = 3 };
MaskKind maskkind(EngineContext* ctx, const char16_t* mask);
// editfmt with the mask's kind already known (maskkind of the same mask and money symbol).
int editfmtas(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask,
              int type, MaskKind kind);
// The decimals a value's fixed-point text needs for a numeric mask to lay it out as it would the
// full text: every decimal the mask can show and the one it rounds by. A text cut there (never
// rounded) gives editfmt the same output at a fraction of the length.
int maskdecs(EngineContext* ctx, const char16_t* mask);
// maskdecs and, in one pass over the mask, whether it holds an exponent ('E' or 'e').
int maskscan(const char16_t* mask, bool* exp);

// A mask taken apart once for a statement that edits with it row after row: its kind, what
// maskscan reads, and for a numeric mask of '9's and at most one point the places its digits
// take. Good while maskfits says the money symbol, separators and case rules are those it was
// made under.
struct MaskPlan {
  const char16_t* mask;  // the mask it was made of
  MaskKind kind;
  int decs;        // maskscan's decimals
  bool exp;        // an exponent mask
  bool plain;      // laid out by editplain
  bool point;      // the plain mask has a decimal point
  int intpos, ndec;
  char16_t dsep;
  char16_t ms, ldsep, ltsep;  // what it was made under
  char16_t msset;             // the money symbol as set then
  bool uni;
};
void maskplan(EngineContext* ctx, const char16_t* mask, MaskPlan* p);
bool maskfits(EngineContext* ctx, const MaskPlan& p);
// A fixed-point text (a sign, digits, a point, digits) laid out under a plain plan into out as
// the numeric mask lays it out. Returns false, with out untouched, where the general road must
// do it: an empty or other text, or a value too wide for the mask.
bool editplain(EngineContext* ctx, const MaskPlan& p, const char16_t* text, char16_t* out);
// editplain of a decimal record's fixed-point text with p.decs decimals, read from the record's
// digits without making the text. False, out untouched, where editplain would be.
bool editplainem(EngineContext* ctx, const MaskPlan& p, const Em* x, char16_t* out);

// The program money symbol (never 0) and its small-letter form.
char16_t moneysym(EngineContext* ctx);
// Sets the program and current money symbols (DOLLAR-SYMBOL).
void setmoneysym(EngineContext* ctx, char16_t c);
// Module reset: a full reset goes back to the database encoding's money sign; every mode
// refreshes the small-letter copy.
void mnyreset(EngineContext* ctx, ResetMode mode);
// Reads a money-symbol argument: one character, "<<" for '<', or '<' code '>'. Returns the
// number of characters read into out (cap units), or -1 with *msg set to 1582 (no '>') or
// 1956 (no digits or a code the database encoding lacks).
int moneyarg(EngineContext* ctx, const char16_t* text, char16_t* out, int cap, int* msg);
// Characters the money symbol may not be (besides NUL), in small letters.
extern const char16_t MONEY_FORBIDDEN[];

// The marks editvar leaves in a numeric field for the print code. EM_TIGHT leads a field whose
// money sign takes more columns than cells (a euro sign outside the Unicode mode) where too few
// blanks stood before the number to give up their places for them: it stands in its cells, the
// mask's columns, and the back-ends draw no spare cell before it.
enum EditMark : char16_t {
  EM_FILL = u'@', EM_PAREN = u'%', EM_MINUS = u'=', EM_STAR = u'|', EM_MONEY = u'!',
  EM_MONEYSEP = u'#', EM_TIGHT = u'\x02'
};
// Every mark, as a text.
constexpr char16_t EM_ALL[] = u"@%=|!#\x02";
// Marks the output of a numeric mask: positions under the mask's ',' that are fill, and the
// money sign's characters, '!' each, '#' where it stands under a ','; EM_TIGHT before it all
// where the sign's spare columns found too few blanks. Returns 1 when the output was marked (a
// numeric mask without exponent output), 0 when it is no figure to mark: another mask, or the
// n/a word holding a character that is a mark.
int editmark(EngineContext* ctx, const char16_t* mask, char16_t* out);
// The columns of a numeric field as editmark left it: a column a unit, but the money sign, when
// the edit wrote it, takes its own columns (a sign of one character may take two), or its cells
// after EM_TIGHT.
int editcols(EngineContext* ctx, const char16_t* marked);
// Whether editmark marks what this mask lays out: a numeric mask without exponent output.
bool maskmarks(EngineContext* ctx, const char16_t* mask);
