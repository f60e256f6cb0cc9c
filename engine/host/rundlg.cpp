// The run dialog's logic: finding report and connection on the command line, asking for them
// when they are missing, checking the typed flags and rewriting the engine's command line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/host/profile.h"
#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/host/printers.h"
#include "engine/host/rundlg.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"
#include "platform/odbc/odbc.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"

static constexpr char16_t kBlankMark = 2;   // a data source's blank inside the rewritten line
static constexpr char16_t kRemoveMark = 127;

// True when the words of text (ZELFLAGS) hold the -XL flag.
static bool hasxl(EngineContext* ctx, const std::u16string& text) {
  std::u16string copy = text;
  static char16_t* words[385];
  static int pos[386];
  int n = cmdsplit(copy.data(), words, pos, 384);
  for (int i = 1; i < n; i++)
    if (ustricmpa(words[i], u"-xl") == 0) return true;
  return false;
}

// The old line without the characters marked for removal, blanks at its ends trimmed.
static std::u16string remaining(const std::u16string& marked) {
  std::u16string s;
  for (char16_t c : marked)
    if (c != kRemoveMark) s += c;
  size_t b = s.find_first_not_of(u" \t"), e = s.find_last_not_of(u" \t");
  return b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
}

// Appends a plain word quoted: one beginning with '-' gets back the second dash that made it
// plain on the command line, so that the parser does not take the rewritten word for a flag.
static void plainquote(std::u16string& out, const std::u16string& word) {
  cmdquote(out, (word[0] == u'-' ? u"-" + word : word).c_str(), true);
}

static std::u16string widen(EngineContext* ctx, const char* s, int code) {
  std::u16string out(strlen(s) + 1, 0);
  ToUnicode(ctx, s, out.data(), (int)out.size(), code);
  out.resize(ustrlen(out.c_str()));
  return out;
}

static std::string narrowstr(EngineContext* ctx, const char16_t* s) {
  std::string out(ustrlen(s) * 3 + 1, 0);
  FromUnicode(ctx, s, out.data(), (int)out.size(), ctx->run->enc.defltbyte);
  out.resize(strlen(out.c_str()));
  return out;
}

static void trim(std::u16string& s) {
  size_t b = s.find_first_not_of(u' '), e = s.find_last_not_of(u' ');
  s = b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
}

static void warnmsg(EngineContext* ctx, const char* text) {
  char copy[MSG_COPYMAX];
  snprintf(copy, sizeof copy, "%s", text);
  warnbox(ctx, copy);
}

// The answers of the dialog: checked, then the command line is rebuilt from them. -1 done,
// else the field (RD_*) to ask again. With the window's answers (win) the recent entries are
// saved as well.
static int rundlgok(EngineContext* ctx, std::u16string rpt, std::u16string ds, std::u16string user,
                    std::u16string pw, std::u16string args, std::u16string& line,
                    const UiRunDlg* win) {
  trim(rpt), trim(ds), trim(user), trim(pw), trim(args);
  if (rpt.size() > 260) rpt.resize(260);
  for (auto& c : ds)
    if (c == u' ') c = kBlankMark;
  size_t slash = rpt.rfind(u'/');
  std::u16string base = slash == std::u16string::npos ? rpt : rpt.substr(slash + 1);
  if (!base.empty() && base.find(u'.') == std::u16string::npos)
    rpt += ctx->run->runmode == 2 ? u".zlt" : u".zel";
  size_t fields = rpt.size() + ds.size() + user.size() + pw.size();
  if (args.size() + fields >= 32768) {
    warnmsg(ctx, ZEL_Msg(ctx, 1680, MA_INT, (int)(32767 - fields), MA_END));
    return RD_ARGS;
  }
  std::string nrpt = narrowstr(ctx, rpt.c_str());
  if (access(nrpt.c_str(), F_OK) != 0) {
    int e = errno;
    warnmsg(ctx, ZEL_Msg(ctx, 1681, MA_INT, e, MA_STR, strerror(e), MA_END));
    return RD_REPORT;
  }
  std::u16string chk = args;
  if (!rundlgcheck(ctx, chk.data())) return RD_ARGS;
  if (win) mrusave(ctx, *win);
  if (ctx->drv->msgfp) {
    FILE* kept = msgfp(ctx);
    msgsetfp(ctx, nullptr);
    msgclose(ctx, 0);
    if (const char* m = msginit(ctx, args.c_str())) {
      char copy[MSG_COPYMAX];
      snprintf(copy, sizeof copy, "%s", m);
      msgclose(ctx, 0);
      msgsetfp(ctx, kept);
      warnbox(ctx, copy);
      return RD_ARGS;
    }
    if (kept) fclose(kept);
  }
  char full[PATH_MAX];
  std::u16string path = realpath(nrpt.c_str(), full) ? widen(ctx, full, ctx->run->enc.defltbyte)
                                                     : rpt;
  std::u16string conn = ds + u"/" + user + u"/" + pw;
  line.clear();
  plainquote(line, path);
  line += u' ';
  plainquote(line, conn);
  line += u' ';
  line += args;
  for (auto& c : conn) c = 0;
  return -1;
}

