// The exported entry and run driver: zel and its companions, the -ZCF command file, start-up,
// log and error files, the re-run of a kept program, the viewer start and the clean-up.
#include "engine/host/profile.h"
#include "engine/run/driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/host/cmdline.h"
#include "engine/host/console.h"
#include "engine/host/extlib.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/reader.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"
#include "engine/layout/report.h"
#include "engine/run/pgmfile.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/ui/ui.h"
#include "platform/unikit/utf.h"

// Raised to unwind a start-up failure to the frame that ends the call.
[[noreturn]] static void startfail(EngineContext* ctx, int kind, const char* text, bool status) {
  RunState* r = ctx->run;
  r->exitcode = r->exitcodes[kind];
  r->allowfail = 0;
  char copy[MSG_COPYMAX];
  snprintf(copy, sizeof copy, "%s", text ? text : "");
  // The box reaches whoever started the run on standard error, also before the log exists.
  errprintf(ctx, "%s%s", copy, lineend(copy));
  if (status) zcfstatus(ctx, r->exitcode);
  errbox(ctx, copy);
  throw ZelAbort{g_callable ? ABORT_CALLABLE : ABORT_NOTCALLABLE, 3};
}

// A name built from the report's: the report name and an extension (".log", ".err", ".zel").
constexpr size_t NAMEBUF = CMD_NAMELEN + 8;

static bool isabort(const ZelAbort& a) {
  return a.code == ABORT_CALLABLE || a.code == ABORT_NOTCALLABLE;
}

// An exception other than the fatal stop reached the run driver: memory a library could not get,
// or a fault. It becomes the fatal stop with the out-of-memory message, or with the internal-error
// message and exit kind, so the run ends as any stopped run does. Called from a catch block.
static void strayexc(EngineContext* ctx) {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      ctx->run->allowfail = 0;
      runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
    } catch (const std::exception& e) {
      internalerr(ctx, e.what());
    } catch (...) {
      internalerr(ctx, "unexpected exception");
    }
  } catch (const ZelAbort&) {
  }
}

// UCS-2 to the narrow default encoding; false when it does not fit whole.
static bool narrow(EngineContext* ctx, const char16_t* s, char* out, int cap) {
  return FromUnicode(ctx, s, out, cap, ctx->run->enc.defltbyte) != 0;
}

// ---------------------------------------------------------------------------------------------
// -ZCF command file

// The fatal signals the program that loaded this library held from its start (launcher/zel.cpp),
// for this library to let through; absent when another program calls the engine.
extern "C" [[gnu::weak]] sigset_t zelheldsignals;

// Where the status goes: the command file itself, or the file its symbolic link names (the link
// stays), with the mode of the file read. The folder it lies in is held open from the moment the
// file is read, and the file is read, removed and written again through it alone, so that a
// folder renamed or replaced by a link meanwhile leads nowhere else. Kept apart from the context,
// in plain memory, so that a fatal signal can still write the status after the run's files are
// gone.
static int g_zcfdir = -1;              // the folder, open for its path alone; -1 none
static char g_zcfleaf[NAME_MAX + 1];   // the file's name there
static char g_zcftemp[NAME_MAX + 8];   // a name of the run's own there, for the handler
static mode_t g_zcfsigmode = 0600;
static uid_t g_zcfuid = geteuid();  // the owner and group of the file read, which the status
static gid_t g_zcfgid = getegid();  // file keeps as a file written over in place would
static volatile sig_atomic_t g_zcfowed;  // the status is still to be written
static std::optional<int> g_zcfwrote;    // the status the file holds, once written

// Writes the line RETURN_STATUS=<code> to the command file: whole under the temporary name temp
// of its folder (tfd its descriptor, made with the file's mode), which then takes the name, or,
// where no temporary file could be made (tfd -1), into the file itself when it is a regular file
// (a FIFO or device put there is neither waited on nor written), which *inplace then says.
// Only calls a signal handler may make. 0 when written, else the message of the step that
// failed, errno saying why: 1023 no file to write, 1024 the line not written or not named.
static int zcfput(int tfd, const char* temp, int code, bool* inplace) {
  char text[32] = "RETURN_STATUS=";
  char digits[12];
  int n = 0;
  unsigned v = code < 0 ? 0u - unsigned(code) : unsigned(code);
  do digits[n++] = char('0' + v % 10); while ((v /= 10) && n < 11);
  size_t at = 14;
  if (code < 0) text[at++] = '-';
  while (n > 0) text[at++] = digits[--n];
  text[at++] = '\n';
  int fd = tfd;
  *inplace = false;
  if (fd < 0) {
    fd = openat(g_zcfdir, g_zcfleaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) close(fd), fd = -1, errno = EINVAL;
    if (fd >= 0 && ftruncate(fd, 0) != 0) close(fd), fd = -1;
    if (fd < 0) return 1023;
    *inplace = true;
  }
  bool ok = write(fd, text, at) == ssize_t(at);
  int e = errno;
  if (close(fd) != 0 && ok) ok = false, e = errno;
  if (tfd >= 0 && ok && osrenameat(g_zcfdir, temp, g_zcfdir, g_zcfleaf) != 0) ok = false, e = errno;
  if (tfd >= 0 && !ok) unlinkat(g_zcfdir, temp, 0);
  errno = e;
  return ok ? 0 : 1024;
}

// What a status that cannot be written after a signal says on standard error, made when the file
// is read (no message can be made in the handler): messages 1023 and 1024, each with a mark
// (\1, \2) where the error's number and text go, and 1030 for a file that still holds its line.
static char g_zcfsay[2][1024];
static char g_zcfsaykept[1024];
static volatile sig_atomic_t g_zcfkept;

static void putfd(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, s, n);
    if (w <= 0) return;
    s += w, n -= size_t(w);
  }
}

// Says on standard error why the status could not be written (failed: 1023 or 1024, e the
// error). Only calls a signal handler may make.
static void zcfsay(int failed, int e) {
  const char* m = g_zcfsay[failed == 1023 ? 0 : 1];
  for (const char* p = m; *p; p++) {
    const char* q = p;
    while (*q && *q != '\1' && *q != '\2') q++;
    putfd(p, size_t(q - p));
    if (!*q) break;
    if (*q == '\1') {
      char digits[12];
      int n = 0;
      unsigned v = unsigned(e);
      do digits[sizeof digits - 1 - n++] = char('0' + v % 10); while ((v /= 10) && n < 11);
      putfd(digits + sizeof digits - n, size_t(n));
    } else {
      const char* t = strerrordesc_np(e);
      putfd(t ? t : "Unknown error", strlen(t ? t : "Unknown error"));
    }
    p = q;
  }
  if (g_zcfkept) putfd(g_zcfsaykept, strlen(g_zcfsaykept));
}

// The status of a run ended by a signal, written from its handler once the run's files are gone.
// One that cannot be written is said on standard error, as after a normal end.
static void zcfonsignal(int code) {
  if (!g_zcfowed) return;
  g_zcfowed = 0;
  int fd = openat(g_zcfdir, g_zcftemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  g_zcfsigmode);
  if (fd >= 0) oskeepowner(fd, g_zcfuid, g_zcfgid, g_zcfsigmode);
  bool inplace;
  if (int failed = zcfput(fd, g_zcftemp, code, &inplace)) {
    const int e = errno;
    if (inplace) g_zcfkept = 0;  // its line is gone
    zcfsay(failed, e);
  }
}

