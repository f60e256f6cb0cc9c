// zelwp: prints an LPF file on a printer or turns it into another output kind.
//
//   zelwp [options] file[.lpf]
//
// The file is replayed through the output dispatcher into the back-end of the kind -printer:
// chooses; the output file is then sent to the printer unless it was the goal itself (-F, PDF,
// HTML). Messages go to standard error unless -xmb, those of the start-up (bad settings and
// options) also into boxes where there is a display; the job's own go to ZELWP.ERR and ZELWP.LOG in
// the working folder (-E, -O name others), which are removed when they stay empty. No output
// replaces a file the job reads (the LPF file, the settings file) and no two outputs share a
// file: such a job is refused, with the command line's status, before anything is written. The
// exit status is the kind of failure: 0 done, 2 start-up, 3 command line or settings, 6 the LPF
// file cannot be read, 7 the output failed, 12 no printer, 16 no engine.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/charts/ehtml.h"
#include "engine/host/cmdline.h"
#include "engine/host/cmdquote.h"
#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/host/profile.h"
#include "engine/host/replayonly.h"
#include "engine/output/htout.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/run/driver.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/paint/paint.h"
#include "platform/ui/ui.h"
#include "print/conmsg.h"
#include "print/printopts.h"
#include "print/wplink.h"

