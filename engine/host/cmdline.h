// The run's command line and settings: cutting the line into words, the flags, the input
// arguments handed to ASK and INPUT, and the general sections of the settings file.
#pragma once
#include <string>

#include "engine/host/context.h"

// Order of the enhanced-HTML option texts in RunState::ehopt.
// Values of the run's no-banner flag. An engine driven through zel starts without its banner
// but still closes a run that showed output with the closing line; -XB asks for neither.
enum : int { NB_OFF = 0, NB_CALLER = 1, NB_ASKED = 2 };

enum EhOpt : int {
  EHO_SCALE, EHO_APPLETS, EHO_ICONS, EHO_IMAGES, EHO_PDF, EHO_BQD, EHO_ZIP, EHO_KEEP, EHO_XIMG,
  EHO_CSV, EHO_XML, EHO_DEBUG, EHO_COUNT
};

// One image of the HTML navigation bar.
struct NavImage {
  char16_t* name;  // file name (tracked)
  int width, height;
};

// The HTML navigation image set: wallpaper (null for none) and First, Prev, Next, Last.
struct NavImages {
  char16_t* wallpaper;
  NavImage img[4];
};

constexpr int CMD_MAXWORDS = 511;   // words taken from a command line, program name included
constexpr int CMD_MAXFFILES = 99;   // -F output files

// ---- command line ----
// The one splitter of command lines (the engine's, the run dialog's; cmdquote in
// engine/host/cmdquote.h writes words it reads back whole). Cuts line in place into words after
// the program word "zel" (words[0]): blanks and tabs part words; a word that starts with a
// quotation mark or an apostrophe runs to the same mark (doubled, it stands for one) or to the
// end of the line. pos, when not null, gets each word's offset and, at [count], the line's end.
// Returns the count of words, or 0 when the line holds more than max (the first max are cut).
int cmdsplit(char16_t* line, char16_t** words, int* pos, int max);
// Cuts `line` in place into words; the first entry is the program name. Tracked array.
char16_t** splitcmd(EngineContext* ctx, int* count, char16_t* line);
// Walks the words: flags into the context, report and connection into their buffers
// (CMD_NAMELEN + 1 units each), the rest to the input-argument list. 1 ready, 0 when a prompt
// was cancelled. Flag errors are all reported, then the run stops.
int parsecmd(EngineContext* ctx, int argc, char16_t** argv, char16_t* report, char16_t* connect);
// Burst settings from the text after "burst:" (lower case). 1 valid, 0 invalid (settings cleared).
int parseburst(EngineContext* ctx, const char16_t* text);
// The command line's end check that needs the report output encoding, made once the encoding
// settings are read: plain HTML in a UTF-8 output encoding the run asked for stops the run
// (message 1669, exit kind 3).
void cmdenccheck(EngineContext* ctx);
// Whether the run asked for a UTF-8 report output encoding: the settings' ENCODING-REPORT-OUTPUT
// (or ENCODING_REPORT_OUTPUT, else ENCODING), else -ZEN, names it. The engine, the print program
// and a replay refuse standard HTML in it alike.
bool utf8outasked(EngineContext* ctx);
// The user part of a connection text "dsn/user/password": between the first '/' and the second;
// empty without a second '/'. out holds cap units with the terminator.
void conuser(const char16_t* connect, char16_t* out, size_t cap);
// Sets back every setting the flags fill, before each run.
void cmddflt(EngineContext* ctx);

// ---- input arguments ----
void argadd(EngineContext* ctx, char16_t* word);
// Next input value in the default byte encoding; 0 when none is left.
int argnext(EngineContext* ctx, char* buf, int size);
void argfclose(EngineContext* ctx);
void argreset(EngineContext* ctx, ResetMode mode);
// Reset hook of the flag and settings texts: mode 1 frees them, every mode forgets them (in mode
// 2 the memory is already gone); also resets the input-argument list.
void cmdreset(EngineContext* ctx, ResetMode mode);

// ---- settings file ----
// Mode 0 marks problems only; mode 1 lists them under their section and stops the run.
void iniload(EngineContext* ctx, int mode);
// The built-in value of every key of the tabled sections, as a settings file that names none
// gives them: for a program that reads no settings file.
void inidefaults(EngineContext* ctx);
// The settings read as mode 0 reads them and, when that marked a problem, the list mode 1
// writes (each section's header with its bad settings under it) as text; empty when the
// settings are good. A program that writes output from the settings shows a non-empty list and
// writes nothing, as a run stops on it.
std::string iniproblems(EngineContext* ctx);
// Names, each under its section's header, every section that starts again further down the
// settings file: only a section's first appearance is read, the keys of another are not used.
void iniagain(EngineContext* ctx);
// The same lines as text, for a program that writes them where its own messages go; empty when
// no section starts again.
std::string iniagainlist(EngineContext* ctx);
// A settings file named with -ZIF must be a readable regular file: null, or the built-in
// message naming it and the reason (a run stops on it at start-up).
const char* iniaccess(EngineContext* ctx, const char* name);
// The print program's reading (mode INI_PRINT): the output keys only, unknown keys passed over;
// each bad value goes to box with its section, and marks the settings as having problems
// (DriverState inipending).
constexpr int INI_PRINT = 2;
void iniloadprint(EngineContext* ctx, void (*box)(EngineContext* ctx, const char16_t* section,
                                                  const char* text));
void navimgdflt(EngineContext* ctx);
// One [HTML:Images] key: 1 accepted, 0 with message 1932's text in errtext (size bytes).
int navimgini(EngineContext* ctx, const char16_t* key, const char16_t* value, char* errtext,
              int size);
