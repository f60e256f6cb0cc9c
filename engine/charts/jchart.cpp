// The chart program: run on a finished description file, in the engine's Java VM or as a java
// process of its own, and the draw record's steps around it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/charts/chart.h"
#include "engine/charts/ehtml.h"
#include "engine/host/host.h"
#include "engine/layout/report.h"
#include "engine/output/kitrec.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/java/jvm.h"
#include "platform/os/os.h"
#include "platform/unikit/utf.h"

namespace {

constexpr const char* JC_CLASS = "com/vindle/zelchart/zelchart";
constexpr int JC_LIMIT = 300;  // seconds the chart program may take as a process


// The picture's file is made empty before the program runs: a picture is one it wrote into.
bool drawn(const char* file) {
  struct stat st;
  return stat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A chart the program did not draw is left out; the VM itself is another matter (fatal).
int failed(EngineContext* ctx, const std::string& why) {
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1988, MA_STR, why.c_str(), MA_END));
  ctx->run->outdropped = 1;
  return -1;
}

[[noreturn]] void fatal(EngineContext* ctx, const std::string& why) {
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  runabort(ctx, ZEL_Msg(ctx, 1982, MA_STR, why.c_str(), MA_END));
}

// The program's words: the java program, its flags, the class path, the class, the files and
// the type.
std::vector<std::string> jcwords(EngineContext* ctx, const char* jsl, const char* pic, const char* type) {
  std::string java = jsetting(ctx, u"ZEL_JRE_EXE");
  if (java.empty()) {
    const char* jh = getenv("JAVA_HOME");
    java = jh && *jh ? std::string(jh) + "/bin/java" : "java";
  }
  // The flags stand in the command line as they are written: a word at every blank. (Only the
  // VM cuts them at each '-', where they are options of its own.)
  std::vector<std::string> w = {java};
  const std::string flags = jsetting(ctx, u"ZEL_JC_FLAGS");
  for (size_t b = 0, e; b < flags.size(); b = e + 1) {
    e = flags.find_first_of(" \t", b);
    if (e == std::string::npos) e = flags.size();
    if (e > b) w.push_back(flags.substr(b, e - b));
  }
  // The version is taken as set, even when set empty: the runtime then lies in <home>/jre/jre.
  const char16_t* setver = getenvset(ctx, u"ZEL_JRE_VER");
  const std::string ver = setver ? utf16to8(setver) : "141", h = jhome(ctx);
  std::string cp = jsetting(ctx, u"ZEL_JRE_CLS");
  if (cp.empty()) cp = h + "/jre/jre" + ver + "/lib/rt.jar:" + h + "/jre/jre" + ver + "/lib/i18n.jar";
  for (const char* a : {"/lib/jcchart2.jar", "/lib/zelchart2.jar", "/lib/swingall.jar", "/lib/collections.zip"})
    cp += ":" + h + a;
  w.insert(w.end(), {"-classpath", cp, JC_CLASS, jsl, pic});
  if (type && *type) w.push_back(type);
  return w;
}

// What the program writes to its standard error, read from a pipe as it comes: passed on to the
// engine's own once it has drawn; when it fails, the first line that says something stands in
// the reason (a Java program's stack trace is no message of the run's).
struct ErrText {
  int fd = -1;
  std::string text;
  ~ErrText() {
    if (fd >= 0) close(fd);
  }
  void drain() {
    char b[4096];
    for (ssize_t n; fd >= 0 && ((n = read(fd, b, sizeof b)) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0 && text.size() < (size_t(1) << 20)) text.append(b, size_t(n));
  }
  std::string first() const {
    for (size_t b = 0; b < text.size();) {
      size_t e = text.find('\n', b);
      if (e == std::string::npos) e = text.size();
      std::string line = text.substr(b, e - b);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (line.find_first_not_of(" \t") != std::string::npos) return line.size() > 300 ? line.substr(0, 300) + "..." : line;
      b = e + 1;
    }
    return "";
  }
};

// As a process: its own session, no input, waited for up to the limit. 0, or the reason.
std::string jcprocess(EngineContext* ctx, std::vector<std::string> words) {
  if (!jsetting(ctx, u"ZEL_JC_JRE_TRACE").empty()) logprintf(ctx, "JRE Trace: %s\n", jcmdline(words).c_str());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ErrText err;
  int p[2] = {-1, -1};
  if (pipe2(p, O_CLOEXEC) == 0) {
    err.fd = p[0];
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  }
  // Its own session, so that a program past its time goes with everything it started; no
  // input, and none of the run's files.
  pid_t pid;
  int rc = osspawn(argv.data(), OSSPAWN_SESSION | OSSPAWN_NULLIN | OSSPAWN_WATCH, &pid, p[1]);
  if (p[1] >= 0) close(p[1]);
  if (rc != 0) return words[0] + " cannot be started: " + strerror(rc);
  // Ended with the run: a fatal signal ends it before the run's files go.
  struct Watch {
    pid_t pid;
    ~Watch() { osoutwatch(pid, false); }
  } watch{pid};
  int st = 0;
  timespec t0, now, nap = {0, 2000000};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (;;) {
    err.drain();
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - t0.tv_sec >= JC_LIMIT) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      return words[0] + " did not end within " + std::to_string(JC_LIMIT) + " seconds";
    }
    nanosleep(&nap, nullptr);
    if (nap.tv_nsec < 50000000) nap.tv_nsec *= 2;
  }
  err.drain();
  std::string why;
  if (WIFSIGNALED(st)) why = words[0] + " ended by signal " + std::to_string(WTERMSIG(st));
  else if (WEXITSTATUS(st)) why = words[0] + " ended with status " + std::to_string(WEXITSTATUS(st));
  if (why.empty()) fwrite(err.text.data(), 1, err.text.size(), stderr);
  else if (const std::string said = err.first(); !said.empty()) why += " (" + said + ")";
  return why;
}

