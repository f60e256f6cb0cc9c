// The text of a page as the viewer finds and copies it: the runs the renderer puts out, kept by
// line and column of the report's grid, the line text rebuilt from them, and the search in it.
// Positions are twips of the page, y the baseline growing downwards.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct EngineContext;
struct ViewerDoc;

struct FontEntry {
  int fontno;
  char fonttype;
  double points;
  int avg, blank, quarter;  // average character and blank widths, twips
  int ascent, descent, height;
  int small;                // below 5 points
};

struct RunList {
  int col, line, x, y;
  int first = -1, last = -1;  // runs in the order they were added
};

// One run: text bytes (UTF-8) and one x per byte plus one for its end; the bytes of a character
// share its start.
struct TextRun {
  uint32_t text, len, xs;
  const FontEntry* font;
  int list, next;
  int width;
};

// A key list kept in ascending order with its values.
struct OrderedMap {
  std::vector<std::pair<uint16_t, int>> keys;
  int* find(uint16_t k);
  int& insert(uint16_t k, int v);
};

// Walk flags.
enum {
  PT_PAGE = 0x01,     // the page's store (find), else the copy store
  PT_UP = 0x08,       // lines from the last to the first
  PT_CONTINUE = 0x10, // from the store's cursors
  PT_BLANKS = 0x20,   // gaps always as blanks
  PT_CHARMAP = 0x40,  // record the character map
};

struct PageTextStore {
  OrderedMap lines;                // line -> index into cols
  std::vector<OrderedMap> cols;    // column -> index into lists
  std::vector<RunList> lists;
  std::vector<TextRun> runs;
  std::string bytes;
  std::vector<int32_t> xs;
  int page = -1;
  int linepos = 0, colpos = 0, runpos = -1;  // cursors
  int saved[3] = {0, 0, -1};
  // Font entries live as long as the store (a reset keeps them); other stores point to them.
  std::unordered_map<std::string, FontEntry> fonts;

  void Reset();
  bool Empty() const { return runs.empty(); }
  const FontEntry* GetFont(int fontno, char type, double points, int avg, int blank, int ascent, int height);
  RunList* Find(int col, int line);
  int FindOrCreate(int col, int line, int x, int y);
  // A run of len bytes with len + 1 positions.
  void AddRun(const char* text, int len, int col, int line, int x, int y, const int32_t* pos,
              const FontEntry* font);
  void SaveCursor() { saved[0] = linepos, saved[1] = colpos, saved[2] = runpos; }
  void RestoreCursor() { linepos = saved[0], colpos = saved[1], runpos = saved[2]; }
  const char* Text(const TextRun& r) const { return bytes.data() + r.text; }
  const int32_t* Pos(const TextRun& r) const { return xs.data() + r.xs; }
  // The walks: a callback's result other than 1 ends the walk there and is its result.
  template <class F> int ForEachLine(F&& f, int* flags);
  template <class F> int ForEachColumn(int cmap, F&& f, int* flags);
  template <class F> int ForEachRun(int list, F&& f, int* flags);
  template <class F> int ForEachTextRun(F&& f, int* flags);
};

template <class F> int PageTextStore::ForEachLine(F&& f, int* flags) {
  int n = int(lines.keys.size()), up = *flags & PT_UP;
  if (!(*flags & PT_CONTINUE)) linepos = up ? n - 1 : 0;
  for (; linepos >= 0 && linepos < n; linepos += up ? -1 : 1)
    if (int rc = f(lines.keys[size_t(linepos)].second, flags); rc != 1) return rc;
  return 1;
}
template <class F> int PageTextStore::ForEachColumn(int cmap, F&& f, int* flags) {
  const OrderedMap& m = cols[size_t(cmap)];
  if (!(*flags & PT_CONTINUE)) colpos = 0;
  for (; colpos < int(m.keys.size()); colpos++)
    if (int rc = f(m.keys[size_t(colpos)].second, flags); rc != 1) return rc;
  return 1;
}
template <class F> int PageTextStore::ForEachRun(int list, F&& f, int* flags) {
  if (!(*flags & PT_CONTINUE) || runpos < 0) runpos = lists[size_t(list)].first;
  for (; runpos >= 0; runpos = runs[size_t(runpos)].next)
    if (int rc = f(runs[size_t(runpos)], flags); rc != 1) return rc;
  return 1;
}
template <class F> int PageTextStore::ForEachTextRun(F&& f, int* flags) {
  linepos = colpos = 0, runpos = -1;
  int plain = 0;
  return ForEachLine([&](int cm, int*) {
    return ForEachColumn(cm, [&](int l, int*) { return ForEachRun(l, f, &plain); }, &plain);
  }, flags);
}

// The text of one line as it is rebuilt, one entry of the character map per character.
struct LineText {
  std::u32string text;
  std::vector<std::pair<int, int>> map;  // (character of its run, run)
  int colctr = 0, right = 0;
  void Start(int rightedge) { text.clear(), map.clear(), colctr = 0, right = rightedge; }
};

// The characters of a run, decoded from its bytes: the character and its byte offset.
int RunChars(const PageTextStore& s, const TextRun& r, char32_t* out, int* at, int max);
// The cells a character of the page's text takes: two for a wide or fullwidth one, none for a
// mark, one for any other.
int Cells(char32_t c);
// Rebuilds one line (a column map of store s) into lt: runs two average widths apart joined by
// one tab unless PT_BLANKS, one blank per width otherwise; runs laid over blanks replace them.
void BuildLineText(PageTextStore& s, int cmap, int flags, LineText* lt);
// The cell of the report grid at a point (twips).
void GridCell(EngineContext* ctx, double x, double y, int* col, int* line);

// Find flags.
enum { FF_DOWN = 1, FF_WHOLE = 2, FF_CASE = 4 };
// Searches pattern (as typed) in the line text, without FF_CASE both folded alike (FoldCase);
// with PT_CONTINUE and *offset within the line, after (down) or before (up) the previous match.
// 1, *offset the match's first character in the line and *length (when given) the characters it
// spans there, which differs from the pattern's length where a fold is longer than its character
// (ß found by ss); 0 and *offset 0.
int SearchLine(const std::u32string& line, const std::u32string& pattern, int findflags, int flags, int* offset,
               int* length = nullptr);
// Folds n characters of s for a search without regard to case (kitfoldchar: ß is ss, Ł is ł,
// Σ and ς are σ) into *out; with at, where each character's fold begins in *out and, last, the
// length of *out.
void FoldCase(const char32_t* s, size_t n, std::u32string* out, std::vector<int>* at);
std::u32string Utf32(const std::string& s);
std::string Utf8(const std::u32string& s);

// The search over the pages of a report.
struct FindEnv {
  void* self;
  int pages;                                             // the report's page count
  PageTextStore* (*capture)(void* self, int page);       // the page's text
  int (*ask)(void* self, const char* text);              // a Yes/No question: 1 Yes
  void (*info)(void* self, const char* text);            // an information box
};
struct FindState {
  std::string text;          // the text last searched for (UTF-8, at most 255 bytes)
  int flags = FF_DOWN;
  int start = 1, page = 1, lasthit = -1, wrapped = 0, offset = 0;
  int length = 0;            // the characters of the line text the last match spans
  int hitpage = -1;
  PageTextStore hit;         // the found characters
  int box[4] = {};           // the highlight: left, top, right, bottom (twips)
  int curpage = 1;           // the page the window shows
  LineText lt;
};
void ResetFind(FindState* f, int curpage);
// One step: the next hit (1) or the end of the search (0).
int FindNext(FindState* f, const FindEnv* env);