// ---- the recent entries ----

// The recent-entries file in the user's configuration folder; empty when there is no home.
std::string mrupath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  std::string dir = xdg && *xdg == '/' ? std::string(xdg) : home && *home ? std::string(home) + "/.config" : "";
  return dir.empty() ? dir : dir + "/zel/zelw_mru.ini";
}

// The section of the database kind the engine was built or started for (-ZDB).
static std::string mrusection() {
  std::string s;
  for (const char16_t* p = g_dbname[0] ? g_dbname : u"ODBC"; *p; p++) s += char(*p < 0x80 ? *p : '_');
  return s;
}

static bool ieq(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

static const char* const kMruKeys[4] = {"report_name", "username", "datasource", "arguments"};

// Reads the file's lines and notes where the section begins and ends (npos: not there).
static std::vector<std::string> mrulines(size_t* first, size_t* last) {
  std::vector<std::string> lines;
  *first = *last = std::string::npos;
  std::string path = mrupath();
  FILE* f = path.empty() ? nullptr : osfopenfile(path.c_str(), "r");
  if (!f) return lines;
  char buf[8400];
  std::string want = "[" + mrusection() + "]";
  while (fgets(buf, sizeof buf, f)) {
    std::string l(buf);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    size_t b = l.find_first_not_of(" \t");
    if (b != std::string::npos && l[b] == '[') {
      if (*first != std::string::npos && *last == std::string::npos) *last = lines.size();
      std::string head = l.substr(b, l.find(']', b) == std::string::npos ? std::string::npos : l.find(']', b) - b + 1);
      if (*first == std::string::npos && ieq(head, want)) *first = lines.size();
    }
    lines.push_back(l);
  }
  fclose(f);
  if (*first != std::string::npos && *last == std::string::npos) *last = lines.size();
  return lines;
}

void mruread(EngineContext* ctx, MruRows& rows) {
  rows = MruRows{};
  size_t first, last;
  std::vector<std::string> lines = mrulines(&first, &last);
  if (first == std::string::npos) return;
  for (size_t i = first + 1; i < last; i++) {
    const std::string& l = lines[i];
    size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string key = l.substr(0, eq), val = l.substr(eq + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    size_t kb = key.find_first_not_of(" \t");
    key = kb == std::string::npos ? "" : key.substr(kb);
    for (auto& c : key) c = (char)tolower((unsigned char)c);
    if (key == "save_parameters") {
      rows.save = ieq(val, "true");
      continue;
    }
    for (int k = 0; k < 4; k++) {
      size_t n = strlen(kMruKeys[k]);
      if (key.size() != n + 1 || key.compare(0, n, kMruKeys[k]) != 0) continue;
      int row = key[n] - '1';
      if (row >= 0 && row < 5) rows.v[row][k] = val;
    }
  }
}

// Writes the section anew on the dialog's OK: with "Save Parameters" the current entry first,
// then the old ones that differ from it, five at most; without it only the flag changes. The
// password is no field of an entry. Other sections of the file are kept; the file is replaced
// whole, readable by its owner only.
void mrusave(EngineContext* ctx, const UiRunDlg& dlg) {
  std::string path = mrupath();
  if (path.empty()) return;
  MruRows old;
  mruread(ctx, old);
  size_t first, last;
  std::vector<std::string> lines = mrulines(&first, &last);
  std::vector<std::string> body;
  if (!dlg.save && first != std::string::npos)
    for (size_t i = first + 1; i < last; i++) {
      std::string key = lines[i].substr(0, lines[i].find('='));
      if (!ieq(key, "save_parameters")) body.push_back(lines[i]);
    }
  body.push_back(std::string("save_parameters=") + (dlg.save ? "true" : "false"));
  if (dlg.save) {
    static const int order[4] = {RD_REPORT, RD_USER, RD_SOURCE, RD_ARGS};
    std::string cur[4];
    for (int k = 0; k < 4; k++) cur[k] = dlg.field[order[k]];
    int n = 0;
    auto put = [&](const std::string* v) {
      n++;
      for (int k = 0; k < 4; k++)
        if (!v[k].empty()) body.push_back(kMruKeys[k] + std::to_string(n) + "=" + v[k]);
    };
    put(cur);
    for (int r = 0; r < 5 && n < 5 && !old.v[r][0].empty(); r++) {
      bool same = true;
      for (int k = 0; k < 4; k++) same = same && ieq(old.v[r][k], cur[k]);
      if (!same) put(old.v[r]);
    }
  }
  std::vector<std::string> out;
  if (first == std::string::npos) {
    out = lines;
    if (!out.empty() && !out.back().empty()) out.push_back("");
    out.push_back("[" + mrusection() + "]");
    out.insert(out.end(), body.begin(), body.end());
  } else {
    out.assign(lines.begin(), lines.begin() + (long)first + 1);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), lines.begin() + (long)last, lines.end());
  }
  std::string dir = path.substr(0, path.rfind('/'));
  mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  char tmp[4200];
  if (ostempfile(dir.c_str(), ".zelw_mru", ".tmp", tmp, sizeof tmp) != 0) return;
  FILE* f = fopen(tmp, "w");
  bool ok = f != nullptr;
  for (size_t i = 0; ok && i < out.size(); i++) ok = fprintf(f, "%s\n", out[i].c_str()) >= 0;
  if (f && fclose(f) != 0) ok = false;
  if (!ok || rename(tmp, path.c_str()) != 0) remove(tmp);
}

