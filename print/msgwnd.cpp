/*
 * Keeps the console screen as runs of text. MsgWndAppend gathers plain characters into a segment
 * and hands it to MsgWndPut at a line feed, a wrap or a control character; escape sequences then
 * move the cursor, change the colours or clear. A run copies the current colours and attributes
 * when it is stored, so a pending segment has to be stored before anything changes them.
 */
#include "print/msgwnd.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000, kMagenta = 0xFF00FF,
                   kWhite = 0xFFFFFF;
// Colours 30-37 and 40-47 in order.
constexpr uint32_t kAnsi[8] = {kBlack, kRed, 0x00FF00, 0x00FFFF, kBlue, kMagenta, 0xFFFF00, kWhite};

void repaint(MsgWnd* m, int row, int col, int n) {
  if (m->view.repaint) m->view.repaint(m->view.w, row, col, n);
}

// ESC [ K: the cursor row from the cursor column on.
void cleareol(MsgWnd* m) {
  for (MsgRun& r : m->runs) {
    if (r.row != m->row) continue;
    // Runs from the cursor on are emptied but stay in the list. One starting left of it keeps its
    // head: at column 5 with 10 characters and the cursor at 8, 3 remain.
    if (r.col >= m->col) r.text.clear();
    else if (r.col + int(r.text.size()) > m->col) r.text.resize(size_t(m->col - r.col));
  }
  repaint(m, m->row, m->col, kMsgCols - m->col);
}

void attributes(MsgWnd* m, const std::vector<int>& nums) {
  for (int n : nums) {
    switch (n) {
      case 0: m->attr = MA_PLAIN, m->bg = kWhite, m->fg = kBlack; break;
      case 1: m->attr |= MA_BOLD; break;
      case 4: m->attr |= MA_UNDERLINE; break;
      case 5: m->attr |= MA_BLINK; break;
      case 7: m->attr |= MA_REVERSE; break;
      case 8: m->fg = m->bg = kBlack; break;
      default:
        // A colour clears the bits other than underline, because msgpaint would let bold, blink or
        // reverse override it: 31 after 1 gives plain red.
        if (n >= 30 && n <= 37) m->fg = kAnsi[n - 30], m->attr &= MA_UNDERLINE;
        else if (n >= 40 && n <= 47) m->bg = kAnsi[n - 40], m->attr &= MA_UNDERLINE;
    }
  }
}

// The sequence after ESC [ at text[i]; true when it was one of ours, with i past it.
bool sequence(MsgWnd* m, const char* text, size_t* i) {
  std::vector<int> nums;
  size_t p = *i;
  int cur = -1;
  for (;; p++) {
    char c = text[p];
    if (c >= '0' && c <= '9') {
      cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
      if (cur > 9999) return false;
    } else if (c == ';') {
      nums.push_back(cur < 0 ? 0 : cur), cur = -1;
    } else {
      break;
    }
  }
  if (cur >= 0) nums.push_back(cur);
  char fin = text[p];
  if (fin == 'K' && nums.empty()) {
    cleareol(m);
  } else if (fin == 'J' && nums.size() == 1 && nums[0] == 2) {
    m->runs.clear();
    m->row = m->col = 0;
    repaint(m, -1, 0, kMsgCols);
  } else if (fin == 'm') {
    attributes(m, nums);
  } else if (fin == 'H' && (nums.size() == 1 || nums.size() == 2)) {
    int r = nums[0] - 1;
    m->row = r >= 0 && r < kMsgRows ? r : 0;
    if (nums.size() == 2) {
      int c = nums[1] - 1;
      m->col = c >= 0 && c < kMsgCols ? c : 0;
    }
  } else {
    return false;
  }
  *i = p + 1;
  return true;
}

}  // namespace

void MsgWndPut(MsgWnd* m, const char* text, size_t n) {
  if (n == 0) return;
  // Scrolling waits for the next text, so a line feed on the bottom row leaves the cursor at row
  // 25 with the screen unmoved.
  while (m->row >= kMsgRows) {
    std::erase_if(m->runs, [](const MsgRun& r) { return r.row == 0; });
    for (MsgRun& r : m->runs) r.row--;
    if (m->view.scroll) m->view.scroll(m->view.w);
    m->row--;
  }
  // A line feed has to be the last of the n characters: what follows the first one isn't stored.
  const char* lf = static_cast<const char*>(memchr(text, '\n', n));
  size_t len = lf ? size_t(lf - text) : n;
  m->runs.push_back(MsgRun{m->bg, m->fg, std::string(text, len), m->row, m->col, m->attr});
  repaint(m, m->row, m->col, int(len));
  m->col += int(len);
  if (lf) m->row++, m->col = 0;
}

void MsgWndAppend(MsgWnd* m, const char* text) {
  std::string seg;  // the segment from the cursor column on
  // pos runs ahead of m->col by the length of seg until a flush evens them.
  int pos = m->col;
  auto flush = [&] {
    MsgWndPut(m, seg.data(), seg.size());
    seg.clear();
  };
  for (size_t i = 0; text[i];) {
    char c = text[i];
    if (pos >= kMsgCols && c != '\n') {
      // The 81st column: the line breaks and the character starts the next row.
      seg += '\n';
      flush();
      pos = 0;
      continue;
    }
    i++;
    switch (c) {
      case '\n':
        seg += c;
        flush();
        pos = 0;
        break;
      case '\r':
        flush();
        m->col = pos = 0;
        break;
      case 7:
        flush();
        if (m->view.beep) m->view.beep(m->view.w);
        break;
      case 27:
        flush();
        if (text[i] == '[') {
          size_t at = i + 1;
          // When the sequence is refused, i stays at the bracket: the ESC is dropped and the rest
          // shows as text.
          if (sequence(m, text, &at)) i = at;
          pos = m->col;
        }
        break;
      default:
        seg += c;
        pos++;
    }
  }
  flush();
}

void MsgWndReset(MsgWnd* m) {
  // The view is carried over so that the window stays attached.
  MsgView v = m->view;
  *m = MsgWnd{};
  m->view = v;
}

MsgPaint msgpaint(const MsgRun& r) {
  bool bold = r.attr & MA_BOLD, blink = r.attr & MA_BLINK;
  // Without bold or blink the mark is black, so reverse alone paints white on black whatever the
  // run's colours.
  uint32_t mark = bold && blink ? kMagenta : bold ? kRed : blink ? kBlue : kBlack;
  if (r.attr & MA_REVERSE) return {kWhite, mark};
  if (bold || blink) return {mark, kWhite};
  return {r.fg, r.bg};
}
