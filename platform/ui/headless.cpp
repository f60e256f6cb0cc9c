// Windows without a display: the server window is a record that marks its presence, there is
// no message queue to pump, boxes go to standard error and prompts to the controlling terminal.
// A program with windows installs its host (uisethost), which these calls ask first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

struct UiWindow {
  std::string caption;
  std::string cancelitem;  // text of the "Cancel <report>" menu entry, empty when none
};

static const UiHost* host;
// The records made here; an owner that is one of them is no window of the host's.
static std::vector<UiWindow*> records;

void uisethost(const UiHost* h) { host = h; }
const UiHost* uigethost() { return host; }

bool uihasdisplay() { return host && host->hasdisplay(); }

bool uidisplayenv() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// The owner as the host sees it: its own window, or none for a record of this layer.
static UiWindow* hostowner(UiWindow* w) {
  return std::find(records.begin(), records.end(), w) != records.end() ? nullptr : w;
}

UiWindow* uisrvcreate(const char* caption, bool) {
  auto* w = new UiWindow;
  w->caption = caption ? caption : "";
  records.push_back(w);
  return w;
}

void uiwindestroy(UiWindow* w) {
  if (!w) return;
  auto it = std::find(records.begin(), records.end(), w);
  if (it != records.end()) {
    records.erase(it);
    delete w;
    return;
  }
  if (host && host->windestroy) host->windestroy(w);
}

UiWindow* uistatus(const char* caption, const char* text, void (*cancel)()) {
  return host && host->status ? host->status(caption, text, cancel) : nullptr;
}

int uirundlg(const char* caption, UiRunDlg* dlg) {
  return host && host->rundlg ? host->rundlg(caption, dlg) : -1;
}

namespace {
struct WinCon final : ConDev {
  ConDev* inner;
  explicit WinCon(ConDev* in) : inner(in) {}
  ~WinCon() override { uiconfree(inner); }
  void info(ConInfo* ci) override { inner->info(ci); }
  void setpos(int col, int row) override { inner->setpos(col, row); }
  void setattr(uint16_t attr) override { inner->setattr(attr); }
  void write(const char* text, size_t n) override {
    inner->write(text, n);
    if (!host || !host->conwrite) return;
    std::string shown(3 * n, '\0');
    shown.resize(uifilter(text, n, shown.data()));
    host->conwrite(shown.data(), shown.size());
  }
  void settitle(const char* title) override {
    inner->settitle(title);
    if (host && host->contitle) host->contitle(title);
  }
  void grow(int rows) override { inner->grow(rows); }
  int readline(char* buf, int size, bool echo) override { return inner->readline(buf, size, echo); }
  bool caninput() override { return inner->caninput(); }
  void use(int stream) override { inner->use(stream); }
  bool plain() override { return inner->plain(); }
  void bytes(UiConBytes form) override { inner->bytes(form); }
};
}  // namespace

ConDev* uiconwindow(ConDev* inner) { return new WinCon(inner); }

void uiconwinclose(const char* last) {
  if (host && host->conclose) host->conclose(last);
}

void uisrvcancelmenu(UiWindow* w, const char* text) {
  if (w) w->cancelitem = text ? text : "";
}

void uipump() {
  if (host) host->pump();
}

// The controlling terminal for one exchange, or null when no person can be asked there.
static ConDev* ttyopen() {
  int fd = uittyopen();
  if (fd < 0) return nullptr;
  return uiconfromfd(fd, fd, true);
}

void uimsgbox(UiWindow* owner, const char* caption, const char* text, UiBoxKind kind) {
  if (host && host->msgbox(hostowner(owner), caption, text, kind) >= 0) return;
  static const char* const kinds[] = {"Error", "Warning", "Note"};
  std::string line = std::string(caption ? caption : "") + " - " + kinds[kind] + ": " +
                     (text ? text : "") + "\n";
  ConDev* t = uiconopen();
  t->use(2);
  t->write(line.data(), line.size());
  uiconfree(t);
}

