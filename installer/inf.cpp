// The INF file reader, the requirements between products and the install loop.
#include "installer/inf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <strings.h>

#include "installer/setuplib.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"

namespace {

const char kCaption[] = "Tarvel Installer";
const char kMissing[] = "The INF file is missing required information";
const char kReadErr[] = "Unexpected error while reading from a file";

// A decimal number as the C library's atoi reads it: leading blanks, a sign, digits; anything
// unreadable is 0 and a number too large for an int is the largest one of its sign.
int infnum(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') s++;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (v <= INT_MAX) v = v * 10 + (*s - '0');
  if (neg) v = -v;
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// A path of the INF, with the folder separator of the system that wrote it made ours.
std::string infpath(const char* s) {
  std::string p = s;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

int ParseProductLine(char* line, InfLists& lists, UiWindow* owner) {
  InfProduct p;
  char* cur = line;
  p.number = infnum(NextInfField(cur));
  p.name = NextInfField(cur);
  if (p.name.empty()) {
    ShowInstallerError(kMissing, owner);
    return -1;
  }
  p.kind = infnum(NextInfField(cur));
  p.folder = infpath(NextInfField(cur));
  p.output = infpath(NextInfField(cur));
  p.program = infpath(NextInfField(cur));
  p.needs = NextInfField(cur);
  p.extra = NextInfField(cur);
  lists.products.push_back(std::move(p));
  return 0;
}

int ParseBundleLine(char* line, InfLists& lists, UiWindow*) {
  InfBundle b;
  char* cur = line;
  b.number = infnum(NextInfField(cur));
  b.products = NextInfField(cur);
  lists.bundles.push_back(std::move(b));
  return 0;
}

int ParseScriptLine(char* line, InfLists& lists, UiWindow*) {
  InfScript s;
  char* cur = line;
  s.first = NextInfField(cur);
  s.second = NextInfField(cur);
  lists.scripts.push_back(std::move(s));
  return 0;
}

// One line of at most 511 characters and its line feed (a CR LF end becomes a line feed) into
// buf, which holds kLineRoom bytes. 1 read, 0 at the end of the file, -1 when the line is too
// long or the file cannot be read.
const int kLineMax = 511;
const int kLineRoom = kLineMax + 3;

int infline(FILE* f, char* buf, long lineno, UiWindow* owner) {
  if (!fgets(buf, kLineRoom, f)) {
    if (ferror(f)) {
      ShowInstallerError(kReadErr, owner);
      return -1;
    }
    return 0;
  }
  size_t n = strlen(buf);
  bool lf = n > 0 && buf[n - 1] == '\n';
  if (lf && n >= 2 && buf[n - 2] == '\r') buf[n - 2] = '\n', buf[--n] = 0;
  if (n - (lf ? 1 : 0) > (size_t)kLineMax) {
    char msg[96];
    snprintf(msg, sizeof msg, "Line %ld of the INF file is longer than %d characters", lineno,
             kLineMax);
    ShowInstallerError(msg, owner);
    return -1;
  }
  return 1;
}

}  // namespace

char* NextInfField(char*& cur) {
  char* field = cur;
  char* e = cur + strcspn(cur, ",=\n");
  if (*e) {
    *e = 0;
    cur = e + 1;
  } else {
    cur = e;
  }
  return field;
}

std::string NextRequiresItem(const char*& cur) {
  const char* e = strchr(cur, ' ');
  std::string item = e ? std::string(cur, (size_t)(e - cur)) : std::string(cur);
  cur = e ? e + 1 : cur + item.size();
  return item;
}

int FindProduct(int number, const InfLists& lists) {
  for (size_t i = 0; i < lists.products.size(); i++)
    if (lists.products[i].number == number) return (int)i;
  return -1;
}

int ReadInf(FILE* f, InfLists& lists, UiWindow* owner) {
  static const char* const heads[] = {"[products]\n", "[bundles]\n", "[scripts]\n"};
  using Parser = int (*)(char*, InfLists&, UiWindow*);
  static const Parser parsers[] = {ParseProductLine, ParseBundleLine, ParseScriptLine};
  lists = InfLists{};
  char line[kLineRoom];
  long lineno = 0;
  int section = -1;  // index of the section being read; -1 before [products]
  for (;;) {
    int r = infline(f, line, ++lineno, owner);
    if (r < 0) return -1;
    if (r == 0) {
      if (section >= 0) return 0;
      ShowInstallerError(kReadErr, owner);
      return -1;
    }
    if (section < 2 && strcasecmp(line, heads[section + 1]) == 0) {
      section++;
      continue;
    }
    if (section < 0 || line[0] == ';' || strcmp(line, "\n") == 0) continue;
    if (parsers[section](line, lists, owner) < 0) return -1;
  }
}

void ResolveRequires(InfLists& lists, UiWindow*) {
  for (InfProduct& p : lists.products) p.requiredby = -1, p.reqkind = 0;
  for (size_t i = 0; i < lists.products.size(); i++) {
    if (!lists.products[i].selected || lists.products[i].needs.empty()) continue;
    const char* cur = lists.products[i].needs.c_str();
    while (*cur) {
      std::string item = NextRequiresItem(cur);
      bool starred = !item.empty() && item[0] == '*';
      int k = FindProduct(infnum(item.c_str() + (starred ? 1 : 0)), lists);
      if (k < 0) continue;
      InfProduct& q = lists.products[k];
      // An alternative keeps the first product that named it; an outright requirement takes
      // the link from whatever named it before.
      if (starred && q.requiredby < 0) q.requiredby = (int)i, q.reqkind = 1;
      if (!starred) q.requiredby = (int)i, q.reqkind = 0;
    }
  }
}

bool AnyAlternativeSelected(int requiring, const InfLists& lists, UiWindow*) {
  const char* cur = lists.products[requiring].needs.c_str();
  while (*cur) {
    std::string item = NextRequiresItem(cur);
    if (item.empty() || item[0] != '*') continue;
    int k = FindProduct(infnum(item.c_str() + 1), lists);
    if (k >= 0 && lists.products[k].selected) return true;
  }
  return false;
}

int PromptMissingRequired(UiWindow* owner, InfLists& lists) {
  for (InfProduct& p : lists.products) {
    if (p.selected || p.requiredby < 0) continue;
    if (p.reqkind == 1 && AnyAlternativeSelected(p.requiredby, lists, owner)) continue;
    std::string text = p.name + " is required by " + lists.products[p.requiredby].name +
                       ", but you did not select it. Would you like to install it?  Choose No if "
                       "you have already installed it and do not wish to install it again.";
    if (AskYesNo(owner, text)) p.selected = true;
  }
  return 0;
}

void InstallSelected(UiWindow* owner, InfLists& lists, const std::string& inffolder) {
  int count = 0;
  for (InfProduct& p : lists.products) {
    if (!p.selected) continue;
    if (++count > 1 && !AskYesNo(owner, "Would you like to proceed to install " + p.name + "?"))
      break;
    std::string path;
    if (!p.folder.empty())
      path = inffolder + (!inffolder.empty() && inffolder.back() == '/' ? "" : "/") + p.folder;
    // Each call shows its own failures; the loop goes on with the next product.
    if (p.kind == 0)
      FileInstaller(path.c_str(), p.name.c_str(), p.output.empty() ? nullptr : p.output.c_str(), 1,
                    owner);
    else
      ExecuteHostCommand(p.program.c_str(), path.c_str(), "", owner);
  }
}

std::string FindInfFile(int argc, char** argv) {
  if (argc > 1 && argv[1] && argv[1][0]) return argv[1];
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  exe[n] = 0;
  std::string path(exe);
  return path.substr(0, path.rfind('/') + 1) + "VINDLE.INF";
}

std::string InfFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Whether this process may create files in folder: a file is made there and removed again.
// A folder that does not exist is not judged here (the install reports it).
bool ProbeWriteAccess(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  std::string name = folder + (folder.back() == '/' ? "" : "/") + ".zelprobeXXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(name.c_str());
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

int LoadInf(const std::string& path, InfLists& lists, UiWindow* owner) {
  lists = InfLists{};
  std::unique_ptr<FILE, FileCloser> f(path.empty() ? nullptr : osfopenfile(path.c_str(), "r"));
  if (!f) {
    ShowInstallerError("Error opening file " + (path.empty() ? std::string("VINDLE.INF") : path),
                       owner);
    return -1;
  }
  if (ReadInf(f.get(), lists, owner) < 0) return -1;
  for (const InfProduct& p : lists.products) {
    if (p.kind != 0 || p.output.empty()) continue;
    if (!ProbeWriteAccess(InfFolder(p.output))) {
      ShowInstallerError("This product can only be installed by a user with Administrator rights.",
                         owner);
      return -1;
    }
  }
  return 0;
}

bool AskYesNo(UiWindow* owner, const std::string& text) {
  return uiyesno(owner, kCaption, text.c_str()) != 0;
}

void ShowInstallerError(const std::string& text, UiWindow* owner) {
  uimsgbox(owner, kCaption, text.c_str(), UB_WARNING);
}
