// Text file streams: a C stream or a file handle with the encoding of its contents
// and the state of its byte-order mark.
#pragma once
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdio>

struct EngineContext;

struct FileStream {
  FILE* stream;       // null when opened as a handle
  int32_t handle;     // low-level handle (stream null)
  int32_t encoding;   // UCS-2 of either order is held as 7, UTF-8 as 6
  int32_t stated;     // the program stated the encoding
  int32_t little;     // UCS-2 byte order: 1 little-endian (also for every other encoding)
  int32_t accessed;   // the first read or write has handled the byte-order mark
  int32_t werr;       // errno of the first failed write or flush, 0 while none failed
  int32_t created;    // opened for writing, the file did not exist before
  struct OsOut* whole;  // an output file that appears whole (fsopenout), null for the others
  int32_t placing;    // whole, and to take its name at the first write to it (a log that has
                      // held nothing yet, so that a run ended then leaves the earlier file)
};

// Null when the file cannot be opened (errno left for the caller).
// A path as UTF-8 for the system, into out of FS_PATHBYTES bytes; false (errno set) when it
// cannot be converted whole or is too long.
constexpr int FS_PATHBYTES = PATH_MAX;
bool pathbytes(EngineContext* ctx, const char16_t* path, char* out);
FileStream* fsopen(EngineContext* ctx, int encoding, const char16_t* path, const char* mode);
// Opens a regular file for reading (binary); a folder, device, FIFO or socket is refused with
// errno EISDIR or EINVAL.
FileStream* fsopenfile(EngineContext* ctx, int encoding, const char16_t* path);
FileStream* fsopenfd(EngineContext* ctx, int encoding, const char16_t* path, int flags, int perm);
// A report output file, written so that it appears whole or not at all (platform/os osoutopen:
// a regular path under a temporary name beside it, devices and pipes directly); fsfinish puts it
// in place. Null when it cannot be opened (errno left for the caller).
FileStream* fsopenout(EngineContext* ctx, int encoding, const char16_t* path, const char* mode);
// Puts an output file of fsopenout in place while it stays open, its stream going on in the file
// of that name; a failure is kept in werr, as a failed write's. Nothing for another stream.
void fsplace(FileStream* fs);
// Closes a stream of fsopenout: with keep the file takes its name once the close succeeds;
// without, or when the close fails, the file is dropped and an earlier one stays as it was.
// 0, or -1 with errno set.
int fsfinish(EngineContext* ctx, FileStream* fs, bool keep);
// Closes any stream; an output file of fsopenout that was not finished is dropped.
int fsclose(EngineContext* ctx, FileStream* fs);
// Items read or written (bytes for a handle; -1 on a handle error).
long fsread(EngineContext* ctx, void* buf, size_t size, size_t count, FileStream* fs);
long fswrite(EngineContext* ctx, const void* data, size_t size, size_t count, FileStream* fs);
// One line into buf (size in bytes; 16-bit units for UCS-2 streams), or null at the end. A NUL
// is a byte (or unit) of the line like any other: *len, when asked for, receives the bytes
// stored before the terminator.
char* fsgets(EngineContext* ctx, char* buf, int size, FileStream* fs, int* len = nullptr);
// One unit, or 0xFFFF at the end of the file or on an error.
char16_t fsgetc(EngineContext* ctx, FileStream* fs);
// The first-access step now (the byte-order mark test), so that a caller sees the stream's
// encoding before its first read.
void fsaccess(EngineContext* ctx, FileStream* fs);
// Byte-order mark test at the start of the stream: 0, or -1 when the mark contradicts it.
int fsbom(EngineContext* ctx, FileStream* fs);