int uiprompt(UiWindow* owner, const char* caption, UiField* fields, int count) {
  if (host && host->prompt) {
    int r = host->prompt(hostowner(owner), caption, fields, count);
    if (r >= 0) return r;
  }
  ConDev* t = ttyopen();
  if (!t) return -1;
  if (caption && *caption) {
    std::string head = std::string(caption) + "\n";
    t->write(head.data(), head.size());
  }
  int rc = 1;
  for (int i = 0; i < count && rc == 1; i++) {
    UiField& f = fields[i];
    std::string label = std::string(f.label ? f.label : "") + " ";
    t->write(label.data(), label.size());
    int n = t->readline(f.buf, f.size - 1, !f.secret);
    if (n < 0) {
      f.buf[0] = 0;
      rc = 0;
      break;
    }
    f.buf[n] = 0;
    if (n > 0 && f.buf[n - 1] == '\n') f.buf[n - 1] = 0;
  }
  uiconfree(t);
  return rc;
}

// One line from the terminal without its line feed: 1 read, 0 at the end of input, 2 when the
// line did not fit in the buffer (refused whole, never cut).
static int ttyline(ConDev* t, char* buf, int size) {
  int n = t->readline(buf, size - 1, true);
  if (n < 0) return 0;
  if (n > 0 && buf[n - 1] == '\n') {
    buf[n - 1] = 0;
    return 1;
  }
  if (n >= size - 1) return 2;
  buf[n] = 0;  // the last line of the input, without its line feed
  return 1;
}

static void ttysay(ConDev* t, const std::string& s) { t->write(s.data(), s.size()); }

// Yes or No on the terminal: asked again until the answer is one of them or the input ends.
static int ttyyesno(ConDev* t, const char* question) {
  char ans[64];
  for (;;) {
    ttysay(t, std::string(question) + " [y/n] ");
    int r = ttyline(t, ans, (int)sizeof ans);
    if (r == 0) {
      ttysay(t, "\n");
      return 0;
    }
    if (r == 1 && (!strcasecmp(ans, "y") || !strcasecmp(ans, "yes"))) return 1;
    if (r == 1 && (!strcasecmp(ans, "n") || !strcasecmp(ans, "no"))) return 0;
  }
}

int uiyesno(UiWindow* owner, const char* caption, const char* text) {
  if (host) {
    int r = host->yesno(hostowner(owner), caption, text);
    if (r >= 0) return r;
  }
  ConDev* t = ttyopen();
  if (!t) return -1;
  if (caption && *caption) ttysay(t, std::string(caption) + "\n");
  ttysay(t, std::string(text ? text : "") + "\n");
  int r = ttyyesno(t, "Yes or no?");
  uiconfree(t);
  return r;
}

int uisaveas(UiWindow* owner, const char* caption, char* path, int size, const char* dir) {
  if (host) {
    int r = host->saveas(hostowner(owner), caption, path, size, dir);
    if (r >= 0) return r;
  }
  ConDev* t = ttyopen();
  if (!t) return -1;
  if (caption && *caption) ttysay(t, std::string(caption) + "\n");
  std::string ans(size > 0 ? (size_t)size : 1, '\0');
  int rc = 0;
  for (;;) {
    ttysay(t, std::string("Save as [") + path + "]: ");
    int r = ttyline(t, ans.data(), size);
    if (r == 0) {
      ttysay(t, "\n");
      break;
    }
    if (r == 2) {
      ttysay(t, "That path is too long.\n");
      continue;
    }
    std::string chosen = ans[0] ? ans.c_str() : path;
    if (chosen.empty()) continue;
    size_t slash = chosen.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : chosen.substr(0, slash);
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ttysay(t, "The folder " + folder + " does not exist.\n");
      continue;
    }
    if (stat(chosen.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        ttysay(t, chosen + " is a folder.\n");
        continue;
      }
      if (ttyyesno(t, (chosen + " already exists. Replace it?").c_str()) != 1) continue;
    }
    memmove(path, chosen.c_str(), chosen.size() + 1);
    rc = 1;
    break;
  }
  uiconfree(t);
  return rc;
}
