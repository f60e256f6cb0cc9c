// The engine context: the root record of the engine and its six blocks.
// Every block is a plain allocation; what modules hang off the blocks during a run is tracked memory.
#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>

#include "engine/values/editmask.h"
#include "engine/values/encoding.h"

struct FileStream;
struct MemChunk;
struct MsgEntry;
struct Locale;
struct NavImages;
struct UiWindow;
struct ConDev;

// The longest name the run holds, in units without the terminator: a report name, its connection
// text and the -ZCF name take every path the system takes (PATH_MAX bytes with the terminator),
// and one unit more, so that a name too long for the system is seen as such and never cut.
constexpr int CMD_NAMELEN = PATH_MAX;
// A message holds its text and up to two file names whole; one formatted argument holds a name.
constexpr int MSG_BUFMAX = 1280 + 2 * PATH_MAX;  // message text, without its terminator
constexpr int MSG_FMTMAX = PATH_MAX;             // one formatted argument, without its terminator
constexpr int MSG_COPYMAX = MSG_BUFMAX + 20;     // a message copied with a few words around it

// Exit kinds of a run: kind k has the default code k (replaced at start-up from messages 2114+k).
enum ExitKind : int {
  EK_SUCCESS = 0, EK_RUN = 1, EK_EARLY = 2, EK_CMDLINE = 3, EK_ZLTOPEN = 4, EK_COMPILE = 5,
  EK_SOURCE = 6, EK_OUTPUT = 7, EK_ERRFILE = 8, EK_LOGFILE = 9, EK_PSPROLOG = 10, EK_UNUSED11 = 11,
  EK_WINDOW = 12, EK_INTERNAL = 13, EK_UNUSED14 = 14, EK_ZCF = 15, EK_COUNT = 16
};

// What a back-end left out (RunState outdropped): a piece of the output (a bar code, picture or
// chart it could not draw; the output is written without it), or the output itself (a printed
// document that could not be made, drawn or ended). The larger stands.
enum OutDropped : int { OD_NONE = 0, OD_PIECE = 1, OD_DOCUMENT = 2 };

enum ResetMode : int { RM_RERUN = 1, RM_FULL = 2 };
struct EngineContext;
// A module's reset hook, called by resetall in a fixed order.
using ResetHook = void (*)(EngineContext* ctx, ResetMode mode);

// Abort codes carried by the fatal-stop exception.
constexpr uint32_t ABORT_CALLABLE = 0xE0020001u;
constexpr uint32_t ABORT_NOTCALLABLE = 0xE0020002u;

// Number of processing-limit words in the run-time block.
constexpr int LIM_WORDS = 16;

struct MemIdx;
struct MemTrack {
  MemChunk* cur;        // newest chunk, null when nothing is recorded
  int16_t used;         // slots handed out in the current chunk
  int envguard;         // re-entrancy guard of getenvini
  MemIdx* idx;          // each recorded block's chunk and slot (open addressing), null when none
  uint32_t idxcap, idxcount;
};

