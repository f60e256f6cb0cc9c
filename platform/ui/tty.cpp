// The console on a terminal: the controlling terminal driven with ANSI sequences, or a silent
// console when the process has none. Data text is filtered so it cannot steer the terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/ui/ui.h"

size_t uifilter(const char* text, size_t n, char* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t o = 0, i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      bool ok = c >= 0x20 ? c != 0x7f : (c == '\n' || c == '\r' || c == '\t' || c == '\b');
      out[o++] = ok ? (char)c : '?';
      i++;
      continue;
    }
    // A valid UTF-8 sequence passes unless it encodes a C1 control; anything else is one '?'.
    size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; k++) ok = (s[i + k] & 0xc0) == 0x80;
    if (ok) {
      unsigned cp = len == 2 ? ((c & 0x1fu) << 6) | (s[i + 1] & 0x3fu)
                  : len == 3 ? ((c & 0x0fu) << 12) | ((s[i + 1] & 0x3fu) << 6) | (s[i + 2] & 0x3fu)
                             : ((c & 0x07u) << 18) | ((s[i + 1] & 0x3fu) << 12) |
                                   ((s[i + 2] & 0x3fu) << 6) | (s[i + 3] & 0x3fu);
      bool overlong = (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff));
      bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
      ok = !overlong && !surrogate;
      if (ok && cp >= 0x80 && cp <= 0x9f) {  // a C1 control: the whole character becomes '?'
        out[o++] = '?';
        i += len;
        continue;
      }
    }
    if (!ok) {
      out[o++] = '?';
      i++;
      continue;
    }
    memcpy(out + o, s + i, len);
    o += len;
    i += len;
  }
  return o;
}

namespace {

// Writes all of buf to fd, retrying after interrupts; errors are dropped (a console that went
// away must not stop the run).
void putall(int fd, const char* buf, size_t n) {
  while (fd >= 0 && n > 0) {
    ssize_t w = ::write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    buf += w;
    n -= (size_t)w;
  }
}

struct TtyCon final : ConDev {
  int in = -1, out = -1;
  bool owned = false;
  int width = 80, height = 25, col = 0, row = 0;
  bool wrap = false;  // the last column was written; the next character starts a new line
  uint16_t attr = 0x07;