// The command line is taken out of the command file: the file goes, or, named through a
// symbolic link, the file the link names is emptied and the link stays, so that the status
// reaches whatever reads that file. False when the line stays on disk.
static bool zcfclear(bool link) {
  if (!link) return unlinkat(g_zcfdir, g_zcfleaf, 0) == 0;
  int fd = openat(g_zcfdir, g_zcfleaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0;
  if (fd >= 0) close(fd);
  return ok || unlinkat(g_zcfdir, g_zcfleaf, 0) == 0;
}

// Opens the folder of the command file at path and the handler that writes the status when a
// signal ends the run; link: path is a symbolic link to the file, whose folder is the one
// taken (never one another user planted in a shared folder, whose own folder is). False with
// errno set when the folder cannot be reached.
static bool zcfplace(const char* path, bool link) {
  g_zcfowed = 0;
  if (g_zcfdir >= 0) close(g_zcfdir), g_zcfdir = -1;
  std::string leaf;
  if (link) {
    g_zcfdir = osreach(path, leaf);
  } else {
    const char* slash = strrchr(path, '/');
    const std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, slash);
    leaf = slash ? slash + 1 : path;
    std::string none;
    g_zcfdir = osreach((folder + "/.").c_str(), none);
  }
  if (g_zcfdir < 0) return false;
  if (leaf.empty() || leaf == "." || leaf.size() >= sizeof g_zcfleaf) {
    close(g_zcfdir), g_zcfdir = -1;
    return errno = leaf.size() >= sizeof g_zcfleaf ? ENAMETOOLONG : EISDIR, false;
  }
  memcpy(g_zcfleaf, leaf.c_str(), leaf.size() + 1);
  // A name of the run's own beside the file, made now: none can be made in the handler.
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long v = (unsigned long)getpid() * 2654435761ul ^ (unsigned long)(uintptr_t)&leaf >> 4;
  std::string t = leaf.substr(0, sizeof g_zcftemp - 8) + ".";
  for (int i = 0; i < 6; i++, v /= 36) t += letters[v % 36];
  snprintf(g_zcftemp, sizeof g_zcftemp, "%s", t.c_str());
  osoutended = zcfonsignal;
  return true;
}

// Reads the command file's first line into buf (size bytes, the line's end kept): the bytes
// read, with *more set when the file goes on past them without a line's end; -1 on a failed
// read.
static long zcfline(int fd, char* buf, size_t size, bool* more) {
  size_t n = 0;
  *more = false;
  while (n < size - 1 && !memchr(buf, '\n', n)) {
    ssize_t got = read(fd, buf + n, size - 1 - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return long(n);
    n += size_t(got);
  }
  if (const char* nl = static_cast<const char*>(memchr(buf, '\n', n))) return long(nl - buf + 1);
  char c;
  ssize_t got;
  while ((got = read(fd, &c, 1)) < 0 && errno == EINTR) {
  }
  *more = got > 0;
  return long(n);
}

const char* zcfread(EngineContext* ctx, const char16_t* name, std::u16string& line, bool* toolong,
                    bool* nul) {
  char path[4096];
  g_zcfowed = 0;
  if (toolong) *toolong = false;
  if (nul) *nul = false;
  if (!narrow(ctx, name, path, sizeof path)) {
    errno = ENAMETOOLONG;
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1021, MA_WSTR, name, MA_INT, errno, MA_STR, errnostr(),
                   MA_END);
  }
  // Another user's file in a shared folder (everybody may write it, with the sticky bit) is
  // replaced by no output of this user's, the status included: it is left as it was, and its
  // line is not run.
  struct stat ls {};
  if (lstat(path, &ls) == 0 && S_ISREG(ls.st_mode) && osshared(path) == EACCES) {
    errno = EACCES;
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1023, MA_WSTR, name, MA_INT, errno, MA_STR, errnostr(),
                   MA_END);
  }
  // A link another user planted in a shared folder is read as the system reads it, but not
  // followed for the status (nor is the file it names emptied): the link itself goes, as a
  // command file does. Any other is followed to its file, which is read, emptied and written in
  // its own folder.
  const bool link = S_ISLNK(ls.st_mode) && osshared(path) == 0;
  const bool planted = S_ISLNK(ls.st_mode) && !link;
  int fd = -1;
  if (zcfplace(path, link))
    fd = openat(g_zcfdir, g_zcfleaf, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (planted ? 0 : O_NOFOLLOW));
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    close(fd), fd = -1;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (fd < 0) {
    const int e = errno == ELOOP ? ENOENT : errno;  // the name's file was taken away meanwhile
    osoutended = nullptr;
    errno = e;
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1021, MA_WSTR, name, MA_INT, errno, MA_STR, errnostr(),
                   MA_END);
  }
  // Room for a byte-order mark, the longest line and its end (CR LF).
  static char buf[3 + ZCF_LINEMAX + 3];
  bool more = false;
  long got = zcfline(fd, buf, sizeof buf, &more);
  if (got < 0) {
    int e = errno;
    close(fd);
    osoutended = nullptr;
    errno = e;
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1022, MA_WSTR, name, MA_INT, errno, MA_STR, errnostr(),
                   MA_END);
  }
  // A file an editor saved with a UTF-8 byte-order mark: the mark is no part of the line.
  char* text = buf;
  size_t n = size_t(got);
  if (n >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) text += 3, n -= 3;
  const bool ended = n > 0 && text[n - 1] == '\n';
  if (ended) n--;
  if (n > 0 && text[n - 1] == '\r') n--;
  // A line that goes on past the longest one, or past a NUL byte (which no command line holds),
  // is never cut short in silence: the caller stops the run. Only its whole words before the
  // cut are kept, for the early flags of the stop's message.
  const char* zero = static_cast<const char*>(memchr(text, 0, n));
  if (n > ZCF_LINEMAX || (!ended && more) || zero) {
    if (zero && nul) *nul = true;
    else if (!zero && toolong) *toolong = true;
    n = zero ? size_t(zero - text) : n < ZCF_LINEMAX ? n : ZCF_LINEMAX;
    while (n > 0 && text[n] != ' ' && text[n] != '\t') n--;
  }
  text[n] = 0;
  // The line may hold the database password: it leaves the disk as soon as it is read, and the
  // status file written at the end of the run takes its mode, never a looser one.
  const bool stated = fstat(fd, &st) == 0;
  ctx->drv->zcfmode = stated ? unsigned(st.st_mode & 0777) : 0600u;
  g_zcfuid = stated ? st.st_uid : geteuid();
  g_zcfgid = stated ? st.st_gid : getegid();
  close(fd);
  g_zcfsigmode = mode_t(ctx->drv->zcfmode & 0777);
  ctx->drv->zcfkept = !zcfclear(link);
  g_zcfkept = ctx->drv->zcfkept;
  for (int i = 0; i < 2; i++)
    snprintf(g_zcfsay[i], sizeof g_zcfsay[i], "%s",
             ZEL_Msg(ctx, MSG_BUILTIN_ESC, i ? 1024 : 1023, MA_WSTR, name, MA_STR, "\1", MA_STR, "\2",
                     MA_END));
  snprintf(g_zcfsaykept, sizeof g_zcfsaykept, "%s",
           ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1030, MA_WSTR, name, MA_END));
  g_zcfowed = 1;
  // The file's line is read as the command line is (zelrun): in the machine's encoding.
  static char16_t wide[ZCF_LINEMAX + 2];
  ToUnicode(ctx, text, wide, ZCF_LINEMAX + 2, ctx->run->enc.defltbyte);
  memset(buf, 0, sizeof buf);
  line = wide;
  memset(wide, 0, sizeof wide);
  return nullptr;
}

