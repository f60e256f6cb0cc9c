// Shared by the fuzz targets that read files: the input written to a fresh temporary file,
// removed again when the holder goes.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

struct FuzzFile {
  char path[40] = "/tmp/zelfuzzXXXXXX";
  bool ok = false;
  // suffix: an extension the file's name must end with (at most 8 characters), "" for none.
  FuzzFile(const uint8_t* data, size_t size, const char* suffix = "") {
    size_t n = strlen(suffix);
    if (n > 8) return;
    memcpy(path + 18, suffix, n + 1);
    int fd = mkstemps(path, int(n));
    if (fd < 0) return;
    ok = write(fd, data, size) == ssize_t(size);
    close(fd);
  }
  ~FuzzFile() { unlink(path); }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;
  std::u16string wide() const {
    std::string p(path);
    return std::u16string(p.begin(), p.end());
  }
};
