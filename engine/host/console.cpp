// The engine's text console: the console writer with its escape sequences, line input, the
// echo of log lines with the run's banner, and the closing pause at the end of a run.
#include "engine/host/profile.h"
#include "engine/host/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/host/extlib.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/ui/ui.h"


// The "conio" call into an extension library that owns the console; 0 when no library has a
// CALL entry, and then nobody owns the console but us.
static int conio(EngineContext* ctx, const char* param, const char* text, char* buf, double* num,
                 double* status) {
  (void)ctx;
  return extconio(param, text, buf, num, status);
}

static void conowner(EngineContext* ctx) {
  DriverState* d = ctx->drv;
  if (d->conowner != 0) return;
  double status = 0;
  conio(ctx, "q", nullptr, nullptr, nullptr, &status);
  d->conowner = status != 0 ? 1 : 2;
}

// The report name in the narrow form the console shows.
static void rptnarrow(EngineContext* ctx, char* out, size_t size) {
  hostnarrow(ctx, ctx->drv->rptname, out, size);
}

// The console's title: the program and the report.
static void contitle(EngineContext* ctx, ConDev* dev, const char* name) {
  char title[1200];
  snprintf(title, sizeof title, "%s - %s", ctx->prof->selfname, name);
  dev->settitle(title);
}

// Takes the engine's own console on first use.
// A run that already shows windows (a run dialog, -C, a prompt with no terminal) and has no
// terminal to show its console on also shows it in a window, which waits to be closed at the
// end; any other run writes to its standard streams only, so that a run from cron or a CI step
// with a display never waits for a person.
static ConDev* condev(EngineContext* ctx) {
  DriverState* d = ctx->drv;
  if (!d->condev) {
    d->condev = uiconopen();
    int tty = uittyopen();
    if (tty >= 0) close(tty);
    else if (uigethost() && hostwindows(ctx, false)) {
      d->condev = uiconwindow(d->condev);
      d->conwindow = 1;
      char name[1100];
      rptnarrow(ctx, name, sizeof name);
      if (name[0]) contitle(ctx, d->condev, name);
    }
  }
  return d->condev;
}

void conpos(EngineContext* ctx, int row, int col, int absolute) {
  ConDev* dev = condev(ctx);
  ConInfo ci;
  dev->info(&ci);
  if (absolute) {
    dev->setpos(col - 1, row - 1);
    return;
  }
  long c = (long)ci.col + col, r = (long)ci.row + row;
  if (c < 0) c = 0;
  if (c >= ci.width) c = ci.width - 1;
  if (r < 0) r = 0;
  if (r >= ci.height) r = ci.height - 1;
  dev->setpos((int)c, (int)r);
}

void concls(EngineContext* ctx, int toeol) {
  ConDev* dev = condev(ctx);
  ConInfo ci;
  dev->info(&ci);
  if (ci.width <= 0 || ci.height <= 0) return;
  if (dev->plain()) {  // plain text has nothing to clear; the next text starts at the top left
    if (!toeol) dev->setpos(0, 0);
    return;
  }
  static char blanks[1024];
  if (!blanks[0]) memset(blanks, ' ', sizeof blanks);
  auto put = [&](int n) {
    while (n > 0) {
      int k = n < (int)sizeof blanks ? n : (int)sizeof blanks;
      dev->write(blanks, (size_t)k);
      n -= k;
    }
  };
  if (toeol) {
    put(ci.width - ci.col);
    dev->setpos(ci.col, ci.row);
    return;
  }
  dev->setpos(0, 0);
  for (int r = 0; r < ci.height; r++) put(ci.width);
  dev->setpos(0, 0);
}

