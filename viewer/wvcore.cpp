/*
 * Works out the viewer's decisions without drawing or opening a window: which commands are enabled
 * or checked, which zoom comes next, how large a page is, and what a command line or page field
 * means. Nothing is kept between calls; the command and zoom functions answer from the state
 * passed in and the constant tables. The settings functions read the ini file anew on each call,
 * and both lookup and adding go through inifind, so they agree on which line holds a key.
 */
#include "viewer/wvcore.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/os.h"

namespace {
bool open_(const WvDocState& d) { return d.open != 0; }
bool many(const WvDocState& d) { return d.open && d.pages > 1; }

// A command's rule; wvenabled takes the first row whose cmd matches, so a second row for the same
// command would have no effect.
struct RuleRow {
  int cmd;
  bool (*on)(const WvDocState&);
};
constexpr RuleRow rules[] = {
    {WC_SAVEAS, open_},
    {WC_SAVEPDF, open_},
    {WC_PREVIEW, open_},
    {WC_PRINT, open_},
    {WC_SAVEHTML, [](const WvDocState& d) { return d.open && d.java; }},
    {WC_SAVECSV, [](const WvDocState& d) { return d.open && d.java; }},
    {WC_SEND, [](const WvDocState& d) { return d.open && d.mail; }},
    {WC_FIRST, [](const WvDocState& d) { return many(d) && d.cur > 1; }},
    {WC_PREV, [](const WvDocState& d) { return many(d) && d.cur > 1; }},
    {WC_NEXT, [](const WvDocState& d) { return many(d) && d.cur < d.pages; }},
    {WC_LAST, [](const WvDocState& d) { return many(d) && d.cur < d.pages; }},
    {WC_GOTO, many},
    {WC_ZOOM150, open_},
    {WC_ZOOM100, open_},
    {WC_ZOOM75, open_},
    {WC_ZOOM50, open_},
    {WC_ZOOM25, open_},
    {WC_FULLPAGE, open_},
    {WC_ZOOMIN, [](const WvDocState& d) { return d.open && d.zstate != ZS_150; }},
    {WC_ZOOMOUT, [](const WvDocState& d) { return d.open && d.zstate != ZS_25; }},
};

// The zoom commands and their states.
constexpr int zoomcmds[][2] = {{WC_FULLPAGE, ZS_FULL}, {WC_ZOOM150, ZS_150}, {WC_ZOOM100, ZS_100},
                               {WC_ZOOM75, ZS_75},     {WC_ZOOM50, ZS_50},   {WC_ZOOM25, ZS_25}};
// Indexed by zoom state and falling from 1 to 5, so the next larger zoom is state - 1. Entry 0 is
// a filler that wvzoomof answers with 100.
constexpr int percents[] = {0, 150, 100, 75, 50, 25};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string s) {
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (char& c : s) c = char(tolower(uint8_t(c)));
  return s;
}
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(uint8_t(s[a]))) a++;
  while (b > a && isspace(uint8_t(s[b - 1]))) b--;
  return s.substr(a, b - a);
}
}  // namespace

int wvenabled(int cmd, const WvDocState& d) {
  for (const RuleRow& r : rules)
    if (r.cmd == cmd) return r.on(d) ? 1 : 0;
  return 1;  // commands without a rule are always enabled
}

int wvchecked(int cmd, const WvDocState& d) {
  for (const auto& z : zoomcmds)
    if (z[0] == cmd) return d.open && d.zstate == z[1];
  return 0;
}

// A negative written gives the plain form, "3/10". With 10 pages and written 12 the text adds "10
// of 12 pages read"; a written count not above pages gives the notice without counts.
std::string wvpanetext(int cur, int pages, int written) {
  std::string t = std::to_string(cur) + "/" + std::to_string(pages);
  if (written < 0) return t;
  if (written > pages)
    return t + " (" + std::to_string(pages) + " of " + std::to_string(written) + " pages read: the file is cut short)";
  return t + " (the file is cut short)";
}

