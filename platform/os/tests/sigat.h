// The settings a test gives a program so that it sends itself a signal at one step of its own
// (sigat/sigat.cpp, built as testlib/libzelsigat.so in the build folder): sig just before or
// just after a file whose name matches pattern takes it (step "renaming" or "renamed"), or just
// after one is made ("made"), at the nth such step. The sanitizer's check that its runtime comes
// first among the libraries is left out, since the preloaded one comes first.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

namespace sigat {

inline std::vector<std::string> env(int sig, const std::string& step, const std::string& pattern,
                                    int nth = 1) {
  const char* build = getenv("ZEL_BUILD_DIR");
  return {"LD_PRELOAD=" + std::string(build ? build : ".") + "/testlib/libzelsigat.so",
          "ZEL_SIGAT=" + std::to_string(sig) + ":" + step + ":" + pattern,
          "ZEL_SIGAT_NTH=" + std::to_string(nth),
          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0",
          "QT_QPA_PLATFORM=offscreen"};
}

}  // namespace sigat
