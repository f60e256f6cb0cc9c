// Text file streams: opening by an engine-text path, byte-order marks on first access,
// byte swapping of big-endian UCS-2, and line reading that knows UCS-2 and EBCDIC line ends.
#include "engine/values/fstream.h"

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/unikit/utf.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int PATHBYTES = FS_PATHBYTES;
}  // namespace


// The path as UTF-8 for the system; false (errno set) when it cannot be converted whole.
bool pathbytes(EngineContext* ctx, const char16_t* path, char* out) {
  bool yen = ctx->run && ctx->run->enc.unicode;
  const std::u16string_view p = path;
  std::string b;
  for (size_t i = 0; i < p.size();) {
    const size_t at = i;
    char32_t c = utf16next(p.data(), p.size(), &i);
    if (c == UTF_BAD && p[at] != UTF_BAD) {  // a surrogate without its partner
      errno = EILSEQ;
      return false;
    }
    utf8put(b, yen && c == 0x00A5 ? U'\\' : c);  // the Japanese yen key types the folder separator
  }
  if (b.size() > size_t(PATHBYTES - 1)) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(out, b.c_str(), b.size() + 1);
  return true;
}

namespace {

FileStream* newstream(EngineContext* ctx, int encoding) {
  FileStream* fs = static_cast<FileStream*>(memalloc(ctx, sizeof(FileStream)));
  memset(fs, 0, sizeof *fs);
  fs->handle = -1;
  fs->encoding = encoding;
  fs->little = 1;
  if (encoding == ENC_UCS2BE || encoding == ENC_UCS2LE) {
    fs->encoding = ENC_UCS2;
    fs->little = encoding == ENC_UCS2LE;
  }
  return fs;
}

long rawread(FileStream* fs, void* buf, size_t n) {
  if (fs->stream) return long(fread(buf, 1, n, fs->stream));
  ssize_t r = read(fs->handle, buf, n);
  return r < 0 ? 0 : long(r);
}

void torestart(FileStream* fs) {
  if (fs->stream) {
    rewind(fs->stream);
  } else {
    lseek(fs->handle, 0, SEEK_SET);
  }
}

void toend(FileStream* fs) {
  if (fs->stream) {
    fseek(fs->stream, 0, SEEK_END);
  } else {
    lseek(fs->handle, 0, SEEK_END);
  }
}

// First read: a byte-order mark decides or checks the encoding.
void firstread(EngineContext* ctx, FileStream* fs) {
  if (fs->accessed) return;
  fs->accessed = 1;
  bool autodetect = ctx->run && ctx->run->enc.autodetect && !fs->stated;
  if (fs->encoding == ENC_UCS2 || fs->encoding == ENC_UTF8 || autodetect)
    if (fsbom(ctx, fs) < 0) runabort(ctx, ZEL_Msg(ctx, 1237, MA_END));
}

void swapbytes(uint8_t* b, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint8_t t = b[i];
    b[i] = b[i + 1];
    b[i + 1] = t;
  }
}

long rawwrite(FileStream* fs, const void* data, size_t size, size_t count) {
  if (fs->stream) return long(fwrite(data, size, count, fs->stream));
  return long(write(fs->handle, data, size));
}

// Cuts a byte-wise line at a Ctrl-Z and moves the file to its end.
// Cuts a line of n bytes at its first Ctrl-Z and moves the file to its end; the bytes kept.
int ctrlz(FileStream* fs, char* buf, int n) {
  char* z = static_cast<char*>(memchr(buf, 0x1A, size_t(n)));
  if (!z) return n;
  *z = 0;
  toend(fs);
  return int(z - buf);
}

}  // namespace

void fsaccess(EngineContext* ctx, FileStream* fs) { firstread(ctx, fs); }

FileStream* fsopen(EngineContext* ctx, int encoding, const char16_t* path, const char* mode) {
  FileStream* fs = newstream(ctx, encoding);
  char name[PATHBYTES];
  struct stat st;
  bool existed = pathbytes(ctx, path, name) && stat(name, &st) == 0;
  // Closed on exec: a program the run starts never holds the run's files.
  const std::string cloexec = std::string(mode) + "e";
  if (!pathbytes(ctx, path, name) || !(fs->stream = fopen(name, cloexec.c_str()))) {
    int e = errno;
    memfree(ctx, fs);
    errno = e;
    return nullptr;
  }
  fs->created = mode[0] != 'r' && !existed;
  return fs;
}

