// The run dialog's logic: finding report and connection on the command line, asking for them
// when they are missing, checking the typed flags and rewriting the engine's command line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/host/printers.h"
#include "engine/host/rundlg.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"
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
  char copy[1300];
  snprintf(copy, sizeof copy, "%s", text);
  warnbox(ctx, copy);
}

// The answers of the dialog: checked, then the command line is rebuilt from them. 1 done,
// 0 when a check failed (the dialog asks again).
static int rundlgok(EngineContext* ctx, std::u16string rpt, std::u16string ds, std::u16string user,
                    std::u16string pw, std::u16string args, std::u16string& line) {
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
    return 0;
  }
  std::string nrpt = narrowstr(ctx, rpt.c_str());
  if (access(nrpt.c_str(), F_OK) != 0) {
    int e = errno;
    warnmsg(ctx, ZEL_Msg(ctx, 1681, MA_INT, e, MA_STR, strerror(e), MA_END));
    return 0;
  }
  std::u16string chk = args;
  if (!rundlgcheck(ctx, chk.data())) return 0;
  if (ctx->drv->msgfp) {
    FILE* kept = msgfp(ctx);
    msgsetfp(ctx, nullptr);
    msgclose(ctx, 0);
    if (const char* m = msginit(ctx, args.c_str())) {
      char copy[1300];
      snprintf(copy, sizeof copy, "%s", m);
      msgclose(ctx, 0);
      msgsetfp(ctx, kept);
      warnbox(ctx, copy);
      return 0;
    }
    if (kept) fclose(kept);
  }
  char full[PATH_MAX];
  std::u16string path = realpath(nrpt.c_str(), full) ? widen(ctx, full, ctx->run->enc.defltbyte)
                                                     : rpt;
  if (path.size() > 260) path.resize(260);
  std::u16string conn = ds + u"/" + user + u"/" + pw;
  line.clear();
  cmdquote(line, path.c_str(), true);
  line += u' ';
  cmdquote(line, conn.c_str(), true);
  line += u' ';
  line += args;
  return 1;
}