// In the VM: the class's static main with the four strings. The reason when it threw.
std::string jcvm(EngineContext* ctx, const char* jsl, const char* pic, const char* type) {
  std::string why;
  if (jvmstart(ctx, &why) < 0) fatal(ctx, why);
  JNIEnv* env = jvmenv();
  jclass str = env->FindClass("java/lang/String");
  jclass cls = str ? env->FindClass(JC_CLASS) : nullptr;
  jmethodID m = cls ? env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V") : nullptr;
  if (!m) fatal(ctx, std::string(JC_CLASS) + ".main: " + jvmexcmsg(env));
  const char* args[4] = {jsl, pic, type && *type ? type : "png", "1.0"};
  jvmexcmsg(env);
  if (!jsetting(ctx, u"ZEL_JC_JRE_TRACE").empty())
    logprintf(ctx, "JRE Trace: JChart JNI Call - %s/main\n\tjslfile - %s\n\toutputfile - %s\n"
              "\toutputtype - %s\n\tmagnifier - %s\n", JC_CLASS, args[0], args[1], args[2], args[3]);
  jobjectArray arr = env->NewObjectArray(4, str, nullptr);
  for (int i = 0; arr && i < 4; i++) {
    jstring s = env->NewStringUTF(args[i]);
    env->SetObjectArrayElement(arr, i, s);
    env->DeleteLocalRef(s);
  }
  if (arr) env->CallStaticVoidMethod(cls, m, arr);
  std::string exc = jvmexcmsg(env);
  env->DeleteLocalRef(arr), env->DeleteLocalRef(cls), env->DeleteLocalRef(str);
  return exc.empty() ? exc : std::string(JC_CLASS) + " failed: " + exc;
}

// Copies the whole of the file from (read from its start) into the file to, from where it
// stands. False with errno set.
bool copyinto(int from, int to) {
  char b[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = pread(from, b, sizeof b, at);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, b + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w == 0) errno = ENOSPC;
      if (w <= 0) return false;
      done += w;
    }
    at += n;
  }
}

