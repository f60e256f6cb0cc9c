// lpfdump: prints an LPF file one record a line: the code in hex, its name and its decoded
// fields in payload order. Passwords are shown as ***; in a table dump a blank row shows as
// "blank" and a null cell as "null".
//
//   lpfdump [-ZIF<settings file>] file.lpf...
//   lpfdump [-ZIF<settings file>] --replay KIND OUT file.lpf
//
// The second form replays the file through the output dispatcher into the back-end of printer
// kind KIND (lp, ...), which writes OUT; nothing goes to standard output, and what the back-end
// reports (a chart, picture or bar code it leaves out) goes to standard error.
//
// Exit status 0, 1 when a file is damaged or cannot be read (the message goes to standard
// error after the records read so far) or a replay could not write its output, 7 when a replay
// wrote its output whole but left something out (a picture, chart or bar code it could not
// draw, named on standard error), as a run ends then, 2 for a wrong command line (a word that
// is no flag of the program, OUT naming the file replayed or another file the replay reads among
// them, a picture it draws too), a kind without back-end, a settings file that cannot be read or
// has a bad setting (its problems listed as a run lists them; an encoding of an unknown name
// among them), or standard HTML asked for in a UTF-8 output encoding (ENCODING-REPORT-OUTPUT or
// ENCODING of the settings), which a run refuses too.
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/run/driver.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/unikit/utf.h"

