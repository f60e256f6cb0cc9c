/*
 * Turns the run's settings and options into a converter call and carries it out, either inside the
 * process through JNI or as a separate java program. runehtml is the entry: it has ehtmlargs build
 * the argument list, then hands it to ehtmljni or puts the java command in front of it, spawns
 * that and waits. The path helpers all rest on jsetting and jhome, so both roads see the same
 * installation. jvmstart must have succeeded before JNI is used, and it leaves a VM that is
 * already running alone. Failures go through one local routine that sets the exit code and ends
 * the run.
 */
#include "engine/charts/ehtml.h"

#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "platform/java/jvm.h"
#include "platform/os/os.h"
#include "platform/unikit/utf.h"

namespace {

// Cuts the extension, but not at a dot inside a folder name: /a.b/rep.lpf gives /a.b/rep, and
// /a.b/rep stays whole.
std::string stem(const std::string& f) {
  size_t dot = f.rfind('.'), slash = f.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? f : f.substr(0, dot);
}

// The converter is outside the engine and often not installed: its failure says which setting
// has the engine write the HTML itself.
[[noreturn]] void fail(EngineContext* ctx, const char* text) {
  // Set before the abort, which does not return, so that the run ends with the output-failure
  // code.
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  std::string t = text;
  const char16_t* ini = ctx->run->inipath;
  t += ZEL_Msg(ctx, 1987, MA_WSTR, ini && *ini ? ini : u"zel.ini", MA_END);
  runabort(ctx, t.c_str());
}

}  // namespace

std::string jsetting(EngineContext* ctx, const char16_t* name) { return utf16to8(getenvini(ctx, name)); }

std::string jhome(EngineContext* ctx) {
  for (const char16_t* n : {u"VINDLE_HOME", u"CALVEX_HOME"})
    if (std::string h = jsetting(ctx, n); !h.empty()) return h;
  return jsetting(ctx, u"ZELDIR") + "/../../..";
}

std::string jruntimecp(EngineContext* ctx) {
  const std::string h = jhome(ctx), v = jsetting(ctx, u"ZEL_JRE_VER");
  const std::string r = h + "/jre/jre" + (v.empty() ? "141" : v);
  return r + "/lib/rt.jar:" + r + "/lib/i18n.jar:" + h + "/lib/xercesImpl.jar:" + h + "/lib/xmlParserAPIs.jar";
}

std::string jarchive(EngineContext* ctx) {
  std::string z = jsetting(ctx, u"ZEL_JRE_ZIP");
  return jhome(ctx) + "/lib/" + (z.empty() ? "lpf82.jar" : z);
}

std::string jvmclasspath(EngineContext* ctx) {
  // The setting replaces the whole path, so it has to list the converter's and the chart program's
  // archives itself. ehtmlclasspath differs: it adds the converter's archive after the setting.
  if (std::string cls = jsetting(ctx, u"ZEL_JRE_CLS"); !cls.empty()) return cls;
  const std::string h = jhome(ctx);
  std::string cp = jruntimecp(ctx) + ":" + jarchive(ctx);
  for (const char* a : {"/lib/jcchart2.jar", "/lib/zelchart2.jar", "/lib/swingall.jar", "/lib/collections.zip"})
    cp += ":" + h + a;
  return cp;
}

std::string ehtmlclasspath(EngineContext* ctx) {
  std::string cp = jsetting(ctx, u"ZEL_JRE_CLS");
  return (cp.empty() ? jruntimecp(ctx) : cp) + ":" + jarchive(ctx);
}

// Quotes inside a word are not escaped. That is enough for the log line it serves here; the
// program itself is started from the separate words.
std::string jcmdline(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += ' ';
    line += w.empty() || w.find_first_of(" \t\"") != std::string::npos ? "\"" + w + "\"" : w;
  }
  return line;
}

int jvmstart(EngineContext* ctx, std::string* why) {
  // A process has one VM, so once it runs, later changes to the settings read below have no
  // effect.
  if (jvmenv()) return 1;
  JvmSetup s;
  s.exedirs = jsetting(ctx, u"ZEL_JRE_EXE");
  if (const char* jh = getenv("JAVA_HOME")) s.javahome = jh;
  s.classpath = jvmclasspath(ctx);
  s.flags = jsetting(ctx, u"ZEL_JC_FLAGS");
  return jvmopen(s, why);
}