void zcfstatus(EngineContext* ctx, int code) {
  DriverState* d = ctx->drv;
  RunState* r = ctx->run;
  if (d->zcfdone) return;
  d->zcfdone = 1;  // set first: the fatal stop below comes back here
  g_zcfwrote.reset();
  if (!d->zcfname[0]) return;
  // A signal now waits until the status is written, and then finds the run over: the status
  // written is the one the run ends with.
  struct Held {
    Held() { osholdsignals(true); }
    ~Held() { osholdsignals(false); }
  } held;
  osdeliver();
  g_zcfowed = 0;
  // The status goes into the folder the file was read from; a file never read is looked for now.
  char path[4096];
  bool named = g_zcfdir >= 0 ||
               (narrow(ctx, d->zcfname, path, sizeof path) ? zcfplace(path, false)
                                                           : (errno = ENAMETOOLONG, false));
  // The command file holds the status line alone. It goes to a temporary file beside the name,
  // which then takes the name, so that the file appears whole or not at all; where the folder
  // takes no new file, a command file that could not be deleted is rewritten in place.
  mode_t mode = mode_t(d->zcfmode ? d->zcfmode & 0777 : 0600);
  std::string tmp = std::string(g_zcfleaf) + ".XXXXXX";
  int fd = named ? ostempcreate(g_zcfdir, tmp, 0600) : -1;
  if (fd >= 0) oskeepowner(fd, g_zcfuid, g_zcfgid, mode);
  // A status that cannot be written ends the run with the command file's own status, whatever
  // the run's was: a caller that reads the file must not take another status for it. A file
  // that still holds the command line, and with it the password, is named so that it goes.
  bool inplace = false;
  int failed = named ? zcfput(fd, tmp.c_str(), code, &inplace) : 1023;
  if (inplace) d->zcfkept = 0;  // its line is gone
  if (failed) {
    r->exitcode = r->exitcodes[EK_ZCF];
    std::string m = ZEL_Msg(ctx, failed, MA_WSTR, d->zcfname, MA_INT, errno, MA_STR, errnostr(),
                            MA_END);
    if (d->zcfkept) m += ZEL_Msg(ctx, 1030, MA_WSTR, d->zcfname, MA_END);
    runabort(ctx, m.c_str());
  }
  g_zcfwrote = code;
}

// Finds a leading -ZCF word; true with the name (possibly empty) in name.
static bool zcfword(const std::u16string& line, std::u16string& name) {
  size_t i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) i++;
  if (line.size() - i <= 3) return false;
  const char16_t* k = u"-zcf";
  for (int j = 0; j < 4; j++) {
    char16_t c = line[i + j];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c != k[j]) return false;
  }
  size_t s = i + 4, e = s;
  while (e < line.size() && line[e] != u' ' && line[e] != u'\t') e++;
  name = line.substr(s, e - s);
  if (name.size() > CMD_NAMELEN + 1) name.resize(CMD_NAMELEN + 1);
  return true;
}

// ---------------------------------------------------------------------------------------------
// the call

void zcfexit(EngineContext* ctx) { zcfstatus(ctx, ctx->run->exitcode); }

static void fullreset(EngineContext* ctx) { resetall(ctx, RM_FULL); }

static long streampos(FileStream* fs) {
  if (!fs) return 0;
  if (fs->stream) return ftell(fs->stream);
  return (long)lseek(fs->handle, 0, SEEK_CUR);
}

// The narrow names of the run's log and error file, for the messages of a failed write.
static char g_logpath[4096], g_errpath[4096];

// Closes a log or error stream; a write that failed on the way (a full disk) or at the close
// is reported on standard error with message num, and in the log when one is given, and the run
// does not end as a success.
static void closechecked(EngineContext* ctx, FileStream* fs, int num, const char* path, int kind,
                         bool inlog = false) {
  int e = fs->werr;
  if (fs->stream && ferror(fs->stream) && !e) e = EIO;
  errno = 0;
  if (fsclose(ctx, fs) != 0 && !e) e = errno ? errno : EIO;
  if (!e) return;
  RunState* r = ctx->run;
  const char* m = ZEL_Msg(ctx, num, MA_STR, path, MA_INT, e, MA_STR, strerror(e), MA_END);
  fprintf(stderr, "%s", m);
  if (inlog && r->log) {
    // Standard error has it already: the log's echo stays off for it.
    int echo = r->conecho;
    r->conecho = 0;
    logmsgf(ctx, "%s", m);
    r->conecho = echo;
  }
  // Whatever the program set: a caller must not take a lost log for the program's own status.
  r->exitcode = r->exitcodes[kind];
}

// The log and the error file are written under a temporary name beside them until every output
// the run names has joined its list (each report's files are known once the program is): only
// then does each take its name, its stream going on in the renamed file. One that an output was
// refused for never takes it, so that a refused run leaves the file it refuses as it was. One
// that holds nothing yet takes it at its first line (the log's writer, engine/host) or at the
// end of the run (end), so that a run ended by a signal before then leaves the earlier file.
static void settle(FileStream* fs, const char* name, bool end = false) {
  // One an output was refused for has lost its name (outclaim).
  if (!fs || !fs->whole || !name) return;
  if (!end && streampos(fs) == 0) {
    fs->placing = 1;
    return;
  }
  // A log that cannot take its name is reported as a write that failed, when it closes.
  fsplace(fs);
}

void logsettle(EngineContext* ctx) {
  RunState* r = ctx->run;
  settle(r->log, r->logpath);
  if (r->err != r->log) settle(r->err, r->errpath);
  imgdumpplace(ctx, true);
}

// What a refused log or error file holds goes to standard error as it is let go, unless the
// console has shown its lines already.
static void dropped(EngineContext* ctx, FileStream* fs) {
  RunState* r = ctx->run;
  if (!fs->whole || !fs->stream || (r->conecho && r->srvwin && !r->noerrbox)) return;
  fflush(fs->stream);
  FILE* f = osoutreopenf(fs->whole, "rb");
  if (!f) return;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  if (BytesPerUnit(fs->encoding) >= 2) {
    std::u16string w;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      const auto a = uint8_t(text[i]), b = uint8_t(text[i + 1]);
      w += char16_t(fs->little ? a | b << 8 : a << 8 | b);
    }
    if (!w.empty() && w[0] == 0xFEFF) w.erase(0, 1);
    text = utf16to8(w);
  }
  fwrite(text.data(), 1, text.size(), stderr);
}

static void closelog(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (r->log) {
    if (r->err == r->log) r->err = nullptr;
    FileStream* log = r->log;
    settle(log, r->logpath, true);
    dropped(ctx, log);
    r->log = nullptr;
    r->logpath = nullptr;
    closechecked(ctx, log, 1685, g_logpath, EK_LOGFILE);
  }
}

// Whether name is a file the run reads (its source, what the source includes, a compiled
// program): no log or error file may replace it.
static bool isread(EngineContext* ctx, const char16_t* name) {
  char path[FS_PATHBYTES];
  return pathbytes(ctx, name, path) && osoutiskept(path);
}

// Set when the run is refused because two of its outputs name one file: its lines then go to
// standard error, not into that file.
static bool g_clash;

// Lines written before the log can be opened (settings, command-line errors) are held in a
// scratch stream and handed on to the log, or to the error file, once there is one.
static FileStream* g_prelog;

static void prelogopen(EngineContext* ctx) {
  FILE* f = tmpfile();
  if (!f) return;
  auto* fs = static_cast<FileStream*>(memalloc(ctx, sizeof(FileStream)));
  *fs = FileStream{f, -1, 6, 0, 1, 0, 0, 0, nullptr, 0};
  g_prelog = fs;
  ctx->run->log = ctx->run->err = fs;
}

// Copies what the scratch stream holds into to and drops it. Without a stream to take them, the
// lines go to standard error, unless the console echo has shown them there already.
static void prelogmove(EngineContext* ctx, FileStream* to) {
  FileStream* pre = g_prelog;
  if (!pre) return;
  g_prelog = nullptr;
  RunState* r = ctx->run;
  if (r->log == pre) r->log = nullptr;
  if (r->err == pre) r->err = nullptr;
  if (!to && r->conecho && r->srvwin && !r->noerrbox) {
    fsclose(ctx, pre);
    return;
  }
  rewind(pre->stream);
  char buf[4001];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf - 1, pre->stream)) > 0) {
    buf[n] = 0;
    if (!to) {
      fwrite(buf, 1, n, stderr);
    } else if (BytesPerUnit(to->encoding) < 2) {
      fswrite(ctx, buf, 1, n, to);
    } else {
      char16_t w[4001];
      ToUnicode(ctx, buf, w, 4001, r->enc.consolebyte);
      logwputs(ctx, w, to);
    }
  }
  if (to && to->stream) fflush(to->stream);
  fsclose(ctx, pre);
}