namespace {

std::string utf8(const char16_t* t) {
  const std::u16string_view v = t;
  std::string out;
  for (size_t i = 0; i < v.size();) {
    char32_t c = utf16next(v.data(), v.size(), &i);
    if (c == '"' || c == '\\') {
      out += '\\', out += char(c);
    } else if (c < 32 || c == 127) {
      char b[16];
      snprintf(b, sizeof b, "\\x%02X", unsigned(c));
      out += b;
    } else {
      utf8put(out, c);
    }
  }
  return out;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal + std::string at -O2.
std::string text(const char16_t* t) {
  if (!t) return "-";
  std::string s(1, '"');
  s += utf8(t);
  s += '"';
  return s;
}

void show(const LpfRec& rec) {
  const LpfRow* row = lpfrow(rec.code);
  std::string line;
  char head[64];
  snprintf(head, sizeof head, "%04X %s", unsigned(rec.code), row ? row->name : "?");
  line = head;
  for (int i = 0; i < rec.nslots; i++) {
    const LpfSlot& s = rec.pay[i];
    line += ' ';
    switch (rec.kinds[i]) {
      case 'C': case 'M': {
        char16_t c[2] = {char16_t(s.i), 0};
        line += '\'';
        line += utf8(c);
        line += '\'';
        break;
      }
      case 'N': case 't': case 'T': case 'X': line += text(s.t); break;
      case 'l': case 'L': line += text(s.l ? s.l->text : nullptr); break;
      case 'P': line += s.t ? "***" : "-"; break;
      case 'Y': line += s.i == 0xFFFE ? "blank" : "null"; break;
      case 'D': {
        char b[40];
        snprintf(b, sizeof b, "%g", s.d);
        line += b;
        break;
      }
      default: line += std::to_string(s.i); break;
    }
  }
  puts(line.c_str());
}

std::string exedir() {
  char b[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  if (n <= 0) return ".";
  b[n] = 0;
  std::string p(b);
  size_t s = p.rfind('/');
  return s == std::string::npos ? "." : p.substr(0, s);
}

// The run of the program; the context it makes goes into made.
int dump(int argc, char** argv, EngineContext** made) {
  std::string ini;
  int first = 1;
  if (argc > 1 && strncmp(argv[1], "-ZIF", 4) == 0) ini = argv[1] + 4, first = 2;
  const char *kind = nullptr, *out = nullptr;
  if (first < argc && !strcmp(argv[first], "--replay")) {
    if (first + 4 != argc) first = argc;  // KIND, OUT and one file
    else kind = argv[first + 1], out = argv[first + 2], first += 3;
  }
  // The words left name files: one that begins with '-' is a flag this program does not know
  // (or --help), never a file to open, and nothing is dumped.
  bool wrong = first >= argc;
  for (int i = first; i < argc; i++) wrong = wrong || argv[i][0] == '-';
  if (wrong || (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))) {
    fprintf(stderr,
            "usage: lpfdump [-ZIF<settings file>] file.lpf...\n"
            "       lpfdump [-ZIF<settings file>] --replay KIND OUT file.lpf\n");
    return 2;
  }
  EngineContext* ctx = *made = engnew();
  g_callable = 1;
  const std::string msgs = exedir() + "/zelerr.dat";
  if (const char* err = msgfileload(ctx, utf8to16(msgs).c_str())) fprintf(stderr, "%s", err);
  // Without a settings file a replay writes with the settings' built-in values, as a run with a
  // file that names none of them.
  if (ini.empty()) inidefaults(ctx);
  if (!ini.empty()) {
    // A settings file that cannot be read would leave every key the user named unread: refused,
    // as a run refuses it.
    if (const char* m = iniaccess(ctx, ini.c_str())) {
      fprintf(stderr, "lpfdump: %s%s", m, lineend(m));
      ctxfree(ctx);
      return 2;
    }
    // A replay writes with the run's settings: PDF bookmarks, compression, compatibility, the
    // fonts to embed. A settings file a run would stop on is refused here the same way.
    ctx->run->inipath = memwcsdup(ctx, utf8to16(ini).c_str());
    // A section written twice is said, as a run says it: only its first appearance is read.
    fputs(iniagainlist(ctx).c_str(), stderr);
    std::string bad = iniproblems(ctx);
    if (!bad.empty()) {
      fputs(bad.c_str(), stderr);
      ctxfree(ctx);
      return 2;
    }
    // So is an encoding setting of a name no encoding has.
    if (const std::u16string enc = UnknownEncodingSetting(ctx); !enc.empty()) {
      const char* m = ZEL_Msg(ctx, 1957, MA_WSTR, enc.c_str(), MA_END);
      fprintf(stderr, "lpfdump: %s%s", m, lineend(m));
      ctxfree(ctx);
      return 2;
    }
  }
  // No converter runs here: ht is always the HTML the engine writes itself.
  ctx->out->htstandard = 1;
  // KIND is a -PRINTER: value whose output the build can write.
  const PrinterRow* row = nullptr;
  for (const PrinterRow& p : printerrows)
    if (kind && !strcasecmp(p.flag, kind)) row = &p;
  if (kind && !(row && backendof(ctx, row))) {
    fprintf(stderr, "lpfdump: printer kind '%s' has no back-end; the kinds with one:", kind);
    for (const PrinterRow& p : printerrows)
      if (backendof(ctx, &p)) fprintf(stderr, " %s", p.flag);
    fprintf(stderr, "\n");
    ctxfree(ctx);
    return 2;
  }
  // Standard HTML in a UTF-8 output encoding that the settings ask for is refused, as a run and
  // the print program refuse it.
  if (row && row->kind == PK_HT && utf8outasked(ctx)) {
    const char* m = ZEL_Msg(ctx, 1669, MA_END);
    fprintf(stderr, "lpfdump: %s%s", m, lineend(m));
    ctxfree(ctx);
    return 2;
  }
  // What a replay reads (the page file, the settings, the messages, the pictures the file draws)
  // is never its output: OUT naming one of them by any name is refused before anything is
  // written, and the back-end's own further files (HTML's frames) are refused where they open.
  if (row) {
    const char* reads[] = {argv[first], ini.c_str(), msgs.c_str()};
    for (const char* read : reads)
      if (*read) osoutkeep(read);
    outpictures(ctx, utf8to16(argv[first]).c_str());
    if (osoutclaim(out, "OUT") != OSCLAIM_OK) {
      const char* m = ZEL_Msg(ctx, 1636, MA_STR, out, MA_END);
      fprintf(stderr, "lpfdump: %s%s", m, lineend(m));
      ctxfree(ctx);
      return 2;
    }
  }
  // The back-ends' messages go to standard error as they come.
  FileStream errs{};
  errs.stream = stderr;
  errs.encoding = ENC_UTF8;
  errs.little = 1;
  ctx->run->err = &errs;
  int status = 0;
  for (int i = first; i < argc; i++) {
    LpfReader* rd = nullptr;
    ctx->drv->reportuser = 0;  // messages are ours to print
    // A dump is read as a report; a replay may be handed a file still being written.
    if (!row && osouttemp(argv[i], ".lpf")) {
      fprintf(stderr, "lpfdump: %s: the unfinished file of a run that was killed (a temporary "
                      "name), no report; it may be deleted\n", argv[i]);
      status = 1;
      continue;
    }
    try {
      rd = lpfopen(ctx, utf8to16(argv[i]).c_str());
      if (row) {
        printerset(ctx, *row);
        dispstate(ctx)->outname = memwcsdup(ctx, utf8to16(out).c_str());
        lpfplay(ctx, rd);
        lpfrclose(ctx, rd);
        rd = nullptr;
        // An output written whole with something left out (a picture drawn as a crossed box)
        // ends as a run ends then; one the back-end could not make or end is not written.
        if (ctx->run->outdropped == OD_DOCUMENT) status = 1;
        else if (ctx->run->outdropped) status = ctx->run->exitcodes[EK_OUTPUT];
        continue;
      }
      rd->dumps = 1;
      LpfRec rec;
      int last = -1;
      while (lpfrrec(ctx, rd, &rec)) {
        show(rec);
        last = rec.code;
        lpfrfree(ctx, &rec);
      }
      // A finished file ends with the end of its document: one that stops before was cut.
      if (last != LPF_END_DOC) runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
    } catch (const ZelAbort&) {
      fflush(stdout);
      // A stop without a text of its own (the PDF kit's error) has written its reason already.
      const char* m = ctx->drv->stoptext;
      if (*m) fprintf(stderr, "lpfdump: %s: %s%s", argv[i], m, lineend(m));
      // A further file of the back-end that would replace what the replay reads: the command
      // line's fault, as OUT is.
      status = ctx->run->exitcode == ctx->run->exitcodes[EK_CMDLINE] ? 2 : 1;
    }
    lpfrclose(ctx, rd);
  }
  ctx->run->err = nullptr;
  ctxfree(ctx);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The fatal signals wait until the handler that ends the replay's output is in place.
  sigset_t held;
  ossignalshold(&held);
  osstdfds();
  ossignalslet(&held);
  osrunstart();
  EngineContext* ctx = nullptr;
  try {
    return dump(argc, argv, &ctx);
  } catch (const ZelAbort&) {
    // A stop that no step above catches still ends the program with its text and a status, and
    // takes away the output not yet named.
    osoutgone();
    fflush(stdout);
    const char* m = ctx ? ctx->drv->stoptext : "";
    if (*m) fprintf(stderr, "lpfdump: %s%s", m, lineend(m));
    return 1;
  }
}
