/*
 * Turns the command words into run modes and file names. printscan reads the words left to right,
 * putting the modes into the context and the rest into PrintOpts; printcheck then judges the
 * combination, which is known only after the last word. A problem goes through the caller's box
 * and is counted without stopping the scan. printdest and the naming functions work from plain
 * values instead of the context, and the functions at the end read lines of print files and device
 * texts.
 */
#include "print/printopts.h"

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/host/printers.h"
#include "platform/os/os.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"

namespace {

std::string lower(std::string s) {
  // ASCII letters only, so the bytes of a UTF-8 name pass unchanged and the length stays the same.
  // ehoption relies on that when it cuts the typed text at offsets found in the lowered one.
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Searching back from position 0 can match only at the start; p has to be in lower case, as low
// is.
bool starts(const std::string& low, const char* p) { return low.rfind(p, 0) == 0; }

char16_t* wtext(EngineContext* ctx, const std::string& s) {
  return ToUnicodeDup(ctx, s.c_str(), ENC_UTF8);
}

void setw(EngineContext* ctx, char16_t** slot, const std::string& s) {
  // The slot owns its text: a repeated option frees the former one and the last wins.
  memfree(ctx, *slot);
  *slot = wtext(ctx, s);
}

void shown(EngineContext* ctx, PrintOpts* o, PrintBox box, const char* text) {
  box(ctx, text);
  o->bad++;
}

// The converter's options kept as typed after "-eh_": the row's slot.
struct EhRow {
  const char* key;
  bool value;  // "<key>:<value>" (or the key alone when opt)
  bool opt;    // the value may be left out
  int slot;
};
constexpr EhRow ehrows[] = {
    {"icons", true, false, EHO_ICONS}, {"images", true, false, EHO_IMAGES},
    {"pdf", true, true, EHO_PDF},      {"bqd", true, true, EHO_BQD},
    {"zip", true, true, EHO_ZIP},      {"csv", true, true, EHO_CSV},
    {"xml", true, true, EHO_XML},      {"debug", true, true, EHO_DEBUG},
    {"keep", false, false, EHO_KEEP},  {"ximg", false, false, EHO_XIMG},
};

// -eh_...: true when the word is one of the converter's options.
bool ehoption(EngineContext* ctx, const std::string& opt, PrintOpts* o, PrintBox box) {
  std::string low = lower(opt);
  if (!starts(low, "eh_")) return false;
  std::string k = low.substr(3), typed = opt.substr(3);
  auto rest = [&](size_t n) { return typed.substr(n); };
  OutOpts* out = ctx->out;
  if (starts(k, "applets:")) {
    setw(ctx, &out->ehopt[EHO_APPLETS], rest(8));
  } else if (starts(k, "fullhtml:")) {
    // Below, level is null for a value stored as typed and empty for a bad one; true is stored as
    // 32, false as 30.
    std::string v = lower(rest(9));
    const char* level = v == "true" ? "32" : v == "false" ? "30"
                        : v == "30" || v == "32" || v == "40" || v == "x10" ? nullptr : "";
    if (level && !*level) shown(ctx, o, box, ZEL_Msg(ctx, 1670, MA_STR, opt.c_str(), MA_END));
    else setw(ctx, &out->ehfullhtml, level ? level : rest(9));
  } else if (starts(k, "browser:")) {
    static const char* const names[] = {"all", "ie", "netscape", "basic"};
    int b = 0;
    for (int i = 0; i < 4; i++)
      if (lower(rest(8)) == names[i]) b = i + 1;
    if (!b) shown(ctx, o, box, ZEL_Msg(ctx, 1671, MA_STR, opt.c_str(), MA_END));
    else out->ehbrowser = b;
  } else if (starts(k, "language:")) {
    char16_t* w = wtext(ctx, rest(9));
    int code = LanguageCode(ctx, w);
    memfree(ctx, w);
    if (code < 0) shown(ctx, o, box, ZEL_Msg(ctx, 1672, MA_STR, opt.c_str(), MA_END));
    else out->ehlanguage = code;
  } else if (starts(k, "scale:")) {
    std::string v = rest(6);
    char* end = nullptr;
    long n = strtol(v.c_str(), &end, 10);
    // *end refuses trailing characters, as in 100%, and a number too big for a long comes back as
    // its limit, outside 50 to 200. The slot gets the whole text, such as scale:75, not the number
    // alone.
    if (v.empty() || *end || n < 50 || n > 200)
      shown(ctx, o, box, ZEL_Msg(ctx, 1964, MA_STR, v.c_str(), MA_INT, 50, MA_INT, 200, MA_END));
    else setw(ctx, &out->ehopt[EHO_SCALE], typed);
  } else if (k == "csvonly") {
    out->ehcsvonly = 1;
  } else {
    for (const EhRow& r : ehrows) {
      size_t n = strlen(r.key);
      // The key must be the whole word or be followed by a colon: pdf and pdf:x both match, icons
      // needs its value, keep takes none and pdfx matches nothing.
      bool whole = k == r.key, valued = r.value && starts(k, r.key) && k.size() > n && k[n] == ':';
      if ((whole && (r.opt || !r.value)) || valued) {
        setw(ctx, &out->ehopt[r.slot], typed);
        return true;
      }
    }
    return false;
  }
  // True for a bad value too: it has been shown already, and printscan must not go on to read the
  // word as -E text.
  return true;
}

void printervalue(EngineContext* ctx, const std::string& opt, PrintOpts* o, PrintBox box) {
  OutOpts* m = ctx->out;
  std::string typed = opt.substr(8), v = lower(typed);
  m->pdfmode = m->ehtmlmode = 0;
  if (starts(v, "wp:")) {
    m->wpmode = 1;
    char16_t* name = wtext(ctx, typed.substr(3));
    char* desc = nullptr;
    // A message means failure, and the description kept from before stays. On null, desc passes to
    // the context, which is why the old one is freed first.
    if (const char* m = winprinter(ctx, name, &desc)) {
      shown(ctx, o, box, m);
    } else {
      memfree(ctx, ctx->out->winprinter);
      ctx->out->winprinter = desc;
    }
    memfree(ctx, name);
    for (const PrinterRow& p : printerrows)
      if (p.wp) o->row = &p;
    return;
  }
  for (const PrinterRow& p : printerrows) {
    if (v != p.flag) continue;
    o->row = &p;
    // A kind is written only where the build has its back-end.
    if (!backendof(ctx, &p)) {
      std::string kinds;
      for (const PrinterRow& q : printerrows)
        if (backendof(ctx, &q))
          kinds += std::string(kinds.empty() ? "" : ", ") + q.flag;
      shown(ctx, o, box,
            ZEL_Msg(ctx, 1662, MA_STR, typed.c_str(), MA_STR, kinds.c_str(), MA_END));
      return;
    }
    printerset(ctx, p);
    return;
  }
  shown(ctx, o, box,
        ZEL_Msg(ctx, 1654, MA_STR, typed.c_str(), MA_STR, printerflags().c_str(), MA_END));
}

void unknown(EngineContext* ctx, const std::string& w, PrintOpts* o, PrintBox box) {
  shown(ctx, o, box, ZEL_Msg(ctx, 1635, MA_STR, w.c_str(), MA_END));
}

}  // namespace

bool isxmb(const std::string& w) { return strcasecmp(w.c_str(), "-xmb") == 0; }

void printscan(EngineContext* ctx, const std::vector<std::string>& words, PrintOpts* o,
               PrintBox box) {
  RunState* r = ctx->run;
  ctx->out->wpmode = ctx->out->pdfmode = ctx->out->ehtmlmode = 0;
  r->printerkind = -1;
  ctx->out->nolastff = 0;
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w.empty()) continue;
    if (w[0] != '-') {
      o->input = printinput(w);
      o->named = printnamed(w);
      continue;
    }
    // The order of the tests below matters: full names such as burst: and printer: come before the
    // branch for their first letter, which would otherwise catch them. An empty branch accepts the
    // word and does nothing more with it.
    std::string opt = w.substr(1), low = lower(opt);
    char first = low.empty() ? 0 : low[0];
    if (starts(low, "burst:")) {
      char16_t* text = wtext(ctx, low.substr(6));
      if (!parseburst(ctx, text)) shown(ctx, o, box, ZEL_Msg(ctx, 1664, MA_STR, w.c_str(), MA_END));
      memfree(ctx, text);
      setw(ctx, &ctx->out->bursttext, low);
      // Set even when the text didn't parse, so printcheck still tests the option against the
      // output kind.
      o->burst = true;
    } else if (first == 'b') {
      unknown(ctx, w, o, box);  // whatever -zzz said
    } else if (ehoption(ctx, opt, o, box)) {
    } else if (first == 'e') {
      o->errname = opt.substr(1);
    } else if (first == 'f') {
      o->fgiven = true;
      o->fname = opt.substr(1);
    } else if (first == 'o') {
      o->logname = opt.substr(1);
    } else if (starts(low, "printer:")) {
      printervalue(ctx, opt, o, box);
    } else if (first == 'p') {
    } else if (low == "xmb") {
      o->nomsgbox = true;
      r->noerrbox = 1;
    } else if (low == "xtb") {
      ctx->out->trailblank = 0;
    } else if (low == "xtoc") {
      r->toc = 0;
    } else if (low == "xnav") {
      ctx->out->xnav = 1;
    } else if (low == "xlff") {
      ctx->out->nolastff = 1;
    } else if (first == 'x') {
      unknown(ctx, w, o, box);
    } else if (low == "zzz") {
      o->tolerate = true;
    } else if (starts(low, "zmf") || starts(low, "zen") || starts(low, "zif") ||
               starts(low, "zplf")) {
    } else if (first == 'z' || !o->tolerate) {
      // A word in z that no branch above took is reported even after -zzz; words with other
      // letters that get here are reported only before it.
      unknown(ctx, w, o, box);
    }
  }
}

