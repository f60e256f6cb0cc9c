// Windows without a display: the server window is a record that marks its presence, there is
// no message queue to pump, boxes go to standard error and prompts to the controlling terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/ui/ui.h"

struct UiWindow {
  std::string caption;
  std::string cancelitem;  // text of the "Cancel <report>" menu entry, empty when none
};

bool uihasdisplay() { return false; }

UiWindow* uisrvcreate(const char* caption, bool) {
  auto* w = new UiWindow;
  w->caption = caption ? caption : "";
  return w;
}

void uiwindestroy(UiWindow* w) { delete w; }

void uisrvcancelmenu(UiWindow* w, const char* text) {
  if (w) w->cancelitem = text ? text : "";
}

void uipump() {}

// The controlling terminal for one exchange, or null when no person can be asked there.
static ConDev* ttyopen() {
  int fd = uittyopen();
  if (fd < 0) return nullptr;
  return uiconfromfd(fd, fd, true);
}

void uimsgbox(UiWindow*, const char* caption, const char* text, UiBoxKind kind) {
  static const char* const kinds[] = {"Error", "Warning", "Note"};
  std::string line = std::string(caption ? caption : "") + " - " + kinds[kind] + ": " +
                     (text ? text : "") + "\n";
  ConDev* t = uiconopen();
  t->use(2);
  t->write(line.data(), line.size());
  uiconfree(t);
}

int uiprompt(UiWindow*, const char* caption, UiField* fields, int count) {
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