static FileStream* openstream(EngineContext* ctx, const char16_t* name);
static void keepsource(EngineContext* ctx);
static bool lognamebuild(EngineContext* ctx, const char16_t* rpt, const char16_t* ext,
                         char16_t* out);

// A run that ends before its log was opened still leaves its messages: in the error file
// when one was asked for, else in the log.
static void prelogsave(EngineContext* ctx) {
  if (!g_prelog) return;
  RunState* r = ctx->run;
  char16_t name[NAMEBUF];
  const char16_t* target = nullptr;
  if (r->eflag) {
    if (r->errname) target = r->errname;
    else if (ctx->drv->rptname[0] && lognamebuild(ctx, ctx->drv->rptname, u".err", name)) target = name;
  }
  if (!target) {
    target = u"zel.log";
    if (r->oflag && r->logname) target = r->logname;
    else if (r->oflag && ctx->drv->rptname[0] && lognamebuild(ctx, ctx->drv->rptname, u".log", name))
      target = name;
  }
  // Never over a file the run reads, nor into one of two outputs that clash: the lines then go
  // to standard error. A run stopped on its command line has not kept its source yet.
  if (ctx->drv->rptname[0]) keepsource(ctx);
  FileStream* fs = g_clash || isread(ctx, target) ? nullptr : openstream(ctx, target);
  prelogmove(ctx, fs);
  if (fs) fsfinish(ctx, fs, true);
}

int zelrun(const char* cmdline) {
  osrunstart();
  EngineContext* ctx = g_curctx;
  if (!ctx && !(ctx = g_build ? profnew(g_build) : nullptr)) return 16;
  static char16_t wide[32768];
  // A longer line is refused below rather than cut, which would lose its last flags.
  bool cut = !ToUnicode(ctx, cmdline ? cmdline : "", wide, 32768, ctx->run->enc.defltbyte);
  std::u16string line(wide);
  bool restarted = false;
  for (;;) {
    RunState* r = ctx->run;
    DriverState* d = ctx->drv;
    bool failed = true;
    try {
      r->logname = nullptr;
      r->logname_built = 0;
      r->statusdlg = nullptr;
      r->conopen = 0;
      r->conecho = 1;
      r->conechosup = 0;
      d->zcfdone = 0;
      // Another report of the same call owes its status to the file found on the first pass.
      g_zcfowed = restarted && d->zcfname[0] && g_zcfdir >= 0;
      bool zcflong = false;  // the command file's line is longer than a command line may be
      bool zcfnul = false;   // ... or holds a NUL byte, past which its words would be lost
      if (!restarted) {
        // The fatal signals the program held from its start come through once the command file
        // is read and its status has its place, however this ends: a signal that came meanwhile
        // then writes that status, over the line read, and ends the run as any other.
        struct LetSignals {
          ~LetSignals() {
            if (&zelheldsignals) ossignalslet(&zelheldsignals);
          }
        } let;
        d->zcfname[0] = 0;
        std::u16string name;
        if (zcfword(line, name)) {
          r->exitcode = r->exitcodes[EK_ZCF];
          if (name.empty())
            startfail(ctx, EK_ZCF, ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1026, MA_END), false);
          memcpy(d->zcfname, name.c_str(), (name.size() + 1) * sizeof(char16_t));
          const char* err = zcfread(ctx, d->zcfname, line, &zcflong, &zcfnul);
          if (err) {
            d->zcfname[0] = 0;  // nothing to write the status into
            startfail(ctx, EK_ZCF, err, false);
          }
        }
      }
      const char* err = msginit(ctx, line.c_str());
      if (err) startfail(ctx, EK_EARLY, err, true);
      if (cut && !restarted)
        startfail(ctx, EK_CMDLINE, ZEL_Msg(ctx, 1637, MA_INT, 32767, MA_END), true);
      // A line cut short would lose its last flags: the run stops as for a bad flag.
      if (zcflong)
        startfail(ctx, EK_CMDLINE, ZEL_Msg(ctx, 1637, MA_INT, ZCF_LINEMAX, MA_END), true);
      if (zcfnul) startfail(ctx, EK_CMDLINE, ZEL_Msg(ctx, 1642, MA_WSTR, d->zcfname, MA_END), true);
      cmddflt(ctx);
      argreset(ctx, RM_FULL);
      errno = 0;
      d->cmdline = memwcsdup(ctx, line.c_str());
      failed = false;
    } catch (ZelAbort& a) {
      if (!isabort(a)) throw;
    } catch (...) {
      strayexc(ctx);
    }
    if (failed) {
      closelog(ctx);
      conclose(ctx);
      fullreset(ctx);
      ctx->drv->drvmode = 3;
      return ctx->run->exitcode == -1 ? ctx->run->exitcodes[EK_RUN] : ctx->run->exitcode;
    }
    int rc = runmain(ctx);
    if (!ctx->drv->restart) return rc;
    // Another report in a used context: start over from a fresh context state, keeping the
    // -ZCF file found on the first pass.
    char16_t zcf[CMD_NAMELEN + 2];
    memcpy(zcf, ctx->drv->zcfname, sizeof zcf);
    unsigned zcfmode = ctx->drv->zcfmode;
    msgclose(ctx, 1);
    ctxinit(ctx);
    memcpy(ctx->drv->zcfname, zcf, sizeof zcf);
    ctx->drv->zcfmode = zcfmode;
    restarted = true;
  }
}

// ---------------------------------------------------------------------------------------------
// one report

// The log name for -O with no file: the report up to its first '.' after the last '/'.
static bool lognamebuild(EngineContext* ctx, const char16_t* rpt, const char16_t* ext,
                         char16_t* out) {
  size_t n = ustrlen(rpt);
  if (n + ustrlen(ext) >= PATH_MAX) return false;
  const char16_t* slash = ustrrchr(rpt, u'/');
  const char16_t* base = slash ? slash + 1 : rpt;
  const char16_t* dot = ustrchr(base, u'.');
  size_t keep = dot ? (size_t)(dot - rpt) : n;
  memcpy(out, rpt, keep * sizeof(char16_t));
  out[keep] = 0;
  ustrcat(out, ext);
  return true;
}

// The log or the error file, under a temporary name until logsettle (or its close) names it.
static FileStream* openstream(EngineContext* ctx, const char16_t* name) {
  int enc = ctx->run->enc.console;
  char path[FS_PATHBYTES];
  const bool existed = pathbytes(ctx, name, path) && osexists(path);
  FileStream* fs = fsopenout(ctx, enc, name, BytesPerUnit(enc) >= 2 ? "wb" : "w");
  if (fs) fs->created = !existed;
  return fs;
}

// The report name as the re-run test compares it: ".zel" added when the file part has no
// extension, lower-cased.
static void rptkey(EngineContext* ctx, const char16_t* rpt, char16_t* out) {
  ustrncpy(out, rpt, CMD_NAMELEN);
  out[CMD_NAMELEN] = 0;
  const char16_t* slash = ustrrchr(out, u'/');
  if (!ustrchr(slash ? slash + 1 : out, u'.')) ustrcat(out, u".zel");
  wcslower(ctx, out);
}

// Closes a named error file at the end of a run, removing it when nothing was written to it and
// this run created it as a regular file (never a device such as /dev/null, never a file that
// was there before).
void errfileend(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (!r->err || r->err == r->log || r->err == g_prelog) return;
  FileStream* err = r->err;
  // One this run made that stayed empty never takes its name: its temporary file goes, in the
  // folder it was made in, and the name is never looked at again. A refused one never takes it
  // either: the file of that name is another's.
  const bool empty = streampos(err) == 0 && err->created && err->whole;
  if (!empty) settle(err, r->errpath, true);
  dropped(ctx, err);
  r->err = nullptr;
  r->errpath = nullptr;
  closechecked(ctx, err, 1687, g_errpath, EK_ERRFILE, true);
}

