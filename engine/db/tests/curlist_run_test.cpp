// The cursor report of -S from the zel command: written at the end of a run and on a fatal stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

TEST(CursorReportRun, MinusSWritesTheReportAtTheEndAndOnAFatalStop) {
  fs::path root;
  ASSERT_TRUE(launchfix::makebin(root));
  fs::path cwd = root / "run";
  fs::create_directories(cwd);
  const std::pair<const char*, const char*> programs[] = {
      {"ok", "begin-program\n  display 'hi'\nend-program\n"},
      {"bad", "begin-program\n  let #x = 1 / 0\nend-program\n"},
  };
  for (auto& p : programs) {
    std::ofstream(cwd / (std::string(p.first) + ".zel")) << p.second;
    launchfix::runzel(root / "bin", cwd, {p.first, "dsn", "-XL", "-S"}, cwd / "out.txt");
    std::string log = launchfix::slurp(cwd / "zel.log") + launchfix::slurp(cwd / (std::string(p.first) + ".err"));
    EXPECT_NE(log.find("SQL statements of the program:\n  (none)\n"), std::string::npos)
        << p.first << "\n" << log;
    fs::remove(cwd / "zel.log");
  }
  // Without -S there is no report.
  launchfix::runzel(root / "bin", cwd, {"ok", "dsn", "-XL"}, cwd / "out.txt");
  EXPECT_EQ(launchfix::slurp(cwd / "zel.log").find("SQL statements"), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
