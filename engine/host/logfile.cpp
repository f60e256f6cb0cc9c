// The log and error streams (printf-style writers with console echo) and the fatal stop:
// runabort, runquit, internalerr and the exception that unwinds a run to the run driver.
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "engine/host/profile.h"
#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/values/convert.h"
#include "engine/values/fstream.h"
#include "platform/os/os.h"

constexpr int LOG_LINEMAX = MSG_COPYMAX;  // one formatted write to a UCS-2 stream

// Writes one formatted text to a stream (when open), then echoes it to the console's stream
// constream (1 standard output, 2 standard error).
static void vstreamout(EngineContext* ctx, FileStream* fs, int constream, const char* fmt,
                       va_list ap) {
  // A message written in the middle of an operation (a warning) must not look like that
  // operation's failure to a caller that checks errno afterwards.
  struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
  } keep;
  CLocaleScope cnum;  // printf formats numbers the same whatever the process locale
  if (fs) {
    va_list aq;
    va_copy(aq, ap);
    if (BytesPerUnit(fs->encoding) < 2 && fs->stream) {
      vfprintf(fs->stream, fmt, aq);
    } else {
      char buf[LOG_LINEMAX + 1];
      vsnprintf(buf, sizeof buf, fmt, aq);
      if (BytesPerUnit(fs->encoding) < 2) {
        fswrite(ctx, buf, 1, strlen(buf), fs);
      } else {
        char16_t wbuf[LOG_LINEMAX + 1];
        ToUnicode(ctx, buf, wbuf, LOG_LINEMAX + 1, ctx->run->enc.consolebyte);
        logwputs(ctx, wbuf, fs);
      }
    }
    va_end(aq);
    // A failed write (a full disk) is remembered; the end of the run reports it.
    if (fs->stream && (fflush(fs->stream) != 0 || ferror(fs->stream)) && !fs->werr)
      fs->werr = errno ? errno : EIO;
    // A log or error file that held nothing when the run's outputs were settled takes its name
    // with its first line, unless an output was refused for it since.
    const RunState* run = ctx->run;
    if (fs->placing && ((fs == run->log && run->logpath) || (fs == run->err && run->errpath)))
      fsplace(fs);
  }
  if (!ctx->run->conecho) return;
  if (ctx->prof && ctx->prof->conmsg) ctx->prof->conmsg(ctx, constream, fmt, ap);
  else conmsg(ctx, constream, fmt, ap);
}

void logprintf(EngineContext* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vstreamout(ctx, ctx->run->log, 1, fmt, ap);
  va_end(ap);
}

void errprintf(EngineContext* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vstreamout(ctx, ctx->run->err, 2, fmt, ap);
  va_end(ap);
}

void logmsgf(EngineContext* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vstreamout(ctx, ctx->run->log, 2, fmt, ap);
  va_end(ap);
}

void logwputs(EngineContext* ctx, const char16_t* text, FileStream* stream) {
  static const char16_t crlf[2] = {13, 10};
  const char16_t* start = text;
  const char16_t* p = text;
  for (; *p; p++) {
    if (*p != 10) continue;
    size_t n = size_t(p - start);
    if (n > 0 && start[n - 1] == 13) n--;
    if (n) fswrite(ctx, start, sizeof(char16_t), n, stream);
    fswrite(ctx, crlf, sizeof(char16_t), 2, stream);
    start = p + 1;
  }
  if (p > start) fswrite(ctx, start, sizeof(char16_t), size_t(p - start), stream);
}

extern "C" [[noreturn]] void Win32Abort(uint32_t code, int arg) { throw ZelAbort{code, arg}; }

// Closes a separate error file (deleting it when nothing was written to it); the error stream
// becomes the log again.
static void errclose(EngineContext* ctx) {
  RunState* run = ctx->run;
  if (!run->err || run->err == run->log) return;
  if (ModFn f = modstep(ctx, &ModRow::stopfile)) {
    f(ctx);
  } else {
    // No run driver (the host core alone): closed, and removed when this open made it and it
    // stayed empty.
    FileStream* err = run->err;
    long pos = err->stream ? ftell(err->stream) : long(lseek(err->handle, 0, SEEK_CUR));
    bool created = err->created;
    fsclose(ctx, err);
    char name[4096];
    if (pos == 0 && created && run->errname &&
        FromUnicode(ctx, run->errname, name, sizeof name, run->enc.defltbyte) && osregular(name))
      unlink(name);
  }
  run->err = run->log;
}

// Message 1674 under the announce rule: every stop announces while the flag is set; when it is
// clear it is set instead, so that the next stop announces.
static void announce(EngineContext* ctx, bool box) {
  RunState* run = ctx->run;
  if (!run->announce) {
    run->announce = 1;
    return;
  }
  const char* t = ZEL_Msg(ctx, 1674, MA_STR, ctx->prof->selfname, MA_END);
  if (box) {
    errbox(ctx, t);
    errprintf(ctx, "%s", t);
  } else {
    logprintf(ctx, "%s", t);
  }
}