  void size() {
    winsize ws{};
    if (out >= 0 && ioctl(out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      width = ws.ws_col;
      height = ws.ws_row;
    }
    if (col >= width) col = width - 1;
    if (row >= height) row = height - 1;
  }

  // Asks the terminal where its cursor is, so that relative moves start from the truth.
  void whereami() {
    if (in < 0 || out < 0 || !isatty(in)) return;
    termios old{};
    if (tcgetattr(in, &old) != 0) return;
    termios raw = old;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(in, TCSANOW, &raw) != 0) return;
    putall(out, "\033[6n", 4);
    char rep[32];
    size_t n = 0;
    while (n + 1 < sizeof rep) {
      pollfd p{in, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      ssize_t k = ::read(in, rep + n, 1);
      if (k <= 0) break;
      if (rep[n++] == 'R') break;
    }
    rep[n] = 0;
    tcsetattr(in, TCSANOW, &old);
    int r = 0, c = 0;
    if (sscanf(rep, "\033[%d;%dR", &r, &c) == 2 && r > 0 && c > 0) {
      row = r - 1;
      col = c - 1;
    }
  }

  void info(ConInfo* ci) override {
    size();
    *ci = ConInfo{width, height, col, row, attr};
  }
  void setpos(int c, int r) override {
    size();
    col = c < 0 ? 0 : c >= width ? width - 1 : c;
    row = r < 0 ? 0 : r >= height ? height - 1 : r;
    wrap = false;
    char seq[32];
    int k = snprintf(seq, sizeof seq, "\033[%d;%dH", row + 1, col + 1);
    putall(out, seq, (size_t)k);
  }
  void setattr(uint16_t a) override {
    if (a == attr) return;
    attr = a;
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // colour bits to ANSI colour numbers
    char seq[40];
    // The plain colours are the terminal's own, whatever its theme.
    int k = a == 0x07 ? snprintf(seq, sizeof seq, "\033[0m") : snprintf(seq, sizeof seq, "\033[0;%s3%d;%s4%dm", (a & 0x08) ? "1;" : "",
                     ansi[a & 7], (a & 0x80) ? "5;" : "", ansi[(a >> 4) & 7]);
    putall(out, seq, (size_t)k);
  }
  void advance(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
      unsigned char c = s[i];
      if ((c & 0xc0) == 0x80) continue;  // continuation bytes share their character's column
      switch (c) {
        case '\n': wrap = false; col = 0; if (row < height - 1) row++; break;
        case '\r': wrap = false; col = 0; break;
        case '\b': wrap = false; if (col > 0) col--; break;
        case '\t': col = (col / 8 + 1) * 8; if (col >= width) col = width - 1; break;
        default:
          if (wrap) {
            wrap = false;
            col = 0;
            if (row < height - 1) row++;
          }
          if (col >= width - 1) wrap = true;
          else col++;
      }
    }
  }
  void write(const char* text, size_t n) override {
    char buf[4096];
    while (n > 0) {
      size_t k = n < sizeof buf ? n : sizeof buf;
      // Never split a UTF-8 sequence between two chunks.
      while (k < n && k > 0 && (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80) k--;
      if (k == 0) k = n < sizeof buf ? n : sizeof buf;
      size_t o = uifilter(text, k, buf);
      advance(reinterpret_cast<const unsigned char*>(buf), o);
      putall(out, buf, o);
      text += k;
      n -= k;
    }
  }
  void settitle(const char* title) override {
    char buf[600];
    size_t n = strnlen(title, 256);
    size_t o = uifilter(title, n, buf + 4);
    memcpy(buf, "\033]0;", 4);
    for (size_t i = 4; i < o + 4; i++)
      if ((unsigned char)buf[i] < 0x20) buf[i] = '?';
    buf[o + 4] = '\007';
    putall(out, buf, o + 5);
  }
  void grow(int) override {}  // a terminal's screen keeps its size
  int readline(char* buf, int size, bool echo) override {
    if (in < 0 || size <= 0) return -1;
    termios old{};
    bool restore = false;
    if (!echo && tcgetattr(in, &old) == 0) {
      termios quiet = old;
      quiet.c_lflag &= ~(tcflag_t)ECHO;
      quiet.c_lflag |= ECHONL;
      restore = tcsetattr(in, TCSAFLUSH, &quiet) == 0;
    }
    int n = 0;
    bool eol = false, eof = false;
    while (!eol) {
      char c;
      ssize_t k = ::read(in, &c, 1);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) { eof = true; break; }
      if (c == '\n') eol = true;
      if (n < size) buf[n++] = c;  // the rest of a longer line is read and dropped
    }
    if (restore) tcsetattr(in, TCSAFLUSH, &old);
    col = 0;
    wrap = false;
    if (row < height - 1) row++;
    if (eof && n == 0) return -1;
    return n;
  }
  bool caninput() override { return in >= 0; }
  ~TtyCon() override {
    if (owned) {
      if (in >= 0) close(in);
      if (out >= 0 && out != in) close(out);
    }
  }
};

// A console that shows nothing and cannot be asked: the process has no terminal.
struct SilentCon final : ConDev {
  int width = 80, height = 25, col = 0, row = 0;
  uint16_t attr = 0x07;
  void info(ConInfo* ci) override { *ci = ConInfo{width, height, col, row, attr}; }
  void setpos(int c, int r) override {
    col = c < 0 ? 0 : c >= width ? width - 1 : c;
    row = r < 0 ? 0 : r >= height ? height - 1 : r;
  }
  void setattr(uint16_t a) override { attr = a; }
  void write(const char*, size_t) override {}
  void settitle(const char*) override {}
  void grow(int) override {}
  int readline(char*, int, bool) override { return -1; }
  bool caninput() override { return false; }
};

}  // namespace

ConDev* uiconfromfd(int infd, int outfd, bool owned) {
  auto* t = new TtyCon;
  t->in = infd;
  t->out = outfd;
  t->owned = owned;
  t->size();
  t->whereami();
  return t;
}

ConDev* uiconopen() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return new SilentCon;
  return uiconfromfd(fd, fd, true);
}

void uiconfree(ConDev* dev) { delete dev; }
