/*
 * Finds libjvm.so, creates the process's one Java VM from it and turns pending Java exceptions
 * into text. jvmopen drives the path: folders from the setup, PATH and the Java home become
 * candidate files, the first that exists is loaded, and the expanded class path and cut flags
 * become the VM's options. The results rest in one shared record, where a set env means the VM
 * runs. The accessors read that record, and jvmexcmsg keeps its cached class and method there.
 */
#include "platform/java/jvm.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// The run driver's interrupt handlers, put back after the VM has started (absent in a build
// without the run driver).
extern "C" int ddo_initInterruptHandlers(void* rec) __attribute__((weak));

namespace {

using CreateFn = jint (*)(JavaVM**, void**, void*);

struct JvmHost {
  // Stays set when the VM's creation fails afterwards, so the next jvmopen skips the search and
  // goes straight to creating.
  void* lib = nullptr;
  CreateFn create = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  std::string libpath;
  jclass throwable = nullptr;   // global reference, once looked up
  jmethodID getmessage = nullptr;
};
JvmHost g_jvm;

bool isfile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> cut(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t b = 0;
  for (size_t e; (e = s.find(sep, b)) != std::string::npos; b = e + 1) out.push_back(s.substr(b, e - b));
  out.push_back(s.substr(b));
  return out;
}

// The places libjvm.so may stand for one folder: in it, in its ../lib/server, and in the
// ../lib/server of the java program it holds (followed through its links).
void candidates(std::string dir, std::vector<std::string>& out) {
  // An empty piece, as "::" in a list gives, would otherwise name the root folder.
  if (dir.empty()) return;
  // A program's path is cut to its folder: /opt/jre/bin/java becomes /opt/jre/bin. A file name
  // without a slash stays as it is.
  if (isfile(dir) && dir.find('/') != std::string::npos) dir.erase(dir.rfind('/'));
  out.push_back(dir + "/libjvm.so");
  out.push_back(dir + "/../lib/server/libjvm.so");
  char real[PATH_MAX];
  if (realpath((dir + "/java").c_str(), real)) {
    std::string r = real;
    out.push_back(r.substr(0, r.rfind('/')) + "/../lib/server/libjvm.so");
  }
}

bool loadlib(const JvmSetup& s, std::string* why) {
  if (g_jvm.lib) return true;
  std::vector<std::string> places;
  for (const std::string& d : cut(s.exedirs, ':')) candidates(d, places);
  if (const char* path = getenv("PATH"))
    for (const std::string& d : cut(path, ':')) candidates(d, places);
  if (!s.javahome.empty()) places.push_back(s.javahome + "/lib/server/libjvm.so");
  for (const std::string& p : places) {
    // The first file that exists decides: if it cannot be opened or lacks the entry point, the
    // search ends with that reason.
    if (!isfile(p)) continue;
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      *why = dlerror();
      return false;
    }
    auto fn = reinterpret_cast<CreateFn>(dlsym(h, "JNI_CreateJavaVM"));
    if (!fn) {
      *why = p + ": no JNI_CreateJavaVM";
      dlclose(h);
      return false;
    }
    g_jvm.lib = h, g_jvm.create = fn, g_jvm.libpath = p;
    return true;
  }
  *why = "libjvm.so was not found (ZEL_JRE_EXE, PATH, JAVA_HOME)";
  return false;
}

}  // namespace

long jvmsize(const char* text) {
  if (!text || !*text) return 0;
  // Base 0 reads the prefix, and strtol stops at the unit letter: "2M" gives 2, then 2 * 1024000 =
  // 2048000.
  long n = strtol(text, nullptr, 0);
  switch (text[strlen(text) - 1]) {
    case 'k': case 'K': return n * 1024;
    case 'm': case 'M': return n * 1024000;
    default: return n;
  }
}

std::vector<std::string> jvmflags(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  // At most 2047 bytes of the text are used; what follows is ignored.
  std::string t(text, strnlen(text, 2047));
  // The blanks that part two options belong to neither: the VM refuses "-Xmx64m " as a heap
  // size and would take "-Dp=x " with the blank in its value.
  for (const std::string& piece : cut(t, '-')) {
    // "-Xmx64m -Dzel.a=1" is cut into "", "Xmx64m " and "Dzel.a=1"; a piece that is empty or blank
    // yields no option.
    size_t b = piece.find_first_not_of(" \t"), e = piece.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back("-" + piece.substr(b, e - b + 1));
  }
  return out;
}

