#include "viewer/ptext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/output/wpout.h"
#include "engine/values/ucols.h"
#include "platform/unikit/unikit.h"
#include "platform/unikit/utf.h"
#include "viewer/vmsg.h"

int* OrderedMap::find(uint16_t k) {
  auto it = std::lower_bound(keys.begin(), keys.end(), k, [](const auto& e, uint16_t v) { return e.first < v; });
  return it != keys.end() && it->first == k ? &it->second : nullptr;
}

int& OrderedMap::insert(uint16_t k, int v) {
  auto it = std::upper_bound(keys.begin(), keys.end(), k, [](uint16_t v, const auto& e) { return v < e.first; });
  return keys.insert(it, {k, v})->second;
}

void PageTextStore::Reset() {
  lines.keys.clear();
  cols.clear();
  lists.clear();
  runs.clear();
  bytes.clear();
  xs.clear();
  linepos = colpos = 0, runpos = -1;
  saved[0] = saved[1] = 0, saved[2] = -1;
  page = -1;
}

const FontEntry* PageTextStore::GetFont(int fontno, char type, double points, int avg, int blank, int ascent, int height) {
  char key[48];
  snprintf(key, sizeof key, "%u|%c|%.1f", unsigned(uint16_t(fontno)), type, points);
  auto it = fonts.find(key);
  if (it != fonts.end()) return &it->second;
  FontEntry e = {fontno, type, points, avg > 0 ? avg : 1, blank, blank / 4, ascent, height - ascent, height, points < 5.0};
  return &fonts.emplace(key, e).first->second;
}

RunList* PageTextStore::Find(int col, int line) {
  int* cm = lines.find(uint16_t(line));
  int* l = cm ? cols[size_t(*cm)].find(uint16_t(col)) : nullptr;
  return l ? &lists[size_t(*l)] : nullptr;
}

int PageTextStore::FindOrCreate(int col, int line, int x, int y) {
  int* cm = lines.find(uint16_t(line));
  if (!cm) {
    cols.emplace_back();
    cm = &lines.insert(uint16_t(line), int(cols.size()) - 1);
  }
  OrderedMap& m = cols[size_t(*cm)];
  if (int* l = m.find(uint16_t(col))) return *l;
  lists.push_back({col, line, x, y});
  m.insert(uint16_t(col), int(lists.size()) - 1);
  return int(lists.size()) - 1;
}

void PageTextStore::AddRun(const char* text, int len, int col, int line, int x, int y, const int32_t* pos,
                           const FontEntry* font) {
  int l = FindOrCreate(col, line, x, y);
  TextRun r = {uint32_t(bytes.size()), uint32_t(len), uint32_t(xs.size()), font, l, -1, pos[len] - pos[0]};
  bytes.append(text, size_t(len));
  xs.insert(xs.end(), pos, pos + len + 1);
  runs.push_back(r);
  int i = int(runs.size()) - 1;
  RunList& rl = lists[size_t(l)];
  if (rl.last >= 0) runs[size_t(rl.last)].next = i;
  else rl.first = i;
  rl.last = i;
}

int RunChars(const PageTextStore& s, const TextRun& r, char32_t* out, int* at, int max) {
  const char* p = s.Text(r);
  int n = 0;
  for (size_t i = 0; i < r.len && n < max;) {
    at[n] = int(i);
    out[n++] = utf8next(p, r.len, &i);
  }
  at[n] = int(r.len);
  return n;
}

int Cells(char32_t c) {
  if (c > 0xFFFF) return 1;
  const char16_t u[2] = {char16_t(c), 0};
  return ucharcells(u).cols;
}