// Applies one number of an ESC [ ... m sequence to the console's colour byte.
static void conattr(ConDev* dev, int n) {
  static const uint8_t fg[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  ConInfo ci;
  dev->info(&ci);
  uint16_t a = ci.attr;
  switch (n) {
    case 0: a = 0x07; break;
    case 1: a = 0x04; break;
    case 4: a = 0x02; break;
    case 5: a = 0x05; break;
    case 7: a = 0x70; break;
    case 8: break;
    default:
      if (n >= 30 && n <= 37) a = (uint16_t)((a & ~0x07) | fg[n - 30]);
      else if (n >= 40 && n <= 47) a = (uint16_t)((a & ~0x70) | (fg[n - 40] << 4));
      break;
  }
  dev->setattr(a);
}

// Interprets ESC [ <numbers> <final> starting at p (just past the '['); returns where writing
// goes on.
static const char* conseq(EngineContext* ctx, ConDev* dev, const char* p) {
  int nums[9], count = 0;
  for (;;) {
    long v = 0;
    while (*p >= '0' && *p <= '9') {
      if (v < 100000) v = v * 10 + (*p - '0');
      p++;
    }
    // Numbers past the ninth are read and forgotten.
    if (count < 9) nums[count] = (int)v;
    count++;
    if (*p != ';') break;
    p++;
  }
  char fin = *p;
  if (fin == 0) return p;
  p++;
  switch (fin) {
    case 'A': if (count == 1) conpos(ctx, -nums[0], 0, 0); break;
    case 'B': if (count == 1) conpos(ctx, nums[0], 0, 0); break;
    case 'C': if (count == 1) conpos(ctx, 0, nums[0], 0); break;
    case 'D': if (count == 1) conpos(ctx, 0, -nums[0], 0); break;
    case 'H':
    case 'f': if (count == 2) conpos(ctx, nums[0], nums[1], 1); break;
    case 'J': if (count == 1 && nums[0] == 2) concls(ctx, 0); break;
    case 'm':
      for (int i = 0; i < count && i < 9; i++) conattr(dev, nums[i]);
      break;
    default: break;
  }
  return p;
}

// The report's name as the console's title, at the banner. Only the banner sets the title: a
// line of the report that reads the same as its name is written like any other.
static void conshowtitle(EngineContext* ctx, const char* name) {
  conowner(ctx);
  if (ctx->drv->conowner == 1) {
    conio(ctx, "t", name, nullptr, nullptr, nullptr);
    return;
  }
  ConDev* dev = condev(ctx);
  ctx->drv->conout = 1;
  contitle(ctx, dev, name);
}

void conwrite(EngineContext* ctx, const char* text) {
  if (!text) return;
  conowner(ctx);
  if (ctx->drv->conowner == 1) {
    conio(ctx, "o", text, nullptr, nullptr, nullptr);
    return;
  }
  ConDev* dev = condev(ctx);
  ctx->drv->conout = 1;
  const char* p = text;
  while (*p) {
    const char* e = strchr(p, 27);
    size_t n = e ? (size_t)(e - p) : strlen(p);
    if (n) {
      ConInfo ci;
      dev->info(&ci);
      dev->setattr(ci.attr);
      dev->write(p, n);
    }
    if (!e) break;
    p = e + 1;
    if (*p == 0) break;                 // a lone ESC at the end
    if (*p != '[') continue;            // ESC x: the x is written
    p++;
    if (*p == 'K') { concls(ctx, 1); p++; }
    else if (*p == 's') {
      ConInfo ci;
      dev->info(&ci);
      ctx->drv->consaved[0] = ci.col;
      ctx->drv->consaved[1] = ci.row;
      p++;
    } else if (*p == 'u') {
      dev->setpos(ctx->drv->consaved[0], ctx->drv->consaved[1]);
      p++;
    } else if (*p >= '0' && *p <= '9') {
      p = conseq(ctx, dev, p);
    }
    // ESC [ x: both dropped, the x is written
  }
}

// Writes the answer typed at the console to the log, never to the console again.
static void conlogecho(EngineContext* ctx, const char* answer) {
  if (!ctx->run->log) return;
  int sup = ctx->run->conechosup;
  ctx->run->conechosup = 1;
  logprintf(ctx, "%s\n", answer);
  ctx->run->conechosup = sup;
}

int coninput(EngineContext* ctx, const char* prompt, char* buf, int size, bool secret) {
  if (!buf || size <= 0) return 0;
  conowner(ctx);
  if (ctx->drv->conowner == 1) {
    if (prompt && *prompt) logprintf(ctx, "%s: ", prompt);
    double num = size;
    conio(ctx, "i", nullptr, buf, &num, nullptr);
    buf[size - 1] = 0;
  } else {
    ConDev* dev = condev(ctx);
    if (!dev->caninput()) return 0;
    ctx->drv->conin = 1;
    if (prompt && *prompt) logprintf(ctx, "%s: ", prompt);
    // One byte is kept for the terminator, so a line that fills the buffer still ends.
    int n = dev->readline(buf, size - 1, !secret);
    if (n < 0) {
      buf[0] = 0;
      return 0;
    }
    buf[n] = 0;
    for (int i = 0; i < n; i++)
      if (buf[i] == '\n') buf[i] = 0;
  }
  conlogecho(ctx, secret ? "" : buf);
  return 1;
}

// The run's banner: written once, before the first echoed line of a run.
static void conbanner(EngineContext* ctx) {
  RunState* r = ctx->run;
  r->conopen = 1;
  if (r->nobanner || !ctx->drv->msgfp) return;
  char saved[sizeof ctx->drv->msgbuf];
  memcpy(saved, ctx->drv->msgbuf, sizeof saved);
  char name[1100];
  rptnarrow(ctx, name, sizeof name);
  if (name[0]) conshowtitle(ctx, name);
  conwrite(ctx, "\033[33;44m");
  conwrite(ctx, ZEL_Msg(ctx, 1644, MA_STR, ctx->prof->caption, MA_STR, g_zelversion, MA_END));
  conwrite(ctx, ZEL_Msg(ctx, 1645, MA_END));
  conwrite(ctx, "\033[0m\033[1A\033[K\033[1B");
  memcpy(ctx->drv->msgbuf, saved, sizeof saved);
}

// How the bytes of an encoding read on the console: UTF-8, an ISO 8859 set (or ASCII) whose
// bytes 0x80-0x9F are controls, or any other encoding whose bytes pass as they are.
static UiConBytes conbytes(int code) {
  switch (code) {
    case ENC_UTF8: return UCB_UTF8;
    case ENC_ASCII: case 11: case 17: case 19: case 20: case 38: case 41: case 45: case 52:
    case 53: case 89: case 90: case ENC_LATIN1: case 94: case 95: case 98: case 102: case 112:
    case 121: case 123: case 130:
      return UCB_ISO;
    default: return UCB_OTHER;
  }
}

void conmsg(EngineContext* ctx, int stream, const char* fmt, va_list ap) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  if (d->conguard || r->conechosup || !r->srvwin || r->noerrbox) return;
  d->conguard = 1;
  if (r->statusdlg) {
    uiwindestroy(r->statusdlg);
    r->statusdlg = nullptr;
  }
  if (!r->conopen) conbanner(ctx);
  char text[8192];
  vsnprintf(text, sizeof text, fmt, ap);
  // Log lines are the run's output; error-stream lines are messages.
  ConDev* dev = d->conowner == 1 ? nullptr : condev(ctx);
  if (dev) dev->use(stream);
  // Text formatted in UTF-8 is shown in the default encoding's byte form.
  // The console's bytes are written as they are in that encoding; the console only keeps
  // control characters off the terminal.
  const EncodingSlots& e = r->enc;
  if (e.consolebyte == 6 && e.defltbyte != 6) {
    static char16_t wide[8192];
    static char conv[8192 * 3];
    ToUnicode(ctx, text, wide, 8192, 6);
    FromUnicode(ctx, wide, conv, sizeof conv, e.defltbyte);
    if (dev) dev->bytes(conbytes(e.defltbyte));
    conwrite(ctx, conv);
  } else {
    if (dev) dev->bytes(conbytes(e.consolebyte));
    conwrite(ctx, text);
  }
  if (dev) {
    dev->bytes(UCB_UTF8);
    dev->use(1);
  }
  d->conguard = 0;
}