void cpscan(const std::string& entry, std::vector<std::string>& items) {
  DIR* d = opendir(entry.c_str());
  // An archive or a missing folder in the class path cannot be opened as a folder and adds
  // nothing.
  if (!d) return;
  std::vector<std::string> found;
  while (dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n > 4 && (!strcasecmp(e->d_name + n - 4, ".jar") || !strcasecmp(e->d_name + n - 4, ".zip")))
      found.push_back(e->d_name);
  }
  closedir(d);
  // readdir promises no order; sorting keeps the class path, and so which archive wins for a
  // duplicate class, the same from run to run.
  std::sort(found.begin(), found.end());
  // entry is not empty here, since opendir fails on an empty name.
  const std::string dir = entry.back() == '/' ? entry : entry + "/";
  for (const std::string& f : found) items.push_back(dir + f);
}

std::string cpexpand(const std::string& path) {
  std::vector<std::string> items;
  for (const std::string& e : cut(path, ':')) {
    if (e.empty()) continue;
    // The folder goes ahead of its archives, so its loose classes are found first.
    items.push_back(e);
    cpscan(e, items);
  }
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ":") + i;
  return out;
}

int jvmopen(const JvmSetup& s, std::string* why) {
  if (g_jvm.env) return 1;
  if (!loadlib(s, why)) return -5;
  std::vector<std::string> texts = {"-Xrs", "-Djava.class.path=" + cpexpand(s.classpath)};
  for (std::string& f : jvmflags(s.flags.c_str())) texts.push_back(std::move(f));
  std::vector<JavaVMOption> opts(texts.size());
  // The options point into texts, which must not grow from here on and must outlive the create
  // call.
  for (size_t i = 0; i < texts.size(); i++) opts[i] = {texts[i].data(), nullptr};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_2;
  args.nOptions = jint(opts.size());
  args.options = opts.data();
  args.ignoreUnrecognized = JNI_TRUE;
  void* env = nullptr;
  jint rc = g_jvm.create(&g_jvm.vm, &env, &args);
  if (rc != JNI_OK || !env) {
    *why = "JNI_CreateJavaVM failed with " + std::to_string(rc);
    return -5;
  }
  // Set only on success, so after a failure jvmopen tries again and jvmenv still gives null.
  g_jvm.env = static_cast<JNIEnv*>(env);
  if (ddo_initInterruptHandlers) ddo_initInterruptHandlers(nullptr);
  if (g_jvm.env->ExceptionCheck()) g_jvm.env->ExceptionDescribe();
  return 1;
}

JNIEnv* jvmenv() { return g_jvm.env; }
const std::string& jvmlibpath() { return g_jvm.libpath; }

std::string jvmexcmsg(JNIEnv* env) {
  if (!env) return {};
  jthrowable exc = env->ExceptionOccurred();
  if (!exc) return {};
  // Cleared before the lookups, as JNI allows hardly any call while an exception is pending; exc
  // keeps the object reachable.
  env->ExceptionClear();
  if (!g_jvm.throwable) {
    jclass c = env->FindClass("java/lang/Throwable");
    if (!c) return env->ExceptionClear(), std::string();
    // The global reference keeps the class from being unloaded, which would make the cached method
    // id invalid.
    g_jvm.throwable = static_cast<jclass>(env->NewGlobalRef(c));
    g_jvm.getmessage = env->GetMethodID(c, "getMessage", "()Ljava/lang/String;");
    env->DeleteLocalRef(c);
  }
  std::string out;
  auto take = [&](jobject o) {
    auto js = static_cast<jstring>(o);
    if (const char* t = env->GetStringUTFChars(js, nullptr)) {
      out = t;
      env->ReleaseStringUTFChars(js, t);
    }
    env->DeleteLocalRef(o);
  };
  // A null message leaves out empty and leads to the class name; if getMessage itself throws, the
  // result stays empty.
  if (jobject m = env->CallObjectMethod(exc, g_jvm.getmessage)) take(m);
  // An exception without a message is named by its class.
  if (out.empty() && !env->ExceptionCheck()) {
    jclass cls = env->GetObjectClass(exc);
    jclass ccls = env->FindClass("java/lang/Class");
    jmethodID getname = env->GetMethodID(ccls, "getName", "()Ljava/lang/String;");
    if (jobject n = env->CallObjectMethod(cls, getname)) take(n);
    env->DeleteLocalRef(cls), env->DeleteLocalRef(ccls);
  }
  env->ExceptionClear();
  env->DeleteLocalRef(exc);
  return out;
}
