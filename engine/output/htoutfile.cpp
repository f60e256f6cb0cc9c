// The HTML back-end's file side: the files a report's HTML consists of (the pages, burst into
// several files by page count or by contents level, a frameset and a contents file), their heads
// and trailers, the navigation bar on top of each page, and the pages the burst ranges select.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/output/htout.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/unikit/utf.h"

namespace {

std::u16string num(int v) {
  char16_t b[12];
  return itow(b, v);
}

// The name without its folder.
std::u16string nodir(const std::u16string& n) {
  size_t s = n.find_last_of(u"/\\");
  return s == std::u16string::npos ? n : n.substr(s + 1);
}

std::u16string companion(const HtmlState* h, const char16_t* tail) { return htcompanion(h->base, tail); }

// Burst file k of the base: its name with "_" and k in base 36 before the extension.
std::u16string burst(const HtmlState* h, int k) {
  std::u16string b(h->base);
  size_t e = extat(b);
  char16_t k36[8];
  return b.substr(0, e) + u"_" + IntToBase36(k, k36) + b.substr(e);
}

bool marked(const HtmlState* h, int p) { return htmarked(h, p); }

// The page's place among the selected pages.
int rank(const HtmlState* h, int p) {
  if (!h->bitmap) return p;
  int n = 0;
  for (int q = 1; q <= p; q++) n += marked(h, q);
  return n;
}

// The contents item in effect at the first body line of page p, or -1 before the first.
int entryat(EngineContext* ctx, int p) {
  DispState* d = dispstate(ctx);
  int e = -1;
  for (int i = 0; i < d->tocnext; i++) {
    const TocItem& t = d->toc[i];
    if (t.page < p || (t.page == p && t.line <= d->headdepth + 1)) e = i;
  }
  return e;
}

int groupof(EngineContext* ctx, int entry) {
  DispState* d = dispstate(ctx);
  return entry >= 0 && entry < d->tocnext ? d->toc[entry].handle : 1;
}

// The file page p is written into (where its anchor first stands).
std::u16string pagefile(EngineContext* ctx, const HtmlState* h, int p) {
  if (h->mode == HB_PAGES && h->perfile > 0) return burst(h, (rank(h, p) + h->perfile - 1) / h->perfile);
  if (h->mode == HB_LEVEL) return burst(h, groupof(ctx, entryat(ctx, p)));
  return h->pages;
}

void setname(EngineContext* ctx, char16_t** slot, const std::u16string& n) {
  memfree(ctx, *slot);
  *slot = memwcsdup(ctx, n.c_str());
}

// Writes a whole file beside the output: the frameset or the contents without items.
void sidefile(EngineContext* ctx, HtmlState* h, const std::u16string& name, int kind,
              const std::u16string& text) {
  DispState* d = dispstate(ctx);
  h->side = outcreate(ctx, name.c_str(), 0, ctx->run->enc.reportout,
                      kind == OL_FRM ? "the HTML frameset" : "the HTML contents");
  outlog(ctx, kind, name.c_str());
  FileStream* out = d->out;
  d->out = h->side;
  try {
    htput(ctx, text);
  } catch (...) {
    d->out = out;
    throw;
  }
  d->out = out;
  FileStream* fs = h->side;
  h->side = nullptr;
  outfinish(ctx, fs);
}

std::u16string msg(EngineContext* ctx, int n) {
  const char* m = ZEL_Msg(ctx, n, MA_END);
  std::u16string w;
  for (const char* p = m; *p && *p != '\n'; p++) w += char16_t(uint8_t(*p));
  return w;
}

// The registered name a page in an encoding is labelled with, which browsers know; ASCII and
// EBCDIC pages are labelled ISO-8859-1. An encoding with no registered name keeps the engine's.
struct Charset {
  int16_t code;
  const char* name;
};
const Charset charsets[] = {
  {0, "ISO-8859-1"}, {1, "ISO-8859-1"}, {2, "Shift_JIS"}, {3, "EUC-JP"}, {4, "IBM290"},
  {6, "UTF-8"}, {7, "UTF-16LE"}, {9, "windows-1256"}, {10, "IBM420"}, {11, "ISO-8859-6"},
  {13, "IBM864"}, {14, "ISO-8859-6"}, {15, "ASMO-708"}, {16, "windows-1257"},
  {17, "ISO-8859-4"}, {18, "IBM775"}, {19, "ISO-8859-4"}, {20, "ISO-8859-14"},
  {21, "GB18030"}, {22, "GB2312"}, {23, "HZ-GB-2312"}, {24, "GBK"}, {29, "Big5"}, {31, "Big5"},
  {32, "x-mac-cyrillic"}, {33, "windows-1251"}, {34, "KOI8-R"}, {35, "IBM880"}, {37, "KOI8-U"},
  {38, "ISO-8859-5"}, {39, "IBM855"}, {40, "IBM866"}, {41, "ISO-8859-5"}, {43, "windows-1253"},
  {44, "IBM423"}, {45, "ISO-8859-7"}, {47, "IBM869"}, {48, "ISO-8859-7"}, {51, "windows-1255"},
  {52, "ISO-8859-8"}, {53, "ISO-8859-8-I"}, {54, "IBM862"}, {55, "ISO-8859-8"}, {57, "IBM861"},
  {59, "IBM290"}, {62, "IBM290"}, {64, "Windows-31J"}, {65, "ISO-2022-JP"}, {66, "JIS_X0201"},
  {70, "EUC-KR"}, {71, "EUC-KR"}, {72, "ISO-2022-KR"}, {74, "macintosh"}, {77, "IBM1047"},
  {78, "T.61-8bit"}, {80, "IBM273"}, {81, "IBM277"}, {82, "IBM278"}, {83, "IBM280"},
  {84, "IBM284"}, {85, "IBM285"}, {86, "IBM297"}, {88, "IBM871"}, {89, "ISO-8859-1"},
  {90, "ISO-8859-3"}, {91, "IBM850"}, {92, "IBM870"}, {93, "ISO-8859-1"}, {94, "ISO-8859-15"},
  {95, "ISO-8859-2"}, {97, "IBM863"}, {98, "ISO-8859-2"}, {99, "windows-1250"}, {100, "IBM905"},
  {101, "IBM860"}, {102, "ISO-8859-3"}, {103, "IBM037"}, {104, "IBM1026"},
  {105, "windows-1252"}, {106, "DIN_66003"}, {107, "IBM437"}, {108, "IBM500"}, {111, "IBM865"},
  {112, "ISO-8859-10"}, {113, "IBM852"}, {114, "Adobe-Symbol-Encoding"}, {116, "IBM-Thai"},
  {117, "windows-874"}, {118, "TIS-620"}, {120, "windows-1254"}, {121, "ISO-8859-9"},
  {122, "IBM857"}, {123, "ISO-8859-9"}, {126, "UTF-16BE"}, {127, "UTF-16LE"}, {128, "UTF-7"},
  {129, "windows-1258"}, {130, "ISO-8859-13"}, {131, "ISO-2022-CN"}, {133, "EUC-JP"},
  {134, "hp-roman8"}, {135, "Big5-HKSCS"},
};

}  // namespace

