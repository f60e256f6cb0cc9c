// The engine's windows without a window system of their own: the server window's presence,
// the message pump, error and warning boxes, the "Cancel" entry and the caption text.
#include "engine/host/profile.h"
#include "engine/host/hostwin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/unikit/utf.h"

// Counts pump calls: the queue is looked at on every second call only.
int g_pumpcount;
// Statements the statement loops run before they next look at the queue.
int g_stmtpump = PUMP_STMTS;

// Set by the status window's Cancel while Qt dispatches the click; acted on in cancelcheck,
// since the fatal stop must not unwind through the window toolkit's frames.
static int g_cancelasked;

static void statuscancel() { g_cancelasked = 1; }

void cancelcheck(EngineContext* ctx) {
  if (!g_cancelasked || !ctx) return;
  g_cancelasked = 0;
  // The window closed itself. Console echo stays as it was: with it the stop's messages reach
  // standard error and no box holds up the end of a run the person has just cancelled.
  ctx->run->statusdlg = nullptr;
  runabort(ctx, ZEL_Msg(ctx, 1612, MA_END));
}

int pumpqueue() {
  g_pumpcount = 0;
  uipump();
  cancelcheck(g_curctx);
  return 1;
}

void pumpstmts() {
  g_stmtpump = PUMP_STMTS;
  uipump();
  cancelcheck(g_curctx);
}

bool hostwindows(EngineContext* ctx, bool asked) {
  static int state;  // 0 not tried, 1 loaded, -1 failed
  const UiHost* h = uigethost();
  if (h && h->rundlg) return true;
  if (state < 0 || !uidisplayenv() || (!asked && isatty(STDIN_FILENO))) return false;
  char path[4096], why[600];
  if (!osmoddir(path, sizeof path - 16)) return false;
  strcat(path, "libzelwqt.so");
  if (uiqtload(path, why, sizeof why)) {
    state = 1;
    return true;
  }
  state = -1;
  fprintf(stderr, "zel: no windows can be shown, the terminal is used: %s\n", why);
  return false;
}

void statuscreate(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (!r->statusflag || r->statusdlg || !hostwindows(ctx, true)) return;
  char caption[170], text[1100];
  hostcaption(ctx, caption, sizeof caption);
  const char16_t* st = ctx->drv->statustext;
  if (st && *st) hostnarrow(ctx, st, text, 521);
  else {
    char name[1100];
    hostnarrow(ctx, ctx->drv->rptname, name, sizeof name);
    snprintf(text, sizeof text, "%s", ZEL_Msg(ctx, 1686, MA_STR, name, MA_END));
  }
  g_cancelasked = 0;
  r->statusdlg = uistatus(caption, text, statuscancel);
}

void hostnarrow(EngineContext* ctx, const char16_t* s, char* out, size_t size) {
  (void)ctx;
  if (size == 0) return;
  const std::string u = utf16to8(s);
  size_t o = std::min(u.size(), size - 1);
  while (o < u.size() && o > 0 && (static_cast<unsigned char>(u[o]) & 0xc0) == 0x80) o--;
  memcpy(out, u.data(), o);
  out[o] = 0;
}

void hostcaption(EngineContext* ctx, char* out, size_t size) {
  const char16_t* c = ctx->drv->caption;
  if (c && *c) hostnarrow(ctx, c, out, size < 161 ? size : 161);
  else snprintf(out, size, "%s", ctx->prof->caption);
}

// Shows text in a box of the given kind after dropping BEL characters and the line feeds
// around it.
static void showbox(EngineContext* ctx, const char* text, UiBoxKind kind) {
  char buf[1024];
  size_t n = 0;
  const char* p = text ? text : "";
  for (; *p && n + 1 < sizeof buf; p++)
    if (*p != 7) buf[n++] = *p;
  // A longer text is cut before the character the buffer could not take whole.
  if (*p && (static_cast<unsigned char>(*p) & 0xc0) == 0x80)
    while (n > 0 && (static_cast<unsigned char>(buf[--n]) & 0xc0) == 0x80) {
    }
  buf[n] = 0;
  while (n > 0 && buf[n - 1] == '\n') buf[--n] = 0;
  const char* s = buf;
  while (*s == '\n') s++;
  char caption[170];
  hostcaption(ctx, caption, sizeof caption);
  uimsgbox(ctx->run->srvwin, caption, s, kind);
}

// A box's text also goes to standard error; the box itself is shown only by a run that already
// shows windows (a run dialog, -C, a prompt), never one that would wait for a person unasked.
static void stderrbox(EngineContext* ctx, const char* text, UiBoxKind kind) {
  if (uigethost()) {
    const char* p = text ? text : "";
    fprintf(stderr, "%s%s", p, *p && p[strlen(p) - 1] == '\n' ? "" : "\n");
    fflush(stderr);
  }
  showbox(ctx, text, kind);
}

void errbox(EngineContext* ctx, const char* text) {
  RunState* r = ctx->run;
  if (r->noerrbox) return;
  // With console echo the text already reached the user on the console.
  if (r->conecho && r->srvwin) return;
  stderrbox(ctx, text, UB_ERROR);
}

void warnbox(EngineContext* ctx, const char* text) {
  if (ctx->run->noerrbox) return;
  stderrbox(ctx, text, UB_WARNING);
}

void cancelmenu(EngineContext* ctx, const char* path) {
  if (!ctx->run->srvwin || !path) return;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  char item[300];
  snprintf(item, sizeof item, "Cancel %s", base);
  uisrvcancelmenu(ctx->run->srvwin, item);
}

// Destroys the status window, when there is one, and forgets it.
void statusdestroy(EngineContext* ctx) {
  if (ctx->run->statusdlg) uiwindestroy(ctx->run->statusdlg);
  ctx->run->statusdlg = nullptr;
}

// Destroys the status window and the server window, when there are any, and forgets them.
void srvdestroy(EngineContext* ctx) {
  statusdestroy(ctx);
  if (ctx->run->srvwin) uiwindestroy(ctx->run->srvwin);
  ctx->run->srvwin = nullptr;
}

// The exported cancel: the run stops at its next statement (the cancel menu and a prompt left
// without an answer ask for it the same way).
extern "C" void zelcancel() {
  if (g_curctx) g_curctx->run->cancel = 1;
}
