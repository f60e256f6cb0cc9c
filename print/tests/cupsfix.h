// A printer server of the tests' own: cupsd started in a temporary folder (its configuration,
// spool, logs and a unix socket there), with one cups-pdf queue that is also the default, whose
// pages land as PDF files in the folder's out/. Programs reach it through CUPS_SERVER. The server
// is stopped by its process id. When it cannot start, start() says why and the test fails.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace cupsfix {
namespace fs = std::filesystem;

// The queue tests write a file into /etc/cups (cups-pdf reads a queue's settings there alone);
// ZEL_NO_QUEUE_TESTS=1 leaves them out on a machine whose /etc/cups must not change.
inline bool leftout() {
  const char* v = getenv("ZEL_NO_QUEUE_TESTS");
  return v && *v && std::string(v) != "0";
}
#define CUPSFIX_SKIP_IF_LEFT_OUT() \
  if (cupsfix::leftout()) GTEST_SKIP() << "queue tests left out (ZEL_NO_QUEUE_TESTS)"

class Server {
 public:
  fs::path dir;       // the server's folder
  std::string queue;  // the cups-pdf queue, the default destination
  std::string socket; // what CUPS_SERVER names

  ~Server() { stop(); }

  // Starts the server and makes the queue; "" when it runs, else the reason.
  std::string start() {
    if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/lib/cups/backend/cups-pdf", F_OK) != 0)
      return "cupsd or the cups-pdf back-end is not installed (packages cups, "
             "printer-driver-cups-pdf; scripts/test installs them)";
    char tmpl[] = "/tmp/zelcupsXXXXXX";
    if (!mkdtemp(tmpl)) return "no temporary folder";
    dir = tmpl;
    for (const char* d : {"etc/ppd", "spool/tmp", "cache", "state", "log", "out", "cpspool"})
      fs::create_directories(dir / d);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    socket = (dir / "cups.sock").string();
    queue = "zeltest" + std::to_string(getpid());
    std::ofstream(dir / "etc/cups-files.conf")
        << "ServerRoot " << (dir / "etc").string() << "\nRequestRoot " << (dir / "spool").string()
        << "\nTempDir " << (dir / "spool/tmp").string() << "\nCacheDir " << (dir / "cache").string()
        << "\nStateDir " << (dir / "state").string() << "\nAccessLog " << (dir / "log/access_log").string()
        << "\nErrorLog " << (dir / "log/error_log").string() << "\nPageLog "
        << (dir / "log/page_log").string() << "\n";
    std::ofstream(dir / "etc/cupsd.conf")
        << "Listen " << socket << "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
        << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // cups-pdf reads a queue's own settings from the system's folder only; the file names this
    // server's folders and goes again at the end.
    conf = "/etc/cups/cups-pdf-" + queue + ".conf";
    {
      std::ofstream c(conf);
      c << "Out " << (dir / "out").string() << "\nSpool " << (dir / "cpspool").string()
        << "\nAnonDirName " << (dir / "out").string() << "\nLog " << (dir / "log").string() << "\n";
      if (!c) return "cannot write " + conf + " (the tests run as root)";
    }
    pid = fork();
    if (pid == 0) {
      setsid();
      FILE* o = freopen((dir / "log/cupsd.out").c_str(), "w", stdout);
      (void)o;
      dup2(1, 2);
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir / "etc/cupsd.conf").c_str(), "-s",
            (dir / "etc/cups-files.conf").c_str(), (char*)nullptr);
      _exit(127);
    }
    setenv("CUPS_SERVER", socket.c_str(), 1);
    for (int i = 0; i < 200 && !fs::exists(socket); i++) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return "cupsd ended at its start: " + slurp(dir / "log/cupsd.out") + slurp(dir / "log/error_log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!fs::exists(socket)) return "cupsd made no socket in 20 s: " + slurp(dir / "log/error_log");
    if (run({"lpadmin", "-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P",
             "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}) != 0 ||
        run({"lpadmin", "-d", queue}) != 0)
      return "lpadmin could not make the queue " + queue + ": " + slurp(dir / "log/error_log");
    return "";
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      pid = -1;
    }
    if (!conf.empty()) unlink(conf.c_str());
    conf.clear();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    dir.clear();
  }

  // The PDF files the queue has written so far.
  std::vector<fs::path> outputs() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "out", ec))
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    return out;
  }

  // Waits until the queue has written `count` files, its jobs are done and the newest file is
  // whole; that file, or an empty path once `limit` has passed.
  fs::path waitpdf(size_t count, std::chrono::seconds limit = std::chrono::seconds(90)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::vector<fs::path> got = outputs();
      if (got.size() >= count && finished() >= count) {
        fs::path newest = got[0];
        for (const fs::path& p : got)
          if (fs::last_write_time(p) > fs::last_write_time(newest)) newest = p;
        // The back-end's file once its end-of-file mark is written.
        std::string pdf = slurp(newest);
        if (pdf.find("%%EOF", pdf.size() - std::min<size_t>(pdf.size(), 32)) != std::string::npos) return newest;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  std::string log() const { return slurp(dir / "log/error_log"); }

  // Lets the queue take jobs, or makes it refuse them; true when the server did so.
  bool accepting(bool yes) { return run({yes ? "cupsaccept" : "cupsreject", queue}) == 0; }

  // Every job the server was handed for the queue so far, printed, cancelled or waiting.
  size_t jobs() const {
    FILE* p = popen(("lpstat -W all -o '" + queue + "' 2>/dev/null").c_str(), "r");
    if (!p) return 0;
    size_t n = 0;
    for (int c; (c = getc(p)) != EOF;) n += c == '\n';
    pclose(p);
    return n;
  }

  // Jobs the back-end has written whole.
  size_t finished() const {
    std::string l = slurp(dir / "log" / ("cups-pdf-" + queue + "_log"));
    size_t n = 0;
    for (size_t at = 0; (at = l.find("successfully finished", at)) != std::string::npos; at++) n++;
    return n;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  pid_t pid = -1;
  std::string conf;

  // A CUPS command against this server, with a time limit; its exit status.
  int run(std::vector<std::string> args) {
    pid_t c = fork();
    if (c == 0) {
      setsid();
      alarm(30);
      FILE* o = freopen("/dev/null", "w", stdout);
      (void)o;
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int st = 0;
    waitpid(c, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  }
};

// The conditions under which a document must reach no queue, a row each, with the reason the
// program is to give: the temporary folder missing, full, or with room for part of the document
// (a small file system of the test's own at tmp, unmounted at the end; a machine that mounts none
// leaves those rows out), and the queue refusing jobs.
class NotPrinted {
 public:
  struct Row {
    const char* what;
    // The room the temporary folder has: "" all of it, "0" none, "-" no folder, else that much.
    const char* room;
    std::string said;
    bool started;  // whether the document could be started
  };
  std::vector<Row> rows;

  // part: the room the second row leaves, well short of the document.
  NotPrinted(Server& server, const fs::path& tmp, const char* part) : server(server), tmp(tmp) {
    fs::create_directories(tmp);
    mounted = system(("mount -t tmpfs -o size=256k tmpfs '" + tmp.string() + "' 2>/dev/null").c_str()) == 0;
    const std::string full = "the temporary folder " + tmp.string() + " ($TMPDIR): " + strerror(ENOSPC);
    rows = {{"no temporary folder", "-",
             "the temporary folder " + (tmp / "gone").string() + " ($TMPDIR): " + strerror(ENOENT), false},
            {"a full temporary folder", "0", full, true},
            {"room for part of the document", part, full, true},
            {"a queue that refuses jobs", "",
             "Destination \"" + server.queue + "\" is not accepting jobs (server-error-not-accepting-jobs)", true}};
  }
  ~NotPrinted() {
    if (mounted && system(("umount -l '" + tmp.string() + "'").c_str()) != 0) fprintf(stderr, "umount failed\n");
  }

  // Sets the row up; false when it is left out. tmpdir: the temporary folder the program is to
  // use, empty for its own.
  bool begin(const Row& r, std::string* tmpdir) {
    tmpdir->clear();
    if (!*r.room) {
      EXPECT_TRUE(server.accepting(false));
      return true;
    }
    if (std::string(r.room) == "-") {
      *tmpdir = (tmp / "gone").string();
      return true;
    }
    if (!mounted) return false;
    const std::string fill = (tmp / "fill").string();
    EXPECT_NE(system(("dd if=/dev/zero of='" + fill + "' bs=4k 2>/dev/null").c_str()), 0);  // till full
    if (std::string(r.room) != "0") {
      EXPECT_EQ(system(("truncate -s -" + std::string(r.room) + " '" + fill + "'").c_str()), 0);
    }
    *tmpdir = tmp.string();
    return true;
  }
  // Puts back what begin set up.
  void end(const Row& r) {
    if (*r.room) {
      fs::remove(tmp / "fill");  // none for "-"
    } else {
      EXPECT_TRUE(server.accepting(true));
    }
  }

 private:
  Server& server;
  fs::path tmp;
  bool mounted = false;
};

// What the pages of a PDF show, for comparing a queue's pages with the engine's own: the text
// a queue's PDF carries cannot be read back (its fonts lose their character map on the way
// through PostScript), so each page is rendered at 36 dpi and measured: its size in points, and
// the width and height of the box around its ink, in pixels.
struct PageInk {
  int w = 0, h = 0;          // the page, points
  int inkw = 0, inkh = 0;    // the box around what is drawn, pixels
};

inline std::vector<PageInk> pageinks(const fs::path& pdf) {
  char tmpl[] = "/tmp/zelinkXXXXXX";
  std::vector<PageInk> out;
  if (!mkdtemp(tmpl)) return out;
  fs::path dir = tmpl;
  std::string cmd = "pdftoppm -r 36 -gray '" + pdf.string() + "' '" + (dir / "p").string() + "' 2>/dev/null";
  if (system(cmd.c_str()) != 0) return out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::string px((size_t)w * (size_t)h, '\xff');
    in.read(px.data(), (std::streamsize)px.size());
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if ((unsigned char)px[(size_t)y * (size_t)w + (size_t)x] < 224)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    PageInk p;
    p.w = w * 2, p.h = h * 2;  // 36 dpi: a pixel is two points
    if (x1 >= 0) p.inkw = x1 - x0 + 1, p.inkh = y1 - y0 + 1;
    out.push_back(p);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return out;
}

// The queue's pages against the engine's: as many, of the same paper, each with about as much
// drawn (the printer's own margins may move it, never shrink or grow it much). A page wider than
// tall is printed across the paper as the paper is fed, upright: the queue's sheet is the page
// turned, and so is what is drawn on it.
inline std::string samepages(const fs::path& queue, const fs::path& engine) {
  std::vector<PageInk> a = pageinks(queue), b = pageinks(engine);
  if (a.size() != b.size() || a.empty())
    return "pages: " + std::to_string(a.size()) + " from the queue, " + std::to_string(b.size()) +
           " from the engine";
  for (PageInk& p : b)
    if (p.w > p.h) std::swap(p.w, p.h), std::swap(p.inkw, p.inkh);
  for (size_t i = 0; i < a.size(); i++) {
    auto near = [](int x, int y, int slack) { return std::abs(x - y) <= slack; };
    if (!near(a[i].w, b[i].w, 4) || !near(a[i].h, b[i].h, 4) || a[i].inkw == 0 ||
        !near(a[i].inkw, b[i].inkw, 2 + b[i].inkw / 20) || !near(a[i].inkh, b[i].inkh, 2 + b[i].inkh / 20))
      return "page " + std::to_string(i + 1) + ": queue " + std::to_string(a[i].w) + "x" +
             std::to_string(a[i].h) + " pt, ink " + std::to_string(a[i].inkw) + "x" +
             std::to_string(a[i].inkh) + "; engine (upright) " + std::to_string(b[i].w) + "x" +
             std::to_string(b[i].h) + " pt, ink " + std::to_string(b[i].inkw) + "x" +
             std::to_string(b[i].inkh);
  }
  return "";
}

}  // namespace cupsfix
