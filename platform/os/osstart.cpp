// What every program beside the engine does first.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"

void osstdfds() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one: those below it are open by now.
    int n = open("/dev/null", O_RDWR);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
}

#ifdef __SANITIZE_ADDRESS__
// The font libraries' caches (fontconfig's, and cairo's and Pango's over it) live to the end of
// the process and are never let go: a library finalised at the exit would pull them from under
// another part of the process that still uses them. The leak checker of a sanitizer build is told
// so here, in every program (each calls osstdfds, which brings this file in); weak, so that a
// test program's own list takes their place.
extern "C" [[gnu::weak]] const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" [[gnu::weak]] const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
