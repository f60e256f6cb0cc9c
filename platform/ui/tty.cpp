// The console on the standard streams: ANSI sequences where a stream is a terminal, plain text
// elsewhere; prompts on the controlling terminal. Data text is filtered so it cannot steer a
// terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ui/ui.h"

size_t uifilter(const char* text, size_t n, char* out, UiConBytes form) {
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
    if (form != UCB_UTF8) {  // the encoding's own bytes
      out[o++] = form == UCB_ISO && c <= 0x9f ? '?' : (char)c;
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

// The controlling terminal, opened only to ask a person something, and only while this process
// is in the terminal's foreground: a background job that touched the terminal would be stopped.
int ttyfore() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

// The console over the process's standard streams: text to standard output, or to standard error
// while messages are written (use()). Cursor moves, colours and the title become escape
// sequences only on a stream that is a terminal; elsewhere a move forward becomes line feeds and
// blanks before the next text, and a move back or a colour is dropped. The cursor is counted
// here, never asked of the terminal. Input comes from the controlling terminal, opened on first
// need (or the descriptor given to uiconfromfd).
struct StdCon final : ConDev {
  int in = -1, out = 1, err = 2, cur = 1;
  bool owned = false, inopened = false, outtty = false, errtty = false;
  int width = 80, height = 25;
  int col = 0, row = 0;    // the cursor as the console writer sees it
  int wcol = 0, wrow = 0;  // where the text written so far ends (a stream that is no terminal)
  bool wrap = false;       // the last column was written; the next character starts a new line
  uint16_t attr = 0x07;
  UiConBytes form = UCB_UTF8;  // how the text handed to write() reads
  std::string pending;     // standard output's unfinished line: a prompt to repeat on the terminal

  bool tty() const { return cur == err ? errtty : outtty; }
  void size() {
    winsize ws{};
    if (outtty && ioctl(out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      width = ws.ws_col;
      height = ws.ws_row;
    }
    if (col >= width) col = width - 1;
    if (row >= height) row = height - 1;
  }
  void use(int stream) override { cur = stream == 2 ? err : out; }
  bool plain() override { return !tty(); }
  void bytes(UiConBytes f) override { form = f; }
  void info(ConInfo* ci) override {
    size();
    *ci = ConInfo{width, height, col, row, attr};
  }
  void setpos(int c, int r) override {
    size();
    col = c < 0 ? 0 : c >= width ? width - 1 : c;
    row = r < 0 ? 0 : r >= height ? height - 1 : r;
    wrap = false;
    if (!tty()) return;  // applied as plain text before the next write
    char seq[32];
    int k = snprintf(seq, sizeof seq, "\033[%d;%dH", row + 1, col + 1);
    putall(cur, seq, (size_t)k);
    wcol = col, wrow = row;
  }
  void setattr(uint16_t a) override {
    if (a == attr) return;
    attr = a;
    if (!tty()) return;
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // colour bits to ANSI colour numbers
    char seq[40];
    // The plain colours are the terminal's own, whatever its theme.
    int k = a == 0x07 ? snprintf(seq, sizeof seq, "\033[0m")
                      : snprintf(seq, sizeof seq, "\033[0;%s3%d;%s4%dm", (a & 0x08) ? "1;" : "",
                                 ansi[a & 7], (a & 0x80) ? "5;" : "", ansi[(a >> 4) & 7]);
    putall(cur, seq, (size_t)k);
  }
  void advance(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
      unsigned char c = s[i];
      // UTF-8 continuation bytes share their character's column; in other encodings each byte
      // takes one (a double-byte character is two columns wide).
      if (form == UCB_UTF8 && (c & 0xc0) == 0x80) continue;
      switch (c) {
        case '\n': wrap = false; wcol = 0; if (wrow < height - 1) wrow++; break;
        case '\r': wrap = false; wcol = 0; break;
        case '\b': wrap = false; if (wcol > 0) wcol--; break;
        case '\t': wcol = (wcol / 8 + 1) * 8; if (wcol >= width) wcol = width - 1; break;
        default:
          if (wrap) {
            wrap = false;
            wcol = 0;
            if (wrow < height - 1) wrow++;
          }
          if (wcol >= width - 1) wrap = true;
          else wcol++;
      }
    }
    col = wcol, row = wrow;
  }
  // Brings the text written so far up to the cursor: line feeds down to its row, then blanks.
  void catchup() {
    char blanks[256];
    if (row > wrow) {
      memset(blanks, '\n', sizeof blanks);
      int k = row - wrow;
      putall(cur, blanks, (size_t)(k < 256 ? k : 256));
      wrow = row, wcol = 0;
    }
    if (row == wrow && col > wcol) {
      memset(blanks, ' ', sizeof blanks);
      int k = col - wcol;
      putall(cur, blanks, (size_t)(k < 256 ? k : 256));
      wcol = col;
    }
    col = wcol, row = wrow;
  }
  void write(const char* text, size_t n) override {
    if (!tty()) catchup();
    char buf[4096];
    while (n > 0) {
      size_t k = n < sizeof buf / 3 ? n : sizeof buf / 3;
      // Never split a UTF-8 sequence between two chunks.
      while (form == UCB_UTF8 && k < n && k > 0 &&
             (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80)
        k--;
      if (k == 0) k = n < sizeof buf / 3 ? n : sizeof buf / 3;
      size_t o = uifilter(text, k, buf, form);
      advance(reinterpret_cast<const unsigned char*>(buf), o);
      putall(cur, buf, o);
      if (cur == out) {
        const char* nl = static_cast<const char*>(memrchr(buf, '\n', o));
        if (nl) pending.assign(nl + 1, size_t(buf + o - (nl + 1)));
        else if (pending.size() < 1024) pending.append(buf, o);
      }
      text += k;
      n -= k;
    }
  }
  void settitle(const char* title) override {
    if (!outtty) return;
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
  bool openin() {
    if (in < 0 && !inopened) {
      inopened = true;
      in = ttyfore();
    }
    return in >= 0;
  }
  int readline(char* buf, int size, bool echo) override {
    if (size <= 0 || !openin()) return -1;
    // The question went to standard output; when that is not the terminal the person sees it
    // here.
    if (inopened && !pending.empty() && !(outtty && isatty(in))) putall(in, pending.data(), pending.size());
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
    // The answer's line feed was echoed by the terminal, not written to our stream.
    if (outtty) {
      wcol = col = 0;
      wrap = false;
      if (wrow < height - 1) row = ++wrow;
    }
    pending.clear();
    if (eof && n == 0) return -1;
    return n;
  }
  bool caninput() override { return openin(); }
  ~StdCon() override {
    if (inopened && in >= 0) close(in);
    if (owned) {
      if (in >= 0 && !inopened) close(in);
      if (out >= 0 && out != in) close(out);
    }
  }
};
}  // namespace

ConDev* uiconfromfd(int infd, int outfd, bool owned) {
  auto* t = new StdCon;
  t->in = infd;
  t->out = t->err = t->cur = outfd;
  t->owned = owned;
  t->outtty = t->errtty = isatty(outfd) != 0;
  t->size();
  return t;
}

ConDev* uiconopen() {
  auto* t = new StdCon;
  t->outtty = isatty(STDOUT_FILENO) != 0;
  t->errtty = isatty(STDERR_FILENO) != 0;
  t->size();
  return t;
}

int uittyopen() { return ttyfore(); }

void uiconfree(ConDev* dev) { delete dev; }