std::vector<std::string> ehtmlargs(EngineContext* ctx, const char16_t* lpf, const char16_t* out) {
  OutOpts* o = ctx->out;
  std::vector<std::string> a;
  const std::string lpfname = utf16to8(lpf), outname = utf16to8(out);
  a.push_back(lpfname);
  a.push_back("-zelini:" + utf16to8(ctx->run->inipath));
  // The target is left out when both names differ in extension alone, as with out/rep.lpf and
  // out/rep.htm.
  if (stem(outname) != stem(lpfname)) a.push_back("-target:" + outname);
  a.push_back("-home:" + jsetting(ctx, u"ZELDIR") + "/../images");
  auto opt = [&](const char* prefix, const char16_t* text) {
    // A null option adds nothing, while an empty one still adds the bare prefix.
    if (text) a.push_back(prefix + utf16to8(text));
  };
  opt("-", o->ehopt[EHO_IMAGES]);
  opt("-source:", o->ehopt[EHO_APPLETS]);
  static const char* const browsers[] = {"all", "ie", "netscape", "basic"};
  // The stored choice counts from 1, so 2 gives -ie; 0 or a number past the list adds no argument.
  // The language below works alike.
  if (o->ehbrowser >= 1 && o->ehbrowser <= 4) a.push_back(std::string("-") + browsers[o->ehbrowser - 1]);
  static const char* const langs[] = {"french", "german", "spanish", "portuguese",
                                      "japanese", "schinese", "tchinese", "korean"};
  if (o->ehlanguage >= 1 && o->ehlanguage <= 8) a.push_back(std::string("-language:") + langs[o->ehlanguage - 1]);
  opt("-level:", o->ehfullhtml);
  opt("-", o->bursttext);
  for (int k : {EHO_SCALE, EHO_ICONS, EHO_PDF, EHO_BQD, EHO_ZIP, EHO_KEEP, EHO_XIMG, EHO_XML,
                EHO_DEBUG, EHO_CSV})
    opt("-", o->ehopt[k]);
  if (o->ehcsvonly) a.push_back("-csvonly");
  // Added as one argument even when it holds blanks, unlike ZEL_JRE_FLAGS, which runehtml splits.
  if (std::string f = jsetting(ctx, u"ZEL_LPF_FLAGS"); !f.empty()) a.push_back(f);
  a.push_back(o->newgraphics ? "-BG:png" : "-BG:gif");
  return a;
}

void ehtmljni(EngineContext* ctx, const std::vector<std::string>& args) {
  std::string why;
  if (jvmstart(ctx, &why) < 0) fail(ctx, ZEL_Msg(ctx, 1982, MA_STR, why.c_str(), MA_END));
  JNIEnv* env = jvmenv();
  jclass str = env->FindClass("java/lang/String");
  jclass cls = str ? env->FindClass(EH_CLASS) : nullptr;
  jmethodID m = cls ? env->GetStaticMethodID(cls, "ehtml", "([Ljava/lang/String;)V") : nullptr;
  // Each lookup above is skipped once an earlier one gave null, so this one test covers a missing
  // String class, converter class or method.
  if (!m) {
    why = std::string(EH_CLASS) + ".ehtml: " + jvmexcmsg(env);
    fail(ctx, ZEL_Msg(ctx, 1982, MA_STR, why.c_str(), MA_END));
  }
  if (!jsetting(ctx, u"ZEL_JRE_TRACE").empty()) {
    std::string text = "EHTML JNI Call - \n\tClass/Method called - com.calvex.lpf.LPFMain/ehtml\nArguments: \n";
    for (const std::string& a : args) text += "\t" + a + "\n";
    logprintf(ctx, "JRE Trace: %s", text.c_str());
  }
  jobjectArray arr = env->NewObjectArray(jsize(args.size()), str, nullptr);
  for (size_t i = 0; arr && i < args.size(); i++) {
    jstring s = env->NewStringUTF(args[i].c_str());
    env->SetObjectArrayElement(arr, jsize(i), s);
    // Released inside the loop so that a long argument list does not pile up local references
    // until the native call ends.
    env->DeleteLocalRef(s);
  }
  if (arr) env->CallStaticVoidMethod(cls, m, arr);
  std::string exc = jvmexcmsg(env);
  env->DeleteLocalRef(arr), env->DeleteLocalRef(cls), env->DeleteLocalRef(str);
  // An array that could not be made means the converter was not called at all, so it counts as a
  // failure even without exception text.
  if (!arr || !exc.empty()) fail(ctx, ZEL_Msg(ctx, 1985, MA_STR, exc.c_str(), MA_END));
}