const char* htcharset(EngineContext* ctx, int code) {
  for (const Charset& c : charsets)
    if (c.code == code) return c.name;
  return EncodingName(ctx, code);
}

namespace {

std::u16string meta(EngineContext* ctx) {
  std::u16string cs;
  if (const char* n = htcharset(ctx, ctx->run->enc.reportout))
    for (; *n; n++) cs += char16_t(*n);
  return u"<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=" + cs + u"\">";
}

std::u16string bodytag(EngineContext* ctx, HtmlState* h) {
  std::u16string s = u"<BODY";
  if (h->bodyattr && *h->bodyattr) {
    s += u' ';
    s += h->bodyattr;
  } else if (ctx->out->navimg && ctx->out->navimg->wallpaper && *ctx->out->navimg->wallpaper) {
    s += u" BACKGROUND=\"";
    hturl(s, ctx->out->navimg->wallpaper);
    s += u'"';
  }
  return s + u">";
}

// The document head: the plain one in the contents file, else one that opens the <PRE> block
// the pages are written in.
void writehead(EngineContext* ctx, HtmlState* h) {
  std::u16string s = u"<HTML><HEAD>" + meta(ctx);
  s += htle(h);
  s += h->tocmode ? u"<BASE TARGET=\"report\">" : u"<BASE TARGET=\"_self\">";
  if (h->headtags) s += h->headtags;
  s += u"</HEAD>" + bodytag(ctx, h);
  h->pre = !h->tocmode;
  h->headdone = 1;
  if (h->pre) {
    if (h->preopen) return;
    s += u"<PRE>";
    h->preopen = 1;
  }
  s += htle(h);
  htput(ctx, s);
}

void trailer(EngineContext* ctx, HtmlState* h) {
  std::u16string s;
  if (h->preopen) s += u"</PRE>";
  h->preopen = 0;
  s += htle(h);
  s += u"</BODY></HTML>";
  htput(ctx, s);
}

void openout(EngineContext* ctx, HtmlState* h) {
  DispState* d = dispstate(ctx);
  if (d->out) outclose(ctx);
  // The report's own file joined when the report was named; its further pages join here.
  const std::u16string cur(h->cur);
  const char* what = cur == outfname(ctx)           ? nullptr
                     : h->pages && cur == h->pages ? "the HTML pages"
                                                   : "the burst page";
  d->out = outcreate(ctx, h->cur, ctx->out->append, ctx->run->enc.reportout, what);
  outlog(ctx, OL_LIS, h->cur);
  if (d->dev && d->dev->init && *d->dev->init) outtext(ctx, d->dev->init);
}

// The switch to another file: this one gets its trailer, the next one its head.
void httail(EngineContext* ctx, HtmlState* h, const std::u16string& name) {
  DispState* d = dispstate(ctx);
  if (d->dev && d->dev->reset && *d->dev->reset) outtext(ctx, d->dev->reset);
  trailer(ctx, h);
  outclose(ctx);
  setname(ctx, &h->cur, name);
  openout(ctx, h);
  writehead(ctx, h);
}

// The contents file of a report without contents items: a link to every selected page.
void httoc(EngineContext* ctx, HtmlState* h) {
  std::u16string s = u"<HTML><HEAD><BASE TARGET=\"report\"></HEAD><BODY>";
  s += u"<HR><H3><BR><CENTER>" + msg(ctx, 1950) + u"</CENTER></H3><BR><HR><BR>" + htle(h);
  const std::u16string page = msg(ctx, 1955);
  for (int p = 1; p <= h->last; p++) {
    if (!marked(h, p)) continue;
    if (h->mode == HB_TOCONLY) {
      s += u"<CENTER>" + page + u" " + num(p) + u"</CENTER>";
    } else {
      s += u"<CENTER><A HREF=\"";
      hturl(s, nodir(pagefile(ctx, h, p)).c_str());
      s += u"#PAGE" + num(p) + u"\">" + page + u" " + num(p) + u"</A></CENTER>";
    }
    s += htle(h);
  }
  s += u"</BODY></HTML>";
  s += htle(h);
  sidefile(ctx, h, companion(h, u"_toc.htm"), OL_TOC, s);
}

// Ends the report's output here, as its end record would, and with it the replay.
void endnow(EngineContext* ctx) { outdisp(ctx, LPF_END_DOC, nullptr); }

// The navigation bar's pictures: those [HTML:Images] names, else the engine's own.
const char16_t* navname(EngineContext* ctx, int kind) {
  static const char16_t* const dflt[] = {u"firstpg.gif", u"prevpg.gif", u"nextpg.gif",
                                         u"lastpg.gif"};
  const NavImages* n = ctx->out->navimg;
  return n && n->img[kind].name ? n->img[kind].name : dflt[kind];
}

// Copies file from to the new file to, held with the report's other files; 1607 when it cannot
// be written. A source that cannot be read is left out.
void copyfile(EngineContext* ctx, const char* from, const char* to) {
  if (!osreadable(from)) return;
  outclaim(ctx, to, "the navigation picture", EK_CMDLINE);
  FILE* in = fopen(from, "rb");
  if (!in) return;
  OsOut* o = nullptr;
  errno = 0;
  FILE* out = osoutopen(to, "wb", &o);
  if (!out) {
    int e = errno ? errno : EIO;
    fclose(in);
    ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
    runabort(ctx, ZEL_Msg(ctx, 1496, MA_STR, to, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  char buf[8192];
  bool ok = !ferror(in);
  for (size_t n; ok && (n = fread(buf, 1, sizeof buf, in)) > 0;) ok = fwrite(buf, 1, n, out) == n;
  ok = !ferror(in) && ok;
  fclose(in);
  int e = errno ? errno : EIO;
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    osoutdone(o, false);
    outwritefail(ctx, to, e);
  }
  outkeep(ctx, o);
}

// The file a navigation picture is copied from: where outfind finds it (under ZELDIR first),
// else beside the program, where the system's own pictures are installed; empty when nowhere.
std::string navsource(EngineContext* ctx, const std::u16string& name) {
  char path[FS_PATHBYTES];
  std::string from;
  if (char16_t* found = outfind(ctx, name.c_str())) {
    if (pathbytes(ctx, found, path)) from = path;
    memfree(ctx, found);
    return from;
  }
  char dir[FS_PATHBYTES];
  if (osmoddir(dir, sizeof dir) && pathbytes(ctx, name.c_str(), path) &&
      osexists((std::string(dir) + path).c_str()))
    from = std::string(dir) + path;
  return from;
}

// The pages name the bar's pictures without a folder, so they must stand beside them: each one
// the output's folder lacks is copied there. A picture already there is the user's and stays;
// those found nowhere are named in a warning, and the pages show their texts in their place.
void navpictures(EngineContext* ctx, HtmlState* h) {
  std::u16string missing;
  for (int k = 0; k < HT_NAVPICTURES; k++) {
    const std::u16string name = navname(ctx, k), to = htnavfile(ctx, h->base, k);
    if (to.empty()) continue;
    char dst[FS_PATHBYTES];
    struct stat st;
    if (!pathbytes(ctx, to.c_str(), dst) || stat(dst, &st) == 0 || errno != ENOENT) continue;
    const std::string from = navsource(ctx, name);
    if (from.empty()) {
      missing += (missing.empty() ? u"" : u", ") + name;
      continue;
    }
    copyfile(ctx, from.c_str(), dst);
    outlog(ctx, OL_GIF, to.c_str());
  }
  if (!missing.empty()) errprintf(ctx, "%s", ZEL_Msg(ctx, 1958, MA_WSTR, missing.c_str(), MA_END));
}

void navlink(EngineContext* ctx, HtmlState* h, std::u16string& s, int kind, int target) {
  static const int msgs[] = {1953, 1951, 1952, 1954};
  const NavImages* n = ctx->out->navimg;
  const NavImage* img = n ? &n->img[kind] : nullptr;
  if (kind) s += u'\t';
  s += u"<A HREF=\"";
  std::u16string f = pagefile(ctx, h, target);
  if (f != h->cur) hturl(s, nodir(f).c_str());
  s += u"#PAGE" + num(target) + u"\"><IMG SRC=\"";
  hturl(s, navname(ctx, kind));
  s += u"\" WIDTH=" + num(img ? img->width : 40) + u" HEIGHT=" + num(img ? img->height : 40) +
       u" BORDER=0 ALT=\"";
  // The texts are read from the messages once, not for every page.
  if (!h->navtext[kind]) h->navtext[kind] = memwcsdup(ctx, msg(ctx, msgs[kind]).c_str());
  htescs(s, h->navtext[kind]);
  s += u"\"></A>";
}

void navbar(EngineContext* ctx, HtmlState* h, std::u16string& s) {
  const int p = h->page;
  int prev = h->last, next = h->first;
  if (p != h->first)
    for (int q = p - 1; q >= h->first; q--)
      if (marked(h, q)) {
        prev = q;
        break;
      }
  if (p != h->last)
    for (int q = p + 1; q <= h->last; q++)
      if (marked(h, q)) {
        next = q;
        break;
      }
  if (!h->pre) s += u"<PRE>";
  s += u"<CENTER>";
  h->navused = 1;
  const int targets[] = {h->first, prev, next, h->last};
  for (int k = 0; k < 4; k++) navlink(ctx, h, s, k, targets[k]);
  s += u"</CENTER>";
  if (!h->pre) s += u"</PRE>";
  s += u"<BR><BR>";
}

bool itemsonpage(EngineContext* ctx, int p) {
  DispState* d = dispstate(ctx);
  for (int i = 0; i < d->tocnext; i++)
    if (d->toc[i].page == p) return true;
  return false;
}

// Contents-level bursting: which lines of the page a pass writes.
struct LevelPass {
  std::vector<int> group;  // per line: the group of its owner, 0 for heading and footing lines
  std::vector<char> done;
  int target;
};

bool levelwant(EngineContext*, HtmlState*, int line, void* arg) {
  auto* lp = static_cast<LevelPass*>(arg);
  if (lp->group[size_t(line)] == 0) return true;
  if (lp->done[size_t(line)] || lp->group[size_t(line)] != lp->target) return false;
  lp->done[size_t(line)] = 1;
  return true;
}

// A page whose lines belong to the entries of several groups goes into each group's file: each
// file gets the page's heading and footing lines and the lines of its own entries.
void levelflush(EngineContext* ctx, HtmlState* h, int last) {
  DispState* d = dispstate(ctx);
  if (last > h->lines) last = h->lines;
  LevelPass lp;
  lp.group.assign(size_t(h->lines + 1), 0);
  lp.done.assign(size_t(h->lines + 1), 0);
  int e = entryat(ctx, h->page);
  // Entries placed at or above the first body line are in effect from the page's top.
  for (int line = 1; line <= last; line++) {
    if (h->owner[line]) e = h->owner[line] - 1;
    const bool fixed = line <= d->headdepth || (d->footdepth > 0 && line > h->lines - d->footdepth);
    if (!fixed) lp.group[size_t(line)] = groupof(ctx, e) > 0 ? groupof(ctx, e) : 1;
  }
  for (;;) {
    int next = 0;
    for (int line = 1; line <= last && !next; line++)
      if (lp.group[size_t(line)] && !lp.done[size_t(line)]) next = lp.group[size_t(line)];
    if (!next) break;
    lp.target = next;
    std::u16string f = burst(h, next);
    if (f != h->cur) httail(ctx, h, f);
    htflush(ctx, h, last, levelwant, &lp);
  }
}

// The reports whose pages the combined frameset lists: the HTML ones of every report but the
// list's last (the default report behind the declared ones), or of the only one; a listing or a
// PDF of the run is no page of theirs. The list is written when the last of them ends; those
// that wrote no page are left out then, as there is nothing to link to.
std::vector<LpfRptOut> counted(EngineContext* ctx) {
  std::vector<LpfRptOut> all;
  const LpfReports* rp = outstate(ctx)->rpts;
  LpfRptOut row{};
  for (int i = 0; rp && rp->out && rp->out(ctx, i, &row); i++) all.push_back(row);
  if (all.size() > 1) all.pop_back();
  // The run's -PRINTER: kind is every report's (the page file's kind, which a replay takes, is
  // only this report's).
  const int run = ctx->run->printerkind;
  std::erase_if(all, [run](const LpfRptOut& r) { return (run != -1 ? run : r.kind) != PK_HT; });
  if (all.empty() || !all.back().current) return {};
  std::vector<LpfRptOut> keep;
  for (const LpfRptOut& r : all)
    if (r.outname && *r.outname && r.pages > 0) keep.push_back(r);
  return keep;
}

// The contents of a run's reports written in the short naming mode: each report's file gets a
// list of every report's pages behind the anchor TOC, and one frameset shows that list beside the
// first report's pages.
void combinedtoc(EngineContext* ctx, HtmlState* h) {
  std::vector<LpfRptOut> rs = counted(ctx);
  if (rs.empty()) return;
  const int enc = ctx->run->enc.reportout;
  const std::u16string page = msg(ctx, 1955);
  std::u16string brs;
  for (int k = 0; k < 20; k++) brs += u"<BR>";
  for (size_t f = 0; f < rs.size(); f++) {
    const std::u16string name(rs[f].outname);
    std::u16string s = f == 0 ? brs : u"";
    s += u"<HR><A NAME=\"TOC\"></A><HR><H3><BR><CENTER>" + msg(ctx, 1950) +
         u"</CENTER></H3><BR><HR><BR>" + htle(h);
    bool heads = false;
    for (size_t o = 0; o < rs.size(); o++) heads |= o != f && (rs[o].flags & 0x20);
    for (size_t o = 0; o < rs.size(); o++) {
      std::u16string file;
      if (o != f) hturl(file, nodir(rs[o].outname).c_str());
      if (heads) {
        s += u"<H3><CENTER><A HREF=\"" + file + u"#PAGE1\" target=\"report\">";
        htescs(s, nodir(rs[o].outname).c_str());
        s += u"</A></CENTER></H3>";
      }
      for (int n = 1; n <= rs[o].pages; n++)
        s += u"<CENTER><A HREF=\"" + file + u"#PAGE" + num(n) + u"\">" + page + u" " + num(n) +
             u"</A></CENTER>" + htle(h);
    }
    s += brs + htle(h) + u"</BODY></HTML>";
    DispState* d = dispstate(ctx);
    d->out = outcreate(ctx, name.c_str(), 1, enc);
    htput(ctx, s);
    outclose(ctx);
  }
  const std::u16string first(rs[0].outname);
  // The frameset shows the first report's file: there is none to show when that is a device,
  // and nothing is made beside one.
  char path[FS_PATHBYTES];
  if (!pathbytes(ctx, first.c_str(), path) || osdevice(path)) return;
  std::u16string fr = first.substr(0, extat(first)) + u".htm";
  std::u16string s = u"<HTML>" + meta(ctx) + htle(h) + u"<HEAD>";
  if (h->headtags && *h->headtags) {
    s += h->headtags;
  } else {
    s += u"<TITLE>";
    htescs(s, nodir(fr).c_str());
    s += u"</TITLE>";
  }
  std::u16string src;
  hturl(src, nodir(first).c_str());
  s += u"</HEAD>" + std::u16string(htle(h)) + u"<frameset cols=\"25%,*\">" + htle(h) +
       u"<frame src=\"" + src + u"#TOC\">" + htle(h) + u"<frame src=\"" + src +
       u"#PAGE1\" name=\"report\">" + htle(h) + u"</FRAMESET></HTML>";
  sidefile(ctx, h, fr, OL_FRM, s);
}

// With -XNAV the navigation bar is left out unless the chosen pages spread over several files.
void navchoose(EngineContext* ctx, HtmlState* h) {
  h->navoff = 0;
  if (!ctx->out->xnav) return;
  h->navoff = 1;
  for (int p = h->first; p <= h->last; p++)
    if (marked(h, p) && pagefile(ctx, h, p) != h->cur) h->navoff = 0;
}

}  // namespace

std::u16string htpicsource(EngineContext* ctx, const HtmlState* h, const char16_t* src,
                           const char16_t* found) {
  namespace fs = std::filesystem;
  const std::u16string given(src ? src : u"");
  if (given.empty() || !found || given[0] == u'/' || !h->base || (h->targetdir && *h->targetdir))
    return given;
  // Both taken from the current folder as the names say, not through links: a browser resolves
  // the page's ".." the same way, from the name the page is opened by.
  char file[FS_PATHBYTES], page[FS_PATHBYTES];
  if (!pathbytes(ctx, found, file) || !pathbytes(ctx, h->base, page)) return given;
  std::error_code ec;
  const fs::path at = fs::absolute(file, ec).lexically_normal();
  if (ec) return given;
  const fs::path dir = fs::absolute(page, ec).lexically_normal().parent_path();
  if (ec) return given;
  const fs::path rel = at.lexically_relative(dir);
  return rel.empty() ? u"file://" + utf8to16(at.generic_string()) : utf8to16(rel.generic_string());
}

std::u16string htnavfile(EngineContext* ctx, const std::u16string& base, int kind) {
  const std::u16string name = navname(ctx, kind);
  if (name.empty() || name.find_first_of(u"/\\:") != std::u16string::npos) return u"";
  const size_t slash = base.find_last_of(u'/');
  return (slash == std::u16string::npos ? u"" : base.substr(0, slash + 1)) + name;
}

std::u16string htwallfile(EngineContext* ctx, const std::u16string& base) {
  const NavImages* n = ctx->out->navimg;
  if (!n || !n->wallpaper || !*n->wallpaper) return u"";
  const std::u16string wall = n->wallpaper;
  if (wall.find_first_of(u"\\:") != std::u16string::npos) return u"";
  const size_t slash = base.find_last_of(u'/');
  if (wall[0] == u'/' || slash == std::u16string::npos) return wall;
  return base.substr(0, slash + 1) + wall;
}

std::u16string htcompanion(const std::u16string& base, const char16_t* tail) {
  return base.substr(0, extat(base)) + tail;
}

void htpagesel(EngineContext* ctx, int mode, int level, uint8_t** bitmap, int32_t* first,
               int32_t* last) {
  DispState* d = dispstate(ctx);
  OutOpts* o = ctx->out;
  if (mode == HB_LEVEL) {
    int g = 0;
    for (int i = 0; i < d->tocnext; i++) {
      if (i == 0 || d->toc[i].level <= level) g++;
      d->toc[i].handle = g;
    }
  }
  // Pages are told by their places in the file, whatever numbers the program gave them; with a
  // table of contents its pages are counted too until its end takes them off (httocrec).
  const int pages = d->pagecount;
  *first = 1, *last = pages;
  if (mode != HB_PAGES || !o->burstlist || !(o->burstlist[0] || o->burstlist[1])) return;
  size_t bytes = size_t(pages > 0 ? pages : 0) / 8 + 2;
  uint8_t* bits = *bitmap = static_cast<uint8_t*>(memalloc(ctx, bytes));
  memset(bits, 0, bytes);
  for (const int* rg = o->burstlist; rg[0] || rg[1]; rg += 2)
    for (int p = rg[0] < 1 ? 1 : rg[0]; p <= rg[1] && p <= pages; p++)
      bits[(p - 1) >> 3] |= uint8_t(0x80 >> ((p - 1) & 7));
  auto on = [bits](int p) { return (bits[(p - 1) >> 3] & (0x80 >> ((p - 1) & 7))) != 0; };
  *first = *last = 0;
  for (int p = 1; p <= pages && !*first; p++)
    if (on(p)) *first = p;
  for (int p = pages; p >= 1 && !*last; p--)
    if (on(p)) *last = p;
  if (*first == 0) runabort(ctx, ZEL_Msg(ctx, 1668, MA_END));
}

bool htmarked(const HtmlState* h, int p) {
  if (!h->bitmap) return true;
  return p >= 1 && p <= h->last && (h->bitmap[(p - 1) >> 3] & (0x80 >> ((p - 1) & 7)));
}

void htpagehead(EngineContext* ctx, HtmlState* h, std::u16string& s) {
  if (h->page != h->first) s += u"<HR>";
  s += u"<A NAME=\"PAGE" + num(h->page) + u"\"></A>";
  s += htle(h);
  if (!h->tocmode && !h->navoff && (h->first != h->last || itemsonpage(ctx, h->page)))
    navbar(ctx, h, s);
  const char16_t b = char16_t(u'0' + h->basesize);
  s += u"<BASEFONT SIZE=";
  s += b;
  s += u"><FONT SIZE=";
  s += b;
  s += u'>';
}

void htbegin(EngineContext* ctx, HtmlState* h, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  RunState* r = ctx->run;
  OutOpts* o = ctx->out;
  const bool items = d->tocnext > 0;
  h->lineend = BytesPerUnit(r->enc.reportout) >= 2 ? 2 : 1;
  std::u16string name = outfname(ctx), base = outbeside(ctx);
  if (o->outfilemode == 1 && items) {
    o->outfilemode = 0;
    // A device keeps its name.
    if (base == name) name = name.substr(0, extat(name)) + u".htm";
    base = base.substr(0, extat(base)) + u".htm";
  }
  setname(ctx, &h->base, base);
  setname(ctx, &h->pages, name);
  setname(ctx, &h->cur, name);
  // The report's files (pages, frameset, contents, pictures) take their names together once the
  // report is complete: a failed run leaves the earlier set as it was.
  outhold(ctx);
  h->navused = 0;
  memfree(ctx, h->bitmap);
  h->bitmap = nullptr;
  h->mode = o->burstmode, h->level = h->perfile = 0;
  if (h->mode == HB_LEVEL) h->level = o->burstn;
  if (h->mode == HB_PAGES) h->perfile = o->burstn;
  h->tocmode = h->pre = h->preopen = h->htmlon = h->headdone = 0;
  h->page = 1;
  h->pictures = 0;
  for (char16_t** t : {&h->bodyattr, &h->targetdir}) {
    memfree(ctx, *t);
    *t = nullptr;
  }
  if (h->mode == HB_TOCONLY && !items) {
    h->first = 1, h->last = d->pagecount;
    httoc(ctx, h);
    endnow(ctx);
    return;
  }
  if (h->mode == HB_LEVEL && !items) h->mode = HB_NONE, h->level = 0;
  htpagesel(ctx, h->mode, h->level, &h->bitmap, &h->first, &h->last);
  if (h->perfile > 0 || h->mode == HB_LEVEL) setname(ctx, &h->cur, pagefile(ctx, h, h->first));
  navchoose(ctx, h);
  if (h->mode != HB_TOCONLY && pay && pay[0].i) openout(ctx, h);
  htgrid(ctx, h);
  h->combined = o->outfilemode == 1 && !items && !h->bitmap;
  if (h->mode == HB_TOCONLY || h->combined) return;
  std::u16string s = u"<HTML><HEAD>";
  if (h->headtags && *h->headtags) {
    s += h->headtags;
  } else {
    s += u"<TITLE>";
    htescs(s, nodir(h->cur).c_str());
    s += u"</TITLE>";
  }
  s += u"</HEAD>";
  s += htle(h);
  s += u"<FRAMESET COLS=\"" + std::u16string(items ? u"40" : u"25") + u"%,*\">" + htle(h);
  s += u"<FRAME SRC=\"";
  hturl(s, nodir(companion(h, u"_toc.htm")).c_str());
  s += u"\">" + std::u16string(htle(h)) + u"<FRAME SRC=\"";
  hturl(s, nodir(h->cur).c_str());
  s += u"#PAGE" + num(h->first) + u"\" NAME=\"report\">" + htle(h);
  s += u"</FRAMESET></HTML>";
  s += htle(h);
  sidefile(ctx, h, companion(h, u"_frm.htm"), OL_FRM, s);
  if (!items) httoc(ctx, h);
}

void htend(EngineContext* ctx, HtmlState* h) {
  DispState* d = dispstate(ctx);
  if (h->base && h->mode != HB_TOCONLY && d->out) {
    if (d->dev && d->dev->reset && *d->dev->reset) outtext(ctx, d->dev->reset);
    if (h->combined) {
      // The trailer follows the list of the reports' pages, written when the last report ends;
      // the list is appended to the files in place.
      if (h->preopen) htput(ctx, u"</PRE>");
      h->preopen = 0;
      outclose(ctx);
      if (h->navused) navpictures(ctx, h);
      h->navused = 0;
      outcommit(ctx);
      combinedtoc(ctx, h);
    } else {
      trailer(ctx, h);
      outclose(ctx);
    }
  }
  if (h->base && h->navused) navpictures(ctx, h);
  outcommit(ctx);
  outlogclose(ctx);
  htchartend(h);
  htgridfree(ctx, h);
  for (char16_t** t : {&h->base, &h->pages, &h->cur, &h->bodyattr, &h->targetdir}) {
    memfree(ctx, *t);
    *t = nullptr;
  }
  memfree(ctx, h->bitmap);
  h->bitmap = nullptr;
  h->htmlon = h->tocmode = h->pre = h->preopen = 0;
}

void htpagestart(EngineContext* ctx, HtmlState* h) {
  if (h->base && !h->tocmode && h->page > h->last) endnow(ctx);
}

void htpageend(EngineContext* ctx, HtmlState* h, const LpfSlot* pay) {
  if (!h->rows) return;
  if (h->tocmode || marked(h, h->page)) {
    if (!h->headdone && (h->tocmode || h->page == h->first)) writehead(ctx, h);
    // Contents pages place their entries where the records say, then their heading above
    // them: the cursor ends on the heading, the page's last line is the record's.
    int last = h->pre ? (pay ? pay[1].i : h->lines) : h->cline;
    if (h->tocmode && pay && pay[1].i > last) last = pay[1].i;
    bool marks = false;
    for (int l = 1; l <= h->lines && !marks; l++) marks = h->owner[l] != 0;
    if (h->mode == HB_LEVEL && !h->tocmode && marks) levelflush(ctx, h, last);
    else htflush(ctx, h, last, nullptr, nullptr);
  }
  htclear(ctx, h, pay ? pay[0].i : 1);
  h->page++;
  if (h->tocmode) {
    // Each contents page places its entries from its own top.
    h->lasttocline = 0;
    return;
  }
  if (h->page > h->last) {
    endnow(ctx);
    return;
  }
  if (h->perfile > 0) {
    int next = h->page;
    while (next < h->last && !marked(h, next)) next++;
    std::u16string f = pagefile(ctx, h, next);
    if (f != h->cur) httail(ctx, h, f);
  }
}

void httocrec(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  if (!h->rows) return;
  switch (code) {
    case LPF_TOC_PAGE:
      h->saved = d->out;
      d->out = nullptr;
      d->out = outcreate(ctx, companion(h, u"_toc.htm").c_str(), 0, ctx->run->enc.reportout,
                         "the HTML contents");
      outlog(ctx, OL_TOC, companion(h, u"_toc.htm").c_str());
      h->tocmode = 1;
      h->headdone = 0;
      h->first = 1;
      h->lasttocline = 0;
      break;
    case LPF_TOC_ENTRY_BEGIN: {
      if (h->mode == HB_TOCONLY) break;
      const int n = pay[0].i;
      const TocItem* t = n >= 0 && n < d->tocnext ? &d->toc[n] : nullptr;
      const bool linked = t && marked(h, t->page);
      int line = pay[2].i > h->lasttocline ? pay[2].i : h->lasttocline + 1;
      h->lasttocline = line;
      d->curline = line, d->curcol = pay[1].i;
      // The entry stands where its record says, whatever the contents pages wrote before.
      htcursor(ctx, h);
      if (linked) {
        std::u16string a = u"<A HREF=\"";
        std::u16string f = h->mode == HB_LEVEL ? burst(h, t->handle) : pagefile(ctx, h, t->page);
        hturl(a, nodir(f).c_str());
        a += u"#TOC" + num(n + 1) + u"\">";
        htrun(ctx, a.c_str());
      }
      if (t && t->text) {
        std::u16string e;
        htescs(e, t->text);
        htrun(ctx, e.c_str());
      }
      if (linked) htrun(ctx, u"</A>");
      // The printed entry (its leader and page number) is not written: the link stands for it.
      if (LpfReader* rd = outstate(ctx)->reader)
        while (lpfnext(ctx, rd) != 1028) {
        }
      break;
    }
    case LPF_TOC_END: {
      if (h->tocmode) {
        trailer(ctx, h);
        outclose(ctx);
        d->out = h->saved;
        h->saved = nullptr;
      }
      // The contents pages stood in front of the report's own in the file's page count.
      if (h->last > d->pagecount - (h->page - 1)) h->last = d->pagecount - (h->page - 1);
      h->tocmode = h->pre = h->htmlon = h->headdone = h->preopen = 0;
      h->page = 1;
      d->curline = d->curcol = 1;
      h->cline = h->ccol = 1;
      h->first = 1;
      while (h->bitmap && h->first < h->last && !marked(h, h->first)) h->first++;
      navchoose(ctx, h);
      h->cursize = h->basesize;
      if (h->mode == HB_TOCONLY) endnow(ctx);
      break;
    }
    case LPF_TOC_MARK: {
      const int n = pay[0].i;
      const std::u16string anchor = u"<A NAME=\"TOC" + num(n + 1) + u"\"></A>";
      if (h->mode != HB_LEVEL) {
        htrun(ctx, anchor.c_str());
        break;
      }
      // An entry that follows a text broken at a line's end stands at the end of the text's
      // first line: the text and the anchor go into the entry's file together, wherever the
      // text's rest went (a footing line, which every file gets, among them).
      const int line = h->cline >= 1 && h->cline <= h->lines ? h->cline : 1;
      int at = line;
      while (at > 1 && h->wrapped[at]) at--;
      const int cline = h->cline, ccol = h->ccol;
      if (at != line) h->cline = at, h->ccol = h->cols + 1;
      htrun(ctx, anchor.c_str());
      h->cline = cline, h->ccol = ccol;
      h->curentry = n;
      h->owner[at] = n + 1;
      break;
    }
  }
}

// Module reset and fatal stop: the files still open beside the output are dropped, the head
// tags forgotten and every buffer let go.
void htfree(EngineContext* ctx) {
  HtmlState* h = static_cast<HtmlState*>(dispstate(ctx)->bk[PK_HT]);
  if (!h) return;
  outdrop(ctx);
  for (FileStream** f : {&h->side, &h->saved}) {
    fsclose(ctx, *f);
    *f = nullptr;
  }
  htchartend(h);
  htgridfree(ctx, h);
  for (char16_t** t : {&h->base, &h->pages, &h->cur, &h->bodyattr, &h->targetdir, &h->headtags,
                       &h->navtext[0], &h->navtext[1], &h->navtext[2], &h->navtext[3]}) {
    memfree(ctx, *t);
    *t = nullptr;
  }
  memfree(ctx, h->bitmap);
  h->bitmap = nullptr;
}
