// The file installer: reads a package's header, asks the user, copies the payload to the chosen
// path and runs what the package asks for afterwards. Also GetFullPath and the warning box.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "installer/setuplib.h"
#include "installer/setupint.h"
#include "platform/os/os.h"
#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

namespace {

const char kCaption[] = "Tarvel Installer";

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// From the moment the library is loaded, its boxes and questions are windows whenever the
// calling program runs a QApplication.
[[maybe_unused]] const int uiready = (uiqtinstall(), 0);

// Eight ASCII hexadecimal digits; false for anything else.
bool hex8(const char* s, uint32_t* v) {
  uint32_t r = 0;
  for (int i = 0; i < 8; i++) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    r = r << 4 | (uint32_t)d;
  }
  *v = r;
  return true;
}

// Bytes left in the file after the current position; -1 when that cannot be told.
long bytesleft(FILE* f) {
  struct stat st;
  long pos = ftell(f);
  if (pos < 0 || fstat(fileno(f), &st) != 0) return -1;
  return st.st_size > pos ? (long)(st.st_size - pos) : 0;
}

const char kReadErr[] = "Unexpected error while reading from a file";

}  // namespace

void InstallerWarning(const char* text, UiWindow* owner) {
  uimsgbox(owner, kCaption, text, UB_WARNING);
}

void InstallerWarningf(UiWindow* owner, const char* fmt, ...) {
  char buf[8192];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  InstallerWarning(buf, owner);
}

std::string GetTempDir() {
  const char* t = getenv("TMPDIR");
  std::string dir = t && t[0] == '/' ? t : "/tmp";
  return dir.size() < 512 ? dir : std::string();
}

uint32_t HeaderCheckValue(const PackageHeader& h) {
  uint32_t sum = h.method + h.product + h.run + h.extra + h.del;
  for (const std::string* t : {&h.name, &h.output, &h.command})
    for (char c : *t) sum += (uint32_t)(int32_t)(signed char)c;
  return sum >> 4;
}

long ReadHeaderRecord(FILE* f, PackageHeader& h, UiWindow* owner) {
  char head[16];
  uint32_t tag, len;
  if (fread(head, 1, 16, f) != 16 || !hex8(head, &tag) || !hex8(head + 8, &len)) return 0;
  bool first = h.hdrlen == 0;
  bool integer = tag == PT_METHOD || tag == PT_PRODUCT || tag == PT_RUN || tag == PT_EXTRA ||
                 tag == PT_DELETE || tag == PT_END;
  bool text = tag == PT_NAME || tag == PT_OUTPUT || tag == PT_COMMAND;
  if (first && !integer && !text) return 0;
  if (integer && len != 8) return 0;
  long left = bytesleft(f);
  if (left < 0 || len > (uint32_t)left) {
    InstallerWarning(kReadErr, owner);
    return 0;
  }
  std::string value(len, '\0');
  if (len > 0 && fread(value.data(), 1, len, f) != len) {
    InstallerWarning(kReadErr, owner);
    return 0;
  }
  uint32_t num = 0;
  if (integer && !hex8(value.data(), &num)) return 0;
  // A text holding a NUL would name another file than the one the check value covers.
  if (text && value.find('\0') != std::string::npos) return 0;
  switch (tag) {
    case PT_METHOD: h.method = num; break;
    case PT_PRODUCT: h.product = num; break;
    case PT_NAME: h.name = value; break;
    case PT_OUTPUT: h.output = value; break;
    case PT_RUN: h.run = num; break;
    case PT_EXTRA: h.extra = num; break;
    case PT_COMMAND: h.command = value; break;
    case PT_DELETE: h.del = num; break;
    case PT_END:
      if (num != HeaderCheckValue(h)) return 0;
      break;
    default: break;  // a later record of another tag is skipped
  }
  h.hdrlen += 16 + (long)len;
  return tag == PT_END ? -1 : 16 + (long)len;
}

bool ReadPackageHeader(FILE* f, PackageHeader& h, UiWindow* owner) {
  h = PackageHeader{};
  for (;;) {
    long r = ReadHeaderRecord(f, h, owner);
    if (r == 0) return false;
    if (r < 0) return true;
  }
}

namespace {

// Whether a path has ".." among its parts.
bool hasdotdot(const std::string& path) {
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (path.compare(at, end - at, "..") == 0) return true;
    at = end + 1;
  }
  return false;
}