// End of a run: log and console closed, status written, the context marked as used. The error
// file is closed here on every end, so that a fatal stop leaves no open file behind.
static int runend(EngineContext* ctx) {
  prelogsave(ctx);
  // An image dump still waiting (no report ran: -RS, or a run refused before its first page)
  // is kept by a run that succeeded.
  imgdumpplace(ctx, ctx->run->exitcode == ctx->run->exitcodes[EK_SUCCESS]);
  errfileend(ctx);
  closelog(ctx);
  conclose(ctx);
  RunState* r = ctx->run;
  if (r->exitcode == -1) r->exitcode = r->exitcodes[EK_RUN];
  // A stop wrote the status before the log and the error file were closed: one that could not
  // be written has changed it since, and the file says what the process ends with.
  if (g_zcfwrote && *g_zcfwrote != r->exitcode) ctx->drv->zcfdone = 0;
  try {
    zcfstatus(ctx, r->exitcode);
  } catch (ZelAbort& a) {
    if (!isabort(a)) throw;
  }
  ctx->drv->drvmode = 3;
  return r->exitcode;
}

static int failedstart(EngineContext* ctx) {
  RunState* r = ctx->run;
  prelogsave(ctx);
  if (r->exitcode == -1) r->exitcode = r->exitcodes[EK_RUN];
  try {
    zcfstatus(ctx, r->exitcode);
  } catch (ZelAbort& a) {
    if (!isabort(a)) throw;
  }
  int code = r->exitcode;
  fullreset(ctx);
  conclose(ctx);
  return code;
}

// The run's first steps: the modules' start, what the last run left cleared, and the run dialog
// when there is no window yet (its answers go into line); false when the run cannot start.
static bool beginrun(EngineContext* ctx, std::u16string& line) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  modsteps(ctx, &ModRow::runbegin);
  r->ffiles = (char16_t**)memalloc(ctx, CMD_MAXFFILES * sizeof(char16_t*));
  memset(r->ffiles, 0, CMD_MAXFFILES * sizeof(char16_t*));
  r->nffiles = 0;
  d->rptname[0] = 0;
  d->connect[0] = 0;
  d->noconnask = 0;
  ctx->copts->debugflags[0] = 0;
  ctx->out->trailblank = u' ';

  line = d->cmdline ? d->cmdline : u"";
  if (r->srvwin) return true;
  r->exitcode = r->exitcodes[EK_WINDOW];
  r->srvwin = uisrvcreate(ctx->prof->caption, g_showicon != 0);
  if (!r->srvwin) return false;
  int rc = rundlg(ctx, line);
  if (rc == 1) return true;
  if (rc == -2) {
    // Only the connection is missing and nobody can be asked for it: the command line is read
    // as it stands, so that its flags are checked first; the parser then ends the run for the
    // missing connection.
    d->noconnask = 1;
    return true;
  }
  if (rc < 0) {
    // Nobody can be asked for the report, or the line holds more words than the dialog reads:
    // say why in one line and end at once.
    const char* m = ZEL_Msg(ctx, 1653, MA_END);
    if (rc == RUNDLG_TOOMANY) {
      r->exitcode = r->exitcodes[EK_CMDLINE];
      m = ZEL_Msg(ctx, 1625, MA_INT, RUNDLG_MAXWORDS, MA_END);
    }
    char copy[MSG_COPYMAX];
    snprintf(copy, sizeof copy, "%s", m);
    size_t n = strlen(copy);
    while (n > 0 && copy[n - 1] == '\n') copy[--n] = 0;
    errprintf(ctx, "%s\n", copy);
  }
  return false;
}

// The command line: its words (kept readable by the program's command_line()), the settings and
// encodings, the flags, the report and the connection; false when the flags fail.
static bool readcmdline(EngineContext* ctx, const std::u16string& line) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  // The working copy is taken after the dialog, so that its answers and ZELFLAGS count.
  d->cmdwork = memwcsdup(ctx, line.c_str());
  int argc = 0;
  char16_t** argv = splitcmd(ctx, &argc, d->cmdwork);
  d->cmdargv = argv;
  d->cmdargc = argc;
  InitEncodings(ctx);
  extunload(ctx);
  extload(ctx);
  prelogopen(ctx);
  iniload(ctx, 0);
  if (!parsecmd(ctx, argc, argv, d->rptname, d->connect)) return false;
  // The parser leaves the success code behind; a fatal stop in the steps that follow and
  // name no kind of their own must not end the run as a success.
  r->exitcode = -1;
  r->stmtline = 0;  // no statement runs while the run starts and compiles
  // The run dialog carries blanks of a data source as character 2; the database gets blanks.
  for (char16_t* p = d->connect; *p; p++)
    if (*p == 2) *p = u' ';
  ReadEncodingSettings(ctx);
  if (const char* m = CheckEncodingMix(ctx, 0, 0)) runabort(ctx, m);
  cmdenccheck(ctx);
  return true;
}

// What the re-run test decides: a first run, the same report again on the compiled program in
// memory, or another report after a restart of the engine.
enum RerunKind { RR_FIRST, RR_RERUN, RR_RESTART };

// The re-run test, before the log opens, so that a re-run keeps its own log and error stream.
static RerunKind reruntest(EngineContext* ctx) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  char16_t key[NAMEBUF];
  rptkey(ctx, d->rptname, key);
  if (d->drvmode != 3) return RR_FIRST;
  if (ustrcmp(key, d->prevrpt) == 0 && ustrcmp(d->connect, d->prevconn) == 0) {
    // The reset closes the log stream and forgets the log name; the lines held so far and
    // the -O name belong to this run and are kept.
    // So are the input arguments: the list and an argument file the parser opened for the report.
    FileStream* pre = g_prelog;
    char16_t* logname = r->logname;
    r->log = r->err = nullptr;
    char16_t** args = d->arglist;
    FileStream* argfile = d->argfile;
    int argcap = d->argcap, argcnt = d->argcnt, argpos = d->argpos;
    d->arglist = nullptr;
    d->argfile = nullptr;
    srvdestroy(ctx);
    resetall(ctx, RM_RERUN);
    r->log = r->err = pre;
    r->logname = logname;
    d->arglist = args;
    d->argfile = argfile;
    d->argcap = argcap;
    d->argcnt = argcnt;
    d->argpos = argpos;
    // The reset took the server window, through which the run's console output and closing
    // line reach the console: the run gets one again, as a first run has.
    r->srvwin = uisrvcreate(ctx->prof->caption, g_showicon != 0);
    return RR_RERUN;
  }
  FileStream* pre = g_prelog;
  g_prelog = nullptr;
  r->log = r->err = nullptr;
  if (pre) fclose(pre->stream);  // the record itself goes with the full reset
  fullreset(ctx);
  ustrcpy(d->prevrpt, key);
  ustrcpy(d->prevconn, d->connect);
  d->restart = 1;
  return RR_RESTART;
}

// The log's name: zel.log, the -O file, or with -O alone the report's name with ".log".
static const char16_t* logfilename(EngineContext* ctx, char16_t* buf) {
  RunState* r = ctx->run;
  if (!r->oflag) return u"zel.log";
  if (r->logname) return r->logname;
  if (!lognamebuild(ctx, ctx->drv->rptname, u".log", buf)) {
    r->exitcode = r->exitcodes[EK_LOGFILE];
    runabort(ctx, ZEL_Msg(ctx, 1626, MA_WSTR, ctx->drv->rptname, MA_END));
  }
  return buf;
}

