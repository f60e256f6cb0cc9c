// What the run's files owe to others: the last word a run says when a fatal signal ends it, the
// stretches no signal cuts short, and the refusals of a folder shared with other users.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <string>

// Called by the clean-up handler of a fatal signal (os.h, osoutgone) once the files are gone,
// with the status the process ends with (128 and the signal's number), before the signal ends
// it: the last word a run owes its caller (a status file). Only calls a signal handler may
// make; null: nothing.
extern void (*osoutended)(int status);

// While held, the fatal signals wait: what is done meanwhile (a status file written and named)
// is never cut short by one, whose clean-up then follows. Calls nest; the last release lets
// them through.
void osholdsignals(bool hold);

// A run that has delivered finishes. A program whose runs deliver files (the engine, zelwp on
// its command line, lpfdump, lpfrender) calls osrunstart as each run starts; from the moment
// one of its outputs is about to take its name (osoutdone calls osdeliver; a delivery that is
// no rename, such as a document handed to a print queue, calls it itself) the fatal signals
// wait, and a handler that comes on another thread ends nothing: the run goes on to its end and
// ends with its own status, so that 128 and a signal's number always means that nothing was
// delivered. The signals stay held until the process ends, or until osrunstart starts another
// run, which drops those that waited. A program that has not called osrunstart (the viewer)
// delivers as it goes, and osdeliver does nothing there.
void osrunstart();
void osdeliver();
// Whether the run has delivered (a handler of the program's own ends nothing then).
bool osdelivered();
// The first step of a handler that ends the process on a fatal signal: true when it is to end
// it; false when the run has delivered, and the handler returns. A handler that comes while
// another ends the process waits here for that end.
bool osending();

// The first statement of the main of every program that ends its outputs on a fatal signal
// (hang-up, interrupt, quit, termination, broken pipe): from here on those signals wait, so that
// none ends the program before its handler and what the handler needs (a status file's place)
// exist. held receives the ones it held (those held already when the program started stay
// held); ossignalslet, once everything is in place, installs the clean-up handler (os.h,
// osoutgone) wherever a signal would simply end the program and lets them through: one that came
// meanwhile then ends the program as any other does. A library of the program may be the one to
// let them through, given the set.
void ossignalshold(sigset_t* held);
void ossignalslet(sigset_t* held);
// The fatal signals that wait because this program holds them for itself (ossignalshold,
// osholdsignals), not because it was started with them held: a program it starts gets them as
// its own start had them.
void osownheld(sigset_t* set);

// A file written at its own name (a file the program OPENs) is refused as osoutopen refuses an
// output in a shared folder (everybody may write it, and it has the sticky bit): 0 when path may
// be written, EACCES when the way to it passes a symbolic link another user planted there, or
// when it is a regular file there that belongs neither to this user nor to the folder's owner
// (which the kernel's protected_regular keeps a create from writing; replaced, the new file
// would keep that user's mode and be theirs to change).
int osshared(const char* path);
// Opens such a file with the open flags (O_CREAT, O_TRUNC, O_APPEND...) and perm, in one walk
// that nothing done meanwhile can turn: each folder on the way is opened from the one before,
// the file is opened without following a link (one planted at any moment is refused or walked
// again), and another user's file there is refused before anything of it is cut. The
// descriptor (closed on exec), or -1 with errno (EACCES as osshared says).
int osopenin(const char* path, int flags, mode_t perm);
// Gives the file from, this process's own under a name of its own, the name to, as an output
// takes its name: in a shared folder never over a file or a link there that belongs neither to
// this user nor to the folder's owner (-1, EACCES), even one made after the output was begun.
// 0, or -1 with errno. Only calls a signal handler may make.
int osrename(const char* from, const char* to);

// Where path leads, walked as an output's name is (osoutopen): the folder it lies in, held open
// for its path alone (O_PATH, closed on exec), with its name there in leaf ("." for a folder's
// own name). Each step starts from the folder before it; a symbolic link on the way is followed,
// the last part's too, but one another user planted in a shared folder is refused (EACCES).
// The folder's descriptor, or -1 with errno.
int osreach(const char* path, std::string& leaf);

// Whether the run was refused a read of path (osoutuse) because one of its outputs holds it:
// the file is one the run was given to read, which that output, taking its name only at its
// end, then leaves as it was.
bool osoutwanted(const char* path);

// Gives fd, a new file that is to replace one of uid and gid with mode, that owner, group and mode,
// as a file written over in place keeps them. Where the owner cannot be given (another user's
// file, replaced by a user other than root), the file stays this user's and keeps no set-user-ID
// or set-group-ID bit, so that nobody's program runs as its owner with what this user wrote; the
// group is kept where this user may give it, its set-group-ID bit only with it. Only calls a
// signal handler may make.
void oskeepowner(int fd, uid_t uid, gid_t gid, mode_t mode);