void printcheck(EngineContext* ctx, PrintOpts* o, PrintBox box) {
  RunState* r = ctx->run;
  // Needs the whole scan done: -burst: may stand before the -printer: that settles the kind.
  if (o->burst && !ctx->out->ehtmlmode && r->printerkind != PK_HT)
    shown(ctx, o, box, ZEL_Msg(ctx, 1666, MA_END));
  // UTF-8 asked for; the build's own default (UTF-8 too) is what its HTML writer writes.
  if (r->printerkind == PK_HT && !ctx->out->ehtmlmode && utf8outasked(ctx))
    shown(ctx, o, box, ZEL_Msg(ctx, 1669, MA_END));
}

PrintDest printdest(bool fgiven, int wpmode, int printerkind, int pdfmode) {
  // -F comes before the kind's own rule but doesn't turn a drawn job into a file: with wpmode 1
  // the answer is {0, 1}.
  if (fgiven) return wpmode ? PrintDest{0, 1} : PrintDest{1, 0};
  if (backfileonly(printerkind, pdfmode)) return {1, 0};
  if (printerkind == -1) return {0, 1};
  return {0, wpmode};
}

namespace {

// Where a path's last component starts.
size_t lastpart(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? 0 : s + 1;
}

// The name with the extension of its last component replaced, or added when it has none.
std::string withext(const std::string& p, const std::string& ext) {
  size_t dot = p.rfind('.');
  // A dot in a folder's name is no extension: /a.b/c with .pdf becomes /a.b/c.pdf.
  if (dot == std::string::npos || dot < lastpart(p)) return p + ext;
  return p.substr(0, dot) + ext;
}

}  // namespace

