// The initialisation file zel.ini: which file a run reads, key and key-list lookups with the
// profile-file rules, the environment-style settings, and small path helpers over settings.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/profile.h"
#include "engine/values/convert.h"
#include "platform/os/os.h"

constexpr int PATH_MAX_NARROW = PATH_MAX - 1;  // longest file name handed to the system, in bytes
static const char SYSTEM_INI[] = "/etc/zel/zel.ini";

// Decides the run's file once: the -ZIF file, zel.ini beside the engine library when it
// exists, else the system-wide one (which may be missing: every lookup then gives defaults).
static const char16_t* inipathget(EngineContext* ctx) {
  RunState* run = ctx->run;
  if (run->inipath) return run->inipath;
  char path[PATH_MAX];
  const char* use = SYSTEM_INI;
  if (osmoddir(path, sizeof path - 8)) {
    strcat(path, "zel.ini");
    if (osexists(path)) use = path;
  }
  char16_t wide[PATH_MAX];
  if (!ToUnicode(ctx, use, wide, PATH_MAX, run->enc.defltbyte)) return nullptr;
  run->inipath = memwcsdup(ctx, wide);
  run->inifound = 1;
  return run->inipath;
}

// The text of the settings file last read, kept while the file stays the same (name, inode,
// size and change time), so that a large file is read once and not again on every lookup.
static struct {
  std::string path;
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
  char* text;
} g_inicache;

