// The viewer application's rules that need no window: the command line's file, the zoom states
// and page sizes, which commands are enabled, the orientation question, and the profile files
// (the association of .lpf files and the mail keys in win.ini).
#pragma once
#include <string>

// Commands, by the numbers the menus, the toolbar and the keys share.
enum WvCmd {
  WC_OPEN = 57601, WC_SAVEAS = 57604, WC_SAVEHTML = 32790, WC_SAVECSV = 32791, WC_SAVEPDF = 32792,
  WC_PRINT = 57607, WC_PREVIEW = 57609, WC_SETUP = 57606, WC_SEND = 32771, WC_EXIT = 57665,
  WC_COPY = 57634, WC_FIND = 57636, WC_FINDNEXT = 32772,
  WC_ZOOM150 = 32773, WC_ZOOM100 = 32774, WC_ZOOM75 = 32775, WC_ZOOM50 = 32776, WC_ZOOM25 = 32777,
  WC_FULLPAGE = 32778, WC_ZOOMIN = 32779, WC_ZOOMOUT = 32780,
  WC_NEXT = 32781, WC_PREV = 32782, WC_GOTO = 32783, WC_LAST = 32784, WC_FIRST = 32785,
  WC_LEFT = 32786, WC_RIGHT = 32787, WC_UP = 32788, WC_DOWN = 32789,
  WC_HELP = 57666, WC_ABOUT = 57664,
};

// What the enabling rules look at.
struct WvDocState {
  int open;      // a file is open
  int pages;     // the page count the document knows
  int cur;       // the current page, 0 without a file
  int java;      // a Java runtime is configured for the converter
  int mail;      // the [Mail] keys allow sending
  int zstate;    // the zoom state (WvZoomState)
};
// 1 when the command is enabled.
int wvenabled(int cmd, const WvDocState& d);
// 1 when the command carries the check mark (the zoom state's own command).
int wvchecked(int cmd, const WvDocState& d);

// The page pane: the current page and the page count; for a file cut short (written, the
// pages its totals name, is 0 or more) also what was read of it.
std::string wvpanetext(int cur, int pages, int written = -1);

// The first token of the command line that is not a flag, quotes taken off; false when the line
// names no file or begins with -e (or /e).
bool wvcmdfile(const char* line, std::string* file);

// The Go To dialog's page field: the page it names, or 0 with the reason in *why when it holds
// no integer or one outside 1 to max (blanks around the number are allowed, and a sign).
int wvpagefield(const std::string& text, int max, std::string* why);

enum WvZoomState { ZS_FULL = 0, ZS_150 = 1, ZS_100 = 2, ZS_75 = 3, ZS_50 = 4, ZS_25 = 5 };
int wvzoomof(int state);  // the percent of a fixed state
// The state after Zoom In or Zoom Out from state (at zoom percent z in the Full Page state);
// -1 when the command changes nothing.
int wvzoomin(int state, int z);
int wvzoomout(int state, int z);
// The zoom at which a page of pw x ph twips fits a client of cw x ch pixels; at least 1.
int wvfullpage(int cw, int ch, int dpix, int dpiy, int pw, int ph);

// The report's page geometry as the page engine knows it after page 1.
struct WvGeom {
  int paperw, paperh;  // 1/720 inch, 0 none declared
  double cw, lh;       // character width and line height, points
  int cols, lines;
  double leftm, topm;  // 1/720 inch
};
// The page's size in twips: the paper, else the printable area with equal margins around it.
int wvpagetwipsw(const WvGeom& g);
int wvpagetwipsh(const WvGeom& g);
// The page's size in pixels at dpi and zoom percent z.
int wvpagepxw(const WvGeom& g, int dpi, int z);
int wvpagepxh(const WvGeom& g, int dpi, int z);

// The orientation question for a report of orientation report printed as chosen (1 portrait,
// 2 landscape): the text's number, 0 when there is nothing to ask.
int wvorientquestion(int report, int chosen);

// A file under $XDG_CONFIG_HOME/zel (default ~/.config/zel).
std::string wvconfigfile(const char* name);
// A value of an ini file; def when the file, section or key is absent.
std::string wvprofile(const std::string& path, const char* section, const char* key, const char* def);
// Writes key=value into section when the key is absent: 1 written, 0 already there, -1 failure.
int wvprofileadd(const std::string& path, const char* section, const char* key, const std::string& value);
// The association value for the viewer program at path: quoted when it holds a blank.
std::string wvassocvalue(const std::string& path);
// 1 when the [Mail] keys of win.ini name a mail program or turn mail on.
int wvmailok(const std::string& winini);
