// Host user interface of the engine: the text console, the server window, message boxes and
// the dialogs. The headless implementation here works without a display; a windowed one plugs
// in behind the same calls.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- text console ----
// Screen state as the console writer sees it: columns and rows count from 0; attr is the
// colour byte (foreground bits 0-2 blue/green/red, 3 bright; background bits 4-6, 7 bright).
struct ConInfo {
  int width, height;
  int col, row;
  uint16_t attr;
};

// How the bytes written to a console read: UTF-8; a single-byte set whose bytes 0x80-0x9F are
// control characters (the ISO 8859 sets, ASCII); or any other encoding, whose bytes from 0x80
// up belong to its characters and are written as they are.
enum UiConBytes { UCB_UTF8, UCB_ISO, UCB_OTHER };

// One console device. Text handed to write() never holds an escape sequence: the console
// writer interprets those and calls the cursor and attribute operations instead.
struct ConDev {
  virtual ~ConDev() = default;
  virtual void info(ConInfo* ci) = 0;
  virtual void setpos(int col, int row) = 0;
  virtual void setattr(uint16_t attr) = 0;
  virtual void write(const char* text, size_t n) = 0;
  virtual void settitle(const char* title) = 0;
  virtual void grow(int rows) = 0;  // add rows to the screen buffer when the device can
  // Reads one line into buf (at most size bytes, the line feed kept when it fits); the rest of
  // a longer line is discarded. Returns the bytes stored, or -1 when there is no input.
  virtual int readline(char* buf, int size, bool echo) = 0;
  virtual bool caninput() = 0;  // a person can answer
  // Where the following writes go: 1 standard output (the default), 2 standard error.
  virtual void use(int stream) {}
  // The current stream is no terminal: cursor moves and clearing cannot be shown there.
  virtual bool plain() { return false; }
  // The encoding of the text handed to write() from now on (UTF-8 until said otherwise).
  virtual void bytes(UiConBytes form) {}
};

// Opens the console over the process's standard output and standard error; it asks on the
// controlling terminal, and only while the process is in the terminal's foreground. Never null.
ConDev* uiconopen();
// A console that reads infd and writes outfd for both streams (used by tests).
ConDev* uiconfromfd(int infd, int outfd, bool owned);
void uiconfree(ConDev* dev);
// The controlling terminal opened for a question, or -1 when the process has none or is not in
// its foreground (a background job must never stop on the terminal). The caller closes it.
int uittyopen();

// Writes text to an ANSI terminal stream with every control character replaced, so that data
// cannot move the cursor, recolour or retitle the terminal. Line feed, carriage return, tab
// and backspace pass. The text is read as form says: in UTF-8 a byte that begins no valid
// character is replaced too; in any other encoding the bytes from 0x80 up are its own and pass
// (but for the C1 controls of the ISO sets). Returns the bytes written to out (out holds at
// least 3*n bytes).
size_t uifilter(const char* text, size_t n, char* out, UiConBytes form = UCB_UTF8);

// ---- windows ----
struct UiWindow;  // the server window or a dialog; opaque

bool uihasdisplay();                       // a windowed implementation can show windows
UiWindow* uisrvcreate(const char* caption, bool minimised);  // null on failure
void uiwindestroy(UiWindow* w);         // the server window or a dialog; null ignored
void uisrvcancelmenu(UiWindow* w, const char* text);  // "Cancel <report>" entry
void uipump();                              // lets pending window messages through

enum UiBoxKind : int { UB_ERROR = 0, UB_WARNING = 1, UB_INFO = 2 };
// Shows a message box; without a display the text goes to standard error.
void uimsgbox(UiWindow* owner, const char* caption, const char* text, UiBoxKind kind);

// One field of a modal prompt: its label, the caller's buffer and its size, and whether the
// answer is hidden (a password).
struct UiField {
  const char* label;
  char* buf;
  int size;
  bool secret;
};
// Asks for the fields in order. Returns 1 when answered, 0 when cancelled or at end of input,
// -1 when no person can be asked (no display and no terminal in the foreground).
int uiprompt(UiWindow* owner, const char* caption, UiField* fields, int count);