std::string printoutname(const std::string& input, bool fgiven, const std::string& fname,
                         int printerkind, int pdfmode, int ehtmlmode, int shortnames) {
  // The file of the back-end that writes it; the file's own kind (none chosen) is named as the
  // line printer's.
  const BackKind* b = backkind(pdfmode ? int(PK_PD) : printerkind);
  if (!b) b = &backkinds[PK_LP];
  const std::string ext = backext(b->ext);
  std::string name;
  std::string base = withext(input.substr(lastpart(input)), ext);
  // For /r/k.lpf as PDF: no -F gives /r/k.pdf beside the input, an empty -F gives k.pdf with no
  // folder, and out/ gives out/k.pdf. Any other text is the name itself.
  if (!fgiven) name = withext(input, ext);
  else if (fname.empty()) name = base;
  else if (fname.back() == '/') name = fname + base;
  else name = fname;
  // A device takes the output as it comes: it keeps its name, and no file is made from it.
  if (osdevice(name.c_str())) return name;
  // A kind whose pages are named after its file takes its own extension whatever the name, the
  // short one with SHORT names unless the converter writes the pages.
  const BackKind* k = backkind(printerkind);
  // k goes by printerkind alone, where b also looked at pdfmode and had a fallback. It can be
  // null, and then the name stands.
  if (k && k->ownext) {
    const bool numbered = shortnames && k->shortfirst && !ehtmlmode;
    name = withext(name, numbered ? backext(k->shortext) + "00" : backext(k->ext));
  }
  return name;
}