void BuildLineText(PageTextStore& s, int cmap, int flags, LineText* lt) {
  // A run's characters decoded once into buffers kept for the life of the process.
  static thread_local std::vector<char32_t> ch;
  static thread_local std::vector<int> at;
  int plain = 0;
  s.ForEachColumn(cmap, [&](int li, int*) {
    RunList& rl = s.lists[size_t(li)];
    if (rl.first < 0) return 1;
    const TextRun& first = s.runs[size_t(rl.first)];
    if (lt->colctr != 0) {
      // In whole widths, to the nearest: a screen font's glyphs do not fill the report's
      // columns exactly, so the run before ends a little past (or short of) its last column,
      // the more so the longer it is, and a gap of n columns measures a hair under (or over) n
      // widths; it must not lose a blank (for one column, the only blank between two words).
      const int avg = first.font->avg;
      const int dx = s.Pos(first)[0] - lt->right;
      int gap = dx > 0 ? (dx + avg / 2) / avg : 0;
      if (!(flags & PT_BLANKS) && gap >= 2) {
        lt->text += U'\t', lt->map.push_back({-1, -1});
        lt->colctr++;
      } else if (gap >= 1) {
        lt->text.append(size_t(gap), U' '), lt->map.insert(lt->map.end(), size_t(gap), {-1, -1});
        lt->colctr += gap;
      }
    } else {
      lt->colctr = rl.col;
      if (lt->right == 0) lt->right = s.Pos(first)[0];
    }
    s.ForEachRun(li, [&](const TextRun& r, int*) {
      if (ch.size() < r.len + 1) ch.resize(r.len + 1), at.resize(r.len + 1);
      int n = RunChars(s, r, ch.data(), at.data(), int(r.len));
      const int32_t* pos = s.Pos(r);
      int ri = int(&r - s.runs.data());
      // Each character stands at its cell: the run's column and the cells of the characters
      // before it.
      int c = rl.col;
      for (int i = 0; i < n; c += Cells(ch[size_t(i)]), i++) {
        int x = pos[at[size_t(i)]], end = pos[at[size_t(i) + 1]];
        const int cells = Cells(ch[size_t(i)]);
        const int overlap = lt->colctr - c;
        // The character of the line text at the cell: overlap cells from the end.
        int k = int(lt->text.size()), sum = 0;
        while (k > 0 && sum < overlap) sum += Cells(lt->text[size_t(--k)]);
        if (overlap > 0 && sum == overlap && x < lt->right) {
          const size_t a = size_t(k), b = a + 1;
          const bool blank2 = overlap > 1 && b < lt->text.size() && lt->text[b] == U' ';
          if (lt->text[a] == U' ' && ((overlap == 1 && !r.font->small) || blank2)) {
            lt->text[a] = ch[size_t(i)];
            if (flags & PT_CHARMAP) lt->map[a] = {i, ri};
            // A wide character takes the blank after it too.
            if (cells == 2 && blank2) lt->text.erase(b, 1), lt->map.erase(lt->map.begin() + long(b));
            lt->colctr = std::max(lt->colctr, c + cells);
            lt->right = std::max(lt->right, end);
            continue;
          }
        }
        lt->colctr = (lt->colctr < c ? c : lt->colctr) + cells;
        lt->right = std::max(lt->right, end);
        lt->map.push_back({i, ri});
        lt->text += ch[size_t(i)];
      }
      return 1;
    }, &plain);
    return 1;
  }, &plain);
}

void GridCell(EngineContext* ctx, double x, double y, int* col, int* line) {
  double x0, y0, cw, lh;
  wpgrid(ctx, &x0, &y0, &cw, &lh);
  *col = cw > 0 ? int((x - x0) / 20 / cw + 0.5) + 1 : 1;
  *line = lh > 0 ? int((y - y0) / 20 / lh + 0.5) + 1 : 1;
}

void FoldCase(const char32_t* s, size_t n, std::u32string* out, std::vector<int>* at) {
  out->clear();
  if (at) at->clear();
  char32_t f[KIT_FOLD_MAX];
  for (size_t i = 0; i < n; i++) {
    if (at) at->push_back(int(out->size()));
    out->append(f, size_t(kitfoldchar(s[i], f)));
  }
  if (at) at->push_back(int(out->size()));
}

std::u32string Utf32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out += utf8next(s.data(), s.size(), &i);
  return out;
}

std::string Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) utf8put(out, c);
  return out;
}

namespace {
bool space(char32_t c) { return c == U' ' || (c >= 9 && c <= 13); }
}  // namespace

int SearchLine(const std::u32string& line, const std::u32string& pattern, int findflags, int flags, int* offset,
               int* length) {
  const bool down = findflags & FF_DOWN;
  size_t from = 0, to = line.size();
  bool after = false;
  if ((flags & PT_CONTINUE) && *offset < int(line.size())) {
    if (down) from = size_t(*offset) + 1, after = true;
    else to = size_t(*offset);
  }
  if (pattern.empty() || to < from) return *offset = 0, 0;
  // Without match case the text and the pattern are compared folded. A fold may be longer than
  // its character (ß is ss): at[i] is where character i's fold begins, and a match must begin
  // and end between whole characters, so that it stands for characters of the line.
  const bool fold = !(findflags & FF_CASE);
  static thread_local std::u32string t, p;
  static thread_local std::vector<int> at, start;
  if (fold) {
    FoldCase(line.data() + from, to - from, &t, &at);
    FoldCase(pattern.data(), pattern.size(), &p, nullptr);
    // start[k]: the character whose fold begins at k of the folded text, -1 inside a fold.
    start.assign(t.size() + 1, -1);
    for (size_t i = 0; i < at.size(); i++) start[size_t(at[i])] = int(i);
  } else {
    t.assign(line, from, to - from);
    p = pattern;
  }
  long found = -1;
  int foundlen = 0;
  for (size_t k = t.find(p); k != std::u32string::npos; k = t.find(p, k + 1)) {
    int b = int(k), e = int(k + p.size());
    if (fold) {
      if (start[k] < 0 || start[k + p.size()] < 0) continue;
      b = start[k], e = start[k + p.size()];
    }
    // Whole word: blanks (or the line's ends) on both sides of the characters found.
    if ((findflags & FF_WHOLE) &&
        ((b > 0 && !space(line[from + size_t(b) - 1])) || (from + size_t(e) < to && !space(line[from + size_t(e)]))))
      continue;
    found = b, foundlen = e - b;
    if (down) break;
  }
  if (found < 0) return *offset = 0, 0;
  *offset = int(found) + (after ? int(from) : 0);
  if (length) *length = foundlen;
  return 1;
}