// The error file's name: the -E file, or with -E alone the report's name with ".err"; null
// without -E.
static const char16_t* errfilename(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (!r->eflag) return nullptr;
  if (!r->errname) {
    char16_t name[NAMEBUF];
    if (!lognamebuild(ctx, ctx->drv->rptname, u".err", name)) name[0] = 0;
    r->errname = memwcsdup(ctx, name);
  }
  return r->errname;
}

// The system's names of the open log and error file, for the reports' outputs to stay apart.
static char g_logfs[FS_PATHBYTES], g_errfs[FS_PATHBYTES];

// The log file, which from here on also takes the errors; the run's end status when it cannot
// be opened.
static std::optional<int> openlog(EngineContext* ctx) {
  RunState* r = ctx->run;
  char16_t name[NAMEBUF];
  const char16_t* logname = logfilename(ctx, name);
  if (!narrow(ctx, logname, g_logpath, sizeof g_logpath)) g_logpath[0] = 0;
  FileStream* log = openstream(ctx, logname);
  prelogmove(ctx, log);
  r->log = log;
  if (!r->log) {
    int e = errno;
    r->exitcode = r->exitcodes[EK_LOGFILE];
    const char* m = ZEL_Msg(ctx, 1627, MA_WSTR, logname, MA_INT, e, MA_STR, strerror(e), MA_END);
    char copy[MSG_COPYMAX];
    snprintf(copy, sizeof copy, "%s", m);
    errbox(ctx, copy);
    errprintf(ctx, "%s", copy);
    zcfstatus(ctx, r->exitcode);
    return runend(ctx);
  }
  r->err = r->log;
  r->logpath = pathbytes(ctx, logname, g_logfs) ? g_logfs : nullptr;
  return std::nullopt;
}

// The cancel menu and status window of the run, and the banner unless it was left out.
static void announcerun(EngineContext* ctx) {
  RunState* r = ctx->run;
  char path[4096];
  if (narrow(ctx, ctx->drv->rptname, path, sizeof path)) cancelmenu(ctx, path);
  statuscreate(ctx);
  if (!r->nobanner) {
    r->conechosup = 1;
    logprintf(ctx, "%s", ZEL_Msg(ctx, 1644, MA_STR, ctx->prof->caption, MA_STR, g_zelversion,
                                 MA_END));
    logprintf(ctx, "%s", ZEL_Msg(ctx, 1645, MA_END));
    r->conechosup = 0;
  }
}

// The report name with its default extension.
static void rptextension(EngineContext* ctx) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  const char16_t* slash = ustrrchr(d->rptname, u'/');
  const bool bare = !ustrchr(slash ? slash + 1 : d->rptname, u'.');
  // A name the system would refuse stops here, with or without its extension.
  if (ustrlen(d->rptname) + (bare ? 4 : 0) >= PATH_MAX) {
    r->exitcode = r->exitcodes[EK_CMDLINE];
    runabort(ctx, ZEL_Msg(ctx, 1629, MA_WSTR, d->rptname, MA_END));
  }
  if (bare) ustrcat(d->rptname, u".zel");
}

// From here on no output file of the run may replace a file the run reads: the source and what
// it includes, and for a run of a compiled program (-RT, zelt) that program as well as the source
// beside it that it was compiled from. Called again, it keeps nothing new.
// The literal names the program OPENs to write and gives NEW-REPORT, held apart from the command
// line's outputs: a compiled program's come from the program once it is loaded (pgmrun), never
// from a source it does not read.
static std::vector<std::u16string> g_openwrites, g_newreports;

static void keepsource(EngineContext* ctx) {
  std::u16string rpt(ctx->drv->rptname);
  size_t slash = rpt.rfind(u'/');
  if (rpt.find(u'.', slash == std::u16string::npos ? 0 : slash + 1) == std::u16string::npos)
    rpt += u".zel";
  g_openwrites.clear();
  g_newreports.clear();
  char path[FS_PATHBYTES];
  if (ctx->run->runmode != 2) srckeep(ctx, rpt.c_str(), &g_openwrites, &g_newreports);
  else if (pathbytes(ctx, rpt.c_str(), path)) osoutkeep(path);
  // The argument files of the command line (@file) are read by the run as well, the one open
  // now and those to come, and so are the settings file and the message file.
  const DriverState* d = ctx->drv;
  for (int i = 0; i < d->argcnt; i++)
    if (const char16_t* w = d->arglist[i]; w[0] == u'@' && w[1] != u'@' && pathbytes(ctx, w + 1, path))
      osoutkeep(path);
  if (const char16_t* ini = ctx->run->inipath; ini && pathbytes(ctx, ini, path)) osoutkeep(path);
  if (FILE* m = msgfp(ctx)) osoutkeepfd(fileno(m));
  // The -M limits file, by the name its reading opens it by (engine/host limits).
  if (const char16_t* lim = ctx->copts->limfile; lim && *lim) {
    char l[FS_PATHBYTES];
    if (FromUnicode(ctx, lim, l, sizeof l, ctx->run->enc.defltbyte)) osoutkeep(l);
  }
  if (ctx->run->runmode != 2) return;
  std::u16string zlt = cpfname(rpt.c_str());
  if (pathbytes(ctx, zlt.c_str(), path)) osoutkeep(path);
  if (pathbytes(ctx, (zlt.substr(0, zlt.size() - 4) + u".zel").c_str(), path)) osoutkeep(path);
}

// The literal names the program OPENs to write and gives NEW-REPORT join the run's list: none
// may be a file the run reads, a -F file or another output of the run; a refusal names both and
// ends the run with status 3. A log or error file of the name that has not taken it yet never
// does.
static void programnames(EngineContext* ctx) {
  RunState* r = ctx->run;
  char path[FS_PATHBYTES];
  auto refuse = [&](int rc, const char* what, const std::string& other, const std::string& named) {
    if (r->logpath && ossamefile(path, r->logpath)) r->logpath = nullptr;
    if (r->errpath && ossamefile(path, r->errpath)) r->errpath = nullptr;
    char text[MSG_COPYMAX];
    snprintf(text, sizeof text, "%s",
             rc == OSCLAIM_READ ? ZEL_Msg(ctx, 1636, MA_STR, path, MA_END)
                                : ZEL_Msg(ctx, 1638, MA_STR, other.c_str(), MA_STR, what, MA_STR,
                                          named.c_str(), MA_END));
    r->exitcode = r->exitcodes[EK_CMDLINE];
    runabort(ctx, text);
  };
  // A file the program writes with OPEN is no file of the command line's outputs either: both
  // would be written, and one replace the other. Nor may it be a file the run reads. It joins
  // the list as the program's own, so that no report replaces it.
  for (const std::u16string& w : g_openwrites) {
    if (!pathbytes(ctx, w.c_str(), path)) continue;
    std::string other, named;
    int rc = OSCLAIM_OK;
    for (int i = 0; i < r->nffiles && rc == OSCLAIM_OK; i++) {
      char f[FS_PATHBYTES];
      if (r->ffiles[i] && pathbytes(ctx, r->ffiles[i], f) && ossamefile(f, path))
        rc = OSCLAIM_TAKEN, other = "-F", named = f;
    }
    if (rc == OSCLAIM_OK) rc = osoutuse(path, OSUSE_OPEN, true, &other, &named);
    if (rc != OSCLAIM_OK) refuse(rc, OSUSE_OPEN, other, named);
  }
  // A name NEW-REPORT gives is planned for it: no other output of the run may take that file.
  for (const std::u16string& n : g_newreports) {
    std::string other, named;
    if (!pathbytes(ctx, n.c_str(), path)) continue;
    if (int rc = osoutplan(path, "NEW-REPORT", &other, &named); rc != OSCLAIM_OK)
      refuse(rc, "NEW-REPORT", other, named);
  }
}

void pgmrun(EngineContext* ctx, const char16_t* program) {
  cpfload(ctx, program);
  g_openwrites.clear();
  g_newreports.clear();
  pgmkeep(ctx, &g_openwrites, &g_newreports);
  programnames(ctx);
}

