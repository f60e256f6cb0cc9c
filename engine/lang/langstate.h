// The language core's block of the engine context: the program image, the source reader, the
// keyword scanner, the block resolver, the expression evaluator and the procedure state.
#pragma once
#include <cstdint>

#include "engine/host/context.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/pgmtypes.h"
#include "engine/values/em.h"

struct ArgCopy;
struct BlkRef;
struct DataState;
struct DoPlan;
struct EvSave;
struct XDec;
struct XStep;

constexpr int MOD_LANG = 1;  // the block's slot in EngineContext::blk

// A substitution variable of the source reader: {name} in a source line stands for value.
struct SubVar {
  char16_t* name;   // lower case (tracked)
  char16_t* value;  // as written (tracked)
};

// A float's 16-digit decimal form, remembered by the float's bits.
struct FltDec {
  uint64_t bits;
  uint8_t set;
  Em em;
};

// A statement that went on in a line beginning with a name it does not take, which no compile
// error named: should a closing pass refuse the statement, the name may be a command misspelled.
struct ContHint {
  uint32_t stmt;
  int32_t cmd;
  char16_t name[64];
};

struct LangState {
  PgmImage pgm;             // the compiled program: statements, code words, symbols
  CmdTable cmds;            // the command rows' routines this context's subsystems give (cmdfill)
  // source reader: level 0 is the source file, 1..4 the nested include files
  FileStream* srcfs[5];
  char16_t* srcname[5];     // include file name per level (tracked), none for level 0
  int32_t srcline[5];       // physical line reached per level
  int32_t srclevel;         // current include level
  int32_t cnddepth;         // open #if/#ifdef/#ifndef levels, 0..10
  int32_t cndactive[11];    // per depth 1..10: lines of the level are kept
  int32_t cndelse[11];      // per depth 1..10: the level has had its #else
  char16_t linebuf[2048];   // the current logical line
  char16_t peekbuf[2048];   // the line read ahead by peekln
  int32_t peekheld;         // peekbuf holds a line not yet handed out
  int32_t peekline;         // its line number
  char16_t* peekname;       // include file left by the look-ahead (tracked), null when none
  int32_t peeksaved;        // line number reported while peekname is set
  int32_t peekcross;        // the look-ahead left the file of the line being compiled
  int32_t peeklvl;          // include level the look-ahead started from
  char16_t laststop;        // the character that ended the last word (0 at the end of text)
  // What the statement being read takes as a lone word on a line of its own, besides a command
  // (a ContScope sets them while a reader runs): the keywords of a template ("/TO/"), the
  // keywords and choice words of a keyword table (a kwent array), and a list of words.
  const char* conttmpl;
  const void* conttab;
  const char16_t* const* contwords;
  int32_t contany;          // the statement requires a word next: any lone word is that word
  int32_t textonly;         // gettok reads a text of its own, which no further line continues
  // While a HideQuoted lives: the keyword after which the quoted texts of the statement's lines
  // are secrets, the quoted words shown all the same (lower case), and whether the statement's
  // lines read so far hold the keyword.
  const char16_t* hidekey;
  const char16_t* const* hidekeep;
  int32_t hideseen;
  int32_t linefirst;        // gettok's last word began a line the statement was taken to go on in
  int32_t stmtcmd;          // the command row of the statement being compiled, 0 none (StmtCmd)
  // The name that begins a line the statement was taken to go on in and that the statement does
  // not take: maybe a command misspelled, which the statement's first compile error says.
  char16_t contname[64];
  ContHint* conthints;      // (tracked)
  uint32_t nconthints, conthintcap;
  uint32_t passstmt;        // the statement a closing pass checks, 0 none
  uint32_t tokreads;        // gettok calls since the reader last handed out a line
  uint16_t datimctr;        // DATE-TIME print forms compiled: their internal variables' numbers
  const char16_t* dbgletters;  // -DEBUG text handed over by the compiler
  const char* ldrecs;       // the subsystem whose loaded records are being checked (cpfrecs)
  SubVar* subv;             // substitution variables (tracked), null until created
  uint16_t subvcnt, subvcap;
  int32_t asked;            // a prompt of ASK has been shown since the last full reset
  uint8_t* cmpbad;          // statements whose compilation reported an error (bit per statement)
  uint32_t cmpbadcap;       // bits available in cmpbad
  uint32_t cmpcount;        // compile errors reported in this compilation (never saturates)
  // keyword=value scanner: values by parameter number (a word or a pool offset), and the pool
  uint16_t* scanv;          // entries (tracked); entry 0 reserved
  uint16_t scancnt, scancap;
  char16_t* scanpool;       // texts of the entries (tracked); texts start at offset 10
  uint16_t scanpcap, scanpnext;
  // block resolver
  int32_t blkdone;          // blocks of this compilation are resolved (cleared to arm)
  BlkRef* blkbrks;          // BREAKS table (tracked), entry 0 unused
  BlkRef* blkwhens;         // WHENS table (tracked), entry 0 unused
  // expression evaluator
  char16_t* exprspace;      // work space of EXPRESSIONSPACE * 5 / 2 units (tracked)
  uint32_t exprcap;         // its units
  uint32_t exprused;        // units used by the current evaluation
  uint16_t* ufnused;        // used flag per extension function (tracked), null until counted
  int nufns;                // extension functions counted
  // procedures and blocks at run time
  int32_t dodepth;          // procedure calls open (DO nesting)
  EvSave* evsave;           // EVALUATE matched flags saved per call (tracked)
  uint32_t nevsave, evsavecap;
  // locales of ALTER-LOCALE and the SHOW cursor
  Locale* lochead;          // the chain of loaded locales, the built-in one first (tracked)
  Locale* loctail;          // its last record
  Locale* locstart;         // the start-up locale (a chain record)
  int32_t locerr;           // a locale section being read has reported an error
  int32_t locloading;       // a locale section is being read
  int16_t shwrow, shwcol;   // SHOW's cursor, 1-based
  // run-time driver
  int32_t growhint;         // settxtvar's next growth adds length / growhint (0: exactly the length)
  // The length each text variable had when a LET last joined into it in place, plus 1, per
  // symbol (0: not known); any other store to the variable forgets it. Kept for every variable,
  // so that a loop building one text while it sets others never measures the text again.
  int32_t* catlen;          // (tracked)
  uint32_t catlencap;       // entries in catlen
  DataState* data;          // arrays, report data files and lists (tracked), null until used
  // symbol lookup: chained hash of the symbols' names, brought up to date on each lookup
  uint16_t* symhead;        // first symbol per bucket, 0 none (tracked)
  uint16_t* symnext;        // next symbol of the same bucket, per symbol (tracked)
  uint32_t symbuckets;      // buckets in symhead, a power of two (0: none yet)
  uint32_t symnextcap;      // entries in symnext
  uint32_t symhashed;       // symbols 1 .. symhashed-1 are in the chains (0: rebuild)
  FltDec fltdec[64];        // floats lately promoted to decimals by the evaluator
  // decoded expressions, made the first time each runs and dropped at every reset
  XDec* xdec;               // per code word: the decoded form of the expression there (tracked)
  uint32_t nxdec;           // entries in xdec
  XStep* xsteps;            // the steps of all decoded forms (tracked)
  uint32_t nxsteps, xstepcap;
  Em* xems;                 // the decoded forms' literals converted to decimals (tracked)
  uint32_t nxems, xemcap;
  // procedure calls: what a DO does, worked out at its first call of a run
  DoPlan* doplans;          // plans (tracked)
  uint32_t ndoplans, doplancap;
  uint16_t* doplanat;       // plan number + 1 by the DO's first code word, 0 none (tracked)
  uint32_t doplanatcap;     // entries in doplanat
  ArgCopy* argcopies;       // the plans' argument copies (tracked)
  uint32_t nargcopies, argcopycap;
  // the statements as the run steps them, each with its command's routine or one made for the
  // statement at its first run; made at a run's first statement and dropped with the plans
  StmtRun* stmts;           // per statement (tracked)
  uint32_t nstmts;          // entries in stmts: the image's statements, 0 none yet
};

// The language core's row of the module table.
extern const ModRow langmod;
// Its compiler row: the compile-side routines of its commands and the compile hook.
extern const ModRow langcmpmod;

inline LangState* lang(EngineContext* ctx) { return static_cast<LangState*>(ctx->blk[MOD_LANG]); }
// The program image of the context.
inline PgmImage& img(EngineContext* ctx) { return lang(ctx)->pgm; }