// The question before a package is installed. What the package will run afterwards is named,
// so that nobody agrees to a command they have not seen.
bool ConfirmInstall(const PackageHeader& h, bool noconfirm, UiWindow* owner) {
  bool runs = h.run == 2 || !h.command.empty();
  if (noconfirm && !runs) return true;
  std::string text = "This copies a product from its package onto this computer.";
  if (h.run == 2) text += "\nOnce copied, the installed file is run as a program.";
  if (!h.command.empty()) text += "\nThen it runs the command: " + h.command;
  text += "\n\nWould you like to install " + (h.name.empty() ? std::string("this product") : h.name) + "?";
  int r = uiyesno(owner, kCaption, text.c_str());
  // Nobody to ask: a caller that said not to confirm has agreed already; otherwise it is No.
  return r == 1 || (r < 0 && noconfirm);
}

// The Save As question; the chosen path replaces the header's. False when cancelled.
bool AskOutputPath(PackageHeader& h, UiWindow* owner) {
  char path[PATH_MAX];
  if (h.output.size() >= sizeof path) {
    InstallerWarningf(owner, "Error opening file %s", h.output.c_str());
    return false;
  }
  memcpy(path, h.output.c_str(), h.output.size() + 1);
  std::string dir = GetTempDir();
  int r = uisaveas(owner, "Save As", path, (int)sizeof path, dir.c_str());
  if (r == 0) return false;
  if (r > 0) h.output = path;
  return true;
}

// The folder an output file is written in, held open so that every step (the temporary file,
// the rename, the removal of the delete flag) acts in the folder that was checked, and the
// file's name there.
struct OutPlace {
  int dirfd = -1;
  std::string name;
  OutPlace() = default;
  OutPlace(const OutPlace&) = delete;
  OutPlace& operator=(const OutPlace&) = delete;
  ~OutPlace() {
    if (dirfd >= 0) close(dirfd);
  }
};

// Opens the folder of path. With beneath, the path is resolved inside the current folder only:
// an absolute path, a ".." or a symbolic link on the way that leads out of the folder fails
// with EXDEV. False with errno set on failure.
bool openplace(const std::string& path, bool beneath, OutPlace& o) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  o.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (o.name.empty()) {
    errno = EISDIR;
    return false;
  }
  if (beneath) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    o.dirfd = (int)syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
  } else {
    o.dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return o.dirfd >= 0;
}

// Whether the output path leads out of the folder the package is installed in. The package's
// own path (own) must stay inside the current folder, also through symbolic links; a path the
// caller gives may be absolute, but does not climb with "..".
bool leavesfolder(const std::string& path, bool own) {
  if (hasdotdot(path)) return true;
  if (!own) return false;
  if (path[0] == '/') return true;
  OutPlace o;
  return !openplace(path, true, o) && errno == EXDEV;
}

// Opens where the payload goes while it is written: a new file beside the output, renamed over
// it only once it is complete, so that a failed copy leaves an earlier file as it was. A device
// or other special file is written directly, unless it is reached through a symbolic link that
// beneath does not follow: the link is then replaced like a file. fd -1 on failure (errno set);
// temp empty when writing the output itself.
int openoutput(const OutPlace& o, bool exec, bool beneath, std::string& temp) {
  struct stat st;
  bool exists = fstatat(o.dirfd, o.name.c_str(), &st, beneath ? AT_SYMLINK_NOFOLLOW : 0) == 0;
  if (exists && S_ISLNK(st.st_mode)) exists = false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (exists && !S_ISREG(st.st_mode))
    return openat(o.dirfd, o.name.c_str(),
                  O_WRONLY | O_TRUNC | O_CLOEXEC | (beneath ? O_NOFOLLOW : 0));
  temp = ".zelinstXXXXXX";
  int fd = ostempcreate(o.dirfd, temp);
  if (fd < 0) return -1;
  // The new file gets the mode a plain creation would give (the replaced file's, when there is
  // one), and execute bits where it can be read when it is to be run.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (exec) mode |= (mode & 0444) >> 2;
  if (fchmod(fd, mode) != 0) {
    int e = errno;
    close(fd), unlinkat(o.dirfd, temp.c_str(), 0);
    errno = e;
    return -1;
  }
  return fd;
}

// Copies the rest of in to fd in blocks of 1,024 bytes.
bool CopyPayload(FILE* in, int fd, UiWindow* owner) {
  char buf[1024];
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, in);
    if (n == 0) break;
    size_t done = 0;
    while (done < n) {
      ssize_t w = write(fd, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        InstallerWarning("Error while writing output. Your disk may be full", owner);
        return false;
      }
      done += (size_t)w;
    }
  }
  if (ferror(in)) {
    InstallerWarning(kReadErr, owner);
    return false;
  }
  return true;
}