// The outputs the command line names join the run's list of files before any is opened: the
// -ZCF command file, the log, the error file, the compiled program -RS saves and the image dump
// the settings ask for. One that is a file the run reads, or another of these outputs, refuses
// the run before the log opens. The literal names the program OPENs to write and gives
// NEW-REPORT join as well, so that a clash among them is refused before any report is written.
// Which report takes which -F file is known once the program is, when the reports' own files
// join the list (engine/layout); here a -F file is only compared with what the list holds. The
// log and the error file take their names only after that (logsettle). A device takes whatever
// is written to it.
static void outputsapart(EngineContext* ctx) {
  RunState* r = ctx->run;
  char16_t buf[NAMEBUF];
  char path[FS_PATHBYTES];
  // Refused here, the lines held so far go to standard error rather than into either file.
  g_clash = true;
  auto claim = [&](const char* flag, const char16_t* name, int readkind, int how) {
    if (name && pathbytes(ctx, name, path)) outclaim(ctx, path, flag, EK_CMDLINE, how, readkind);
  };
  // The -ZCF command file, read and removed as the run started, takes the run's status at its
  // end: it is an output of the run as well.
  if (ctx->drv->zcfname[0]) claim("-ZCF", ctx->drv->zcfname, EK_CMDLINE, OC_JOIN);
  claim("-O", logfilename(ctx, buf), EK_LOGFILE, OC_JOIN);
  claim("-E", errfilename(ctx), EK_ERRFILE, OC_JOIN);
  if (r->runmode == 1) claim("-RS", cpfname(ctx->drv->rptname).c_str(), EK_CMDLINE, OC_JOIN);
  // The image dump the settings ask for is refused as the command line's outputs are.
  if (const char16_t* dump = getenvini(ctx, u"ZEL_IMAGE_DUMP"); dump && pathbytes(ctx, dump, path))
    outclaim(ctx, path, "ZEL_IMAGE_DUMP", EK_CMDLINE, OC_JOIN, EK_CMDLINE);
  for (int i = 0; i < r->nffiles; i++) {
    const char16_t* f = r->ffiles[i];
    size_t n = f ? ustrlen(f) : 0;
    if (n && f[n - 1] != u'/') claim("-F", f, EK_CMDLINE, OC_CHECK);
  }
  programnames(ctx);
  g_clash = false;
}

// The error file of -E; the run's end status when it cannot be opened.
static std::optional<int> openerrfile(EngineContext* ctx) {
  RunState* r = ctx->run;
  const char16_t* errname = errfilename(ctx);
  if (!errname) return std::nullopt;
  if (!narrow(ctx, errname, g_errpath, sizeof g_errpath)) g_errpath[0] = 0;
  FileStream* fs = openstream(ctx, errname);
  if (!fs) {
    int e = errno;
    r->exitcode = r->exitcodes[EK_ERRFILE];
    zcfstatus(ctx, r->exitcode);
    const char* m = ZEL_Msg(ctx, 1630, MA_WSTR, errname, MA_INT, e, MA_STR, strerror(e), MA_END);
    char copy[MSG_COPYMAX];
    snprintf(copy, sizeof copy, "%s", m);
    errbox(ctx, copy);
    errprintf(ctx, "%s", copy);
    // The log is no file refused: it takes its name, holding the reason, before the reset.
    closelog(ctx);
    fullreset(ctx);
    return runend(ctx);
  }
  r->err = fs;
  r->errpath = pathbytes(ctx, errname, g_errfs) ? g_errfs : nullptr;
  return std::nullopt;
}

// A first run: the re-run key remembered, the settings and limits read, and the report compiled
// unless only a compiled program runs. `compiling` stays set when the compilation stops.
static void compilereport(EngineContext* ctx, bool& compiling) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  // File names are case-sensitive here: the name is lower-cased only for the re-run test.
  ustrcpy(d->prevrpt, d->rptname);
  wcslower(ctx, d->prevrpt);
  ustrcpy(d->prevconn, d->connect);
  if (r->runmode == 1) d->prevrpt[0] = 0;
  // A section written twice is said, not stopped for: the run reads the first as it always has.
  iniagain(ctx);
  if (d->inipending) iniload(ctx, 1);
  char host[64] = "";
  if (gethostname(host, sizeof host - 1) == 0) host[sizeof host - 1] = 0;
  host[16] = 0;  // the host name of a run is at most 16 bytes
  Utf8ToUcs2(host, r->hostname, 17);
  // A build without the compiler has no limits file: the limits stay those of the context.
  if (ctx->prof->compiler) limload(ctx, ctx->copts->limfile);
  ctx->copts->limfile = nullptr;
  if (r->runmode == 2) return;
  r->exitcode = r->exitcodes[EK_COMPILE];
  compiling = true;
  auto compile = langhook(ctx, &LangHooks::compile);
  if (!compile || compile(ctx, d->rptname, d->connect, ctx->copts) != 1)
    runabort(ctx, ZEL_Msg(ctx, 1646, MA_END));
  compiling = false;
  imgdumpenv(ctx);
  r->exitcode = -1;
}

// The program run, its exit status settled and written, and the modules' end.
static void executereport(EngineContext* ctx, bool rerun) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  datefmtload(ctx);
  r->exitcode = -1;
  r->outdropped = 0;
  r->stopflag = r->normalend = 0;
  PgmImage& g = img(ctx);
  if (g.syms && g.nsyms > SYM_RETURNSTATUS)
    g.syms[SYM_RETURNSTATUS].val.f = double(r->exitcodes[EK_SUCCESS]);
  if (exepgm(ctx, d->connect, d->rptname, rerun ? 1 : 0) != 1)
    runabort(ctx, ZEL_Msg(ctx, r->runmode == 1 ? 1646 : 1647, MA_END));
  r->stmtline = 0;
  r->exitcode = rtnstatus(ctx);
  // Output the back-ends had to leave out is a damaged report, never a success.
  if (r->outdropped && r->exitcode == r->exitcodes[EK_SUCCESS])
    r->exitcode = r->exitcodes[EK_OUTPUT];
  // The -ZCF file takes the status at the end of the run (runend), once the log and the error
  // file are closed: one that could not be written gives the run its own status.
  modsteps(ctx, &ModRow::runend);
}

// A run asked to be quiet (-XB) ends quietly; otherwise the closing line follows the banner,
// or the console output when the banner was left out.
static void closingline(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (r->nobanner == NB_ASKED || (r->nobanner && !r->conopen)) return;
  int sup = r->conechosup;
  if (!r->conopen) r->conechosup = 1;
  logprintf(ctx, "%s", ZEL_Msg(ctx, 1648, MA_STR, ctx->prof->selfname, MA_END));
  r->conechosup = sup;
}

// Why the viewer did not start, in a box and in the error file; the text is copied first,
// since the box may format messages of its own into the same buffer.
static void viewerfail(EngineContext* ctx, const char* m) {
  char copy[MSG_COPYMAX];
  snprintf(copy, sizeof copy, "%s", m);
  errbox(ctx, copy);
  errprintf(ctx, "%s", copy);
}

// -ZIV: the viewer shows the first report's LPF file, when the run wrote one; it starts once
// the engine is done with every file of the run.
static void viewafterrun(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (!r->ziv) return;
  ReportDef* first = layout(ctx)->rpts;
  char name[4096];
  if (first && first->lpf.name && narrow(ctx, first->lpf.name, name, sizeof name) && osexists(name)) {
    // The viewer's own word on a missing display would go nowhere: its streams are closed.
    char why[512];
    if (!uireachable(why, sizeof why)) return viewerfail(ctx, ZEL_Msg(ctx, 1656, MA_STR, why, MA_END));
    rptuse(ctx, first);
    startviewer(ctx, first->lpf.name, r->inipath);
  }
}

