// The HTML back-end's state, shared by its page side (htout.cpp: the grid of characters, the
// runs of tags between them, the records that draw) and its file side (htoutfile.cpp: the files,
// heads, frameset, contents, navigation and bursting).
#pragma once
#include <cstdint>
#include <string>

#include "engine/output/kitrec.h"
#include "engine/output/outdisp.h"

// A fragment of HTML to write in front of a cell of the page; runs stand in line and column
// order, runs of one cell in the order they came. The tags around a text's characters on one
// line (a piece) know the piece's columns, from its first to the one after its last (0 for a run
// of no text, and while the text is being stored): a later text that covers all of them takes
// the tags away with the characters, as it replaces them in the listing.
struct HtmlRun {
  HtmlRun *next, *prev;
  uint16_t line, col;
  char16_t* text;  // tracked, cap units and a NUL
  int32_t len, cap;
  uint16_t from, to;
};

// A line of the page: its first cap cells, as far as they have been written (cap characters,
// then their cap HTML font sizes, 0 for the base size, in one block); the cells beyond are blank.
// A line never written holds no block. A text stands from the cell of its column on, each
// character in the cells of its glyph (in a double-byte code page in its columns, a cell a
// byte): the columns its glyphs do not reach (a Greek letter outside the Unicode mode has two
// columns and a glyph of one cell) are blank up to the next text where nothing else stands, and
// a later text replaces the cells its glyphs cover. The size bytes say what a cell shows.
// HT_CONT: the second cell of a wide glyph, which the box the page gives the character covers
// (it writes nothing). HT_PAD: a column of a text that its glyphs do not reach, written as a
// blank owed until the next text (HT_START, the first cell of a text or of what a text left of
// another after it) so that the text's closing tags come before it; it may hold characters of
// no cell alone (marks outside the Unicode mode), written as they are. HT_MORE: the character is
// more than one unit (a character beyond the basic plane, or one with characters of no cell
// after it), the units after the first held in more.
struct HtmlLine {
  char16_t* ch;
  int32_t cap;
  char16_t** more;  // null until a cell needs it, then cap texts (tracked), null for none
};
enum : uint8_t { HT_SIZE = 0x0F, HT_START = 0x10, HT_PAD = 0x20, HT_MORE = 0x40, HT_CONT = 0x80 };
inline uint8_t* htsizes(const HtmlLine& l) { return reinterpret_cast<uint8_t*>(l.ch + l.cap); }

enum HtmlBurst : int { HB_NONE = 0, HB_LEVEL = 1, HB_PAGES = 2, HB_TOCONLY = 3 };

struct HtmlState {
  // The page: lines of cols cells, held as far as they are written (a page of the largest layout
  // with a few texts holds a few short lines), and per line whether a picture covers a cell of
  // it; both 1-based, null before the first page. The cursor, 1-based.
  HtmlLine* rows;
  uint8_t* picline;
  // Per line, 1-based: a text printed on the line above goes on here (broken at the line's end).
  uint8_t* wrapped;
  int32_t mixed;  // a cell may hold a size other than the base size or columns a glyph leaves:
                  // the cells are looked at one by one
  int32_t cells;  // PageCells of the output's encoding: how a text's characters fill its columns
  int32_t cols, lines;
  int32_t cline, ccol;
  int32_t picw, pich;
  HtmlRun head, tail;       // sentinels of the run list
  HtmlRun* spare;           // runs to use again
  int32_t pieces;  // runs of tagged texts' pieces on the page

  int32_t* owner;           // per line: the contents entry + 1 marked there, 0 none
  int32_t cursize, basesize, fontopen;
  // Texts the program sets with kind texts; the head tags live until the module reset.
  char16_t *headtags, *bodyattr, *targetdir;
  int32_t pre, preopen, htmlon, headdone;
  // Files: the base name the others derive from (outbeside: for a device, not its own), the
  // output the pages go to when they are not burst, the file being written, the frameset and
  // contents files while they are written beside it.
  char16_t *base, *pages, *cur;
  FileStream* side;         // the frameset or the contents file in one go
  FileStream* saved;        // the report's output while the contents file is the output
  int32_t lineend;          // 2: CR LF (UCS-2 files), 1: LF
  // Pages: the bitmap of the pages selected (null: all), the page being built, the first and
  // last pages written.
  uint8_t* bitmap;
  int32_t page, first, last;
  int32_t tocmode, lasttocline, curentry;
  int32_t mode, level, perfile;  // this report's bursting (HtmlBurst), level and pages a file
  int32_t navoff, combined;
  int32_t navused;  // a page of this report has the navigation bar: its pictures go beside it
  // The navigation bar's texts (first, previous, next, last page), read once from the messages.
  char16_t* navtext[4];
  // Charts drawn with the chart kit, and the pictures this report has named.
  KitChart kit;
  int32_t pictures;
};

