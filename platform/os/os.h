// Operating-system helpers shared by the engine and the programs beside it: the folder of the
// engine library, file access tests and exclusively created temporary files.
#pragma once
#include <locale.h>

#include <cstddef>
#include <cstdio>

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

// The folder of the shared object (or program) that holds this code, with a trailing '/'.
// Returns 0 when it cannot be found or does not fit in `size` bytes.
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