void conclose(EngineContext* ctx) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  if (!r->conopen || r->noerrbox) return;
  if (d->conowner == 1) {
    conio(ctx, "c", nullptr, nullptr, nullptr, nullptr);
    r->conopen = 0;
    return;
  }
  // Our console is the user's own terminal, which stays open after the run: there is no
  // console window to hold open with a "press Enter" pause, so only the colours are restored.
  ConDev* dev = condev(ctx);
  dev->setattr(0x07);
  // A console window stays until the person has read it and closes it.
  if (d->conwindow) uiconwinclose(ZEL_Msg(ctx, 1663, MA_END));
  d->conwindow = 0;
  uiconfree(dev);
  d->condev = nullptr;
  d->conin = d->conout = 0;
  r->conopen = 0;
}

int promptinput(EngineContext* ctx, const char* prompt, char* buf, int size, bool secret) {
  if (!buf || size <= 0) return 0;
  // A run that shows windows asks in the prompt window, whatever the console echo.
  if (ctx->run->conecho && !hostwindows(ctx, false)) return coninput(ctx, prompt, buf, size, secret);
  memset(buf, 0, (size_t)size);
  char label[257];
  snprintf(label, sizeof label, "%.255s", prompt ? prompt : "");
  if (strlen(label) < 255) strcat(label, ":");
  char caption[170];
  hostcaption(ctx, caption, sizeof caption);
  UiField f = {label, buf, size, secret};
  int rc = uiprompt(ctx->run->srvwin, caption, &f, 1);
  if (rc < 0) return 0;
  if (rc == 0) {
    buf[0] = 0;
    zelcancel();
  }
  return 1;
}