// Finds the first token not starting with '-', skipping those that do. A leading -e or /e refuses
// the whole line, tested before blanks are skipped. The file is left untouched when false is
// returned.
bool wvcmdfile(const char* line, std::string* file) {
  const char* p = line ? line : "";
  if ((p[0] == '-' || p[0] == '/') && (p[1] == 'e' || p[1] == 'E')) return false;
  while (blank(*p)) p++;
  while (*p) {
    std::string tok;
    // Taken before the quote is stripped, so a quoted name that begins with '-' still counts as a
    // file.
    bool flag = *p == '-';
    if (*p == '"' || *p == '\'') {
      char q = *p++;
      for (; *p; p++) {
        if (*p == q) {
          // A lone quote ends the token; 'a''b' yields a'b. An unclosed quote runs to the end of
          // the line.
          if (p[1] != q) {
            p++;
            break;
          }
          p++;  // two in a row stand for one
        }
        tok += *p;
      }
    } else {
      while (*p && !blank(*p)) tok += *p++;
    }
    if (!flag) {
      *file = tok;
      return true;
    }
    while (blank(*p)) p++;
  }
  return false;
}

// Returns the page, or 0 with the message in why. Blanks around the number are accepted: "12 "
// gives 12, while "12a" and empty text are not integers, and "0" is out of range.
int wvpagefield(const std::string& text, int max, std::string* why) {
  const char* p = text.c_str();
  char* end = nullptr;
  // strtol sets errno only on failure, so an older ERANGE would otherwise reject a good number.
  errno = 0;
  long v = strtol(p, &end, 10);
  const bool number = end != p;
  while (*end && isspace(uint8_t(*end))) end++;
  if (!number || *end) {
    *why = "Please enter an integer.";
    return 0;
  }
  if (errno == ERANGE || v < 1 || v > max) {
    *why = "Please enter an integer between 1 and " + std::to_string(max) + ".";
    return 0;
  }
  return int(v);
}

int wvzoomof(int state) { return state > 0 && state <= 5 ? percents[state] : 100; }

// Gives the next larger state, or -1 when there is none. From full page the scan runs upward from
// 25%: at a fitted zoom of 60 it stops at state 3, 75%.
int wvzoomin(int state, int z) {
  if (state >= 2 && state <= 5) return state - 1;
  if (state == ZS_FULL)
    for (int s = 5; s >= 1; s--)
      if (percents[s] > z) return s;
  return -1;
}

// The mirror of wvzoomin, scanning downward from 150%: a fitted zoom of 60 gives state 4, 50%.
int wvzoomout(int state, int z) {
  if (state >= 1 && state <= 4) return state + 1;
  if (state == ZS_FULL)
    for (int s = 1; s <= 5; s++)
      if (percents[s] < z) return s;
  return -1;
}

// The page size is in twips, 1440 to the inch, and 144000 adds the factor for percent. A window of
// 816 by 792 pixels at 96 dpi allows 100% across and 75% down for a 12240 by 15840 page; the
// smaller, 75, makes both fit.
int wvfullpage(int cw, int ch, int dpix, int dpiy, int pw, int ph) {
  if (dpix <= 0 || dpiy <= 0 || pw <= 0 || ph <= 0) return 100;
  int zh = int(double(ch) * 144000 / dpiy / ph);
  int zw = int(double(cw) * 144000 / dpix / pw);
  int z = zh < zw ? zh : zw;
  return z < 1 ? 1 : z;
}

// A set paper width is in 1/720 inch, hence doubled for twips: 6120 gives 12240. Zero means no
// paper is set, and the size comes from the character columns and margin.
int wvpagetwipsw(const WvGeom& g) {
  return g.paperw ? g.paperw * 2 : int(20 * g.cw * g.cols + 4 * g.leftm);
}
int wvpagetwipsh(const WvGeom& g) {
  return g.paperh ? g.paperh * 2 : int(20 * g.lh * g.lines + 4 * g.topm);
}

int wvpagepxw(const WvGeom& g, int dpi, int z) {
  // Widened to 64 bits because the product is formed before dividing. Width 6120 at 96 dpi is 816
  // pixels, and 612 at 75%.
  if (g.paperw) return int(int64_t(g.paperw) * 2 * dpi / 1440 * z / 100);
  return int(20 * g.cw * g.cols / 1440 * dpi * (z / 100.0) + g.leftm * 4 * dpi / 720 * z / 100);
}
int wvpagepxh(const WvGeom& g, int dpi, int z) {
  if (g.paperh) return int(int64_t(g.paperh) * 2 * dpi / 1440 * z / 100);
  return int(20 * g.lh * g.lines / 1440 * dpi * (z / 100.0) + g.topm * 4 * dpi / 720 * z / 100);
}

// Nonzero only when report and chosen orientation are opposite; the two codes tell which way they
// differ.
int wvorientquestion(int report, int chosen) {
  if (report == 2 && chosen == 1) return 32902;
  if (report == 1 && chosen == 2) return 32903;
  return 0;
}

