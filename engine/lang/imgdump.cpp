// The program image as text, for debugging and for comparing compilations: statements with
// their rows, code words, string-pool texts, symbols and forward references.
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/fstream.h"
#include "platform/os/os.h"
#include "platform/unikit/utf.h"

namespace {

// Engine text as UTF-8; control characters (the LOCAL mark among them) as \uXXXX.
void puttext(FILE* out, const char16_t* s) {
  const std::u16string_view t = s ? s : u"";
  std::string b;
  for (size_t i = 0; i < t.size();) {
    char32_t c = utf16next(t.data(), t.size(), &i);
    if (c < 0x20 || c == 0x7F) {
      char e[8];
      snprintf(e, sizeof e, "\\u%04X", unsigned(c));
      b += e;
    } else {
      utf8put(b, c);
    }
  }
  fputs(b.c_str(), out);
}

const char* typename_(vartype t) {
  static const char* const names[] = {
      "none",   "txtcol", "fltcol", "txtvar", "fltvar", "txtlit", "fltlit", "decvar",
      "deccol", "declit", "intvar", "intcol", "intlit", "datvar", "datcol", "datlit",
      "type16", "type17", "type18", "type19", "type20", "type21"};
  return t < std::size(names) ? names[t] : "type?";
}

}  // namespace

void imgdump(EngineContext* ctx, FILE* out) {
  const PgmImage& g = img(ctx);
  unsigned nl = g.lines ? g.nlines : 0;
  fprintf(out, "statements %u\n", nl ? nl - 1 : 0);
  for (unsigned s = 1; s < nl; ++s) {
    const progline& l = g.lines[s];
    fprintf(out, "%5u ", s);
    if (l.cmd >= 0 && l.cmd < CMD_ROWS) puttext(out, cmdtab[l.cmd].name);
    else fprintf(out, "row%d", l.cmd);
    fprintf(out, " a1=%u a2=%u line=%u\n", l.a1, l.a2, l.lineno);
  }
  unsigned nw = g.pars ? g.npars : 0;
  fprintf(out, "words %u\n", nw ? nw - 1 : 0);
  for (unsigned w = 1; w < nw; ++w) {
    if (g.pars[w] == NOPAR) fprintf(out, "%5u NOPAR\n", w);
    else fprintf(out, "%5u %u\n", w, g.pars[w]);
  }
  fprintf(out, "pool\n");
  if (g.pool) {
    for (uint32_t o = 5; o < g.poolnext;) {
      uint32_t start = o;
      while (o < g.poolnext && g.pool[o]) ++o;
      fprintf(out, "%5u \"", start);
      for (uint32_t k = start; k < o; ++k) {
        char16_t one[2] = {g.pool[k], 0};
        puttext(out, one);
      }
      fprintf(out, "\"\n");
      ++o;
    }
  }
  unsigned ns = g.syms ? g.nsyms : 0;
  fprintf(out, "symbols %u\n", ns ? ns - 1 : 0);
  for (unsigned s = 1; s < ns; ++s) {
    fprintf(out, "%5u %s ", s, typename_(g.syms[s].type));
    puttext(out, g.syms[s].name);
    fputc('\n', out);
  }
  int32_t nf = g.frefs ? g.nfrefs : 0;
  fprintf(out, "forward references %d\n", nf);
  for (int32_t r = 0; r < nf; ++r) {
    fprintf(out, "%5d kind=%u word=%u ", r, g.frefs[r].kind, g.frefs[r].index);
    puttext(out, g.frefs[r].name);
    fputc('\n', out);
  }
}

namespace {
OsOut* g_dump;  // the dump written, waiting under its temporary name
}  // namespace

// The dump is an output of the run like its others (its name joined the run's files as the run
// started): written under a temporary name beside it, it takes its name once the run's outputs
// are all known.
void imgdumpenv(EngineContext* ctx) {
  imgdumpplace(ctx, false);
  const char16_t* name = getenvini(ctx, u"ZEL_IMAGE_DUMP");
  if (!name) return;
  char path[FS_PATHBYTES];
  errno = 0;
  OsOut* o = nullptr;
  FILE* f = pathbytes(ctx, name, path) ? osoutopen(path, "w", &o) : nullptr;
  int e = f ? 0 : errno ? errno : EIO;
  if (f) {
    imgdump(ctx, f);
    if (ferror(f)) e = errno ? errno : EIO;
    if (fclose(f) != 0 && !e) e = errno ? errno : EIO;
    if (e) osoutdone(o, false);
    else g_dump = o;
  }
  if (e) {
    errno = e;
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1990, MA_WSTR, name, MA_INT, e, MA_STR, errnostr(), MA_END));
  }
}

void imgdumpplace(EngineContext* ctx, bool keep) {
  OsOut* o = g_dump;
  g_dump = nullptr;
  if (!o) return;
  const std::string name = osoutpath(o);
  // A dump to look into the run, placed as the run starts: no delivery of the run's.
  if (osoutdone(o, keep, false) != 0 && keep) {
    const int e = errno;
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1990, MA_STR, name.c_str(), MA_INT, e, MA_STR, errnostr(), MA_END));
  }
}
