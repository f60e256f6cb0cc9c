// Extension libraries: loading and unloading them, the table of the functions they register,
// the callbacks they get, their CALL entry, and the operating-system commands of CALL SYSTEM.
#include "engine/host/extlib.h"

#include <dlfcn.h>
#include <poll.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/os/os.h"

namespace {

constexpr int EXTMAX = 256;
constexpr long CALLWAITMS = 14400000;  // CALL SYSTEM WAIT waits at most four hours

// The loaded libraries are the process's, like the code they bring, and so is the table of the
// functions they registered: its rows point into them. The table ends with a row of the empty
// name; it is null while no libraries are loaded.
void* g_extmods[EXTMAX];
int g_extcount;
ZelUserCall g_usercall;
UserFunc* g_funcs;
int g_nfuncs;  // rows before the ending one

char* dupc(const char* s) { return strdup(s ? s : ""); }

void freefuncs() {
  if (!g_funcs) return;
  for (int i = 0; i <= g_nfuncs; i++) {
    free(const_cast<char*>(g_funcs[i].name));
    free(const_cast<char*>(g_funcs[i].argtypes));
  }
  free(g_funcs);
  g_funcs = nullptr;
  g_nfuncs = 0;
}

// Calls the library's start-up exports: InitZELExtension, then SetEncoding with the run's
// encoding name.
void startlib(EngineContext* ctx, void* h) {
  if (auto init = reinterpret_cast<ZelInitExtension>(dlsym(h, "InitZELExtension")))
    init(h, extregfunc, extlogprintf, exterrprintf);
  if (auto setenc = reinterpret_cast<ZelSetEncoding>(dlsym(h, "SetEncoding"))) {
    const char16_t* name = ctx->run->enc.names[EN_ENCODING];
    char16_t* copy = memwcsdup(ctx, name ? name : u"");
    setenc(reinterpret_cast<const uint16_t*>(copy));
  }
}

void* openlib(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void vput(bool err, const char* fmt, va_list ap) {
  EngineContext* ctx = g_curctx;
  if (!ctx) return;
  char buf[4000];
  vsnprintf(buf, sizeof buf, fmt, ap);
  if (err) errprintf(ctx, "%s", buf);
  else logprintf(ctx, "%s", buf);
}

long msnow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

void extload(EngineContext* ctx) {
  freefuncs();
  g_funcs = static_cast<UserFunc*>(calloc(1, sizeof(UserFunc)));
  if (g_funcs) {
    g_funcs[0].name = dupc("");
    g_funcs[0].argtypes = dupc("");
  }
  g_usercall = nullptr;
  g_extcount = 0;
  // Libraries come from the engine's folder or an absolute name, never from the current folder
  // or the system's search path, so that a report started elsewhere cannot bring its own.
  char dir[1024];
  if (!osmoddir(dir, sizeof dir - 16)) dir[0] = 0;
  if (dir[0]) {
    std::string own = std::string(dir) + "libzelext.so";
    if (void* h = openlib(own.c_str())) {
      g_extmods[g_extcount++] = h;
      g_usercall = reinterpret_cast<ZelUserCall>(dlsym(h, "UserCall"));
      startlib(ctx, h);
    }
  }
  char16_t keys[2048];
  iniget(ctx, u"ZEL Extension", nullptr, u"", keys, 2048);
  for (const char16_t* k = keys; *k && g_extcount < EXTMAX; k += std::char_traits<char16_t>::length(k) + 1) {
    char name[1024];
    if (!FromUnicode(ctx, k, name, sizeof name, ctx->run->enc.defltbyte)) continue;
    std::string path = name[0] == '/' ? std::string(name) : std::string(dir) + name;
    if (name[0] != '/' && !dir[0]) continue;
    if (void* h = openlib(path.c_str())) {
      g_extmods[g_extcount++] = h;
      startlib(ctx, h);
    }
  }
}

void extunload(EngineContext* ctx) {
  freefuncs();
  g_usercall = nullptr;
  while (g_extcount > 0) dlclose(g_extmods[--g_extcount]);
}

extern "C" void extregfunc(const UserFunc* rec) {
  if (!rec || !g_funcs) return;
  auto* grown = static_cast<UserFunc*>(realloc(g_funcs, sizeof(UserFunc) * size_t(g_nfuncs + 2)));
  if (!grown) return;
  g_funcs = grown;
  UserFunc& row = grown[g_nfuncs];
  UserFunc end = row;  // the ending row moves one down
  row.name = dupc(rec->name);
  row.rettype = rec->rettype;
  row.unused = 0;
  row.argcount = rec->argcount;
  row.argtypes = dupc(rec->argtypes);
  row.func = rec->func;
  grown[++g_nfuncs] = end;
}

extern "C" void extlogprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vput(false, fmt, ap);
  va_end(ap);
}

extern "C" void exterrprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vput(true, fmt, ap);
  va_end(ap);
}

const UserFunc* extfuncs(EngineContext*) { return g_funcs; }
int extfunccount(EngineContext*) { return g_funcs ? g_nfuncs : 0; }

double runsys(const char* command, int wait, long waitms) {
  // The command runs under the shell as given, in a session of its own (the terminal's signals
  // to the engine do not end it), with the null device for its streams and none of the run's
  // files. Without waiting it is detached: nothing is left behind for the engine to reap.
  char sh[] = "/bin/sh", dc[] = "-c";
  std::string cmd = command ? command : "";
  char* argv[] = {sh, dc, cmd.data(), nullptr};
  const int flags = OSSPAWN_SESSION | OSSPAWN_NULLIN | OSSPAWN_NULLOUT;
  if (!wait) return osspawn(argv, flags | OSSPAWN_DETACH, nullptr);
  pid_t pid = 0;
  if (int rc = osspawn(argv, flags, &pid)) return rc;
  long deadline = msnow() + waitms;
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return errno ? errno : ECHILD;
    if (msnow() >= deadline) return ETIMEDOUT;
    poll(nullptr, 0, 5);
  }
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  int code = WEXITSTATUS(st);
  // The shell's own code for a command it cannot find is the system's "no such file".
  return code == 127 ? ENOENT : code;
}

void callsys(const char* name, const char* command, char* text, double* number, double* status,
             const char* param) {
  if (g_usercall) {
    g_usercall(name, command, text, number, status, param);
    return;
  }
  if (!name || strcmp(name, "system") != 0) return;
  const char* p = param ? param : "";
  if (!*p || strcasecmp(p, "nowait") == 0) {
    *status = runsys(command, 0, 0);
  } else if (strcasecmp(p, "wait") == 0) {
    *status = runsys(command, 1, CALLWAITMS);
  } else {
    exterrprintf("%s\n", "Param for CALL SYSTEM must be WAIT or NOWAIT");
  }
}

int extconio(const char* param, const char* text, char* buf, double* number, double* status) {
  if (!g_usercall) return 0;
  g_usercall("conio", text ? text : "", buf, number, status, param);
  return 1;
}