void runabort(EngineContext* ctx, const char* text) {
  RunState* run = ctx->run;
  DriverState* drv = ctx->drv;
  if (drv->stophook) drv->stophook(ctx, text);
  if (!drv->abortguard) {
    drv->abortguard = 1;
    snprintf(drv->stoptext, sizeof drv->stoptext, "%s", text ? text : "");
    if (!run->err) run->err = run->log;
    bool nonempty = text && *text;
    const char* eol = lineend(text);
    if (drv->reportuser) {
      if (nonempty) {
        errbox(ctx, text);
        errprintf(ctx, "%s%s", text, eol);
      }
      announce(ctx, true);
    } else if (!g_callable) {
      if (nonempty) logprintf(ctx, "%s%s", text, eol);
      announce(ctx, false);
    }
    if (!g_callable && run->err && run->err != run->log && drv->reportuser) logprintf(ctx, "\n");
    drv->reportuser = 1;
    // Once per stop: the status window, then the subsystems' own (the database rolls back and
    // logs off, the report files close, each declared report ends).
    statusdestroy(ctx);
    modsteps(ctx, &ModRow::stoponce);
  }
  drv->abortguard = 0;
  // On every stop, even a nested one: what the subsystems hold open, and the argument file.
  modsteps(ctx, &ModRow::stopeach);
  argfclose(ctx);
  errclose(ctx);
  modsteps(ctx, &ModRow::stoplast);
  if (run->exitcode == -1) run->exitcode = run->exitcodes[EK_RUN];
  // With the exit code settled (the run driver writes the -ZCF status line here).
  modsteps(ctx, &ModRow::stopstatus);
  Win32Abort(g_callable ? ABORT_CALLABLE : ABORT_NOTCALLABLE, 2);
}

bool runkeeps(EngineContext* ctx) {
  RunState* r = ctx->run;
  return r->stopflag || r->exitcode == r->exitcodes[EK_SUCCESS];
}

void runquit(EngineContext* ctx, const char* text) {
  ctx->drv->reportuser = 0;
  ctx->run->exitcode = ctx->run->exitcodes[EK_SUCCESS];
  runabort(ctx, text);
}

void internalerr(EngineContext* ctx, const char* text) {
  // The text may lie in the message buffer, which the next message overwrites.
  char copy[MSG_BUFMAX + 1];
  snprintf(copy, sizeof copy, "%s", text ? text : "");
  const char* m = ZEL_Msg(ctx, 1675, MA_STR, copy, MA_END);
  if (ctx->run->err) errprintf(ctx, "%s", m);
  else logprintf(ctx, "%s", m);
  ctx->run->exitcode = ctx->run->exitcodes[EK_INTERNAL];
  runabort(ctx, copy);
}

void outclaim(EngineContext* ctx, const char* path, const char* what, int kind, int how,
              int readkind) {
  std::string other, named;
  const bool looks = how == OC_CHECK || how == OC_READ;
  const int r = looks ? osoutcheck(path, what, &other, &named)
                      : osoutclaim(path, what, how == OC_FRESH, &other, &named);
  // A file read joins as the picture it is, unless the run reads it already.
  if (how == OC_READ && r == OSCLAIM_OK) osoutuse(path, OSUSE_PICTURE, false);
  if (r == OSCLAIM_OK || (how == OC_READ && r == OSCLAIM_READ)) return;
  // The log or the error file an output was refused for loses its name: one that has not taken
  // it yet never does, and the file of that name stays as it was (engine/run). One that was given
  // its name while it held nothing takes it with the refusal's message.
  RunState* run = ctx->run;
  auto given = [](const FileStream* fs) { return fs && fs->placing; };
  if (run->logpath && ossamefile(path, run->logpath) && !given(run->log)) run->logpath = nullptr;
  if (run->errpath && ossamefile(path, run->errpath) && !given(run->err)) run->errpath = nullptr;
  char text[MSG_COPYMAX];
  if (r == OSCLAIM_READ || how == OC_READ) {
    if (readkind != -2) kind = readkind;
    snprintf(text, sizeof text, "%s", ZEL_Msg(ctx, 1636, MA_STR, path, MA_END));
  } else {
    // The output that joined first comes first; a name the program plans for a later step comes
    // after the output that is made before it.
    std::string first = r == OSCLAIM_PLANNED ? what : other, second = r == OSCLAIM_PLANNED ? other : what;
    if (!first.empty()) first[0] = char(toupper(first[0]));  // it begins the sentence
    snprintf(text, sizeof text, "%s",
             ZEL_Msg(ctx, 1638, MA_STR, first.c_str(), MA_STR, second.c_str(), MA_STR, named.c_str(), MA_END));
  }
  if (kind >= 0) ctx->run->exitcode = ctx->run->exitcodes[kind];
  runabort(ctx, text);
}
