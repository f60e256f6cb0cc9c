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
// Starts the Java VM of the process with the run's settings (ZEL_JRE_EXE, JAVA_HOME,
// ZEL_JRE_CLS, ZEL_JC_FLAGS): 1 when it runs, -5 when it cannot be started (why says how).
int jvmstart(EngineContext* ctx, std::string* why);
// The converter's arguments for the LPF file lpf and the output file out, in their order: the
// LPF file first, then the options from the run's -EH_ flags and settings.
std::vector<std::string> ehtmlargs(EngineContext* ctx, const char16_t* lpf, const char16_t* out);
// Runs the converter in the VM on args. A VM or class that cannot be had stops the run with
// message 1982, an exception thrown by the converter with 1985.
void ehtmljni(EngineContext* ctx, const std::vector<std::string>& args);
// Converts the kept LPF file lpf of a report whose output file is out, in the VM when ZEL_USEJVM
// asks for it (and ZEZED_ARUVEZ is not false), otherwise as a java program waited for. A
// converter that fails stops the run with the output-failure exit kind.
void runehtml(EngineContext* ctx, const char16_t* lpf, const char16_t* out);