// ---- the run dialog in a window ----

namespace {
// What the window's OK hands to the checks: the context, the line to rebuild, and a fatal stop
// raised by a check, held until the window has closed.
struct WinCheck {
  EngineContext* ctx;
  std::u16string* line;
  UiRunDlg* dlg;
  std::exception_ptr stop;
};

int winok(void* arg) {
  auto* w = static_cast<WinCheck*>(arg);
  EngineContext* ctx = w->ctx;
  try {
    std::u16string v[RD_FIELDS];
    for (int k = 0; k < RD_FIELDS; k++) v[k] = widen(ctx, w->dlg->field[k], ctx->run->enc.console);
    int r = rundlgok(ctx, v[0], v[1], v[2], v[3], v[4], *w->line, w->dlg);
    for (auto& c : v[RD_PASSWORD]) c = 0;
    return r;
  } catch (...) {
    w->stop = std::current_exception();
    return -1;
  }
}

void addsource(const char16_t* name, void* arg) {
  char n[140];
  hostnarrow(nullptr, name, n, sizeof n);
  static_cast<std::vector<std::string>*>(arg)->push_back(n);
}
}  // namespace

std::vector<std::string> rundlgsources() {
  std::vector<std::string> list;
  // The list is a help only: a driver manager that cannot be loaded leaves it empty.
  auto fail = oslibfail;
  oslibfail = nullptr;
  odbcsources(addsource, &list);
  oslibfail = fail;
  return list;
}

