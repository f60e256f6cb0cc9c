// Main of every test binary: each test process gets a temporary folder of its own (through
// TEST_TMPDIR, which testing::TempDir() reads), so tests run in parallel never share files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zeltestXXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir) setenv("TEST_TMPDIR", (std::string(dir) + "/").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}
