// Shared by the tests that run zel in a scratch folder: the zel command with lpfdump beside it,
// a folder to run in, and lpfdump run there.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"

namespace runfix {
namespace fs = std::filesystem;

class ZelRun : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;
  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "lpfdump", bin / "lpfdump");
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override { fs::remove_all(root); }

  // The environment of a program that loads Qt, which keeps some allocations to the end of the
  // process; no printer server is reachable (the one named would lie in the scratch folder).
  std::vector<std::string> qtenv() const {
    return {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
            "CUPS_SERVER=" + (root / "no-cups.sock").string()};
  }

  // lpfdump's exit status; its output lines in *lines. A run still going after two minutes is
  // killed (status 200).
  int dump(const std::vector<std::string>& args, std::vector<std::string>* lines) {
    fs::path out = root / "dump.txt";
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      alarm(120);
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0), dup2(o, 1), dup2(o, 2);
      launchfix::execin(bin / "lpfdump", cwd, args);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    std::istringstream in(launchfix::slurp(out));
    lines->clear();
    for (std::string l; std::getline(in, l);) lines->push_back(l);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
};

}  // namespace runfix