// Asks a question to be answered Yes or No. 1 Yes, 0 No (or the end of input on the terminal),
// -1 when no person can be asked.
int uiyesno(UiWindow* owner, const char* caption, const char* text);
// Asks where a file is to be saved. path (size bytes) holds the suggestion and gets the answer;
// dir is the folder a window starts in (null or empty: the suggestion's). The folder must exist,
// and an existing file is replaced only when the person says so. On the terminal an empty line
// keeps the suggestion. 1 chosen, 0 cancelled, -1 when no person can be asked (path unchanged).
int uisaveas(UiWindow* owner, const char* caption, char* path, int size, const char* dir);

// ---- the engine's dialogs ----
// The run dialog's fields, in the order of their buffers.
enum : int { RD_REPORT, RD_SOURCE, RD_USER, RD_PASSWORD, RD_ARGS, RD_FIELDS };
// What the run dialog shows and gets back. The buffers hold the starting texts and receive the
// answers (UTF-8); the password buffer is the caller's to clear afterwards.
struct UiRunDlg {
  char* field[RD_FIELDS];
  int size[RD_FIELDS];                 // buffer sizes; a field takes at most size - 1 bytes
  const char* recent[5][4];            // recent rows: report, user, data source, arguments
  const char* const* sources;          // data-source names, null-terminated list
  int save;                            // "Save Parameters", in and out
  int zltonly;                         // the Files dialog offers compiled programs only
  const char* about;                   // the About dialog's build line: self-name, version, build
  const char* help;                    // address of the help page, or null
  const char* nohelp;                  // without one, what the Help button says in a box
  // Checks the answers in the buffers: -1 accepted (the dialog ends with 1), else the field
  // that gets the focus while the dialog stays open. Its warnings are boxes of their own.
  int (*ok)(void* arg);
  void* arg;
};

// ---- the windowed host ----
// A program with windows installs its host once; the calls above ask it first and fall back to
// the terminal (or standard error) when it answers -1, that is when no window can be shown now.
// While a host is installed the owners handed to these calls are the host's own windows; the
// server window of this layer is handed on as no owner.
// The engine installs the host only when a run first shows a window (uiqtload), so that a batch
// run loads no window toolkit. The calls after saveas may be null.
struct UiHost {
  bool (*hasdisplay)();
  void (*pump)();
  int (*msgbox)(UiWindow* owner, const char* caption, const char* text, UiBoxKind kind);
  int (*yesno)(UiWindow* owner, const char* caption, const char* text);
  int (*saveas)(UiWindow* owner, const char* caption, char* path, int size, const char* dir);
  int (*prompt)(UiWindow* owner, const char* caption, UiField* fields, int count);
  // The modeless status window with a Cancel button; cancel is called from the pump when it is
  // pressed (the window is gone by then). Null when it cannot be shown.
  UiWindow* (*status)(const char* caption, const char* text, void (*cancel)());
  // Destroys a window the host made; false when w is not one of them.
  bool (*windestroy)(UiWindow* w);
  // The run dialog: 1 OK (after ok accepted), 0 Cancel, -1 cannot be shown.
  int (*rundlg)(const char* caption, UiRunDlg* dlg);
  // The console window of a run without a terminal: text appended (escape sequences already
  // taken out), the title set, and closed after the person has read it.
  void (*conwrite)(const char* text, size_t n);
  void (*contitle)(const char* title);
  void (*conclose)(const char* last);
};
void uisethost(const UiHost* host);  // null: back to the terminal forms
const UiHost* uigethost();

// A display to show windows on is named in the environment (DISPLAY or WAYLAND_DISPLAY).
bool uidisplayenv();
// Whether the display the environment names can be reached: Qt ends the process when it cannot
// reach the X server named by DISPLAY, so a program tries the connection first and shows no
// window (or uses its terminal forms) instead. When not, why (if given) says what is missing.
bool uireachable(char* why = nullptr, size_t size = 0);
// Loads the windowed host from the plug-in library at path and installs it; the plug-in makes
// the process's QApplication when there is none. false with the reason in why when it cannot.
bool uiqtload(const char* path, char* why, size_t size);

// The status window, the run dialog and the console window through the host; -1 / null when
// no host shows them.
UiWindow* uistatus(const char* caption, const char* text, void (*cancel)());
int uirundlg(const char* caption, UiRunDlg* dlg);
// A console that writes as inner does and also shows its text and title in the host's console
// window; it owns inner. uiconwinclose shows the last line and waits until the person closes
// the window.
ConDev* uiconwindow(ConDev* inner);
void uiconwinclose(const char* last);