int rundlg(EngineContext* ctx, std::u16string& line) {
  std::u16string marked = line.substr(0, 32766);
  std::u16string copy = marked;
  static char16_t* words[385];
  static int pos[386];
  int n = cmdsplit(copy.data(), words, pos, 384);
  const char16_t* flags = getenvini(ctx, u"ZELFLAGS");
  std::u16string zelflags = flags ? flags : u"";
  bool zcf = false, force = false;
  // -XL runs without a database: a report alone is enough, there is no logon to ask for.
  bool nologon = hasxl(ctx, zelflags);
  int found = 0;
  std::u16string word[2];
  for (int i = 1; i < n; i++) {
    const char16_t* w = words[i];
    if (w[0] == u'-' && w[1] != u'-') {
      if (ustrlen(w) >= 4 && ustrnicmp(ctx, w, u"-zcf", 4) == 0) zcf = true;
      if (ustricmpa(w, u"-xl") == 0) nologon = true;
      continue;
    }
    if (w[0] == u'@') break;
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
  if (((found == 2 || (found == 1 && nologon)) && !force) || zcf) {
    std::u16string ds = word[1];
    for (auto& c : ds)
      if (c == u' ') c = kBlankMark;
    std::u16string out;
    cmdquote(out, word[0].c_str(), true);
    out += u' ';
    cmdquote(out, ds.c_str(), true);
    if (!zcf && !zelflags.empty()) out += u' ' + zelflags;
    if (!rest.empty()) out += u' ' + rest;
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
    int ok = rundlgok(ctx, v[0], v[1], v[2], v[3], v[4], line);
    for (auto& c : v[3]) c = 0;
    if (ok) return 1;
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
static const char* checkflag(EngineContext* ctx, const char16_t* w, int* burst, int* nolis,
                             int* ehtml, int* pkind, bool* is1635) {
  const char16_t* f = w + 1;
  char flag[64];
  FromUnicode(ctx, f, flag, sizeof flag, ctx->run->enc.defltbyte);
  char letter[2] = {flag[0], 0};
  auto bad = [&]() {
    *is1635 = true;
    return ZEL_Msg(ctx, 1635, MA_STR, flag, MA_END);
  };
  auto badletter = [&](int num) { return ZEL_Msg(ctx, num, MA_STR, letter, MA_END); };
  switch (f[0]) {
    case u'a': case u's': return f[1] ? bad() : nullptr;
    case u'b':
      if (pre(f, u"burst:")) {
        *burst = 1;
        if (!parseburst(ctx, f + 6)) return ZEL_Msg(ctx, 1664, MA_STR, flag, MA_END);
      }
      return nullptr;
    case u'c': case u'v': case u'q': return nullptr;
    case u'd':
      if (pre(f, u"dnt:")) {
        const char16_t* v = f + 4;
        if (inlist(v, {u"float", u"integer", u"v30", u"decimal"})) return nullptr;
        if (pre(v, u"decimal:")) {
          long n = ustrtol(ctx, v + 8, nullptr, 10);
          if (n >= 1 && n <= 38) return nullptr;
          return ZEL_Msg(ctx, 1658, MA_INT, (int)n, MA_INT, 1, MA_INT, 38, MA_END);
        }
        return ZEL_Msg(ctx, 1657, MA_STR, flag, MA_END);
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
                     ? nullptr : ZEL_Msg(ctx, 1670, MA_STR, flag, MA_END);
        if (pre(o, u"browser:"))
          return inlist(o + 8, {u"all", u"ie", u"netscape", u"basic"})
                     ? nullptr : ZEL_Msg(ctx, 1671, MA_STR, flag, MA_END);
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
      return !f[1] || fullpathok(ctx, f + 1) ? nullptr : badletter(1677);
    case u'f': return !f[1] || fullpathok(ctx, f + 1) ? nullptr : badletter(1678);
    case u'i': return f[1] ? nullptr : bad();
    case u'k': return eq(f, u"keep") ? nullptr : bad();
    case u'l': return inlist(f, {u"llsi", u"llsc", u"lldi", u"lldc"}) ? nullptr : bad();
    case u'm': {
      std::string n = narrowstr(ctx, f + 1);
      return f[1] && access(n.c_str(), F_OK) == 0 ? nullptr : badletter(1677);
    }
    case u'n':
      if (eq(f, u"nolis")) { *nolis = 1; return nullptr; }
      return bad();
    case u'o': return !f[1] || fullpathok(ctx, f + 1) ? nullptr : badletter(1677);
    case u'p':
      if (pre(f, u"printer:")) {
        const char16_t* k = f + 8;
        if (printerflag(k) || pre(k, u"wp:")) {
          if (eq(k, u"ht")) *pkind = 3;
          if (eq(k, u"eh")) *ehtml = 1;
          return nullptr;
        }
        return ZEL_Msg(ctx, 1654, MA_STR, flag, MA_END);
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
        if (pre(f, k)) return !f[3] || fullpathok(ctx, f + 3) ? nullptr : badletter(1677);
      if (eq(f, u"zzz") || pre(f, u"zdb") || inlist(f, {u"zpp", u"ziv", u"zplf"}) ||
          pre(f, u"zen"))
        return nullptr;
      return bad();
    default: return bad();
  }
}

int rundlgcheck(EngineContext* ctx, char16_t* args) {
  wcslower(ctx, args);
  std::u16string copy(args);
  static char16_t* words[382];
  static int pos[383];
  int n = cmdsplit(copy.data(), words, pos, 381);
  if (n == 0) {
    warnmsg(ctx, ZEL_Msg(ctx, 1625, MA_INT, 381, MA_END));
    return 0;
  }
  int burst = 0, nolis = 0, ehtml = 0, pkind = -1;
  bool zzz = false;
  for (int i = 1; i < n; i++) {
    const char16_t* w = words[i];
    if (w[0] == u'@') {
      std::string f = narrowstr(ctx, w + 1);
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
    const char* m = checkflag(ctx, w, &burst, &nolis, &ehtml, &pkind, &is1635);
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
  if (!m && pkind == 3 && !ehtml && ctx->run->enc.reportout == 6) m = ZEL_Msg(ctx, 1669, MA_END);
  // ZEL_JRE_VER falls back to "141" when empty, so the Java settings can never both be empty
  // here and message 1965 does not arise.
  if (m) {
    warnmsg(ctx, m);
    return 0;
  }
  return 1;
}