int runmain(EngineContext* ctx) {
  DriverState* d = ctx->drv;
  bool compiling = false;
  g_clash = false;
  // The source is guarded for this run alone, however it ends.
  struct Unkeep {
    ~Unkeep() { osoutkeep(nullptr); }
  } unkeep;
  try {
    std::u16string line;
    if (!beginrun(ctx, line) || !readcmdline(ctx, line)) return failedstart(ctx);
    RerunKind rerun = reruntest(ctx);
    if (rerun == RR_RESTART) return 0;
    // The log's name is made (and may be too long) before the report's gets its extension.
    char16_t logbuf[NAMEBUF];
    logfilename(ctx, logbuf);
    rptextension(ctx);
    keepsource(ctx);
    // A compiled program run again is the one loaded before: its names are known now.
    if (rerun == RR_RERUN && ctx->run->runmode == 2) pgmkeep(ctx, &g_openwrites, &g_newreports);
    outputsapart(ctx);
    if (std::optional<int> end = openlog(ctx)) return *end;
    announcerun(ctx);
    if (std::optional<int> end = openerrfile(ctx)) return *end;
    if (rerun == RR_FIRST) compilereport(ctx, compiling);
    executereport(ctx, rerun == RR_RERUN);
    closingline(ctx);
    int status = runend(ctx);
    viewafterrun(ctx);
    return status;
  } catch (ZelAbort& a) {
    if (!isabort(a)) throw;
  } catch (...) {
    strayexc(ctx);
  }
  // A program whose compilation stopped half way is never run again from memory.
  if (compiling) {
    d->prevrpt[0] = 0;
    d->prevconn[0] = 0;
  }
  return runend(ctx);
}

// ---------------------------------------------------------------------------------------------
// viewer

int startviewer(EngineContext* ctx, const char16_t* lpfname, const char16_t* inipath) {
  // The viewer is the one beside the engine library, never one found on the search path.
  char dir[4096], prog[4200], lpf[4096], ini[4200];
  prog[0] = 0;
  if (osmoddir(dir, sizeof dir - 8)) snprintf(prog, sizeof prog, "%szelwv", dir);
  if (!narrow(ctx, lpfname, lpf, sizeof lpf)) {
    errno = ENAMETOOLONG;
    lpf[0] = 0;
  }
  char* argv[4] = {prog, lpf, nullptr, nullptr};
  if (inipath && *inipath && ustricmpa(inipath, u"zel.ini") != 0) {
    char p[4096];
    if (narrow(ctx, inipath, p, sizeof p)) {
      snprintf(ini, sizeof ini, "-ZIF%s", p);
      argv[2] = ini;
    }
  }
  // The viewer outlives the run: it holds none of the engine's files (the log, the report's
  // outputs), nor the streams of whoever started the run and waits for them to end, and it is
  // no child left for a calling program to reap.
  int rc = !lpf[0]    ? ENAMETOOLONG
           : !prog[0] ? ENOENT
                      : osspawn(argv, OSSPAWN_NULLIN | OSSPAWN_NULLOUT | OSSPAWN_DETACH, nullptr);
  if (rc == 0) return 1;
  char why[300];
  snprintf(why, sizeof why, "error %d: %s", rc, strerror(rc));
  viewerfail(ctx, ZEL_Msg(ctx, 1656, MA_STR, why, MA_END));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// exports

// What escapes the run driver's own handling (a failure while a run was being ended) still ends
// the call with a message on standard error and an exit kind, never through std::terminate.
static int entryfail(int msg, int kind) {
  EngineContext* ctx = g_curctx;
  if (!ctx) return kind;
  try {
    const char* text = ZEL_Msg(ctx, msg, MA_STR, "unexpected exception", MA_END);
    fprintf(stderr, "%s%s", text, lineend(text));
  } catch (...) {
  }
  return ctx->run->exitcodes[kind];
}

extern "C" int zel(const char* cmdline) {
  try {
    return zelrun(cmdline);
  } catch (const ZelAbort& a) {
    if (!isabort(a)) throw;  // a foreign abort code is the caller's
    return entryfail(1675, EK_INTERNAL);
  } catch (const std::bad_alloc&) {
    return entryfail(1007, EK_RUN);
  } catch (...) {
    return entryfail(1675, EK_INTERNAL);
  }
}

extern "C" void zelend() {
  EngineContext* ctx = g_curctx;
  if (!ctx) return;
  try {
    extunload(ctx);
    srvdestroy(ctx);
    if (ctx->drv->condev) uiconfree(ctx->drv->condev);
    ctx->drv->condev = nullptr;
    ctxfree(ctx);
  } catch (...) {
  }
  g_curctx = nullptr;
}

extern "C" void NotCallableZEL() { g_callable = 0; }

// A list that cannot grow returns 0 (no count is 0 after an append) with errno ENOMEM and is
// left as it was: the launcher that called it decides, the process goes on.
extern "C" int AddOption(JvmOptList* rec, char* text, void* extra) {
  if (rec->count >= rec->capacity) {
    if (rec->options && rec->capacity > INT32_MAX / 2) {
      errno = ENOMEM;
      return 0;
    }
    int32_t cap = rec->options ? rec->capacity * 2 : 4;
    auto* n = static_cast<JvmOption*>(calloc((size_t)cap, sizeof(JvmOption)));
    if (!n) {
      errno = ENOMEM;
      return 0;
    }
    if (rec->options) {
      memcpy(n, rec->options, (size_t)rec->count * sizeof(JvmOption));
      free(rec->options);
    }
    rec->options = n;
    rec->capacity = cap;
  }
  rec->options[rec->count] = JvmOption{text, extra};
  return ++rec->count;
}

// The interrupt handler: Ctrl-C asks on the terminal whether to end the run, when the run is in
// the terminal's foreground; without a person to ask it ends the run. Termination always ends it
// at once, also while the question waits for its answer.
static volatile sig_atomic_t g_inhandler;

static void putstr(int fd, const char* s) {
  size_t n = strlen(s);
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= (size_t)w;
  }
}

// Ends the process with code once no half-written file stays behind and the -ZCF file holds
// the code. Termination is held from here on (its own handler already holds every fatal signal):
// a second signal waits for the clean-up, and the process ends as the first asked. A run that
// has delivered is not ended: the handler returns.
static void ctrlend(int code) {
  // A signal that reaches another thread meanwhile waits there for the end this one brings.
  if (!osending()) return;
  osholdsignals(true);
  osoutgone();
  if (osoutended) osoutended(code);
  _exit(code);
}

static void ctrlhandler(int sig) {
  // A run that has delivered goes on to its end: nobody is asked, nothing is said.
  if (osdelivered()) return;
  if (sig == SIGTERM) {
    putstr(STDERR_FILENO, "Handled shutdown event\n");
    return ctrlend(5);
  }
  if (g_inhandler) return;
  g_inhandler = 1;
  int tty = uittyopen();
  if (tty < 0) {
    g_inhandler = 0;
    return ctrlend(2);
  }
  for (;;) {
    putstr(tty, "Terminate? y or n\n");
    char first = 0, c;
    bool any = false;
    ssize_t k;
    // Only the first character of the reply counts; the rest of the line is read and dropped.
    while ((k = read(tty, &c, 1)) == 1) {
      if (!any) first = c, any = true;
      if (c == '\n') break;
    }
    // Without an answer (end of input) the run is ended rather than left waiting.
    // One that delivered meanwhile goes on to its end.
    if ((k <= 0 && !any) || first == 'y') {
      ctrlend(2);
      break;
    }
    if (first == 'n') break;
  }
  close(tty);
  g_inhandler = 0;
}

extern "C" int ddo_initInterruptHandlers(void*) {
  // The question of an interrupt leaves termination through; termination holds every fatal
  // signal while the run's files go.
  struct sigaction sa{};
  sa.sa_handler = ctrlhandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&sa.sa_mask, s);
  sigaction(SIGTERM, &sa, nullptr);
  return 0;
}