int ehhanded(std::vector<std::string>& words) {
  static const std::string own = "/proc/self/fd/";
  int fd = -1;
  for (std::string& w : words) {
    const size_t at = w.find(own);
    // The name counts only at the start of a word or right after a colon, as in
    // -target:/proc/self/fd/7/rep.htm.
    if (at == std::string::npos || (at > 0 && w[at - 1] != ':')) continue;
    const size_t digits = at + own.size(), slash = w.find('/', digits);
    if (slash == std::string::npos || slash == digits ||
        w.find_first_not_of("0123456789", digits) != slash)
      continue;
    const int n = atoi(w.c_str() + digits);
    // One folder can be handed over, so the first descriptor found wins and words naming another
    // stay as they are.
    if (fd >= 0 && n != fd) continue;
    fd = n;
    // With descriptor 7, /proc/self/fd/7/rep.lpf becomes /dev/fd/3/rep.lpf; the slash and the name
    // after it are kept.
    w.replace(at, slash - at, "/dev/fd/3");
  }
  return fd;
}

void runehtml(EngineContext* ctx, const char16_t* lpf, const char16_t* out) {
  std::vector<std::string> args = ehtmlargs(ctx, lpf, out);
  // The VM needs usejvm to be 1 and neither setting to say false, in whatever case; an unset one
  // does not object.
  const bool vm = ctx->db->usejvm == 1 && strcasecmp(jsetting(ctx, u"ZEZED_ARUVEZ").c_str(), "false") != 0 &&
                  strcasecmp(jsetting(ctx, u"ZEL_USEJVM").c_str(), "false") != 0;
  if (vm) return ehtmljni(ctx, args);
  // The java program, its options, the class path and the class, then the arguments: one
  // vector, no shell between.
  std::string java = jsetting(ctx, u"ZEL_JRE_EXE");
  if (java.empty()) {
    const char* jh = getenv("JAVA_HOME");
    java = jh && *jh ? std::string(jh) + "/bin/java" : "java";
  }
  std::vector<std::string> words = {java};
  std::string flags = jsetting(ctx, u"ZEL_JRE_FLAGS");
  for (size_t b = 0, e; b < flags.size(); b = e + 1) {
    e = flags.find(' ', b);
    if (e == std::string::npos) e = flags.size();
    // Runs of blanks give no empty words. Quotes have no meaning here, so an option cannot contain
    // a blank.
    if (e > b) words.push_back(flags.substr(b, e - b));
  }
  // Java takes what follows the class name as the program's arguments, so its own options have to
  // come before it.
  words.insert(words.end(), {"-classpath", ehtmlclasspath(ctx), "com.calvex.lpf.LPFMain"});
  words.insert(words.end(), args.begin(), args.end());
  const int folder = ehhanded(words);
  if (!jsetting(ctx, u"ZEL_JRE_TRACE").empty()) logprintf(ctx, "JRE Trace: %s\n", jcmdline(words).c_str());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so the renaming by ehhanded has to be finished
  // and words must not change from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // It holds its streams as the engine does, and none of the run's files; in a session of its
  // own it goes with everything it started when the run is ended, and a run killed outright
  // takes it along too.
  pid_t pid;
  int rc = osspawn(argv.data(), OSSPAWN_SESSION | OSSPAWN_WATCH | OSSPAWN_BOUND, &pid, -1, folder);
  if (rc != 0) fail(ctx, ZEL_Msg(ctx, 1983, MA_STR, java.c_str(), MA_INT, rc, MA_STR, strerror(rc), MA_END));
  int st = 0;
  // A signal that interrupts the wait is no sign that the child ended, so the wait is taken up
  // again.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  osoutwatch(pid, false);
  // A child killed by a signal is reported as 128 plus its number, so signal 9 shows as 137.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
    fail(ctx, ZEL_Msg(ctx, 1984, MA_STR, java.c_str(), MA_INT, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), MA_END));
}
