// Operating-system helpers shared by the engine and the programs beside it: the folder of the
// engine library, file access tests and exclusively created temporary files.
#pragma once
#include <locale.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Opens the null device on each of the standard descriptors 0 to 2 that is closed, before the
// program opens anything: a file opened later would otherwise take the number, and what goes to
// that standard stream would land in it. Every program calls it first in main.
void osstdfds();

// The C locale, made once: number/text conversions use it whatever the process locale is.
locale_t osclocale();

// While alive, the calling thread formats and reads numbers in the C locale.
struct CLocaleScope {
  locale_t old = nullptr;
  CLocaleScope() {
    if (locale_t c = osclocale()) old = uselocale(c);
  }
  ~CLocaleScope() {
    if (old) uselocale(old);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;
};

// The folder of the shared object (or program) that holds this code, with a trailing '/'. A
// program's folder is that of its executable, whatever name it was started by. Returns 0 when
// it cannot be found or does not fit in `size` bytes.
int osmoddir(char* buf, size_t size);

// 1 when the file exists (any type), 0 otherwise.
int osexists(const char* path);
// 1 when the file can be opened for reading by this process, 0 otherwise (errno set).
int osreadable(const char* path);
// Opens a regular file for reading with the stdio mode ("r" or "rb"). A folder is refused with
// EISDIR, a device, FIFO or socket with EINVAL, so that nothing reads an endless or blocking
// stream as a file. Null with errno set on failure.
FILE* osfopenfile(const char* path, const char* mode);
// 1 when path names a regular file itself (a symbolic link is not followed), 0 otherwise.
int osregular(const char* path);

// Creates a new file exclusively in `dir` (empty or null: the current folder) named
// <prefix><random><ext> and leaves it in place, empty and closed. The name goes into buf.
// Returns 0 on success, -1 on failure (errno set; buf holds nothing useful).
int ostempfile(const char* dir, const char* prefix, const char* ext, char* buf, size_t size);

// Creates temp, a name ending in six placeholder characters that are replaced at random,
// exclusively in the folder dirfd (AT_FDCWD: temp is a path), with the mode a plain create
// gives (mode, 0666 by default, less the umask). The descriptor, open for reading and writing,
// or -1 (errno set).
int ostempcreate(int dirfd, std::string& temp, mode_t mode = 0666);

// ---- programs started from here ----
// Every program the engine, the viewer or the print program starts is started here, so that it
// holds only its standard streams 0, 1 and 2: no file, pipe or socket that this process has open
// (a log, a report's output, a data file, a server's connection) reaches it, whether or not it
// was opened with O_CLOEXEC, and none stays open in a program that outlives the run.
enum OsSpawnFlags {
  OSSPAWN_NULLIN = 1,   // standard input from the null device
  OSSPAWN_NULLOUT = 2,  // standard output and error to the null device
  OSSPAWN_SESSION = 4,  // a session of its own: the terminal's signals to this process miss it,
                        // and the whole of it is the process group of its pid
  OSSPAWN_DETACH = 8,   // no child of this process: nobody waits for it, it leaves no zombie
  OSSPAWN_WATCH = 16,   // ended with the run (osoutwatch) from the moment it starts
  OSSPAWN_BOUND = 32,   // ended (SIGKILL) by the system when the thread that starts it ends,
                        // however the process ends, killed outright too (its parent-death
                        // signal): for a program that thread waits for
};
// A process whose parent ignored SIGCHLD keeps ignoring it (an ignored signal stays ignored
// across exec), and then its children reap themselves: every wait for one fails with ECHILD and
// nobody learns how the program ended. oswaitable puts the default disposition back (and drops a
// handler's SA_NOCLDWAIT); osspawn calls it before every start, and a program that starts
// children by other means calls it itself.
void oswaitable();
// Starts argv[0] (looked for on PATH when it holds no '/') with the words of argv, a null-ended
// list, and the process's environment; a stream a flag does not name stays what it is here,
// except that errfd, when given, becomes its standard error (a pipe the caller reads, say), and
// keepfd, when given, its descriptor 3 (a folder it reaches its files through, /dev/fd/3/name).
// Returns 0, with *pid the child's id unless it is detached (pid may be null then), or the
// error number of the start.
int osspawn(char* const argv[], int flags, pid_t* pid, int errfd = -1, int keepfd = -1);

// ---- output files that appear whole or not at all ----
// A report's output file of a regular path is written under a temporary name beside it (the
// name, a dot and six random characters), created exclusively with the mode a plain create
// would give (an existing file's own owner, group and mode when it is replaced, osguard.h
// oskeepowner), and takes the name only when
// the report is complete, so that a failed or cancelled run leaves the earlier file as it was
// and two runs of one report never write into one file. Devices, pipes and sockets, and the
// names under /dev and /proc that stand for the process's own streams, are written directly.
// Appending (mode 'a') copies the earlier file first and holds it locked until the new one
// replaces it, so that appending runs follow one another and lose nothing. A symbolic link on
// the way to the file that lies in a folder everybody may write with the sticky bit (the
// system's temporary folder) and belongs neither to this user nor to the folder's owner is
// refused with EACCES, as the kernel refuses to follow one for an open.
struct OsOut;
// Opens path with the stdio mode ("w", "wb", "w+", "a", "ab") and returns the stream, with *o
// the record that osoutdone ends. Null with errno set (and *o null) when it cannot be opened.
FILE* osoutopen(const char* path, const char* mode, OsOut** o);
// Gives f, a stream on o's file that has not been read or written yet, a buffer of 64 KB in
// place of the C library's (as large as a disk block, whatever size setvbuf asks for without a
// buffer of its own). The buffer lives until osoutdone or osoutunbuffer, before which f is
// closed; without the memory for it f keeps the library's.
void osoutbuffer(OsOut* o, FILE* f);
// Lets the buffer go once its stream is closed, for a file that waits to be ended: a report's
// pages held until its end (an HTML file a page) keep none each.
void osoutunbuffer(OsOut* o);
// The name the file has on disk now: the temporary one while it is written, else the path.
const char* osoutname(const OsOut* o);
// The name it gets when it is kept.
const char* osoutpath(const OsOut* o);
// Ends the file, whose stream the caller has closed: with keep, it takes its name (0, or -1
// with errno set when it cannot, the temporary file then removed); otherwise the temporary file
// is removed and the earlier file stays. A file the run named as a picture after the output had
// taken its name (osoutuse, OSUSE_PICTURE) is never replaced: -1 with EEXIST, as when it cannot
// take its name. Frees o; null does nothing. A file that takes its name is what the run
// delivers (osguard.h osdeliver), unless it lies in a private folder of the run's (osoutfolder),
// or delivers says it is a step on the way: a log that goes on being written, a picture drawn
// into another output's temporary file, a file kept to look into the run.
int osoutdone(OsOut* o, bool keep, bool delivers = true);
// Opens the file o is written under again, with the open flags (O_RDONLY, O_RDWR, O_TRUNC...):
// through the folder it was made in and never through a link, so that it is that very file
// whatever was done meanwhile to the folders on the way or to the name (-1 with ENOENT when the
// name there holds another file now). One written at its name is opened there. The descriptor
// (closed on exec), or -1 with errno.
int osoutreopen(const OsOut* o, int flags);
// The same as a stream of the stdio mode ("r", "r+", "w"...). Null with errno set.
FILE* osoutreopenf(const OsOut* o, const char* mode);
// Gives back the handle a private file (osoutprivate) holds of the temporary folder, for a run out
// of file handles: the file is found again by the folder's name when it is next opened, and only
// as that very file.
void osoutrelease(OsOut* o);
// The name by which a library that takes only names opens the file the descriptor fd holds:
// that very file, whatever is done meanwhile to the folders or the name it was reached by.
std::string osfdname(int fd);
// Moves the file o is written under, through the folder it was made in, to the name to, and
// ends o: 0, or -1 with errno set, the file then removed.
int osoutmove(OsOut* o, const char* to);
// Whether osoutdone would refuse o its name now because a picture the report names is that
// file, so that outputs ended together can all keep their earlier files instead.
bool osoutrefused(const OsOut* o);
// Ends every watched program, then removes every temporary file still being written and every
// private folder; safe in a signal handler, so that a run ended by a signal leaves none behind. The engine calls it from handlers of its own; for the
// hang-up, interrupt, quit, termination and broken-pipe signals left at their default action it
// installs one that does so and then lets the signal end the process.
void osoutgone();
// ---- the files of one run ----
// One list per run (and per job of the programs beside the engine) of the files it reads and
// the files it writes, so that no output replaces a file the run reads or another of its
// outputs. A file is told by what it is: the same file (by any name, a symbolic or hard link)
// when it is there, else the same name in the same folder however the folder is reached, a
// link to no file yet standing for the name it holds. A device, a pipe or a socket (by what it
// is, never by its name) is no file: it joins nothing and takes any number of outputs.
//
// A file the run reads joins when it is opened: once osoutkeep has named one, osoutopen refuses
// it by whatever name it is given, calling osoutsource with that name first (the engine's stops
// the run with its message) and else failing with EEXIST. Each call adds a file; null forgets
// every file of the list, read and written (the run is over). A name that is no regular file is
// not kept.
void osoutkeep(const char* path);
// The same for a file the run holds open by the descriptor fd, whatever its name.
void osoutkeepfd(int fd);
// Whether path names a file the run reads.
bool osoutiskept(const char* path);
extern void (*osoutsource)(const char* path);
// Every output joins when its name is made, whoever makes it; what says who (a flag, "the burst
// page"), for the message. Refused when the list holds that file already: as a read
// (OSCLAIM_READ, *other the name it was read by) or as another output (OSCLAIM_TAKEN, *other
// its what and *othername the name it was given; OSCLAIM_PLANNED when that output is one the
// program names for later, osoutplan), errno EEXIST. The same what naming the same file again is
// that output once more, unless fresh asks for a name new to the run (NEW-REPORT: no earlier
// output may be written again); a fresh claim takes over a name planned for it. A device or a
// folder joins nothing (OSCLAIM_OK).
enum { OSCLAIM_OK = 0, OSCLAIM_READ = 1, OSCLAIM_TAKEN = 2, OSCLAIM_PLANNED = 3 };
int osoutclaim(const char* path, const char* what, bool fresh = false, std::string* other = nullptr,
               std::string* othername = nullptr);
// What osoutclaim would say, the name joining nothing (a name whose owner is not known yet).
int osoutcheck(const char* path, const char* what, std::string* other = nullptr,
               std::string* othername = nullptr);
// A name the program gives an output of a later step (a NEW-REPORT name written in the program),
// known before any output opens: it joins as planned for what, so that every other output that
// names the file is refused from now on (OSCLAIM_PLANNED), and the first fresh claim of it is
// that output. Refused as osoutclaim refuses, a plan of the same what excepted.
int osoutplan(const char* path, const char* what, std::string* other = nullptr,
              std::string* othername = nullptr);
// A file the run uses by a name it learns as it goes (a picture a back-end draws, a file the
// program OPENs), for what ("OPEN", "the picture"). Refused (errno EEXIST) when one of the run's
// outputs holds it, which nothing reads or writes over: OSCLAIM_TAKEN, *other that output's what
// and *othername its name; a file written for OPEN is the program's own, which OPEN may write
// again and anything read. Written (write), refused as well when the run reads it other than
// for the same what (its source, its settings, a picture): OSCLAIM_READ, *other the name it was
// read by; the program's own data files it may write again. A file read joins the list as what,
// so that no later output replaces it; a file written joins as an output of what, so that no
// later output of another what (a report, a burst page) replaces it. A device or a folder:
// OSCLAIM_OK.
int osoutuse(const char* path, const char* what, bool write, std::string* other = nullptr,
             std::string* othername = nullptr);
// The whats of the engine's reads: the files the program OPENs, and those a back-end draws
// from (a picture, the PostScript start-up file).
inline constexpr const char* OSUSE_OPEN = "OPEN";
inline constexpr const char* OSUSE_PICTURE = "a picture the report draws";
// A file that stands in for one of a device's (the page file in between of a report written to
// a device, where no file may be made beside it): created exclusively in $TMPDIR (/tmp when it
// is not set) readable by this user alone, never given a name of its own. osoutname names it;
// osoutdone removes it whatever keep says, and a fatal signal removes it as it does the others.
FILE* osoutprivate(const char* mode, OsOut** o);
// The folder such files are made in: $TMPDIR, /tmp when it is not set.
std::string ostempdir();
// That folder as a message names it, where something cannot be kept there (a full disk):
// "the temporary folder /var/tmp ($TMPDIR)", the mark when $TMPDIR names it.
std::string ostempplace();
// A scratch file of this process alone (mode 0600) in ostempdir(), named prefix and six random
// characters: made and listed for a fatal signal's clean-up in one stretch, then its name
// removed, so that the stream (stdio mode) is all there is of it and nothing of it stays,
// whatever ends the process. Null with errno set.
FILE* ostempanon(const char* prefix, const char* mode);
// Files a library makes in ostempdir() by names it does not tell (the spool file the printing
// system makes for a document sent to a queue): make runs as a stretch in which the fatal
// signals wait (a handler on another thread waits for it), and every regular file there that
// the process holds open after it and did not before is listed for the clean-up before the
// stretch ends, as osoutinplace lists a file. The records go into made; osoutdone(o, false)
// removes each file that the library has not removed itself.
void osoutadopt(const std::function<void()>& make, std::vector<OsOut*>* made);
// The window toolkit keeps its runtime files in $XDG_RUNTIME_DIR and, when that is not set (a
// job under cron), makes a folder in the temporary folder that nobody removes. Called before the
// toolkit is loaded: without the variable the process is given a private folder (osoutfolder in
// ostempdir()) that the end of the process, or a fatal signal, removes. Once a process.
void osruntimedir();
// A file made at its own name, by this process or by a program it starts (a chart program's
// description and picture): a fatal signal removes it, as it does a temporary name, and
// osoutdone removes it unless keep. Null when there is no memory for the record.
OsOut* osoutinplace(const char* path);
// A folder of the run's own beside path, for files a program it starts makes, and nobody else
// sees until they are moved to their names: created exclusively as path, a dot and six random
// characters, open to this user alone. osoutname names it; osoutdone removes it with all it
// still holds, whatever keep says, and so does a fatal signal. Null with errno set.
OsOut* osoutfolder(const char* path);
// The same in the folder at, held open, whose name is dir (with its '/', or empty): made there
// as leaf, a dot and six random characters, so that the folder renamed or replaced by a link
// meanwhile changes nothing, and removed there by osoutdone. *fd is the new folder itself, held
// open (closed on exec), which every later use of it goes through. Null with errno set.
OsOut* osoutfolderat(int at, const char* dir, const char* leaf, int* fd);
// Gives the file from of the folder fromat the name leaf in the folder at, as an output takes
// its name (osrename): in a shared folder never over another user's file or link. 0, or -1 with
// errno. Only calls a signal handler may make.
int osrenameat(int fromat, const char* from, int at, const char* leaf);
// A file a program writes at its own name (a job's error or log file) that goes when nothing
// was written to it: osoutdone removes it then, whatever keep says, and so does a fatal signal,
// so that a job ended by one leaves no empty file behind. Null when there is no memory.
OsOut* osoutempty(const char* path);
// A program the run waits for, started in a session of its own (OSSPAWN_SESSION): while it is
// watched (on), a fatal signal (osoutgone) ends it and all it started, before the run's files
// go, so that nothing outlives the run or writes after it. on false: it ended, forget it.
void osoutwatch(pid_t pid, bool on);
// Whether path is such a temporary name of a file whose name ends in ext (".lpf"): the file and
// six letters or digits after a dot. A run killed outright (SIGKILL) leaves it unfinished; it
// is never a report.
bool osouttemp(const char* path, const char* ext);
// Whether path is written directly as a stream: a device, pipe or socket (by what it is), or a
// name of one of the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N). No
// file is ever made beside one from its name.
bool osdevice(const char* path);
// Whether two names stand for one file: the same file when either exists (a symbolic or hard
// link counts), else the same name in the same folder however the folder is named.
bool ossamefile(const char* a, const char* b);

// ---- libraries loaded when a run first needs them ----
// A layer over a library (pictures, PDF, bar codes, ODBC, Unicode) opens it by its soname the
// first time a call needs it, so that a run that never prints a PDF or opens a database does not
// pay for loading them. The functions the layer calls are listed once in an X-macro list; the
// list declares the table of pointers (OSLIB_FIELD) and the names to resolve (OSLIB_NAME):
//   #define ZINTLIB_CALLS(X) X(ZBarcode_Create) X(ZBarcode_Delete)
//   OSLIB_DEFINE(ZINTLIB_CALLS, zint, zintlib, ZEL_ZINT_SONAME, zintready)
// or by hand:
//   struct ZintCalls { ZINTLIB_CALLS(OSLIB_FIELD) } zint;
//   const char* const zintnames[] = {ZINTLIB_CALLS(OSLIB_NAME) nullptr};
// A name the library's header renames by a macro (versioned entry points) is resolved under
// the name the macro gives, since the list's names are expanded before they are spelled.
#define OSLIB_FIELD(f) decltype(&::f) f;
#define OSLIB_NAME(f) OSLIB_SPELL(f),
#define OSLIB_SPELL(f) #f
// One library opened on first use: the table `table` of the calls its list names, the library
// `lib` opened by its soname, and `ready()`, which opens it and fills the table (false when the
// library or one of its calls cannot be had; lib.why says which).
#define OSLIB_DEFINE(CALLS, table, lib, soname, ready)                \
  struct table##_calls {                                             \
    CALLS(OSLIB_FIELD)                                               \
  } table;                                                           \
  OsLib lib{soname};                                                 \
  bool ready() {                                                     \
    static const char* const names[] = {CALLS(OSLIB_NAME) nullptr};  \
    return oslibload(lib, table, names);                             \
  }

struct OsLib {
  const char* soname;      // what dlopen is given
  int state = 0;           // 0 not tried yet, 1 loaded, -1 failed
  void* handle = nullptr;
  char why[320] = {};      // the failure, once state is -1
};

// Called whenever a layer finds its library missing or lacking a function; the engine sets it to
// stop the run with its numbered message. While unset, the layer's call fails with its own
// failure result.
extern void (*oslibfail)(const char* soname, const char* why);

// Opens the library once and fills the table from names (null-terminated, one per pointer of
// the table, in order). True when every function is there; otherwise oslibfail is called (on
// every attempt, so that each run that needs it is told) and false returned.
bool oslibresolve(OsLib& lib, const char* const* names, void** slots, size_t nslots);
template <class T>
bool oslibload(OsLib& lib, T& table, const char* const* names) {
  static_assert(sizeof(T) % sizeof(void*) == 0, "a table holds only function pointers");
  if (lib.state == 1) return true;
  return oslibresolve(lib, names, reinterpret_cast<void**>(&table), sizeof(T) / sizeof(void*));
}
