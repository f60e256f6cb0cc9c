// Fuzz target: an arbitrary message file is loaded and a few messages are formatted from it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/zelfuzzmsgXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  EngineContext* ctx = ctxnew();
  if (ctx) {
    ctx->run->conecho = 0;
    std::u16string wpath(path, path + sizeof path - 1);
    if (!msgfileload(ctx, wpath.c_str())) {
      for (int n : {1008, 1029, 1100, 1500, 2113, 2129})
        ZEL_Msg(ctx, n, MA_STR, "arg", MA_INT, 42, MA_END);
    }
    ctxfree(ctx);
  }
  unlink(path);
  return 0;
}