// The output settings of the run; the output side keeps its own state in its block (OutState,
// engine/output/lpf.h).
struct OutOpts {
  char16_t trailblank;  // trailing-blank character of line-printer text
  int outflag;
  // [Enhanced HTML], [PDF Settings] and [PDF Fonts] of the settings file, and the -EH_ flags
  int htstandard;           // PrinterHT: 1 standard, 0 enhanced
  // The run's output modes, from -PRINTER: (they outlive a run): every report is written as PDF,
  // HTML is enhanced HTML (through the converter), every report goes to the printer back-end.
  int pdfmode, ehtmlmode, wpmode;
  NavImages* navimg;        // HTML navigation images (tracked)
  int ehlanguage;           // [Enhanced HTML] Language / -EH_LANGUAGE
  int ehbrowser;            // Browser / -EH_BROWSER: 0 not set, 1..4
  char16_t* ehfullhtml;     // FullHTML / -EH_FULLHTML level text (tracked)
  char16_t* ehopt[12];      // -EH_ option texts for the converter (tracked), EHO_* order
  int ehcsvonly;            // -EH_CSVONLY
  int pdfcomptext;          // PDF text compression 0..9
  int pdfcompgraph;         // PDF graphics compression 0..9
  int pdfcompat;            // [PDF Settings] Compatibility 4, 5, 6
  int pdfbookmarks;
  int pdfembedact;          // EmbedAction 0 stop, 1 warn, 2 skip
  int pdfunsupencact;       // UnsupportedEncodingAction
  int pdfnotinfontact;      // EncodingNotInFontAction
  int pdfsubset;            // Subsetting
  double pdfsubsetlimit;    // SubsetLimit, percent
  double pdfsubsetmin;      // SubsetMinSize
  const char* pdfcreator;   // the PDF Creator entry; null: the build's name and build text
  const char16_t* pdftitle; // the PDF Title entry; null: the output file's name
  char16_t* pdfembed;       // [PDF Fonts] Embed (tracked)
  // [Default-Settings] keys the back-ends and the charts read
  int ffdashd;              // OutputFormFeedWithDashD: a form feed with -D output
  int newgraphics;          // NewGraphics: graphics mode of the charts and the HTML output
  int outfilemode;          // Output-File-Mode: 0 long, 1 short
  int autohpsymset;         // AutoDetectHPSymbolSet
  // command-line flags of the output
  int nolastff;             // -XLFF: no form feed after the last page
  int zplf;                 // -ZPLF
  int xnav;                 // -XNAV
  int append;               // -A: the report's output file is appended to
  int lpflfmode;            // -ZPP: a line feed after each LPF record
  int lpfdelete;            // the LPF file goes once replayed; -KEEP, -NOLIS, -ZIV clear
  char* winprinter;         // name,driver,port of a named printer (tracked)
  int burstmode;            // -BURST: 0 none, 1 toc level, 2 pages, 3 toc
  int burstn;               // page count or toc level
  int* burstlist;           // (first, last) page pairs ended by (0, 0) (tracked)
  char16_t* bursttext;      // "burst:..." for the converter (tracked)
};

struct CompileOpts {
  char16_t debugflags[16];  // -DEBUG text, lower-cased
  uint8_t numtype;          // default numeric type: 4 float, 10 integer, 7 decimal
  uint16_t decprec;         // decimal precision 1..38
  char16_t* incpath;        // -I list, semicolon-separated (tracked)
  char16_t* limfile;        // -M limits-file name (tracked)
  int v30;                  // V30 compatibility: integral literals stay floats
  int exacttype;            // symbols keep the numeric type asked for (no default applies)
  int16_t cmperrs;          // compile errors so far
  int setupdecl;            // a DECLARE of the setup section is executing
  int interact;             // INPUT and ASK may prompt (-XI clears)
};

// The database settings of the run, as the settings file and the command line give them; the
// database layer keeps its own state in its block (DbState, engine/db/dbstate.h).
struct DbOpts {
  int cursorstyle;          // ODBCCursorStyle: 0 forward, 1 keyset, 2 dynamic, 3 static
  int fixaccuracy;          // FixODBCAccuracy
  int weakcursor;           // OracleWeakCursor: 1 stop, 2 warn, 3 skip
  int tbflag;               // -TB
  int fetchrows;            // -B rows per fetch: the run's default
  int dbprompt;             // -CB: prompt for the logon
  char16_t* dbname;         // USE or -DB: '-' and the name when from -DB (tracked)
  int32_t longsize;         // column size of long text parameters
  int32_t widesize;         // column size of wide character parameters
  int dateaschar;           // AllowDateAsChar
  int usejvm;               // ZEL_USEJVM: the converter runs in the engine's Java VM
  int curreport;            // -S
  int lldmode;              // -LLD: LOAD-LOOKUP mode 1..4
};