// The whole file as a plain NUL-terminated text, owned by the cache; null when it cannot be
// read or is not a regular file.
static const char* iniread(EngineContext* ctx) {
  const char16_t* wpath = inipathget(ctx);
  char path[PATH_MAX_NARROW + 1];
  if (!wpath || !FromUnicode(ctx, wpath, path, sizeof path, ctx->run->enc.defltbyte)) return nullptr;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto& c = g_inicache;
  if (c.text && c.path == path && c.dev == st.st_dev && c.ino == st.st_ino &&
      c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
      c.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return c.text;
  FILE* fp = osfopenfile(path, "rb");
  if (!fp) return nullptr;
  size_t cap = 4096, n = 0;
  char* buf = static_cast<char*>(malloc(cap));
  while (buf) {
    n += fread(buf + n, 1, cap - 1 - n, fp);
    if (n < cap - 1) break;
    char* nb = static_cast<char*>(realloc(buf, cap * 2));
    if (!nb) free(buf);
    buf = nb;
    cap *= 2;
  }
  fclose(fp);
  if (!buf) return nullptr;
  buf[n] = 0;
  // A file an editor saved with a UTF-8 byte-order mark: the mark is no part of its first line.
  if (n >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) memmove(buf, buf + 3, n - 2);
  free(c.text);
  c.text = buf;
  c.path = path;
  c.dev = st.st_dev, c.ino = st.st_ino, c.size = st.st_size, c.mtime = st.st_mtim;
  return buf;
}

bool iniavail(EngineContext* ctx, char* looked, size_t size) {
  if (iniread(ctx)) return true;
  char path[PATH_MAX_NARROW + 1] = "";
  const char16_t* wpath = inipathget(ctx);
  if (wpath) FromUnicode(ctx, wpath, path, sizeof path, ctx->run->enc.defltbyte);
  char dir[1024];
  // Without -ZIF both places were looked at: beside the engine library, then the system's.
  if (!ctx->run->inifound || strcmp(path, SYSTEM_INI) != 0 || !osmoddir(dir, sizeof dir - 8))
    snprintf(looked, size, "%s", path);
  else
    snprintf(looked, size, "%szel.ini or %s", dir, SYSTEM_INI);
  return false;
}

static bool isblank8(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trims blanks on both sides of [*b, *e).
static void trim(const char** b, const char** e) {
  while (*b < *e && isblank8(**b)) (*b)++;
  while (*e > *b && isblank8((*e)[-1])) (*e)--;
}

// The next line of the text at *p, trimmed, in [*b, *e); moves *p past it. False at the end.
static bool nextline(const char** p, const char** b, const char** e) {
  if (!*p || !**p) return false;
  const char* end = strchr(*p, '\n');
  if (!end) end = *p + strlen(*p);
  *b = *p, *e = end;
  *p = *end ? end + 1 : end;
  trim(b, e);
  return true;
}

// The name of a section line [*b, *e) (it starts with '['), trimmed, in [*nb, *ne).
static void sectionname(const char* b, const char* e, const char** nb, const char** ne) {
  const char* c = static_cast<const char*>(memchr(b, ']', size_t(e - b)));
  *nb = b + 1, *ne = c ? c : e;
  trim(nb, ne);
}

// Case-insensitive comparison of a byte range with a UCS-2 name (ASCII letters fold).
static bool nameeq(const char* b, const char* e, const char16_t* name, EngineContext* ctx) {
  char n8[2048];
  if (!Ucs2ToUtf8(name, n8, sizeof n8)) return false;
  size_t len = strlen(n8);
  if (size_t(e - b) != len) return false;
  for (size_t i = 0; i < len; i++) {
    unsigned char x = (unsigned char)b[i], y = (unsigned char)n8[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// The section names seen so far, as they stand in the settings file's text, in a table of open
// addressing: a look-up costs the same however many there are, and the table takes no memory of
// its own per name. Names are compared without regard to case (ASCII letters fold), as the
// look-ups compare them.
struct SeenNames {
  std::vector<std::string_view> slot = std::vector<std::string_view>(1024);
  size_t used = 0;
  static char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
  static size_t hash(std::string_view s) {
    size_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(fold(c))) * 1099511628211ull;
    return h;
  }
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (fold(a[i]) != fold(b[i])) return false;
    return true;
  }
  // Where s stands, or the free slot it would take.
  std::string_view* find(std::string_view s) {
    const size_t mask = slot.size() - 1;
    for (size_t i = hash(s) & mask;; i = (i + 1) & mask)
      if (!slot[i].data() || same(slot[i], s)) return &slot[i];
  }
  // Adds s; false when it was there already.
  bool add(std::string_view s) {
    std::string_view* at = find(s);
    if (at->data()) return false;
    *at = s;
    if (++used * 2 > slot.size()) {
      std::vector<std::string_view> old(slot.size() * 2);
      old.swap(slot);
      for (std::string_view n : old)
        if (n.data()) *find(n) = n;
    }
    return true;
  }
};

void iniagain(EngineContext* ctx) {
  SeenNames seen;
  int line = 0;
  const char *p = iniread(ctx), *b, *e;
  while (nextline(&p, &b, &e)) {
    line++;
    if (b == e || *b != '[') continue;
    const char *nb, *ne;
    sectionname(b, e, &nb, &ne);
    if (seen.add(std::string_view(nb, size_t(ne - nb)))) continue;
    std::string name(nb, ne);
    std::vector<char16_t> wide(name.size() + 1);
    Utf8ToUcs2(name.c_str(), wide.data(), int(wide.size()));
    int reported = 0;
    iniwarn(ctx, &reported, wide.data(), ZEL_Msg(ctx, 1363, MA_INT, line, MA_END));
  }
}

std::string iniagainlist(EngineContext* ctx) {
  std::string list;
  inilistto(&list);
  iniagain(ctx);
  inilistto(nullptr);
  return list;
}

// Copies a UCS-2 text into buf (size units) cut to size - 1; returns the units stored.
static int putcut(char16_t* buf, int size, const char16_t* s) {
  int n = 0;
  while (s && s[n] && n < size - 1) buf[n] = s[n], n++;
  buf[n] = 0;
  return n;
}

int iniget(EngineContext* ctx, const char16_t* section, const char16_t* key, const char16_t* def,
           char16_t* buf, int size) {
  if (ctx->drv->winfamily < 0) ctx->drv->winfamily = 0;  // one wide reader everywhere here
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  if (!section) return 0;
  const char* text = iniread(ctx);
  bool insec = false, found = false;
  int listed = 0;  // units stored by a key list
  bool full = false;
  const char *p = text, *b, *e;
  while (!found && !full && nextline(&p, &b, &e)) {
    if (b == e || *b == ';') continue;
    if (*b == '[') {
      // A second section of the same name is not read: the first one holds the keys.
      if (insec) break;
      const char *nb, *ne;
      sectionname(b, e, &nb, &ne);
      insec = nameeq(nb, ne, section, ctx);
      continue;
    }
    if (!insec) continue;
    const char* eq = static_cast<const char*>(memchr(b, '=', size_t(e - b)));
    if (!eq) continue;
    const char* kb = b;
    const char* ke = eq;
    trim(&kb, &ke);
    if (!key) {
      // Key list: each name terminated, the list ended by one more terminator.
      char k8[1024];
      size_t kl = size_t(ke - kb) < sizeof k8 - 1 ? size_t(ke - kb) : sizeof k8 - 1;
      memcpy(k8, kb, kl);
      k8[kl] = 0;
      char16_t kw[256];
      Utf8ToUcs2(k8, kw, 256);
      int n = 0;
      while (kw[n]) n++;
      if (listed + n + 2 > size) {
        full = true;
        break;
      }
      memcpy(buf + listed, kw, (n + 1) * sizeof(char16_t));
      listed += n + 1;
      continue;
    }
    if (!nameeq(kb, ke, key, ctx)) continue;
    const char* vb = eq + 1;
    const char* ve = e;
    trim(&vb, &ve);
    if (ve - vb >= 2 && (*vb == '"' || *vb == '\'') && ve[-1] == *vb) vb++, ve--;
    size_t vl = size_t(ve - vb);
    char* v8 = static_cast<char*>(malloc(vl + 1));
    if (!v8) break;
    memcpy(v8, vb, vl);
    v8[vl] = 0;
    Utf8ToUcs2(v8, buf, size);
    free(v8);
    found = true;
  }
  if (!key) {
    if (full) {
      // The list did not fit: it ends with two terminators at the end of the buffer.
      if (size >= 2) buf[size - 2] = 0;
      buf[size - 1] = 0;
      return size >= 2 ? size - 2 : 0;
    }
    if (listed + 1 <= size) buf[listed] = 0;
    return listed;
  }
  if (!found) {
    // The default, without trailing blanks.
    int n = putcut(buf, size, def);
    while (n > 0 && buf[n - 1] == ' ') buf[--n] = 0;
    return n;
  }
  int n = 0;
  while (buf[n]) n++;
  return n;
}

// Looks a name up in one Environment: section; true with the value in the result buffer.
// One section's value of the key into the result buffer: 1 a value, 0 the key with an empty
// value, -1 no such key.
static int envlookup(EngineContext* ctx, const char16_t* kind, const char16_t* name) {
  char16_t section[96] = u"Environment:";
  int n = 12;
  for (int i = 0; kind[i] && n < 95; i++) section[n++] = kind[i];
  section[n] = 0;
  char16_t* out = ctx->drv->envbuf;
  static const char16_t absent[2] = {1, 0};
  iniget(ctx, section, name, absent, out, 2048);
  return out[0] == 1 ? -1 : out[0] ? 1 : 0;
}

// The value of the database's section, else of the common one; *present tells whether either
// holds the key at all (an empty value included).
static bool envfind(EngineContext* ctx, const char16_t* name, bool* present) {
  MemTrack* mt = ctx->mem;
  *present = false;
  if (mt->envguard) return false;
  mt->envguard = 1;
  const bool commononly = ctx->prof && ctx->prof->envcommon;
  int db = commononly ? -1 : envlookup(ctx, g_dbname, name);
  int common = db == 1 ? 1 : envlookup(ctx, u"Common", name);
  mt->envguard = 0;
  *present = db >= 0 || common >= 0;
  return db == 1 || common == 1;
}

const char16_t* getenvini(EngineContext* ctx, const char16_t* name) {
  bool present;
  return envfind(ctx, name, &present) ? ctx->drv->envbuf : nullptr;
}

const char16_t* getenvset(EngineContext* ctx, const char16_t* name) {
  bool present;
  if (envfind(ctx, name, &present)) return ctx->drv->envbuf;
  if (!present) return nullptr;
  ctx->drv->envbuf[0] = 0;
  return ctx->drv->envbuf;
}

void inireset(EngineContext* ctx, ResetMode mode) {
  RunState* run = ctx->run;
  // A -ZIF file stays for a re-run of the same call; a found file is searched again.
  if (run->inifound || mode == RM_FULL) {
    if (mode == RM_RERUN && run->inipath) memfree(ctx, run->inipath);
    run->inipath = nullptr;
    run->inifound = 0;
  }
  ctx->mem->envguard = 0;
}

char* instpath(EngineContext* ctx, const char* file, char* buf) {
  const char16_t* dir = getenvini(ctx, u"ZELDIR");
  if (!dir) runabort(ctx, ZEL_Msg(ctx, 1632, MA_STR, "ZELDIR", MA_END));
  char d[PATH_MAX_NARROW + 2];
  bool fits = FromUnicode(ctx, dir, d, sizeof d, ctx->run->enc.defltbyte) != 0;
  size_t dl = strlen(d), fl = strlen(file);
  if (!fits || dl + 1 + fl > PATH_MAX_NARROW)
    runabort(ctx, ZEL_Msg(ctx, 1633, MA_STR, "ZELDIR", MA_END));
  memcpy(buf, d, dl);
  if (dl == 0 || d[dl - 1] != '/') buf[dl++] = '/';
  memcpy(buf + dl, file, fl + 1);
  return buf;
}

// While a caller makes the list as text (iniproblems), the lines go there instead.
static std::string* g_inilist = nullptr;

void inilistto(std::string* list) { g_inilist = list; }

static void iniline(EngineContext* ctx, const char* indent, const char* text) {
  if (!g_inilist) {
    errprintf(ctx, "%s%s%s", indent, text, lineend(text));
    return;
  }
  ((*g_inilist += indent) += text) += lineend(text);
}

void iniwarn(EngineContext* ctx, int* reported, const char16_t* section, const char* text) {
  char copy[768];  // the header below overwrites the message buffer the text may lie in
  snprintf(copy, sizeof copy, "%s", text ? text : "");
  // Every line of the list is ended, so that what follows (the stop) starts a line of its own.
  if (!*reported) iniline(ctx, "", ZEL_Msg(ctx, 1661, MA_WSTR, section, MA_END));
  iniline(ctx, "   ", copy);
  *reported = 1;
}

void splitwpath(EngineContext* ctx, const char16_t* path, char16_t* dir, char16_t* name,
                char16_t* ext) {
  dir[0] = name[0] = ext[0] = 0;
  size_t n = 0;
  while (path[n]) n++;
  if (n > PATH_MAX_NARROW) return;  // refused whole rather than split into cut parts
  size_t slash = n, dot = n;
  for (size_t i = n; i > 0; i--)
    if (path[i - 1] == '/') {
      slash = i - 1;
      break;
    }
  size_t nb = slash == n ? 0 : slash + 1;
  for (size_t i = n; i > nb; i--)
    if (path[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  memcpy(dir, path, nb * sizeof(char16_t));
  dir[nb] = 0;
  memcpy(name, path + nb, (dot - nb) * sizeof(char16_t));
  name[dot - nb] = 0;
  memcpy(ext, path + dot, (n - dot) * sizeof(char16_t));
  ext[n - dot] = 0;
}

// A new, empty temporary file beside `path` named zl<unique><ext>; the file is created
// exclusively and left in place, so that nobody else can take the name before it is used.
// Null when it cannot be created (errno set).
char16_t* tempname(EngineContext* ctx, const char16_t* path, const char16_t* ext) {
  char16_t wdir[PATH_MAX_NARROW + 1], wname[PATH_MAX_NARROW + 1], wext[PATH_MAX_NARROW + 1];
  splitwpath(ctx, path, wdir, wname, wext);
  int enc = ctx->run->enc.defltbyte;
  char dir[PATH_MAX_NARROW + 1], x[PATH_MAX_NARROW + 1], out[PATH_MAX_NARROW + 1];
  if (!FromUnicode(ctx, wdir, dir, sizeof dir, enc) || !FromUnicode(ctx, ext, x, sizeof x, enc)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (!dir[0] && !getcwd(dir, sizeof dir)) return nullptr;
  if (ostempfile(dir, "zl", x, out, sizeof out) != 0) return nullptr;
  char16_t w[PATH_MAX_NARROW + 1];
  if (!ToUnicode(ctx, out, w, PATH_MAX_NARROW + 1, enc)) {
    unlink(out);
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return memwcsdup(ctx, w);
}