// The run dialog as a window: 1 run, 0 cancelled, -1 when no window can be shown.
static int rundlgwin(EngineContext* ctx, const char* caption, const std::u16string& rpt,
                     const std::u16string* conn, const std::u16string& args, std::u16string& line) {
  static char b[RD_FIELDS][8193];
  static const int sizes[RD_FIELDS] = {261, 129, 129, 129, 8193};
  const std::u16string* start[RD_FIELDS] = {&rpt, &conn[0], &conn[1], &conn[2], &args};
  UiRunDlg dlg{};
  for (int k = 0; k < RD_FIELDS; k++) {
    snprintf(b[k], (size_t)sizes[k], "%s", narrowstr(ctx, start[k]->c_str()).c_str());
    dlg.field[k] = b[k];
    dlg.size[k] = sizes[k];
  }
  MruRows mru;
  mruread(ctx, mru);
  for (int r = 0; r < 5; r++)
    for (int k = 0; k < 4; k++) dlg.recent[r][k] = mru.v[r][k].empty() ? nullptr : mru.v[r][k].c_str();
  dlg.save = mru.save;
  std::vector<std::string> names = rundlgsources();
  std::vector<const char*> sources;
  for (auto& n : names) sources.push_back(n.c_str());
  sources.push_back(nullptr);
  dlg.sources = sources.data();
  dlg.zltonly = ctx->run->runmode == 2;
  // The build line names the engine that runs: the execute-only one calls itself ZELT.
  std::string about = std::string(ctx->prof->selfname) + "/" + g_zelversion + "/PC/Linux/ODBC Level 2/" + __DATE__;
  dlg.about = about.c_str();
  // The help page when it is installed; else the Help button says why there is none.
  std::string help, nohelp;
  if (const char16_t* dir = getenvini(ctx, u"ZELDIR"); dir && *dir) {
    const std::string page = narrowstr(ctx, dir) + "/Help/" + ctx->prof->helpdir + "/help.htm";
    if (osreadable(page.c_str())) help = "file://" + page;
    else nohelp = ZEL_Msg(ctx, 1901, MA_STR, page.c_str(), MA_END);
  } else {
    nohelp = ZEL_Msg(ctx, 1900, MA_END);
  }
  while (!nohelp.empty() && nohelp.back() == '\n') nohelp.pop_back();
  dlg.help = help.empty() ? nullptr : help.c_str();
  dlg.nohelp = nohelp.c_str();
  WinCheck check{ctx, &line, &dlg, nullptr};
  dlg.ok = winok;
  dlg.arg = &check;
  int rc = uirundlg(caption, &dlg);
  memset(b[RD_PASSWORD], 0, sizeof b[RD_PASSWORD]);
  if (check.stop) std::rethrow_exception(check.stop);
  return rc;
}

