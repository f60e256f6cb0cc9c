// The installer's support library, libsetuplib.so: three C entry points for any program that
// installs products. Texts are UTF-8; owner is the caller's window (a QWidget in a Qt program)
// or null. Every failure is shown to the user (a warning box owned by owner, or a line on
// standard error when there is no display) before -1 is returned.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Extracts the file of a package to its output path: name and output, when given, replace the
// product name and the output path of the package's header. Unless noconfirm is set the user is
// asked first; a package that runs a program after copying is always shown and asked about when
// someone can answer. The user chooses the path in a Save As dialog (on the terminal: an empty
// line keeps it; unattended: the given path stands, and without noconfirm the answer is No).
// 0 installed; -1 failed or declined.
int FileInstaller(const char* package, const char* name, const char* output, int noconfirm,
                  void* owner);

// Runs a program and waits for it, keeping the caller's windows painted. folder (may be empty)
// is where the program is found and where it runs. The program and the arguments are split into
// words at blanks and tabs; a part in double quotes keeps its blanks, and inside it two double
// quotes stand for one. The first word of the program is the program: with a folder it is taken
// inside that folder, without one a name without '/' is looked up in PATH; all other words are
// its arguments, one each. Returns the program's exit code (a non-zero one is also reported), or
// -1 when it could not be started or was ended by a signal.
int ExecuteHostCommand(const char* program, const char* folder, const char* arguments,
                       void* owner);

// Replaces path (a buffer of room bytes) by its absolute form, with "." and ".." taken out; the
// file need not exist. 0 done; -1 when the full form does not fit in room (path unchanged).
int GetFullPath(char* path, size_t room);

#ifdef __cplusplus
}
#endif