std::string printjobname(const std::string& input, const std::string& chosen, bool fgiven,
                         const std::string& fname, int printerkind, int pdfmode, int ehtmlmode,
                         int shortnames) {
  // The chosen name is treated as -F text, so one ending in a slash gets the input's name added.
  if (!chosen.empty())
    return printoutname(input, true, chosen, printerkind, pdfmode, ehtmlmode, shortnames);
  return printoutname(input, fgiven, fname, printerkind, pdfmode, ehtmlmode, shortnames);
}

std::string printnamed(const std::string& word) {
  std::string name = word;
  // The search starts at the last component: a.b/rep becomes a.b/rep.lpf, while rep.txt stays.
  if (name.find('.', lastpart(name)) == std::string::npos) name += ".lpf";
  return name;
}

std::string printinput(const std::string& word) {
  std::string name = printnamed(word);
  if (name[0] == '/') return name;
  char cwd[PATH_MAX];
  // When the working folder can't be had, the name goes back relative.
  if (!getcwd(cwd, sizeof cwd)) return name;
  return std::string(cwd) + "/" + name;
}

bool textline(FILE* f, std::string* line, bool* ff) {
  line->clear();
  *ff = false;
  int c = getc(f);
  // End of file counts only before the first character, so a last line without a line feed is
  // still returned.
  if (c == EOF) return false;
  if (c == '\f') *ff = true, c = getc(f);
  for (; c != EOF && c != '\n'; c = getc(f)) *line += char(c);
  // A carriage return before the line feed goes too: form feed, AB, CR, LF gives AB with *ff set.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

std::string PrintDevice::file() const {
  // The prefix counts in either case; a bare FILE: names no path and ends in the empty result.
  if (strncasecmp(port.c_str(), "FILE:", 5) == 0 && port.size() > 5) return port.substr(5);
  if (!port.empty() && port[0] == '/') return port;
  return "";
}

bool splitdevice(const std::string& text, PrintDevice* dev) {
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b);
  };
  // The queue is what a job is printed on; the driver and the port may be left out.
  size_t c1 = text.find(',');
  size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
  dev->queue = trim(text.substr(0, c1));
  // With no second comma the count wraps to a huge value and substr stops at the end of the text:
  // A,B gives driver B.
  dev->driver = c1 == std::string::npos ? "" : trim(text.substr(c1 + 1, c2 - c1 - 1));
  dev->port = c2 == std::string::npos ? "" : trim(text.substr(c2 + 1));
  return !dev->queue.empty();
}

std::string wininidevice(const std::string& text) {
  // True from a [windows] line to the next section line, so a device line in another section is
  // passed over.
  bool in = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line = line.substr(b);
    if (line[0] == '[') {
      in = strcasecmp(line.c_str(), "[windows]") == 0;
      continue;
    }
    size_t eq = line.find('=');
    if (!in || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // The first device line in the section ends the search, even with no value, which the caller
    // can't tell from a missing one.
    if (strcasecmp(key.c_str(), "device") != 0) continue;
    std::string v = line.substr(eq + 1);
    size_t vb = v.find_first_not_of(" \t");
    return vb == std::string::npos ? std::string() : v.substr(vb);
  }
  return "";
}
