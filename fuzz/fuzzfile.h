// Shared by the fuzz targets that read files: the input written to a fresh temporary file,
// removed again when the holder goes.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

struct FuzzFile {
  char path[32] = "/tmp/zelfuzzXXXXXX";
  bool ok = false;
  FuzzFile(const uint8_t* data, size_t size) {
    int fd = mkstemp(path);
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