namespace {

bool g_nobox = false;  // -xmb: the boxes' texts are not shown

const char kUsage[] =
    "usage: zelwp [options] file[.lpf]\n"
    "       zelwp [options]          (no file: the window, with a display)\n"
    "Prints an LPF file on a printer or turns it into another output kind.\n"
    "Options (case does not matter):\n"
    "  -printer:KIND   lp, hp, ps, ht, eh, pd, ep, wp or wp:<printer>; none: the printer\n"
    "  -F<file>        the output file (empty: the input's name here; ending in /: a folder)\n"
    "  -E<file>        the error file (ZELWP.ERR)\n"
    "  -O<file>        the log file (ZELWP.LOG)\n"
    "  -burst:<pages>  pages of HTML output in files of their own\n"
    "  -eh_<option>    an option of the enhanced-HTML converter\n"
    "  -xmb            no message boxes and no messages on standard error\n"
    "  -xtb -xtoc -xnav -xlff   trailing blanks kept, no contents, no navigation, no last form feed\n"
    "  -zzz            unknown options from here on are passed over\n"
    "  -ZIF<file> -ZEN<encoding> -ZMF<file>   settings file, encoding, message file\n"
    "Exit status: 0 done, 2 start-up, 3 command line or settings, 6 the LPF file cannot be read,\n"
    "7 the output failed, 12 no window or no printer, 16 no engine.\n";

// The sections the settings file starts again (each under its header), said on standard error
// at start-up and written into every job's error file; empty when there are none.
std::string g_iniagain;

int g_argc = 0;  // the command line, for the windows' application when a box is shown
char** g_argv = nullptr;

// The windows' library beside the program: its entries, and the call that makes its application.
struct WpWinLib {
  ZelWpWin run = nullptr;
  ZelWpWinApp app = nullptr;
  ZelWpWinBox box = nullptr;
};
WpWinLib wpwinload(std::string* why);
bool havescreen();

// A message box of the program: its text on standard error, and in a box where there is a screen
// to show it on (the main window shown first unless main is false). -xmb: neither.
void showbox(const char* text, bool main) {
  if (g_nobox) return;
  fprintf(stderr, "%s%s", text, lineend(text));
  fflush(stderr);
  static WpWinLib win;
  static bool tried = false;
  if (!tried && havescreen()) {
    tried = true;
    std::string why;
    win = wpwinload(&why);
    if (!win.app || !win.app(g_argc, g_argv)) win.box = nullptr;
  }
  if (win.box) win.box(text, main);
}

void box(EngineContext*, const char* text) { showbox(text, true); }
// The boxes of the start-up's own failures (the message file, the encodings, no printer) come
// without the main window.
void earlybox(EngineContext*, const char* text) { showbox(text, false); }

// A bad setting: the section's header and the problem in one box.
void settingbox(EngineContext* ctx, const char16_t* section, const char* text) {
  std::string both = text;
  const char* head = ZEL_Msg(ctx, 1661, MA_WSTR, section, MA_END);
  both = std::string(head) + lineend(head) + both;
  box(ctx, both.c_str());
}

std::u16string wide(EngineContext* ctx, const std::string& s) {
  char16_t* w = ToUnicodeDup(ctx, s.c_str(), ENC_UTF8);
  std::u16string out(w);
  memfree(ctx, w);
  return out;
}

int kindcode(EngineContext* ctx, ExitKind k) { return ctx->run->exitcodes[k]; }

std::string g_deviceini;  // the win.ini the printer's device text came from; empty when none

// The printer's device text: the [windows] device of the viewer's win.ini, else the default
// printer. Empty when there is none.
std::string printerdevice() {
  g_deviceini.clear();
  std::string dir;
  if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x) dir = x;
  else if (const char* h = getenv("HOME"); h && *h) dir = std::string(h) + "/.config";
  if (!dir.empty()) {
    std::ifstream in(dir + "/zel/win.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string dev = wininidevice(text);
    if (!dev.empty()) {
      g_deviceini = dir + "/zel/win.ini";
      return dev;
    }
  }
  const PaintCalls* pc = paintcalls();
  char desc[1024];
  if (pc && pc->printer(nullptr, desc, sizeof desc) == 0) return desc;
  return "";
}

// A message that ends the program before a job starts (no printer) goes where every message of a
// job goes: into the job's error file too, written whole, unless that is a file the job would
// read. Without it, a run with -xmb would end without a word.
void errfilesay(EngineContext* ctx, const PrintOpts& opts, const char* text) {
  const std::string name = opts.errname.empty() ? "ZELWP.ERR" : opts.errname;
  if (ossamefile(name.c_str(), opts.input.c_str())) return;
  if (const char16_t* ini = ctx->run->inipath) {
    char* n = FromUnicodeDup(ctx, ini, ENC_UTF8);
    const bool same = ossamefile(name.c_str(), n);
    memfree(ctx, n);
    if (same) return;
  }
  OsOut* o = nullptr;
  FILE* f = osoutopen(name.c_str(), "w", &o);
  if (!f) {
    if (!g_nobox) fprintf(stderr, "%s: %s\n", name.c_str(), strerror(errno));
    return;
  }
  bool ok = fprintf(f, "%s%s", text, lineend(text)) >= 0;
  ok = fclose(f) == 0 && ok;
  osoutdone(o, ok);
}

// The fatal stop of a job: the text goes to the error file (and the message window's stand-in,
// standard error), an empty error file is removed, and the job's frame takes over.
[[noreturn]] void PrintFatal(EngineContext* ctx, const char* text) { runabort(ctx, text); }

// 0 a readable LPF file, 1 cannot be opened or read, 2 not an LPF file (an empty one neither).
// The file starts with its first record's code: STX and four hex digits (a tolerant file) or "0"
// and three more, with control characters allowed between them; the code is that of a file start.
int LpfOpen_p(EngineContext* ctx, const std::string& name) {
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return 1;
  int c = getc(f), digits = c == 2 ? 4 : c == '0' ? 3 : -1, code = 0;
  for (int n = 0; digits > 0 && n < digits;) {
    int d = getc(f);
    if (d == EOF) break;
    if ((d >= 1 && d <= 30) || d == 127) continue;
    int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10
            : d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1;
    if (v < 0) {
      code = -1;
      break;
    }
    code = code * 16 + v, n++;
  }
  const bool failed = ferror(f);
  const int e = errno;
  fclose(f);
  // An empty file is readable: it is no LPF file, as one that ends inside its first code.
  if (failed) return errno = e, 1;
  if (digits < 0 || (code != LPF_FILE_START && code != LPF_FILE_START_2)) return 2;
  outstate(ctx)->tolerant = c == 2 ? 2 : 0;
  return 0;
}

struct Job {
  EngineContext* ctx;
  const PrintOpts& opts;
  PrintDest dest;
  PrintDevice dev;
  std::string outname;  // the output file, absolute; empty for the printer back-end
  int status = 0;
  WpLink* win = nullptr;  // the windows of the interactive road; null on the command line
  OsOut* errgo = nullptr;  // the error and log files, under their temporary names until the
  OsOut* loggo = nullptr;  // job ends
  bool staged = false;  // the line-printer text for a file port waits in a private file (stage)
  OsOut* stage = nullptr;
  std::u16string title = {};  // the output file as the command named it: the PDF's title
};

// Lets the windows through during a job and stops it when Cancel or Stop was chosen meanwhile.
// The Abort dialog's Cancel ends the printing quietly; Stop in the message window with 1612.
bool jobcancelled(Job& j) {
  if (!j.win) return false;
  j.win->pump(j.win);
  if (j.win->stopped) {
    j.win->stopped = false;
    PrintFatal(j.ctx, ZEL_Msg(j.ctx, 1612, MA_END));
  }
  return j.win->cancelled;
}

// The error or log file of the job, opened in the console's encoding. It is written under a
// temporary name beside it and takes its name at the end of the job only when the job wrote to
// it: an earlier file is replaced by the job's own messages or not at all, and a job ended by a
// signal or by a stop leaves it as it was.
FileStream* jobfile(EngineContext* ctx, const std::string& name, int msg, OsOut** go) {
  int enc = ctx->run->enc.console;
  const char* mode = BytesPerUnit(enc) > 1 ? "wb" : "w";
  // The stream goes on in the file made in its folder: the job keeps the record, which names
  // the file at the end of the job.
  FileStream* fs = fsopenout(ctx, enc, wide(ctx, name).c_str(), mode);
  if (fs) *go = fs->whole, fs->whole = nullptr;
  if (!fs) {
    int e = errno;
    osoutdone(*go, false);
    *go = nullptr;
    PrintFatal(ctx, ZEL_Msg(ctx, msg, MA_STR, name.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  return fs;
}

// Closes a job file (unless a stop has closed it already); it takes its name when something was
// written to it, else the earlier file stays, as it does after a refusal (refused). A device
// keeps what it was given.
void jobclose(EngineContext* ctx, FileStream* fs, OsOut*& go, int msg, bool refused) {
  if (fs) fsclose(ctx, fs);
  // Looked at in the folder it was made in, whatever became of the folder's name meanwhile.
  struct stat st {};
  const int fd = refused || !go ? -1 : osoutreopen(go, O_RDONLY | O_NONBLOCK);
  const bool wrote = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (fd >= 0) close(fd);
  const std::string path = go ? osoutpath(go) : "";
  if (osoutdone(go, wrote) != 0) {
    int e = errno;
    fprintf(stderr, "%s", ZEL_Msg(ctx, msg, MA_STR, path.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  go = nullptr;
}

// The printed document that cannot be ended, on the port's file or the printer's queue.
[[noreturn]] void notended(Job& j, const std::string& why) {
  const std::string file = j.dev.file();
  const std::string where = file.empty() ? "the printer " + j.dev.queue : file;
  PrintFatal(j.ctx, ZEL_Msg(j.ctx, 1876, MA_STR, where.c_str(), MA_STR, why.c_str(), MA_END));
}

[[noreturn]] void outfail(Job& j, const std::string& name, int e) {
  j.status = kindcode(j.ctx, EK_OUTPUT);
  PrintFatal(j.ctx, ZEL_Msg(j.ctx, 1496, MA_STR, name.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
}

// The lines of the file on the device's pages: false when a page cannot be begun or ended, or
// Cancel was chosen, which stop the drawing.
bool drawlines(Job& j, FILE* in, const PaintCalls* pc, PaintDev* d) {
  EngineContext* ctx = j.ctx;
  constexpr int kPaperH = 15840;
  PaintFont f;
  f.face = u"Courier";
  f.points = 10;
  pc->font(d, &f, nullptr, 0);
  const double height = 240, ascent = pc->ascent(d);
  int offx = 0, offy = 0;
  pc->offset(d, &offx, &offy);
  const int limit = int((kPaperH - 2 * offy) / height) - 1;
  const int enc = ctx->run->enc.reportout == ENC_UTF8 ? ENC_UTF8 : ctx->run->enc.reportoutbyte;
  std::string line;
  std::vector<char16_t> text(1024);
  bool ff = false, open = false, failed = false;
  int counter = 1;
  int lines = 0;
  while (!failed && textline(in, &line, &ff)) {
    if (++lines % 64 == 0 && jobcancelled(j)) failed = true;
    if (ff && open) {
      failed = pc->endpage(d) != 0;
      open = false, counter = 1;
    }
    if (line.empty()) {
      if (open || !ff) counter++;
    } else {
      if (!open) failed = failed || pc->beginpage(d) != 0, open = true;
      if (text.size() < line.size() * 2 + 2) text.resize(line.size() * 2 + 2);
      ToUnicode(ctx, line.c_str(), text.data(), int(text.size()), enc);
      int n = 0;
      while (text[size_t(n)]) n++;
      if (n > 0) pc->text(d, 0, counter * height - height + ascent, text.data(), n);
      counter++;
    }
    if (counter >= limit) {
      if (open) failed = failed || pc->endpage(d) != 0;
      open = false, counter = 1;
    }
  }
  if (open && pc->endpage(d) != 0) failed = true;
  return !failed;
}

// Line-printer text drawn line by line on the printer's pages, or on PDF pages for a file port.
void textpass(Job& j, FILE* in) {
  EngineContext* ctx = j.ctx;
  const PaintCalls* pc = paintcalls();
  if (!pc) PrintFatal(ctx, ZEL_Msg(ctx, 1872, MA_STR, j.dev.queue.c_str(), MA_END));
  PaintOpen o;
  o.docname = "Tarvel ZEL Print";
  std::string file = j.dev.file();
  // Letter, twips: the lines a page takes are counted for it, so the printer gets it too.
  constexpr int kPaperW = 12240, kPaperH = 15840;
  o.paperw = kPaperW, o.paperh = kPaperH;
  // The port's file is written under a temporary name and takes its own once it is whole.
  // The library opens it by the name of the descriptor made in its folder: that file, whatever
  // became of the folder's name meanwhile.
  OsOut* port = nullptr;
  FILE* made = nullptr;
  std::string at;
  if (!file.empty()) {
    made = osoutopen(file.c_str(), "wb", &port);
    if (!made) outfail(j, file, errno);
    at = osfdname(fileno(made));
    o.kind = PDK_PDF, o.file = at.c_str();
  } else {
    o.kind = PDK_PRINTER, o.printer = j.dev.queue.c_str();
  }
  char why[512] = "";
  PaintDev* d = pc->open(&o, why, sizeof why);
  if (made) fclose(made);
  if (!d) {
    osoutdone(port, false);
    PrintFatal(ctx, ZEL_Msg(ctx, 1873, MA_STR, why, MA_END));
  }
  bool drawn = false;
  try {
    drawn = drawlines(j, in, pc, d);
  } catch (...) {
    pc->end(d, 0, nullptr, 0);
    osoutdone(port, false);
    throw;
  }
  // A document not drawn whole, or cancelled, is given up: the port keeps what it had and the
  // queue gets nothing. A cancelled job ends quietly; a page that could not be drawn is said by
  // the document's own cause where it has one (a full disk).
  const bool cancelled = j.win && j.win->cancelled;
  *why = 0;
  bool ended = pc->end(d, drawn && !cancelled, why, sizeof why) == 0;
  if (osoutdone(port, ended && drawn && !cancelled) != 0 && ended)
    ended = false, snprintf(why, sizeof why, "%s", strerror(errno));
  if (cancelled) return;
  if (!ended) notended(j, *why ? why : "the printer did not take it");
  if (!drawn) notended(j, "a page cannot be drawn");
}

// PCL or PostScript as it stands, handed to the printer's queue raw (a file port was written
// by the back-end itself).
void rawpass(Job& j) {
  std::vector<std::string> args = {"lp", "-d", j.dev.queue, "-o", "raw", "--", j.outname};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int st = 0;
  // lp holds the print program's streams and none of its files.
  if (osspawn(argv.data(), 0, &pid) != 0) notended(j, std::string("lp: ") + strerror(errno));
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    notended(j, WIFEXITED(st) ? "lp ended with status " + std::to_string(WEXITSTATUS(st))
                              : std::string("lp did not end"));
}

// The printer pass after the playback: by the road the output file's kind takes to a printer.
void printerpass(Job& j) {
  const BackKind* b = backkind(outprinter(j.ctx));
  const int road = b ? b->road : BR_FILE;
  if (road != BR_TEXT && road != BR_RAW) return;  // PDF, HTML: the file is all
  if (road == BR_RAW && !j.dev.file().empty()) return;  // written into the port's file
  if (road == BR_RAW) return rawpass(j);
  FILE* in = fopen(j.outname.c_str(), "rb");
  if (!in) outfail(j, j.outname, errno);
  try {
    textpass(j, in);
  } catch (...) {
    fclose(in);
    throw;
  }
  fclose(in);
}

// The files a job reads that a user may name: the LPF file, the settings file and the win.ini of
// the printer.
std::vector<std::string> jobreads(EngineContext* ctx, const Job& j) {
  std::vector<std::string> reads = {j.opts.input};
  if (const char16_t* ini = ctx->run->inipath) {
    char* n = FromUnicodeDup(ctx, ini, ENC_UTF8);
    reads.emplace_back(n);
    memfree(ctx, n);
  }
  // The win.ini the printer comes from: its port may not name it.
  if (!j.dev.queue.empty() && !g_deviceini.empty()) reads.push_back(g_deviceini);
  return reads;
}

// A job's output is never a file it reads, and no two of its outputs share a file (a log and an
// error file opened as one would write over each other): what the job reads (the LPF file, the
// settings and message files, the pictures the file draws) and what it writes join the job's list of files, and an output
// that the list holds already is refused before anything is opened, since the error and log
// files are emptied as they open. The back-end's own further files (the HTML frameset, contents
// and burst pages) join where their names are made. A device, a terminal or a pipe is no file:
// any number of outputs may go there.
void outguard(Job& j, const std::string& errname, const std::string& logname) {
  EngineContext* ctx = j.ctx;
  osoutkeep(nullptr);
  for (const std::string& r : jobreads(ctx, j)) osoutkeep(r.c_str());
  if (FILE* m = msgfp(ctx)) osoutkeepfd(fileno(m));
  // So are the pictures the file draws.
  if (LpfOpen_p(ctx, j.opts.input) == 0) outpictures(ctx, wide(ctx, j.opts.input).c_str());
  auto claim = [&](const char* what, const std::string& path) {
    outclaim(ctx, path.c_str(), what, EK_CMDLINE);
  };
  claim("the error file (-E)", errname);
  claim("the log file (-O)", logname);
  const std::string port = j.dev.file();
  const char* portwhat = j.dest.wpmode && j.opts.fgiven ? "the output file (-F)" : "the printer's port file";
  if (!j.outname.empty()) claim(j.outname == port ? portwhat : "the output file (-F)", j.outname);
  // The HTML frameset and contents are named from the output file as the back-end makes them,
  // after the error and log files have opened: they join here.
  const OutOpts* o = ctx->out;
  if (!j.outname.empty() && outkind(ctx, outprinter(ctx)) == PK_HT && o->outfilemode == 0 &&
      !o->ehtmlmode) {
    const std::u16string base =
        outbeside(ctx, wide(ctx, j.outname), wide(ctx, j.opts.input).c_str(), u".htm");
    for (const char16_t* tail : {u"_frm.htm", u"_toc.htm"})
      if (char* n = FromUnicodeDup(ctx, htcompanion(base, tail).c_str(), ENC_UTF8)) {
        claim(tail[1] == u'f' ? "the HTML frameset" : "the HTML contents", n);
        memfree(ctx, n);
      }
  }
  // The printer's file: that of -F on the printer back-end, else a file port written into.
  if (!port.empty() && (j.dest.wpmode || !j.dest.tofile)) claim(portwhat, port);
}

void jobrun(Job& j, FileStream** err, FileStream** log, const std::string& errname,
            const std::string& logname) {
  EngineContext* ctx = j.ctx;
  RunState* r = ctx->run;
  outguard(j, errname, logname);
  *err = jobfile(ctx, errname, 1630, &j.errgo);
  r->err = *err;
  memfree(ctx, r->errname);
  r->errname = memwcsdup(ctx, wide(ctx, errname).c_str());
  *log = jobfile(ctx, logname, 1627, &j.loggo);
  r->log = *log;
  // A section written twice, said at start-up, goes into the job's error file too.
  if (!g_iniagain.empty()) {
    const int echo = r->conecho;
    r->conecho = 0;
    errprintf(ctx, "%s", g_iniagain.c_str());
    r->conecho = echo;
  }
  // Line-printer text drawn into a port's file waits for the drawing in a file of the job's own.
  if (j.staged) {
    FILE* f = osoutprivate("wb", &j.stage);
    if (!f) outfail(j, ostempdir(), errno);
    fclose(f);
    j.outname = osoutname(j.stage);
  }

  int open = LpfOpen_p(ctx, j.opts.input);
  if (open != 0) {
    int e = errno;
    j.status = kindcode(ctx, EK_SOURCE);
    // A file that opens but is no LPF file has no system error to name: the reason says what
    // the file is instead.
    PrintFatal(ctx, open == 2 ? ZEL_Msg(ctx, 1690, MA_STR, j.opts.input.c_str(), MA_STR,
                                        "not an LPF file", MA_STR,
                                        "the file is empty or does not begin with an LPF record",
                                        MA_END)
                              : ZEL_Msg(ctx, 1690, MA_STR, j.opts.input.c_str(), MA_INT, e,
                                        MA_STR, strerror(e), MA_END));
  }
  DispState* d = dispstate(ctx);
  memfree(ctx, d->outname);
  d->outname = nullptr;
  // Enhanced HTML: the playback draws the charts' pictures (and with -printer:ep the PDF) for the
  // converter into a folder of the job's own beside the output, and the converter writes its
  // pages there; all take their names only once it has succeeded, so that a failed job leaves
  // nothing of its own and every earlier file as it was.
  const bool eh = ctx->out->ehtmlmode && !j.dest.wpmode && !j.outname.empty();
  EhFolder folder;
  if (eh) ehfolder(ctx, wide(ctx, j.outname), wide(ctx, j.opts.input).c_str(), folder);
  if (eh) {
    d->outname = memwcsdup(ctx, folder.out.c_str());
  } else if (!j.outname.empty()) {
    d->outname = memwcsdup(ctx, wide(ctx, j.outname).c_str());
  } else if (!j.dev.file().empty()) {
    // The printer back-end draws into the port's file as PDF.
    d->outname = memwcsdup(ctx, wide(ctx, j.dev.file()).c_str());
  } else if (!ctx->out->winprinter) {
    // The back-end prints on the queue: a driver or port the entry leaves out stands as "none".
    auto or_none = [](const std::string& s) { return s.empty() ? std::string("none") : s; };
    std::string text = j.dev.queue + "," + or_none(j.dev.driver) + "," + or_none(j.dev.port);
    ctx->out->winprinter = FromUnicodeDup(ctx, wide(ctx, text).c_str(), ENC_UTF8);
  }

  // A file that cannot be opened is the input's failure, whatever the reason.
  j.status = kindcode(ctx, EK_SOURCE);
  LpfReader* rd = lpfopen(ctx, wide(ctx, j.opts.input).c_str());
  j.status = kindcode(ctx, EK_OUTPUT);  // a stop from here on is the output's
  int kind = d->filekind;
  r->outdropped = 0;
  outstate(ctx)->refused = 0;
  try {
    lpfplay(ctx, rd);
  } catch (...) {
    lpfrclose(ctx, rd);
    d->filekind = kind;
    // A file refused whole before any page was drawn: the input's failure, nothing written.
    if (outstate(ctx)->refused) j.status = kindcode(ctx, EK_SOURCE);
    throw;
  }
  lpfrclose(ctx, rd);
  // A back-end that could not write all of the report has said so. A document that cannot be
  // made or ended goes no further; one with a piece left out (a picture or chart drawn as its
  // crossed box) still goes to the printer, and the job's status says what was left out.
  if (r->outdropped == OD_DOCUMENT || (r->outdropped && eh)) return;
  // Enhanced HTML: the playback has drawn the charts' pictures; the converter writes the pages.
  if (!jobcancelled(j) && eh) {
    runehtml(ctx, wide(ctx, std::filesystem::absolute(j.opts.input).string()).c_str(),
             folder.out.c_str());
    ehfolderplace(ctx, folder, wide(ctx, j.outname));
  }
  // The file's printer record may have set the kind while none was chosen; the printer pass
  // goes by the kind that was written.
  if (!jobcancelled(j) && !j.dest.wpmode && !j.dest.tofile) printerpass(j);
  d->filekind = kind;
  j.status = r->outdropped ? kindcode(ctx, EK_OUTPUT) : 0;
}

int PrintJob(EngineContext* ctx, const PrintOpts& opts, PrintDest dest, const PrintDevice& dev,
             WpLink* win = nullptr, const std::string& output = "") {
  RunState* r = ctx->run;
  Job j{ctx, opts, dest, dev, "", 0, win};
  if (!dest.wpmode) {
    // The name chosen in Print To File, or the one -F and the input give; either takes the
    // kind's own extension where the kind has one.
    std::string name = printjobname(opts.input, output, opts.fgiven, opts.fname, r->printerkind,
                                    ctx->out->pdfmode, ctx->out->ehtmlmode, ctx->out->outfilemode);
    j.outname = std::filesystem::absolute(name).lexically_normal().string();
    // A PDF is titled with its name as the command gave it, as a run titles its PDF.
    j.title = wide(ctx, printjobname(opts.named.empty() ? opts.input : opts.named, output, opts.fgiven, opts.fname,
                                     r->printerkind, ctx->out->pdfmode, ctx->out->ehtmlmode, ctx->out->outfilemode));
    // A printer whose port is a file: PCL and PostScript are written there, whole; line-printer
    // text is drawn there from a file of the job's own. The report's own file stays as it is.
    const BackKind* b = backkind(r->printerkind);
    if (!dest.tofile && !j.dev.file().empty() && b && (b->road == BR_RAW || b->road == BR_TEXT)) {
      j.dev.port = std::filesystem::absolute(j.dev.file()).lexically_normal().string();
      j.outname = b->road == BR_RAW ? j.dev.port : "";
      j.staged = b->road == BR_TEXT;
    }
  } else if (opts.fgiven) {
    // -F names the printer back-end's PDF file.
    std::string name = opts.fname.empty() || opts.fname.back() == '/'
                           ? printoutname(opts.input, true, opts.fname, PK_WP, 0, 0, 0)
                           : opts.fname;
    j.dev = PrintDevice{};
    j.dev.port = std::filesystem::absolute(name).lexically_normal().string();
  }
  const std::string errname = opts.errname.empty() ? "ZELWP.ERR" : opts.errname;
  const std::string logname = opts.logname.empty() ? "ZELWP.LOG" : opts.logname;
  FileStream *err = nullptr, *log = nullptr;
  r->exitcode = -1;
  r->announce = 0;
  // A stop of the job writes its text into the error file and the message window (standard error
  // on the command line), never into a box that would hold the job up.
  const int noerrbox = r->noerrbox;
  r->noerrbox = 1;
  ctx->drv->reportuser = 1;
  std::string base = opts.input.substr(opts.input.rfind('/') + 1);
  if (win) {
    win->cancelled = win->stopped = false;
    win->msgopen(win);
    if (win->msgdetach) win->msgdetach(win);
    conmsgreport(opts.input.c_str());
    // A job that prints on a printer can be cancelled from its Abort dialog.
    const BackKind* b = backkind(r->printerkind);
    if (!dest.tofile && (dest.wpmode || (b && b->road != BR_FILE)))
      win->abortopen(win, opts.input,
                     !j.dev.file().empty() ? j.dev.file()
                     : j.dev.port.empty()  ? j.dev.queue
                                           : j.dev.queue + " on " + j.dev.port);
    win->jobwindow(win, true, base);
  }
  ctx->out->pdftitle = j.title.empty() ? nullptr : j.title.c_str();
  bool refused = false;
  try {
    jobrun(j, &err, &log, errname, logname);
  } catch (const ZelAbort&) {
    // A further file of the back-end that would replace what the job reads, or that another of
    // its outputs holds (a chart's picture named like the log): the command line's fault, as a
    // named output's is. The refusal goes to standard error only, as one found before the job's
    // files open does: the earlier error and log files stay as they were.
    if (r->exitcode == kindcode(ctx, EK_CMDLINE)) j.status = r->exitcode, refused = true;
    if (j.status == 0) j.status = kindcode(ctx, EK_OUTPUT);
    err = r->err == err ? err : nullptr;  // the stop has closed an error file of its own
  }
  ctx->out->pdftitle = nullptr;
  osoutdone(j.stage, false);
  osoutkeep(nullptr);  // the next job reads a file of its own
  r->noerrbox = noerrbox;
  if (r->err == r->log) err = nullptr;
  r->err = r->log = nullptr;
  jobclose(ctx, err, j.errgo, 1687, refused);
  jobclose(ctx, log, j.loggo, 1685, refused);
  if (win) {
    win->abortclose(win);
    win->jobwindow(win, false, base);
  }
  return j.status;
}

// The interactive road: the program's half of the link to its windows.
struct Prog {
  EngineContext* ctx;
  PrintOpts* opts;
};

int wpjob(WpLink* l, const std::string& input, const std::string& output) {
  Prog& g = *static_cast<Prog*>(l->prog);
  EngineContext* ctx = g.ctx;
  RunState* r = ctx->run;
  r->printerkind = l->modes.printerkind, ctx->out->pdfmode = l->modes.pdfmode;
  ctx->out->ehtmlmode = l->modes.ehtmlmode, ctx->out->wpmode = l->modes.wpmode;
  PrintOpts opts = *g.opts;
  opts.input = opts.named = input;
  opts.fgiven = false;
  PrintDest dest{l->modes.tofile, l->modes.wpmode};
  // These kinds make a file whatever the box says; nothing goes to the printer.
  if (backfileonly(r->printerkind, ctx->out->pdfmode)) dest.tofile = 1;
  if (dest.tofile && dest.wpmode) dest.tofile = 0;
  PrintDevice dev;
  splitdevice(l->device, &dev);
  // The Windows printer printed to a file draws into the file chosen for its port.
  std::string out = output;
  if (l->modes.wpmode && !output.empty()) dev.port = "FILE:" + output, out.clear();
  if (!dest.wpmode) r->printerkind = l->modes.printerkind;
  l->busy = true;
  int st = PrintJob(ctx, opts, dest, dev, l, out);
  l->busy = false;
  l->modes.ehtmlmode = ctx->out->ehtmlmode;
  return st;
}

void wpsetup(WpLink* l, const std::string& queue) {
  const PaintCalls* pc = paintcalls();
  char desc[1024];
  if (pc && pc->printer(queue.c_str(), desc, sizeof desc) == 0) l->device = desc;
}

const char* wptext(WpLink* l, int msg, const char* arg) {
  EngineContext* ctx = static_cast<Prog*>(l->prog)->ctx;
  return arg ? ZEL_Msg(ctx, msg, MA_STR, arg, MA_END) : ZEL_Msg(ctx, msg, MA_END);
}

WpWinLib wpwinload(std::string* why) {
  char dirbuf[PATH_MAX];
  if (!osmoddir(dirbuf, sizeof dirbuf - 16)) dirbuf[0] = 0;
  std::string dir = dirbuf;
  osruntimedir();
  void* lib = dlopen((dir + "libzelwpwin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    *why = dlerror();
    return {};
  }
  WpWinLib w{reinterpret_cast<ZelWpWin>(dlsym(lib, "zelwpwin")),
             reinterpret_cast<ZelWpWinApp>(dlsym(lib, "zelwpwinapp")),
             reinterpret_cast<ZelWpWinBox>(dlsym(lib, "zelwpwinbox"))};
  if (!w.run || !w.app) *why = dir + "libzelwpwin.so has no entry for the windows";
  return w;
}

// A screen the windows can be shown on.
bool havescreen() {
  const char* qpa = getenv("QT_QPA_PLATFORM");
  if (qpa && strcmp(qpa, "offscreen") == 0) return false;
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* d = getenv(v); d && *d) return true;
  return false;
}

int interactive(EngineContext* ctx, PrintOpts* opts, bool java, const std::string& unread,
                int argc, char** argv) {
  // Without a display nothing of the window toolkit is loaded: the reason is said as the viewer
  // says it.
  char reach[512] = "";
  if (!uireachable(reach, sizeof reach)) {
    box(ctx, (std::string("zelwp: no window can be shown: ") + reach).c_str());
    return kindcode(ctx, EK_WINDOW);
  }
  // The windows' application comes first: the printer look-up below runs in it.
  std::string why;
  WpWinLib win = wpwinload(&why);
  if (!win.run || !win.app) {
    box(ctx, why.c_str());
    return kindcode(ctx, EK_WINDOW);
  }
  if (!win.app(argc, argv)) {
    box(ctx, "zelwp: no window can be shown: the display cannot be reached");
    return kindcode(ctx, EK_WINDOW);
  }
  std::string device = ctx->out->winprinter ? ctx->out->winprinter : printerdevice();
  PrintDevice dev;
  if (!splitdevice(device, &dev)) {
    if (!unread.empty()) box(ctx, unread.c_str());
    earlybox(ctx, ZEL_Msg(ctx, 1917, MA_STR, "$XDG_CONFIG_HOME/zel/win.ini", MA_END));
    return kindcode(ctx, EK_WINDOW);
  }
  opts->fgiven = false;  // an -F of the command line is dropped
  static WpLink link;
  static Prog prog{ctx, opts};
  RunState* r = ctx->run;
  link.prog = &prog;
  link.modes = WpModes{r->printerkind, ctx->out->pdfmode, ctx->out->ehtmlmode, ctx->out->wpmode, 0};
  link.java = java;
  link.startbox = unread;
  link.nomsgbox = g_nobox;
  link.device = device;
  const char16_t* zeldir = getenvini(ctx, u"ZELDIR");
  if (zeldir && *zeldir) {
    char* d = FromUnicodeDup(ctx, zeldir, ENC_UTF8);
    link.helpurl = std::string("file://") + d + "/Help/ZEL_Printer/help.htm";
    memfree(ctx, d);
  }
  link.about = "ZELP/8.2/PC/Windows 2000/Jan 26 2004";
  link.job = wpjob;
  link.setup = wpsetup;
  link.text = wptext;
  conmsglink(&link);
  r->conecho = !g_nobox;
  return win.run(&link, argc, argv);
}

}  // namespace

// The run of the program; the context it makes goes into made.
static int wpmain(int argc, char** argv, EngineContext** made) {
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-help") || !strcmp(argv[i], "-h") ||
        !strcmp(argv[i], "-?")) {
      fputs(kUsage, stdout);
      return 0;
    }
  // The engine's build with the program's own caption for its boxes.
  static BuildProfile profile = engprofile;
  profile.caption = "Tarvel ZEL Print";
  profile.conmsg = conmsg_p;
  g_replayonly = true;
  g_argc = argc, g_argv = argv;
  EngineContext* ctx = *made = profnew(&profile);
  if (!ctx) return 16;
  g_callable = 1;
  ctx->run->nobanner = NB_OFF;  // the message window always opens with the banner
  std::vector<std::string> words = {"zelwp"};
  for (int i = 1; i < argc; i++) words.emplace_back(argv[i]);

  for (size_t i = 1; i < words.size(); i++)
    if (isxmb(words[i])) g_nobox = true, ctx->run->noerrbox = 1;

  // The early flags (-ZEN, -ZIF, -ZMF) and the message file, from the words as one line.
  std::string line = "zelwp";
  for (size_t i = 1; i < words.size(); i++) line += ' ', cmdquote(line, words[i].c_str());
  if (const char* m = msginit(ctx, wide(ctx, line).c_str())) {
    earlybox(ctx, m);
    return kindcode(ctx, EK_EARLY);
  }
  try {
    ctx->drv->reportuser = 0;  // the stop's text is shown here, once
    ReadEncodingSettings(ctx);
  } catch (const ZelAbort&) {
    // An encoding setting of an unknown name: a bad setting, its message without the usage.
    earlybox(ctx, msgtext(ctx));
    return kindcode(ctx, EK_CMDLINE);
  }

  navimgdflt(ctx);
  ctx->out->trailblank = u' ';
  ctx->out->outfilemode = 0;
  ctx->out->htstandard = 0;
  iniloadprint(ctx, settingbox);
  bool valid = !ctx->drv->inipending;
  // A section written twice is said, not stopped for: only its first appearance is read.
  g_iniagain = iniagainlist(ctx);
  if (!g_nobox) fputs(g_iniagain.c_str(), stderr);
  const char16_t* jvm = getenvini(ctx, u"ZEL_USEJVM");
  ctx->db->usejvm = !(jvm && ustricmp(ctx, jvm, u"FALSE") == 0);

  PrintOpts opts;
  printscan(ctx, words, &opts, box);
  printcheck(ctx, &opts, box);
  // Enhanced HTML is made by the Java converter: a runtime or its version must be configured.
  // An absent or empty version counts as the default 141.
  const char16_t* jre = getenvini(ctx, u"ZEL_JRE_EXE");
  const char16_t* jrever = getenvini(ctx, u"ZEL_JRE_VER");
  const char16_t* version = jrever && *jrever ? jrever : u"141";
  const bool java = (jre && *jre) || *version;
  // Wrong words: after what was wrong, how the program is used.
  if (opts.bad && !g_nobox) fputs(kUsage, stderr);
  if (!valid || opts.bad) return kindcode(ctx, EK_CMDLINE);
  if (ctx->out->ehtmlmode && !java) {
    box(ctx, ZEL_Msg(ctx, 1965, MA_END));
    return kindcode(ctx, EK_CMDLINE);
  }

  std::string unread;
  if (!opts.input.empty() && access(opts.input.c_str(), R_OK) != 0) {
    // A file that cannot be read is shown and the windows take over, where there is a screen
    // to show them on; otherwise the run ends here.
    int e = errno;
    unread = ZEL_Msg(ctx, 1690, MA_STR, opts.input.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END);
    if (g_nobox || !havescreen()) {
      box(ctx, unread.c_str());
      return kindcode(ctx, EK_SOURCE);
    }
    opts.input.clear();
  }
  if (opts.input.empty()) return interactive(ctx, &opts, java, unread, argc, argv);
  // The job of the command line finishes once it has delivered (the windows' jobs deliver as
  // they go: the program lives on after them).
  osrunstart();
  RunState* r = ctx->run;
  PrintDest dest = printdest(opts.fgiven, ctx->out->wpmode, r->printerkind, ctx->out->pdfmode);
  ctx->out->wpmode = dest.wpmode;
  if (dest.wpmode && !opts.row) printerset(ctx, printerrows[std::size(printerrows) - 1]);
  PrintDevice dev;
  if (!dest.tofile && !(dest.wpmode && opts.fgiven)) {
    std::string text = ctx->out->winprinter ? ctx->out->winprinter : printerdevice();
    if (!splitdevice(text, &dev)) {
      const std::string m = ZEL_Msg(ctx, 1917, MA_STR, "$XDG_CONFIG_HOME/zel/win.ini", MA_END);
      earlybox(ctx, m.c_str());
      errfilesay(ctx, opts, m.c_str());
      return kindcode(ctx, EK_WINDOW);
    }
  }
  r->conecho = !g_nobox;
  return PrintJob(ctx, opts, dest, dev);
}

int main(int argc, char** argv) {
  // The fatal signals wait until the handler that ends the job's files is in place.
  sigset_t held;
  ossignalshold(&held);
  osstdfds();
  ossignalslet(&held);
  EngineContext* ctx = nullptr;
  try {
    return wpmain(argc, argv, &ctx);
  } catch (const ZelAbort&) {
    // A stop that no step above catches (its text shown as the run shows it) still ends the
    // program with a status, and takes away the files not yet named.
    osoutgone();
    return !ctx ? 16 : ctx->run->exitcode ? ctx->run->exitcode : kindcode(ctx, EK_INTERNAL);
  }
}
