// Fixture of the data-command tests: each report runs through the zel command in a working
// folder of its own, where its data files are written and read, and leaves its log there.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

class DataRun : public ::testing::Test {
 protected:
  std::filesystem::path root, bin, cwd;
  std::string log;

  void SetUp() override { ASSERT_TRUE(launchfix::makebin(root)); bin = root / "bin"; }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Runs the program text as report `name` without a database; returns the exit status and
  // leaves the log in `log`. The folder (cwd) stays for the files the program wrote.
  int run(const std::string& name, const std::string& source) {
    cwd = root / name;
    std::filesystem::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel"), std::ios::binary) << source;
    int rc = launchfix::runzel(bin, cwd, {name, "dsn", "-XL"}, cwd / "out.txt");
    log = launchfix::slurp(cwd / "zel.log");
    return rc;
  }
  std::string file(const std::string& name) { return launchfix::slurp(cwd / name); }
};