int rundlg(EngineContext* ctx, std::u16string& line) {
  std::u16string marked = line.substr(0, 32766);
  std::u16string copy = marked;
  static char16_t* words[RUNDLG_MAXWORDS + 2];
  static int pos[RUNDLG_MAXWORDS + 3];
  int n = cmdsplit(copy.data(), words, pos, RUNDLG_MAXWORDS + 1);
  if (n == 0) return RUNDLG_TOOMANY;
  const char16_t* flags = getenvini(ctx, u"ZELFLAGS");
  std::u16string zelflags = flags ? flags : u"";
  bool zcf = false, force = false;
  // -XL runs without a database: a report alone is enough, there is no logon to ask for.
  bool nologon = hasxl(ctx, zelflags);
  int found = 0;
  bool atfile = false;
  std::u16string word[2];
  // Flags count wherever they stand, also after an argument file; from the argument file on,
  // plain words are report arguments, never the report or the connection.
  for (int i = 1; i < n; i++) {
    const char16_t* w = words[i];
    if (w[0] == u'-' && w[1] != u'-') {
      if (ustrlen(w) >= 4 && ustrnicmp(ctx, w, u"-zcf", 4) == 0) zcf = true;
      if (ustricmpa(w, u"-xl") == 0) nologon = true;
      continue;
    }
    if (w[0] == u'@') atfile = true;
    if (atfile) continue;
    if (found < 2) {
      word[found] = w[0] == u'-' ? std::u16string(w + 1) : std::u16string(w);
      for (int k = pos[i]; k < pos[i + 1]; k++) marked[(size_t)k] = kRemoveMark;
      found++;
    }
  }
  for (auto& w : word)
    if (!w.empty() && w[0] == u'?') {
      w.erase(0, 1);
      force = true;
    }
  std::u16string rest = remaining(marked);
  // A command line whose report is left to an argument file: the file's lines join the input
  // arguments and the report comes from its first line (the connection, without -XL, from the
  // next), before anyone is asked.
  bool fromfile = atfile && found == 0;
  if (((found == 2 || (found == 1 && nologon) || fromfile) && !force) || zcf) {
    std::u16string ds = word[1];
    for (auto& c : ds)
      if (c == u' ') c = kBlankMark;
    std::u16string out;
    if (!fromfile) {
      plainquote(out, word[0]);
      out += u' ';
      plainquote(out, ds);
    }
    if (!zcf && !zelflags.empty()) out += (out.empty() ? u"" : u" ") + zelflags;
    if (!rest.empty()) out += (out.empty() ? u"" : u" ") + rest;
    line = out;
    return 1;
  }
  // Ask: report, then the connection split at its first two '/'.
  std::u16string conn[3];
  {
    std::u16string c = word[1];
    for (int k = 0; k < 2; k++) {
      size_t s = c.find(u'/');
      if (s == std::u16string::npos) break;
      conn[k] = c.substr(0, s);
      c = c.substr(s + 1);
      if (k == 1) conn[2] = c;
    }
    if (conn[0].empty() && conn[1].empty()) conn[0] = c;
  }
  std::u16string args = zelflags.empty() ? rest : zelflags + u" " + rest;
  char caption[170];
  hostcaption(ctx, caption, sizeof caption);
  if (hostwindows(ctx, true)) {
    int rc = rundlgwin(ctx, caption, word[0], conn, args, line);
    if (rc >= 0) return rc;
  }
  for (;;) {
    static char b[5][8193];
    std::string pre[5] = {narrowstr(ctx, word[0].c_str()), narrowstr(ctx, conn[0].c_str()),
                          narrowstr(ctx, conn[1].c_str()), narrowstr(ctx, conn[2].c_str()),
                          narrowstr(ctx, args.c_str())};
    // A field left empty keeps what the command line gave.
    std::string lab[5] = {"Report name", "DataSource", "Username", "Password",
                          "Report arguments:"};
    for (int k = 0; k < 5; k++)
      if (!pre[k].empty() && k != 3) lab[k] += " [" + pre[k] + "]";
    UiField f[5];
    static const int sizes[5] = {261, 129, 129, 129, 8193};
    for (int k = 0; k < 5; k++) f[k] = UiField{lab[k].c_str(), b[k], sizes[k], k == 3};
    int rc = uiprompt(ctx->run->srvwin, caption, f, 5);
    if (rc != 1) {
      memset(b[3], 0, sizeof b[3]);
      // Nobody to ask: say what is missing, the report or only the connection.
      return rc < 0 && found == 1 && !force ? -2 : rc;
    }
    std::u16string v[5];
    int enc = ctx->run->enc.console;
    for (int k = 0; k < 5; k++) v[k] = widen(ctx, b[k][0] ? b[k] : pre[k].c_str(), enc);
    memset(b[3], 0, sizeof b[3]);
    int ok = rundlgok(ctx, v[0], v[1], v[2], v[3], v[4], line, nullptr);
    for (auto& c : v[3]) c = 0;
    if (ok < 0) return 1;
  }
}

// ---------------------------------------------------------------------------------------------
// flag checks

static bool eq(const char16_t* a, const char16_t* b) { return ustrcmp(a, b) == 0; }
static bool pre(const char16_t* a, const char16_t* b) { return ustrncmp(a, b, (int)ustrlen(b)) == 0; }

// A file name that resolves to a full path: its folder exists.
static bool fullpathok(EngineContext* ctx, const char16_t* name) {
  if (!*name) return false;
  std::string n = narrowstr(ctx, name);
  size_t s = n.rfind('/');
  std::string dir = s == std::string::npos ? "." : s == 0 ? "/" : n.substr(0, s);
  return access(dir.c_str(), F_OK) == 0;
}

static bool inlist(const char16_t* v, std::initializer_list<const char16_t*> l) {
  for (const char16_t* x : l)
    if (eq(v, x)) return true;
  return false;
}

// A value of -PRINTER: (lower case) that the printer table knows.
static bool printerflag(const char16_t* k) {
  for (const PrinterRow& p : printerrows) {
    size_t i = 0;
    while (p.flag[i] && k[i] == char16_t(p.flag[i])) i++;
    if (!p.flag[i] && !k[i]) return true;
  }
  return false;
}