struct RunState {
  EncodingSlots enc;        // per-channel encodings
  FileStream* log;          // log stream
  FileStream* err;          // error stream (the log when no error file is open)
  char16_t* logname;        // log file name
  int logname_built;        // the run driver built the log name
  char16_t* errname;        // error file name
  // The log and the error file as the system names them while they are open (null otherwise):
  // no report output of the run may be one of them.
  const char* logpath;
  const char* errpath;
  int cancel;               // cancel flag
  int exitcodes[EK_COUNT];  // ExitKind table
  int exitcode;             // current exit code, -1 when not set
  uint16_t lim[LIM_WORDS];  // processing-limit words
  int allowfail;            // memalloc returns null instead of stopping (message-file load)
  int announce;             // every fatal stop adds message 1674
  int stopflag;             // STOP was run: report outputs are kept
  int normalend;            // STOP QUIET: the stop ends each report as the normal end does
  int outdropped;           // OD_*: a back-end left something out: the run fails
  int conecho;              // console echo of log lines
  int nofiles;              // count of open report files
  char16_t* inipath;        // the initialisation file of this run (tracked)
  int inifound;             // inipath was found by the search, not given with -ZIF
  Locale* locale;           // the current locale
  // dates
  char16_t rundate[22];     // run date as a DateText ($current-date); empty or 'N' until taken
  const char16_t* dbfmt[3]; // database date formats by date kind (tracked unless built-in)
  int yywarnoff;            // OutputTwoDigitYearWarningMsg is FALSE (two-digit-year warning off)
  int y2kcentury;           // UseY2kCenturyAlgorithm
  int stmtline;             // source line of the statement being run (for warnings)
  int datemsg;              // number of the last date message raised, 0 none
  void (*dateclock)(int64_t* sec, int32_t* nsec);  // clock of nowdate; null: the system clock
  MoneySyms money;          // money symbols (the edit masks' own)
  // console and engine windows
  int conechosup;           // console echo suppressed (banner and end message)
  int conopen;              // console-open flag: this run's console banner was written
  int noerrbox;             // no-error-box flag: no boxes, no console echo
  int nobanner;             // no-banner flag (-XB; starts equal to g_callable)
  UiWindow* srvwin;         // server window, null when none
  UiWindow* statusdlg;      // status dialog, null when none
  // [Default-Settings] and the other general sections of the settings file
  // command-line flags (noerrbox is -XMB, nobanner -XB)
  int testpages;            // -T page limit, 0 none
  int toc;                  // table of contents (-XTOC clears)
  int ziv;                  // -ZIV
  int nologon;              // -XL
  int directout;            // the output goes straight to its destination (see viafile)
  uint32_t viafile;         // why it goes through the report's LPF file instead (VF_*)
  int lpfreplay;            // -NOLIS clears
  int printerkind;          // -PRINTER: 0 lp .. 4 pd, -1 none
  int runmode;              // 0 compile and run, 1 compile and save (-RS), 2 compiled (-RT)
  int statusflag;           // -C: show the status dialog
  int oflag;                // -O given; logname null then means "named after the report"
  int eflag;                // -E given; errname null then means "named after the report"
  int dispval;              // -D value, -1 none
  char16_t** ffiles;        // -F output files (tracked, 99 slots)
  int nffiles;
  intptr_t userval;         // option 372, kept for the caller
  char16_t hostname[17];    // host name of the run, set by the run driver
  int32_t decls;            // declarations flag: report procedures were declared or used
};

// Why a run's output goes through its reports' LPF files rather than straight to where it is
// going. The places that learn a reason record it with throughfile, which alone turns direct
// output off; nothing turns it on again before the next run.
enum ViaFile : uint32_t {
  VF_PRINTER = 1,     // -PRINTER: a kind named on the command line prints through the file
  VF_KEEP = 2,        // -KEEP, -ZIV: the file is kept
  VF_NOLIS = 4,       // -NOLIS: the file is the output
  VF_BURST = 8,       // -BURST: the converter splits the finished file
  VF_STATEMENT = 16,  // a statement whose row has the f letter (LAST-PAGE, ...)
  VF_REPORTS = 32,    // several reports cannot share the terminal
  VF_DELAY = 64,      // delayed values are filled in at the end
  VF_PDFOPTS = 128,   // ALTER-REPORT's PDF options
  VF_BACKEND = 256,   // the report's back-end needs the finished file (HTML)
};
inline void throughfile(RunState* r, uint32_t why) {
  r->viafile |= why;
  r->directout = 0;
}