// An empty XDG_CONFIG_HOME counts as unset. Without HOME the path is relative to the current
// directory.
std::string wvconfigfile(const char* name) {
  const char* x = getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (x && *x) dir = x;
  else dir = std::string(getenv("HOME") ? getenv("HOME") : ".") + "/.config";
  return dir + "/zel/" + name;
}

namespace {
// The file's lines; the section's header line and the key's line, -1 when absent.
struct IniSpot {
  std::vector<std::string> lines;
  int section = -1, key = -1, end = -1;  // end: the line after the section's last line
};
// Names match without regard to case, and only the first section of that name is searched, for its
// first matching key. A file that cannot be read gives no lines, the same as an empty one.
IniSpot inifind(const std::string& path, const char* section, const char* key) {
  IniSpot s;
  std::ifstream in(path);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    s.lines.push_back(l);
  }
  std::string sec = "[" + lower(section) + "]", k = lower(key);
  for (int i = 0; i < int(s.lines.size()); i++) {
    std::string t = trim(s.lines[i]);
    if (!t.empty() && t[0] == '[') {
      // Must precede the section test below; otherwise the section's own header would end it at
      // once.
      if (s.section >= 0 && s.end < 0) s.end = i;
      if (lower(t) == sec && s.section < 0) s.section = i;
      continue;
    }
    size_t eq = t.find('=');
    if (s.section >= 0 && s.end < 0 && s.key < 0 && eq != std::string::npos &&
        lower(trim(t.substr(0, eq))) == k)
      s.key = i;
  }
  if (s.section >= 0 && s.end < 0) s.end = int(s.lines.size());
  return s;
}
}  // namespace

// The default is for an absent key only: "key=" returns an empty string.
std::string wvprofile(const std::string& path, const char* section, const char* key, const char* def) {
  IniSpot s = inifind(path, section, key);
  if (s.key < 0) return def;
  const std::string& l = s.lines[size_t(s.key)];
  return trim(l.substr(l.find('=') + 1));
}

// Returns 1 when added, 0 when the key already exists, whatever its value, and -1 when writing
// fails. The whole file is written again, with lines ending in a plain newline.
int wvprofileadd(const std::string& path, const char* section, const char* key, const std::string& value) {
  IniSpot s = inifind(path, section, key);
  if (s.key >= 0) return 0;
  std::string line = std::string(key) + "=" + value;
  if (s.section < 0) {
    s.lines.push_back(std::string("[") + section + "]");
    s.lines.push_back(line);
  } else {
    // Behind the section's last entry, before the blank lines that part it from the next.
    int at = s.end;
    while (at > s.section + 1 && trim(s.lines[size_t(at - 1)]).empty()) at--;
    // With "[a]", "x=1", "", "[b]" the end is 3 and at steps back to 2, putting the new line
    // straight after "x=1".
    s.lines.insert(s.lines.begin() + at, line);
  }
  std::error_code e;
  // The error is not examined here; if the directory is still missing, opening the file fails and
  // -1 is returned.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), e);
  OsOut* o = nullptr;
  FILE* f = osoutopen(path.c_str(), "w", &o);
  if (!f) return -1;
  bool ok = true;
  for (const std::string& l : s.lines) ok = fprintf(f, "%s\n", l.c_str()) >= 0 && ok;
  // fclose comes first in the condition so that it runs even after a failed write; it can also
  // report buffered data that did not reach the file.
  ok = fclose(f) == 0 && ok;
  return osoutdone(o, ok) == 0 && ok ? 1 : -1;
}

// A path with a space or tab is quoted to stay one word: /my apps/v becomes "/my apps/v" ^.lpf.
std::string wvassocvalue(const std::string& path) {
  bool quote = path.find(' ') != std::string::npos || path.find('\t') != std::string::npos;
  return (quote ? "\"" + path + "\"" : path) + " ^.lpf";
}

// A nonempty MAPIDLL entry is enough; otherwise MAPI must begin with a nonzero number, since atoi
// reads other text as 0.
int wvmailok(const std::string& winini) {
  std::string dll = wvprofile(winini, "Mail", "MAPIDLL", "Not Found");
  if (!dll.empty() && dll != "Not Found") return 1;
  return atoi(wvprofile(winini, "Mail", "MAPI", "0").c_str()) != 0;
}
