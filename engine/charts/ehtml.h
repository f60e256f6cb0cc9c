// Enhanced HTML: the converter that turns a report's kept LPF file into HTML pages, run in the
// engine's Java VM or as a java program, and the VM's start for the engine.
#pragma once
#include <string>
#include <vector>

#include "engine/host/context.h"

// The converter's class.
constexpr const char* EH_CLASS = "com/calvex/lpf/LPFMain";

// A setting of the Environment sections as UTF-8, empty when absent or empty.
std::string jsetting(EngineContext* ctx, const char16_t* name);
// The installation home: VINDLE_HOME, else CALVEX_HOME, else three folders above ZELDIR.
std::string jhome(EngineContext* ctx);
// The Java runtime's classes under the home, R being <home>/jre/jre<ZEL_JRE_VER or 141>:
// R/lib/rt.jar, R/lib/i18n.jar, <home>/lib/xercesImpl.jar and <home>/lib/xmlParserAPIs.jar,
// ':' between them.
std::string jruntimecp(EngineContext* ctx);
// The converter's archive: <home>/lib/ and ZEL_JRE_ZIP (lpf82.jar when unset).
std::string jarchive(EngineContext* ctx);
// The class path of the engine's VM: ZEL_JRE_CLS when set, else the runtime's classes, the
// converter's archive and the chart program's four archives, so that both run in one VM.
std::string jvmclasspath(EngineContext* ctx);
// The class path of the converter run as a program: ZEL_JRE_CLS (else the runtime's classes),
// then the converter's archive.
std::string ehtmlclasspath(EngineContext* ctx);
// A program's words as one line for a trace: a word that is empty or holds a blank or a quote
// goes between double quotes.
std::string jcmdline(const std::vector<std::string>& words);
// Starts the Java VM of the process with the run's settings (ZEL_JRE_EXE, JAVA_HOME,
// ZEL_JRE_CLS, ZEL_JC_FLAGS): 1 when it runs, -5 when it cannot be started (why says how).
int jvmstart(EngineContext* ctx, std::string* why);
// The converter's arguments for the LPF file lpf and the output file out, in their order: the
// LPF file first, then the options from the run's -EH_ flags and settings.
std::vector<std::string> ehtmlargs(EngineContext* ctx, const char16_t* lpf, const char16_t* out);
// Runs the converter in the VM on args (ZEL_JRE_TRACE: the call and its arguments in the log).
// A VM or class that cannot be had stops the run with message 1982, an exception thrown by the
// converter with 1985.
void ehtmljni(EngineContext* ctx, const std::vector<std::string>& args);
// The converter's files in the run's private folder are named through the folder's handle
// (/proc/self/fd/N/name, engine/output ehfolder); a program started for them is given the folder
// as its descriptor 3 instead, and such a name as /dev/fd/3/name. Rewrites the words so and
// returns N, the descriptor to give, or -1 when no word names such a file.
int ehhanded(std::vector<std::string>& words);
// Converts the kept LPF file lpf of a report whose output file is out, in the VM when ZEL_USEJVM
// asks for it (and ZEZED_ARUVEZ is not false), otherwise as a java program waited for (its
// command line in the log with ZEL_JRE_TRACE). A converter that fails stops the run with the
// output-failure exit kind.
void runehtml(EngineContext* ctx, const char16_t* lpf, const char16_t* out);