// Checks one flag (lower case); returns the message text or null.
// w is the word lower-cased, typed the word as typed: file names are looked for as typed, and a
// message names the flag, its letter or its value as the user typed them.
static const char* checkflag(EngineContext* ctx, const char16_t* w, const char16_t* typed,
                             int* burst, int* nolis, int* ehtml, int* pkind, bool* is1635) {
  const char16_t* f = w + 1;
  const char16_t* tf = typed + 1;
  const char16_t letter[2] = {tf[0], 0};
  auto bad = [&]() {
    *is1635 = true;
    return ZEL_Msg(ctx, 1635, MA_WSTR, typed, MA_END);
  };
  auto badletter = [&](int num) { return ZEL_Msg(ctx, num, MA_WSTR, letter, MA_END); };
  // The value of a flag of n characters before it, as typed.
  auto badvalue = [&](int num, size_t n) { return ZEL_Msg(ctx, num, MA_WSTR, tf + n, MA_END); };
  switch (f[0]) {
    case u'a': case u's': return f[1] ? bad() : nullptr;
    case u'b':
      if (pre(f, u"burst:")) {
        *burst = 1;
        if (!parseburst(ctx, f + 6)) return badvalue(1664, 6);
      }
      return nullptr;
    case u'c': case u'v': case u'q': return nullptr;
    case u'd':
      // Only a build with the compiler knows the default numeric type; elsewhere the word is
      // a -D with a bad letter.
      if (pre(f, u"dnt:") && ctx->prof->compiler) {
        const char16_t* v = f + 4;
        if (inlist(v, {u"float", u"integer", u"v30", u"decimal"})) return nullptr;
        if (pre(v, u"decimal:")) {
          long n = ustrtol(ctx, v + 8, nullptr, 10);
          if (n >= 1 && n <= 38) return nullptr;
          return ZEL_Msg(ctx, 1658, MA_INT, (int)n, MA_INT, 1, MA_INT, 38, MA_END);
        }
        return badvalue(1657, 4);
      }
      if (!f[1] || pre(f, u"debug") || pre(f, u"did") || pre(f, u"db") || (f[1] >= u'0' && f[1] <= u'9'))
        return nullptr;
      return badletter(1676);
    case u'e':
      if (pre(f, u"eh_")) {
        *ehtml = 1;
        const char16_t* o = f + 3;
        if (pre(o, u"fullhtml:"))
          return inlist(o + 9, {u"true", u"false", u"30", u"32", u"40", u"x10"})
                     ? nullptr : badvalue(1670, 12);
        if (pre(o, u"browser:"))
          return inlist(o + 8, {u"all", u"ie", u"netscape", u"basic"})
                     ? nullptr : badvalue(1671, 11);
        if (pre(o, u"scale:")) {
          long n = ustrtol(ctx, o + 6, nullptr, 10);
          return n >= 50 && n <= 200 ? nullptr
                                     : ZEL_Msg(ctx, 1964, MA_INT, (int)n, MA_INT, 50, MA_INT, 200, MA_END);
        }
        if (inlist(o, {u"keep", u"ximg", u"csvonly"})) return nullptr;
        for (const char16_t* k : {u"applets:", u"icons:", u"images:", u"language:"})
          if (pre(o, k)) return nullptr;
        for (const char16_t* k : {u"pdf", u"bqd", u"zip", u"csv", u"xml", u"debug"}) {
          size_t l = ustrlen(k);
          if (pre(o, k) && (o[l] == 0 || o[l] == u':')) return nullptr;
        }
        return badletter(1677);
      }
      return !f[1] || fullpathok(ctx, tf + 1) ? nullptr : badletter(1677);
    case u'f': return !f[1] || fullpathok(ctx, tf + 1) ? nullptr : badletter(1678);
    case u'i': return f[1] ? nullptr : bad();
    case u'k': return eq(f, u"keep") ? nullptr : bad();
    case u'l':  // the lookup sort defaults feed the compiler
      return ctx->prof->compiler && inlist(f, {u"llsi", u"llsc", u"lldi", u"lldc"}) ? nullptr : bad();
    case u'm': {
      std::string n = narrowstr(ctx, tf + 1);
      return f[1] && access(n.c_str(), F_OK) == 0 ? nullptr : badletter(1677);
    }
    case u'n':
      if (eq(f, u"nolis")) { *nolis = 1; return nullptr; }
      return bad();
    case u'o': return !f[1] || fullpathok(ctx, tf + 1) ? nullptr : badletter(1677);
    case u'p':
      if (pre(f, u"printer:")) {
        const char16_t* k = f + 8;
        if (printerflag(k) || pre(k, u"wp:")) {
          if (eq(k, u"ht")) *pkind = 3;
          if (eq(k, u"eh")) *ehtml = 1;
          return nullptr;
        }
        return ZEL_Msg(ctx, 1654, MA_WSTR, tf + 8, MA_STR, printerflags().c_str(), MA_END);
      }
      return bad();
    case u'r': return pre(f, u"rt") || pre(f, u"rs") ? nullptr : bad();
    case u't':
      if (pre(f, u"tb") || eq(f, u"te")) return nullptr;
      if (f[1] >= u'0' && f[1] <= u'9' && ustrtol(ctx, f + 1, nullptr, 10) != 0) return nullptr;
      return badletter(1676);
    case u'x':
      if (pre(f, u"xlf") && !pre(f, u"xlff") && ustrlen(f) != 4) return bad();
      for (const char16_t* k : {u"xb", u"xc", u"xi", u"xl", u"xtb"})
        if (pre(f, k)) return nullptr;
      return inlist(f, {u"xmb", u"xnav", u"xtoc"}) ? nullptr : bad();
    case u'z':
      for (const char16_t* k : {u"zmf", u"zif", u"zcf"})
        if (pre(f, k)) return !f[3] || fullpathok(ctx, tf + 3) ? nullptr : badletter(1677);
      if (eq(f, u"zzz") || pre(f, u"zdb") || inlist(f, {u"zpp", u"ziv", u"zplf"}) ||
          pre(f, u"zen"))
        return nullptr;
      return bad();
    default: return bad();
  }
}

