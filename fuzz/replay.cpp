// Replays a saved fuzz corpus: every file below the given folders is fed to the target once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/os/os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  osstdfds();
  namespace fs = std::filesystem;
  size_t n = 0;
  for (int i = 1; i < argc; i++) {
    if (!fs::exists(argv[i])) continue;
    for (auto& e : fs::recursive_directory_iterator(argv[i])) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<uint8_t> buf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(buf.data(), buf.size());
      n++;
    }
  }
  std::printf("%zu passed, 0 failed\n", n);
  return 0;
}