// Writes the payload to h.output, whose folder place opens (resolved beneath the current folder
// when beneath); false (the reason shown) when it could not.
bool WritePayload(FILE* in, const PackageHeader& h, bool beneath, OutPlace& place,
                  UiWindow* owner) {
  std::string temp;
  int fd = openplace(h.output, beneath, place) ? openoutput(place, h.run == 2, beneath, temp) : -1;
  if (fd < 0) {
    InstallerWarningf(owner, "Error opening file %s", h.output.c_str());
    return false;
  }
  bool ok = CopyPayload(in, fd, owner);
  if (close(fd) != 0 && ok) {
    InstallerWarning("Error while writing output. Your disk may be full", owner);
    ok = false;
  }
  if (!temp.empty()) {
    if (ok && renameat(place.dirfd, temp.c_str(), place.dirfd, place.name.c_str()) != 0) {
      InstallerWarningf(owner, "Error opening file %s", h.output.c_str());
      ok = false;
    }
    if (!ok) unlinkat(place.dirfd, temp.c_str(), 0);
  }
  return ok;
}

}  // namespace

extern "C" int FileInstaller(const char* package, const char* name, const char* output,
                             int noconfirm, void* ownerp) {
  auto* owner = static_cast<UiWindow*>(ownerp);
  if (!package || !*package) {
    InstallerWarning("Internal error: invalid or missing argument", owner);
    return -1;
  }
  FilePtr in(osfopenfile(package, "rb"));
  if (!in) {
    InstallerWarningf(owner, "Error opening file %s", package);
    return -1;
  }
  PackageHeader h;
  if (!ReadPackageHeader(in.get(), h, owner)) {
    InstallerWarningf(owner, "Error reading header for file %s", package);
    return -1;
  }
  // Only a stored payload can be written; the scrambled forms and unknown methods would give an
  // empty or wrong file.
  if (h.method != 0) {
    InstallerWarningf(owner, "The file in %s is packed in a form (method %u) this installer cannot unpack",
                      package, h.method);
    return -1;
  }
  if (name && *name) h.name = name;
  // A package names where its file goes, wherever the package came from: that path stays inside
  // the folder the installer runs in. A path the caller gives is the caller's choice.
  bool own = !(output && *output);
  if (!own) h.output = output;
  if (h.output.empty()) {
    InstallerWarningf(owner, "Error reading header for file %s", package);
    return -1;
  }
  if (leavesfolder(h.output, own)) {
    InstallerWarningf(owner, "The package %s names the output path %s, which leads out of its folder: "
                      "it is not installed", package, h.output.c_str());
    return -1;
  }
  if (!ConfirmInstall(h, noconfirm != 0, owner)) return -1;
  std::string offered = h.output;
  if (!AskOutputPath(h, owner)) return -1;
  // Another path chosen in the dialog is the user's choice as well.
  bool beneath = own && h.output == offered;
  OutPlace place;
  bool written = WritePayload(in.get(), h, beneath, place, owner);
  in.reset();
  if (!written) return -1;
  if (h.run == 2) {
    // A bare name is the file in the current folder, not a program of that name in PATH.
    std::string prog = h.output.find('/') == std::string::npos ? "./" + h.output : h.output;
    if (hostrun({prog}, std::string(), owner) != 0) return -1;
  }
  std::vector<std::string> cmd = hostsplit(h.command.c_str());
  if (!cmd.empty() && hostrun(cmd, std::string(), owner) != 0) return -1;
  if (h.del == 1) unlinkat(place.dirfd, place.name.c_str(), 0);
  return 0;
}

bool fullpath(const std::string& path, std::string& full) {
  full.clear();
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    if (strcmp(cwd, "/") != 0) full = cwd;
  }
  // Each part of the path in turn: "." and empty parts go, ".." takes the last part off.
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (part == "..") {
      size_t s = full.rfind('/');
      full.erase(s == std::string::npos ? 0 : s);
    } else if (!part.empty() && part != ".") {
      full += '/';
      full += part;
    }
    at = end + 1;
  }
  if (full.empty()) full = "/";
  return true;
}

extern "C" int GetFullPath(char* path, size_t room) {
  if (!path || room == 0) {
    InstallerWarning("Internal error: invalid or missing argument", nullptr);
    return -1;
  }
  size_t len = strnlen(path, room);
  if (len == room) {
    InstallerWarning("Internal error: invalid or missing argument", nullptr);
    return -1;
  }
  std::string full;
  if (!fullpath(path, full)) {
    InstallerWarningf(nullptr, "The current folder cannot be found for %s: %s", path,
                      strerror(errno));
    return -1;
  }
  if (full.size() >= room) {
    InstallerWarningf(nullptr, "The full path of %s (%zu bytes) does not fit in %zu bytes", path,
                      full.size() + 1, room);
    return -1;
  }
  memcpy(path, full.c_str(), full.size() + 1);
  return 0;
}