int rundlgcheck(EngineContext* ctx, char16_t* args) {
  std::u16string typedcopy(args);
  wcslower(ctx, args);
  std::u16string copy(args);
  static char16_t* words[382];
  static char16_t* typedwords[382];
  static int pos[383];
  int n = cmdsplit(copy.data(), words, pos, 381);
  cmdsplit(typedcopy.data(), typedwords, pos, 381);
  if (n == 0) {
    warnmsg(ctx, ZEL_Msg(ctx, 1625, MA_INT, 381, MA_END));
    return 0;
  }
  int burst = 0, nolis = 0, ehtml = 0, pkind = -1;
  bool zzz = false;
  for (int i = 1; i < n; i++) {
    const char16_t* w = words[i];
    if (w[0] == u'@') {
      std::string f = narrowstr(ctx, typedwords[i] + 1);
      if (access(f.c_str(), F_OK) != 0) {
        int e = errno;
        warnmsg(ctx, ZEL_Msg(ctx, 1679, MA_INT, e, MA_STR, strerror(e), MA_END));
        return 0;
      }
      continue;
    }
    if (w[0] != u'-' || w[1] == u'-') continue;
    if (eq(w, u"-zzz")) zzz = true;
    bool is1635 = false;
    const char* m = checkflag(ctx, w, typedwords[i], &burst, &nolis, &ehtml, &pkind, &is1635);
    // Words after -ZZZ are not reported as unknown flags.
    if (m && !(zzz && is1635 && !eq(w, u"-zzz"))) {
      warnmsg(ctx, m);
      return 0;
    }
  }
  const char* m = nullptr;
  if (burst) {
    if (nolis) m = ZEL_Msg(ctx, 1665, MA_END);
    else if (!ehtml && pkind != 3) m = ZEL_Msg(ctx, 1666, MA_END);
  }
  if (!m && pkind == 3 && !ehtml && utf8outasked(ctx)) m = ZEL_Msg(ctx, 1669, MA_END);
  // ZEL_JRE_VER falls back to "141" when empty, so the Java settings can never both be empty
  // here and message 1965 does not arise.
  if (m) {
    warnmsg(ctx, m);
    return 0;
  }
  return 1;
}
