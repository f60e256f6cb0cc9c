// Operating-system helpers over POSIX: the folder of the code (dladdr, the executable for the
// program itself), access tests, temp files.
#include "platform/os/os.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

int osmoddir(char* buf, size_t size) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&osmoddir), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
      !info.dli_fname)
    return 0;
  // The program itself is reported under the name it was started by (argv[0]), which may be a
  // bare name found on the search path or a path relative to another folder: its folder is the
  // one of the executable the kernel started.
  struct link_map* prog = nullptr;
  if (void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD)) {
    dlinfo(self, RTLD_DI_LINKMAP, &prog);
    dlclose(self);
  }
  char resolved[4096];
  const char* name = info.dli_fname;
  if (map && map == prog) {
    ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0) return 0;
    resolved[n] = 0;
    name = resolved;
  } else if (realpath(name, resolved)) {
    name = resolved;
  }
  const char* slash = strrchr(name, '/');
  size_t n = slash ? size_t(slash - name) + 1 : 0;
  if (n == 0 || n + 1 > size) return 0;
  memcpy(buf, name, n);
  buf[n] = 0;
  return 1;
}

int osexists(const char* path) { return access(path, F_OK) == 0; }

int osreadable(const char* path) { return access(path, R_OK) == 0; }

FILE* osfopenfile(const char* path, const char* mode) {
  // Opened without waiting first: a FIFO with no writer would block here.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
  FILE* f = nullptr;
  if (!e && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) f = fdopen(fd, mode);
  if (!f) {
    if (!e) e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

int osregular(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int ostempfile(const char* dir, const char* prefix, const char* ext, char* buf, size_t size) {
  size_t dl = dir ? strlen(dir) : 0, pl = strlen(prefix), el = ext ? strlen(ext) : 0;
  int sep = dl > 0 && dir[dl - 1] != '/';
  size_t need = dl + sep + pl + 6 + el + 1;
  if (need > size || el > 64) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char* p = buf;
  memcpy(p, dir, dl), p += dl;
  if (sep) *p++ = '/';
  memcpy(p, prefix, pl), p += pl;
  memcpy(p, "XXXXXX", 6), p += 6;
  if (el) memcpy(p, ext, el);
  p[el] = 0;
  int fd = mkstemps(buf, int(el));
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

locale_t osclocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c;
}

void (*oslibfail)(const char* soname, const char* why) = nullptr;

bool oslibresolve(OsLib& lib, const char* const* names, void** slots, size_t nslots) {
  static std::mutex lock;
  {
    std::lock_guard<std::mutex> g(lock);
    if (lib.state == 0) {
      // Local: the library's names must not resolve the engine's own, nor another layer's.
      void* h = dlopen(lib.soname, RTLD_NOW | RTLD_LOCAL);
      size_t i = 0;
      if (!h) {
        const char* e = dlerror();
        snprintf(lib.why, sizeof lib.why, "%s", e ? e : "cannot be opened");
      } else {
        for (; i < nslots && names[i]; i++) {
          // POSIX: a function's address fits a data pointer.
          if (!(slots[i] = dlsym(h, names[i]))) {
            snprintf(lib.why, sizeof lib.why, "the function %s is missing", names[i]);
            break;
          }
        }
        if (i == nslots && names[i]) snprintf(lib.why, sizeof lib.why, "the call table is short");
      }
      if (h && i == nslots && !names[i]) {
        lib.handle = h;
        lib.state = 1;
      } else {
        if (h) dlclose(h);
        lib.state = -1;
      }
    }
  }
  if (lib.state == 1) return true;
  if (oslibfail) oslibfail(lib.soname, lib.why);
  return false;
}