struct DriverState {
  int reportuser;           // fatal stop reports to the user
  int abortguard;           // fatal stop re-entrancy guard
  // The text the last fatal stop was given: empty when the stop's reason was written before it
  // (a list of problems, the PDF kit's error), so a caller that reports the stop itself says
  // that reason once.
  char stoptext[MSG_BUFMAX + 1];
  // While set, the fatal stop is this routine's alone (it does not return): a viewer playing a
  // page ends that page's playback, where the engine's stop would end the run with its messages.
  void (*stophook)(EngineContext* ctx, const char* text);
  int winfamily;            // -1 undecided
  char16_t envbuf[2048];    // getenvini result
  int32_t* btencidx;        // kit handle per encoding code (tracked), null until first use
  // message file
  FILE* msgfp;
  uint32_t msgversion;
  uint32_t* msgoffs;
  uint8_t* msgflags;
  MsgEntry* msgpreload;
  uint32_t msgpreloadn;
  long msgfsize;            // size of the open message file
  uint8_t msgesc, msgspare;
  const char* msgprefix;
  char fmtbuf[MSG_FMTMAX + 1];
  char msgbuf[MSG_BUFMAX + 1];
  // run driver
  char16_t rptname[CMD_NAMELEN + 1];   // report name of this run
  char16_t connect[CMD_NAMELEN + 1];   // connection text of this run
  char16_t prevrpt[CMD_NAMELEN + 5];   // report name of the last run, ".zel" added (re-run test)
  char16_t prevconn[CMD_NAMELEN + 1];  // connection text of the last run
  int drvmode;              // 0 before any run ended, 3 after
  int restart;              // a later call named another report: start over
  char16_t* cmdline;        // the call's command line (UCS-2)
  char16_t* cmdwork;        // working copy, cut into words by splitcmd
  char16_t** cmdargv;       // its words (the engine's name first), null until cut
  int cmdargc;
  char16_t zcfname[CMD_NAMELEN + 2];   // -ZCF file name, empty when none
  int zcfdone;              // the -ZCF status line was written for this run
  unsigned zcfmode;         // permission bits of the -ZCF file read, for the one written
  int zcfkept;              // the -ZCF file read could not be deleted: it holds its line
  int noconnask;            // the run dialog could ask nobody for the missing connection
  // console
  int16_t conowner;         // 0 undecided, 1 an extension's console, 2 our own
  ConDev* condev;           // our own console, null until first use
  int conin, conout;        // input / output side taken from the console
  int conwindow;            // the console is also shown in a window (no terminal, a display)
  int consaved[2];          // column, row saved by ESC [ s
  int conguard;             // echo guard while conmsg runs
  // settings reader and command line
  int inipending;           // a settings problem was seen
  char16_t** arglist;       // input arguments: word pointers (tracked)
  int argcap, argcnt, argpos;
  FileStream* argfile;      // argument file being handed out
  const char16_t* caption;  // option 348: dialog caption, not copied
  const char16_t* statustext;  // option 349: status dialog text, not copied
};

// ---- subsystems ----
// The host core above keeps its own blocks. Each subsystem above it keeps its state in a block of
// its own, declared in its own header with the slot it takes in EngineContext::blk; the module
// table of the run driver is the one place that lists the subsystems of the build.
constexpr int MOD_SLOTS = 16;

struct PrinterRow;  // a printer kind and its -PRINTER: value (engine/host/printers.h)
struct CmdReg;     // a subsystem's command routines, by command row (engine/lang/cmdtab.h)
struct CmdKeys;    // the tables its commands read their words from (engine/lang/cmdkeys.h)
struct LangHooks;  // what a subsystem does for the language core (engine/lang/langhooks.h)
struct CpfRec;     // a record kind of compiled program files (engine/lang/cpfio.h)