FileStream* fsopenfile(EngineContext* ctx, int encoding, const char16_t* path) {
  FileStream* fs = newstream(ctx, encoding);
  char name[PATHBYTES];
  if (!pathbytes(ctx, path, name) || !(fs->stream = osfopenfile(name, "rb"))) {
    int e = errno;
    memfree(ctx, fs);
    errno = e;
    return nullptr;
  }
  return fs;
}

FileStream* fsopenfd(EngineContext* ctx, int encoding, const char16_t* path, int flags, int perm) {
  FileStream* fs = newstream(ctx, encoding);
  char name[PATHBYTES];
  // A file written is refused in a shared folder as every output is: through a link another user
  // planted there, at whatever moment, or over a file of another user's.
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (!pathbytes(ctx, path, name) ||
      (fs->handle = writes ? osopenin(name, flags, mode_t(perm))
                           : open(name, flags | O_CLOEXEC, perm)) < 0) {
    int e = errno;
    memfree(ctx, fs);
    errno = e;
    return nullptr;
  }
  return fs;
}

FileStream* fsopenout(EngineContext* ctx, int encoding, const char16_t* path, const char* mode) {
  FileStream* fs = newstream(ctx, encoding);
  char name[PATHBYTES];
  if (!pathbytes(ctx, path, name) || !(fs->stream = osoutopen(name, mode, &fs->whole))) {
    int e = errno;
    memfree(ctx, fs);
    errno = e;
    return nullptr;
  }
  return fs;
}

void fsplace(FileStream* fs) {
  if (!fs || !fs->whole) return;
  if (fs->stream) fflush(fs->stream);
  OsOut* o = fs->whole;
  fs->whole = nullptr;
  fs->placing = 0;
  // The file goes on being written (a log): a step of the run, not what it delivers.
  if (osoutdone(o, true, false) != 0 && !fs->werr) fs->werr = errno ? errno : EIO;
}

int fsfinish(EngineContext* ctx, FileStream* fs, bool keep) {
  if (!fs) return 0;
  OsOut* o = fs->whole;
  fs->whole = nullptr;
  int r = fsclose(ctx, fs);
  int e = errno;
  int d = osoutdone(o, keep && r == 0);
  if (r != 0) {
    errno = e;
    return -1;
  }
  return d;
}

int fsclose(EngineContext* ctx, FileStream* fs) {
  if (!fs) return 0;
  OsOut* whole = fs->whole;
  int r = 0;
  if (fs->stream) {
    // The process's own output streams outlive every report.
    if (fs->stream != stdout && fs->stream != stderr) r = fclose(fs->stream);
  } else if (fs->handle >= 0) {
    r = close(fs->handle);
  }
  memfree(ctx, fs);
  int e = errno;
  osoutdone(whole, false);
  errno = e;
  return r;
}

int fsbom(EngineContext* ctx, FileStream* fs) {
  uint8_t b[3];
  if (rawread(fs, b, 2) < 2) {
    torestart(fs);
    return 0;
  }
  if (b[0] == 0xFF && b[1] == 0xFE) {
    if (fs->stated && !fs->little) return -1;
    fs->encoding = ENC_UCS2, fs->little = 1;
    return 0;
  }
  if (b[0] == 0xFE && b[1] == 0xFF) {
    if (fs->stated && fs->little) return -1;
    fs->encoding = ENC_UCS2, fs->little = 0;
    return 0;
  }
  if (fs->encoding == ENC_UCS2) return -1;  // UCS-2 input must begin with a mark
  if (b[0] == 0xEF && b[1] == 0xBB && rawread(fs, b + 2, 1) == 1 && b[2] == 0xBF) {
    fs->encoding = ENC_UTF8;
    return 0;
  }
  torestart(fs);
  return 0;
}