void ResetFind(FindState* f, int curpage) {
  f->start = f->page = curpage;
  f->lasthit = -1;
  f->wrapped = 0;
}

namespace {

// The characters of the match, as one-character runs of the find store, and the highlight. Each
// holds the character typed for it; where the match and the text typed differ in length (a fold
// longer than its character), each holds its own character of the page.
void takehit(FindState* f, PageTextStore& s, const std::u32string& typed) {
  f->hit.Reset();
  int l = -1, t = 0, r = 0, b = 0;
  const bool astyped = size_t(f->length) == typed.size();
  for (size_t i = 0; i < size_t(f->length); i++) {
    size_t k = size_t(f->offset) + i;
    if (k >= f->lt.map.size() || f->lt.map[k].second < 0) continue;
    auto [ci, ri] = f->lt.map[k];
    const TextRun& run = s.runs[size_t(ri)];
    const RunList& rl = s.lists[size_t(run.list)];
    static thread_local std::vector<char32_t> ch;
    static thread_local std::vector<int> ats;
    if (ch.size() < run.len + 1) ch.resize(run.len + 1), ats.resize(run.len + 1);
    RunChars(s, run, ch.data(), ats.data(), int(run.len));
    const int32_t* pos = s.Pos(run);
    int x = pos[ats[size_t(ci)]], e = pos[ats[size_t(ci) + 1]];
    std::string one = Utf8(std::u32string(1, astyped ? typed[i] : ch[size_t(ci)]));
    int32_t p2[8];
    for (size_t j = 0; j <= one.size(); j++) p2[j] = j < one.size() ? x : e;
    f->hit.AddRun(one.data(), int(one.size()), f->offset + int(i) + 1, rl.line, x, rl.y, p2, run.font);
    int top = rl.y - run.font->ascent, bot = rl.y + run.font->descent;
    if (l < 0) l = x, t = top, r = e, b = bot;
    else l = std::min(l, x), t = std::min(t, top), r = std::max(r, e), b = std::max(b, bot);
  }
  f->box[0] = l < 0 ? 0 : l, f->box[1] = t, f->box[2] = r, f->box[3] = b;
}

int SearchPage(FindState* f, PageTextStore& s) {
  int flags = PT_PAGE | PT_BLANKS;
  std::u32string typed = Utf32(f->text);
  if (!f->hit.Empty() || f->hitpage > 0) {
    if (f->hitpage == s.page) s.RestoreCursor(), flags |= PT_CONTINUE;
    else s.linepos = 0;
    s.colpos = 0, s.runpos = -1;
  } else {
    f->offset = 0;
  }
  if (!(f->flags & FF_DOWN)) flags |= PT_UP;
  int rc = s.ForEachLine([&](int cm, int* fl) {
    f->lt.Start(0);
    BuildLineText(s, cm, *fl, &f->lt);
    int found = SearchLine(f->lt.text, typed, f->flags, *fl, &f->offset, &f->length);
    *fl &= ~PT_CONTINUE;
    if (!found) return 1;
    f->lt.Start(0);
    BuildLineText(s, cm, *fl | PT_CHARMAP, &f->lt);
    takehit(f, s, typed);
    f->hitpage = s.page;
    return 2;
  }, &flags);
  if (rc == 2) {
    s.colpos = 0, s.runpos = -1;
    s.SaveCursor();
    return 1;
  }
  return 0;
}

// The next page of the search, asking before a wrap that would not cover the report: 0 when the
// user declines.
int NextSearchPage(FindState* f, const FindEnv* env) {
  f->curpage = f->lasthit > 0 ? f->lasthit : f->start;
  bool down = f->flags & FF_DOWN;
  int next = f->page + (down ? 1 : -1);
  if (next > env->pages || next < 1) {
    bool covered = (f->start == 1 && down) || (f->start == env->pages && !down);
    if (!covered && !env->ask(env->self, viewertext(down ? 32911 : 32912))) return 0;
    f->wrapped = 1;
    next = down ? 1 : env->pages;
  }
  f->page = next;
  return 1;
}

}  // namespace

int FindNext(FindState* f, const FindEnv* env) {
  int found = 0;
  for (;;) {
    if (f->wrapped && f->page == f->start) break;
    PageTextStore* s = env->capture(env->self, f->page);
    if (s && s->page == f->page && SearchPage(f, *s)) {
      found = 1;
      f->lasthit = f->page;
      break;
    }
    // A page searched to its end: the next one starts from its first line.
    if (f->hitpage == f->page) f->hitpage = -1;
    if (!NextSearchPage(f, env)) break;
  }
  f->curpage = f->lasthit > 0 ? f->lasthit : f->start;
  if (found) return 1;
  if (f->wrapped && f->page == f->start) {
    std::string t = viewertext(32909);
    if (f->lasthit < 0) t += std::string(viewertext(32910)) + f->text + "'.";
    env->info(env->self, t.c_str());
    int page = f->page;
    ResetFind(f, f->curpage);
    f->start = f->page = page;
    if (env->pages == 1) f->hit.Reset(), f->hitpage = -1;
  }
  return 0;
}