HtmlState* htstate(EngineContext* ctx);
// A file the HTML of a report makes beside its pages, named after base (outbeside) with tail
// ("_frm.htm" the frameset, "_toc.htm" the contents) in place of its extension.
std::u16string htcompanion(const std::u16string& base, const char16_t* tail);
// The navigation bar's pictures (first, previous, next and last page): the file of picture kind
// (0 to HT_NAVPICTURES - 1) that the pages of base link, by its name ([HTML:Images], else the
// engine's own) beside them; empty for a name with a folder of its own, which the pages name as
// it stands.
constexpr int HT_NAVPICTURES = 4;
std::u16string htnavfile(EngineContext* ctx, const std::u16string& base, int kind);
// The file of the pages' wallpaper ([HTML:Images] Wallpaper), which the pages of base name
// beside them (a whole path stands for itself); empty without one, or for a URL.
std::u16string htwallfile(EngineContext* ctx, const std::u16string& base);
// The pages a report of bursting mode writes (record 33): the contents entries numbered by their
// group at level, and with -BURST: page ranges a bitmap of the pages chosen (null: all pages)
// and the first and last of them; message 1668 when the ranges choose no page.
void htpagesel(EngineContext* ctx, int mode, int level, uint8_t** bitmap, int32_t* first,
               int32_t* last);

// Page side (htout.cpp).
// Characters into the cells from the cursor on, each with the current font size, in its columns
// (ucharcols) and shown in the cells of its glyph: a text that passes the end of a line is broken
// as the listing breaks it, into the characters that fill the columns left on the line, then
// whole lines from the first column (a piece takes its first character whole, wider than the
// columns left or not); what falls off the last line is dropped. A character the text covers
// part of becomes blank. The dispatcher's column and the cursor move past the columns of all n
// units. spare: cells of the text's own columns left blank before its first glyph on its first
// line (at most the columns its glyphs do not reach there), so that its glyphs end where its
// columns end.
void htstore(EngineContext* ctx, HtmlState* h, const char16_t* t, size_t n, int spare = 0);
// A run of text at the cursor (count -1: up to the NUL).
HtmlRun* htrun(EngineContext* ctx, const char16_t* text, int count = -1);
// Text with the characters HTML gives a meaning escaped as entities, appended to out.
void htesc(std::u16string& out, const char16_t* text, size_t count);
void htescs(std::u16string& out, const char16_t* text);
// A file name as the path of a URL in an HREF or SRC, appended to out: the characters a browser
// reads otherwise there ('%', '#' and '?') as their %-escapes, then escaped as htesc does.
void hturl(std::u16string& out, const char16_t* name);
void htgrid(EngineContext* ctx, HtmlState* h);
void htgridfree(EngineContext* ctx, HtmlState* h);
// The cursor from the dispatcher's line and column.
void htcursor(EngineContext* ctx, HtmlState* h);
// Writes the page: lines first..last of the grid whose owner passes `want` (null: all), after the
// page head, and in a <PRE> block the form feed after it (outformfeed). Returns nothing; the grid
// is left as it is (htclear empties it).
using HtLineFilter = bool (*)(EngineContext* ctx, HtmlState* h, int line, void* arg);
void htflush(EngineContext* ctx, HtmlState* h, int last, HtLineFilter want, void* arg);
// The page htflush writes, built as text (the road of every encoding) or, for an encoding where
// ASCII stands for itself (htbytesenc), straight as its bytes.
std::u16string htpagetext(EngineContext* ctx, HtmlState* h, int last, HtLineFilter want,
                          void* arg);
std::string htpagebytes(EngineContext* ctx, HtmlState* h, int enc, int last, HtLineFilter want,
                        void* arg);
bool htbytesenc(int enc);
// The charset a page in an encoding names: its registered name, which browsers know.
const char* htcharset(EngineContext* ctx, int code);
void htclear(EngineContext* ctx, HtmlState* h, int from);
// A picture's tag at the cursor, its source behind the program's target folder; the lines the
// picture covers (pich lines of picw cells) are marked.
void htimg(EngineContext* ctx, HtmlState* h, const char16_t* source);
// The source a page names a report's picture by, written as src: found is where the run finds
// the file (null: nowhere). The pages may lie in another folder than the one the name is read
// from, so a relative name found becomes the path from the pages' folder to the file (a file:
// address where there is none); a name behind the program's target folder, an absolute one and
// one found nowhere stay as written.
std::u16string htpicsource(EngineContext* ctx, const HtmlState* h, const char16_t* src,
                           const char16_t* found);
int htfontsize(EngineContext* ctx, const char16_t* points);
// Text to the current output file in its encoding.
void htput(EngineContext* ctx, const std::u16string& s);
inline const char16_t* htle(const HtmlState* h) { return h->lineend == 2 ? u"\r\n" : u"\n"; }
// Whether a move, picture or chart places the cursor. Once the program's own markup runs outside
// a <PRE> block the grid is left alone; a contents page always places its entries and its heading
// where their records say, on every page of the contents file.
inline bool htplaces(const HtmlState* h) { return !h->htmlon || h->pre || h->tocmode; }

// Charts (htchart.cpp): the chart records drawn with the chart kit into GIF pictures beside the
// page; htchartend ends a chart still open at the report's end.
void htchart(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay);
void htchartend(HtmlState* h);

// File side (htoutfile.cpp).
// Page p is among the pages written.
bool htmarked(const HtmlState* h, int p);
void htbegin(EngineContext* ctx, HtmlState* h, const LpfSlot* pay);
void htend(EngineContext* ctx, HtmlState* h);
void htpageend(EngineContext* ctx, HtmlState* h, const LpfSlot* pay);
void htpagestart(EngineContext* ctx, HtmlState* h);
void httocrec(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay);
// The page head: the anchor, the navigation bar and the base size.
void htpagehead(EngineContext* ctx, HtmlState* h, std::u16string& s);
