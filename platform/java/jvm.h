// The Java VM of the process, hosted through the invocation interface: libjvm.so found and
// opened when a run first needs Java, the VM created once with the engine's options. A run that
// needs no Java never maps the library.
#pragma once
#include <jni.h>
#include <string>
#include <vector>

// Where the VM comes from and what it is given.
struct JvmSetup {
  std::string exedirs;    // folders (':'-separated, a program names its folder) searched first
  std::string javahome;   // $JAVA_HOME: its lib/server is searched last
  std::string classpath;  // ':'-separated; folders in it add their archives
  std::string flags;      // extra VM options, each starting with '-'
};

// 1 when the VM runs (a second call returns at once), -5 when it cannot be created; why then
// holds the reason.
int jvmopen(const JvmSetup& s, std::string* why);
// The calling thread's environment of the running VM, null before jvmopen succeeded.
JNIEnv* jvmenv();
// The library the VM was loaded from, empty before.
const std::string& jvmlibpath();
// The message of the pending Java exception (then cleared), or the exception's class name when
// it has no message; empty when none is pending.
std::string jvmexcmsg(JNIEnv* env);

// A memory size: a C integer (decimal, 0x hexadecimal, 0 octal) with an optional unit letter
// (k: 1,024, m: 1,024,000).
long jvmsize(const char* text);
// The options of a flags text: cut before every '-', each without the blanks around it.
std::vector<std::string> jvmflags(const char* text);
// The class path with the .jar and .zip archives of its folders added after each folder.
std::string cpexpand(const std::string& path);
// Adds the archives found in one class-path folder (names in directory order sorted) to items.
void cpscan(const std::string& entry, std::vector<std::string>& items);