using ModFn = void (*)(EngineContext* ctx);
// One subsystem of the build: its state block, its steps in the reset protocol and in the fatal
// stop, its logon and logoff, the growable tables it owns, and what it adds to the language core.
// A null entry is a step the subsystem does not have.
struct ModRow {
  const char* name = nullptr;
  int slot = 0;  // its block in EngineContext::blk; 0 when it keeps none
  size_t size = 0;  // bytes of the block, zeroed by ctxinit
  ModFn init = nullptr;  // the block's defaults, after the zeroing
  // Lets go what the block owns outside it, before the block is zeroed again or freed; called on
  // a zeroed block too, which owns nothing.
  ModFn done = nullptr;
  ResetHook first = nullptr;  // resetall: before the run's log and server window are let go
  ResetHook last = nullptr;  // resetall: after the tracked-memory sweep of a full reset
  ModFn stoponce = nullptr;  // fatal stop: once per stop, after its text is reported
  // fatal stop: on every stop, nested ones too, before the error file closes
  ModFn stopeach = nullptr;
  ModFn stopfile = nullptr;  // fatal stop: closes a separate error file (the run driver's)
  ModFn stoplast = nullptr;  // fatal stop: after the error file is closed
  ModFn stopstatus = nullptr;  // fatal stop: once the exit code is settled
  ModFn runbegin = nullptr;  // a run begins: the defaults its program starts from
  ModFn runend = nullptr;  // the program ended and its status is settled (not on a fatal stop)
  int (*logon)(EngineContext* ctx, const char16_t* connect, int lenient) = nullptr;  // 1 connected
  int (*logoff)(EngineContext* ctx) = nullptr;  // 1 done
  // limgrow: grows the table of a LimKind the subsystem owns; 0 when the kind is not its own.
  int (*grow)(EngineContext* ctx, int16_t kind, unsigned needed) = nullptr;
  // Settings the host reads on the subsystem's behalf: its sections of the settings file (read
  // after [Enhanced HTML]; *pending set on a problem), the check of a [PDF Fonts] Embed list
  // (1 acceptable), and the description of a named printer of -PRINTER:WP: (null, or a message).
  void (*inisections)(EngineContext* ctx, int mode, int* pending) = nullptr;
  int (*embedok)(EngineContext* ctx, const char16_t* fonts) = nullptr;
  const char* (*printername)(EngineContext* ctx, const char16_t* name, char** desc) = nullptr;
  // Whether the build has a back-end for the output a -PRINTER: value chooses (1 it has).
  int (*printerok)(EngineContext* ctx, const PrinterRow* row) = nullptr;
  // Turns a report's kept LPF file lpf into enhanced HTML pages at out; a converter that fails
  // stops the run.
  void (*ehtml)(EngineContext* ctx, const char16_t* lpf, const char16_t* out) = nullptr;
  const CmdReg* cmds = nullptr;  // its command routines, ended by an entry for row 0
  const CmdKeys* const* keys = nullptr;  // its commands' word tables: lists ended by a null
  const LangHooks* hooks = nullptr;  // its services to the compiler and the run-time driver
  // Compiled program files: the record kinds it saves and loads (ended by kind 0), and its
  // relinking once the file is read and every statement's words are checked: it checks what
  // its tables refer to and binds them (level: the file's format level).
  const CpfRec* recs = nullptr;
  void (*relink)(EngineContext* ctx, int level) = nullptr;
};

struct BuildProfile;
struct EngineContext {
  const BuildProfile* prof;  // the build's names, run mode and command routines
  MemTrack* mem;
  OutOpts* out;
  CompileOpts* copts;
  DbOpts* db;
  RunState* run;
  DriverState* drv;
  const ModRow* const* mods; // the subsystems of this context, in reset and stop order
  int nmods;
  void* blk[MOD_SLOTS];     // their state blocks by slot; null for a slot no row takes
};

// Process globals.
extern EngineContext* g_curctx;
extern int g_callable;
extern int g_showicon;
extern char16_t g_dbname[64];
extern const char* g_zelversion;  // version text, "8.2" unless the caller replaced it

// A context with the subsystems of mods (none: the host core alone, as its own tests use it),
// under the build profile prof (null: hostprofile, engine/host/profile.h).
EngineContext* ctxnew(const ModRow* const* mods = nullptr, int nmods = 0,
                      const BuildProfile* prof = nullptr);
void ctxinit(EngineContext* ctx);
void ctxfree(EngineContext* ctx);
int resetall(EngineContext* ctx, ResetMode mode);
// Runs one fatal-stop step of every subsystem (a ModRow member such as &ModRow::stoponce).
void modsteps(EngineContext* ctx, ModFn ModRow::*step);
// The first subsystem's step of a kind that only one subsystem provides (&ModRow::logon and the
// like); null when no subsystem of the build has it.
template <typename F>
F modstep(const EngineContext* ctx, F ModRow::*step) {
  for (int i = 0; i < ctx->nmods; i++)
    if (F f = ctx->mods[i]->*step) return f;
  return nullptr;
}