// The program is handed files of a private folder of the temporary folder alone, which nobody
// else may enter: a copy of the description, and a picture of its own that is copied into the
// picture's file pic (made where it belongs) once drawn. So it never works by a name in a folder
// another user may rename or replace by a link while it runs, in the VM or as a process; the
// folder goes with all it holds, and with the run when a signal ends it. 0, or -1 reported.
int drawin(EngineContext* ctx, JslState* j, FILE* pic, const char* name, const char* type,
           const std::string& shown) {
  OsOut* work = osoutfolder((ostempdir() + "/zel").c_str());
  if (!work) return failed(ctx, "a picture in " + ostempplace() + ": " + strerror(errno));
  struct Gone {
    OsOut* w;
    ~Gone() { osoutdone(w, false); }
  } gone{work};
  // Each under the last part of its own name.
  auto leaf = [](const char* n) { return strrchr(n, '/') ? strrchr(n, '/') + 1 : n; };
  const std::string at = std::string(osoutname(work)) + "/";
  const std::string jsl = at + leaf(j->file), drawn = at + leaf(name);
  // Both made new, for this user alone; the picture empty, so that one drawn is one written.
  // The description is read through its own descriptor, which may be open for writing alone.
  const int from = open(kitfdpath(j->fp).c_str(), O_RDONLY | O_CLOEXEC);
  int d = from < 0 ? -1 : open(jsl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = d >= 0 && copyinto(from, d);
  int e = errno;
  if (from >= 0) close(from);
  if (d >= 0 && close(d) != 0 && ok) ok = false, e = errno;
  int p = ok ? open(drawn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (ok && p < 0) ok = false, e = errno;
  if (p >= 0) close(p);
  if (!ok) return failed(ctx, "a picture in " + ostempplace() + ": " + strerror(e));
  if (runjchart(ctx, jsl.c_str(), drawn.c_str(), type, shown) != 0) return -1;
  p = open(drawn.c_str(), O_RDONLY | O_CLOEXEC);
  ok = p >= 0 && copyinto(p, fileno(pic));
  e = errno;
  if (p >= 0) close(p);
  return ok ? 0 : failed(ctx, shown + ": " + strerror(e));
}

}  // namespace

int runjchart(EngineContext* ctx, const char* jsl, const char* pic, const char* type, const std::string& shown) {
  std::string enc = jsetting(ctx, u"ZEL_JC_ENCODER");
  if (!enc.empty()) type = enc.c_str();
  if (const char16_t* u = getenvini(ctx, u"ZEL_USEJVM"); u && ustricmpa(u, u"false") == 0)
    ctx->db->usejvm = 0;
  std::string why = ctx->db->usejvm == 1 ? jcvm(ctx, jsl, pic, type)
                                         : jcprocess(ctx, jcwords(ctx, jsl, pic, type));
  if (why.empty() && !drawn(pic)) why = "the chart program left no picture " + shown;
  else if (!why.empty()) why += ", for the picture " + shown;
  return why.empty() ? 0 : failed(ctx, why);
}

int jchartdraw(EngineContext* ctx, const char* ext, const char* type, bool output, char* pic, OsOut** o,
               FILE** fp) {
  JslState* j = jslstate(ctx);
  *o = nullptr;
  *fp = nullptr;
  writejsl(ctx, LPF_CHART_DRAW, nullptr);
  bool described = j->fp != nullptr;
  const bool begun = j->open;
  if (described && (fflush(j->fp) != 0 || ferror(j->fp))) {
    const int e = errno ? errno : EIO;
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1986, MA_STR, jslplace(ctx).c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
    ctx->run->outdropped = 1;
    described = false;
  }
  j->open = 0;
  if (!begun) {
    jslclose(ctx);
    return -1;
  }
  LayoutState* l = layout(ctx);
  (l && l->currpt ? l->currpt->pictures : j->pictures)++;
  int rc = -1;
  if (!described) {
  } else if (strlen(j->base) + strlen(ext) < FS_PATHBYTES) {
    snprintf(pic, FS_PATHBYTES, "%s%s", j->base, ext);
    // The picture is made under a name of the run's own, so that no earlier file is touched: an
    // output beside its name, taking it with the report's files; a picture used only to be
    // placed in the output, a private file.
    OsOut* p = nullptr;
    if (output) outclaim(ctx, pic, "the chart picture", EK_CMDLINE);
    // A private picture is named by the folder that holds it, which a message can name.
    const std::string shown = output ? std::string(pic) : "in " + ostempplace();
    FILE* f = output ? osoutopen(pic, "w+b", &p) : osoutprivate("w+b", &p);
    if (!f) failed(ctx, (output ? shown : "a picture " + shown) + ": " + strerror(errno));
    else rc = drawin(ctx, j, f, pic, type, shown);
    if (rc == 0) {
      *o = p;
      *fp = f;
    } else {
      if (f) fclose(f);
      osoutdone(p, false);
    }
  } else {
    failed(ctx, std::string(j->base) + ext + ": " + strerror(ENAMETOOLONG));
  }
  jslclose(ctx);
  // The description takes its name only when it is kept.
  const bool keep = described && !jsetting(ctx, u"ZEL_JC_KEEP_JSL").empty();
  // A description kept to look into the run: no delivery of the run's.
  if (j->held && osoutdone(j->held, keep, false) != 0) {
    const int e = errno;
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1986, MA_STR, j->file, MA_INT, e, MA_STR, strerror(e), MA_END));
    ctx->run->outdropped = 1;
  }
  j->held = nullptr;
  return rc;
}