long fsread(EngineContext* ctx, void* buf, size_t size, size_t count, FileStream* fs) {
  firstread(ctx, fs);
  long n;
  size_t bytes;
  if (fs->stream) {
    n = long(fread(buf, size, count, fs->stream));
    bytes = size_t(n) * size;
  } else {
    ssize_t r = read(fs->handle, buf, size);
    n = long(r);
    bytes = r < 0 ? 0 : size_t(r);
  }
  if (!fs->little) swapbytes(static_cast<uint8_t*>(buf), bytes);
  return n;
}

long fswrite(EngineContext* ctx, const void* data, size_t size, size_t count, FileStream* fs) {
  if (!fs->accessed) {
    fs->accessed = 1;
    if (fs->encoding == ENC_UCS2) {
      bool atstart;
      if (fs->stream) {
        atstart = ftell(fs->stream) == 0;
      } else {
        struct stat st;
        atstart = fstat(fs->handle, &st) == 0 && st.st_size == 0;
      }
      if (atstart) {
        static const uint8_t le[2] = {0xFF, 0xFE}, be[2] = {0xFE, 0xFF};
        rawwrite(fs, fs->little ? le : be, 2, 1);
      }
    }
  }
  if (fs->little) return rawwrite(fs, data, size, count);
  // Big-endian: write a swapped copy and leave the caller's data alone.
  size_t bytes = fs->stream ? size * count : size;
  uint8_t* copy = static_cast<uint8_t*>(memalloc(ctx, bytes ? bytes : 1));
  memcpy(copy, data, bytes);
  swapbytes(copy, bytes);
  long n = rawwrite(fs, copy, size, count);
  memfree(ctx, copy);
  return n;
}

char16_t fsgetc(EngineContext* ctx, FileStream* fs) {
  if (fs->encoding == ENC_UCS2) {
    uint8_t b[2];
    if (rawread(fs, b, 2) < 2) return 0xFFFF;
    return fs->little ? char16_t(b[0] | b[1] << 8) : char16_t(b[0] << 8 | b[1]);
  }
  char one[2] = {0, 0};
  if (rawread(fs, one, 1) < 1) return 0xFFFF;
  char16_t out[2];
  ToUnicode(ctx, one, out, 2, fs->encoding);
  return out[0];
}

char* fsgets(EngineContext* ctx, char* buf, int size, FileStream* fs, int* len) {
  if (len) *len = 0;
  if (!fs->stream || size <= 0) return nullptr;
  firstread(ctx, fs);
  if (fs->encoding == ENC_UCS2) {
    if (size < 2) return nullptr;
    int max = (size - 2) / 2, n = 0;
    bool any = false;
    while (n < max) {
      char16_t u = fsgetc(ctx, fs);
      if (u == 0xFFFF) break;
      any = true;
      if (u == 0x0A || u == 0x85) {
        u = 0x0A;
        memcpy(buf + 2 * n++, &u, 2);
        break;
      }
      memcpy(buf + 2 * n++, &u, 2);
    }
    if (!any && max > 0) return nullptr;
    char16_t z = 0;
    memcpy(buf + 2 * n, &z, 2);
    if (n > 2) {
      char16_t a, b;
      memcpy(&a, buf + 2 * (n - 2), 2);
      memcpy(&b, buf + 2 * (n - 1), 2);
      if (a == 0x0D && b == 0x0A) {
        memcpy(buf + 2 * (n - 2), &b, 2);
        memcpy(buf + 2 * (n - 1), &z, 2);
        --n;
      }
    }
    if (len) *len = 2 * n;
    return buf;
  }
  // Byte by byte up to the line end (0x15 in an EBCDIC-class encoding), which a NUL does not end.
  const bool ebcdic = EncodingClass(ctx, fs->encoding) == 'E';
  const int end = ebcdic ? 0x15 : '\n';
  int n = 0;
  bool any = false;
  while (n < size - 1) {
    int c = getc(fs->stream);
    if (c == EOF) break;
    any = true;
    buf[n++] = char(c);
    if (c == end) break;
  }
  if (!any && size > 1) return nullptr;
  buf[n] = 0;
  if (ebcdic && n >= 2 && buf[n - 2] == 0x0D && buf[n - 1] == 0x15) buf[n - 2] = 0x15, buf[--n] = 0;
  n = ctrlz(fs, buf, n);
  if (len) *len = n;
  return buf;
}
