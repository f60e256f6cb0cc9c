/*
 * Sends the viewer's warnings, errors, questions and playback failures to the sink kept in the
 * context's viewer block, and supplies the module row and profile its contexts are built from. The
 * functions share one ViewerState, so the warning count and the quit flag build up across
 * commands. A fatal stop spans two calls: ViewerFatal keeps the reason in failwhy during playback
 * and throws, and ViewerPlayFailed, called once the stop is caught, turns that reason into a log
 * line and a box.
 */
#include "viewer/vmsg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/host/profile.h"
#include "engine/run/driver.h"
#include "engine/run/modules.h"

namespace {
struct TextRow {
  int id;
  const char* text;
};
constexpr TextRow texts[] = {
    {32900, "Page %d of %d"},
    {32901, "Reading file failed."},
    {32902, "The open report is landscape, are you sure you want to print it as portrait"},
    {32903, "The open report is portrait, are you sure you want to print it as landscape"},
    {32905, "A fatal error occurred while processing the LPF file.\nThe LPF file is probably corrupted."},
    {32906, "ZEL Viewer Fatal Error"},
    {32907, "ZEL Viewer Warning"},
    {32908, "ZEL Viewer Error"},
    {32909, "ZEL Viewer has finished searching the report."},
    {32910, "\nUnable to find the string: '"},
    {32911, "The ZEL Viewer FIND has reached the end of your report.\nWould you like to continue searching from the beginning?"},
    {32912, "The ZEL Viewer FIND has reached the beginning of your report.\nWould you like to continue searching from the end?"},
};
void viewerdone(EngineContext* ctx) {
  auto* b = static_cast<ViewerBlock*>(ctx->blk[MOD_VIEWER]);
  if (b->sel && b->selfree) b->selfree(b->sel);
  b->sel = nullptr;
}

const ModRow* const viewerrows[] = {ZEL_SUBSYSTEM_ROWS, ZEL_COMPILER_ROWS, &runmod, &viewermod};
const BuildProfile viewerprofile = {
    engprofile.selfname, engprofile.caption, engprofile.helpdir, engprofile.runmode,
    engprofile.compiler, viewerrows, int(sizeof viewerrows / sizeof viewerrows[0]),
    engprofile.slotrule, engprofile.conmsg, 1680, true};
}  // namespace

const ModRow viewermod = {
    .name = "viewer",
    .slot = MOD_VIEWER,
    .size = sizeof(ViewerBlock),
    .done = viewerdone,
};

EngineContext* viewernew() { return profnew(&viewerprofile); }

const char* viewertext(int id) {
  for (const TextRow& r : texts)
    if (r.id == id) return r.text;
  // An unknown id gives an empty string and not null, so the result can go straight into a box or
  // a std::string.
  return "";
}

ViewerState* viewerstate(EngineContext* ctx) {
  return &static_cast<ViewerBlock*>(ctx->blk[MOD_VIEWER])->state;
}

void ViewerMessageBox(EngineContext* ctx, int kind, const char* text) {
  ViewerState* v = viewerstate(ctx);
  // Without a show function the box is dropped, but the count and the quit flag below still
  // change.
  auto show = [&](int k, const char* t) {
    if (v->sink.show) v->sink.show(v->sink.self, k, viewertext(k == VM_WARNING ? VT_WARNING : VT_ERROR), t);
  };
  if (kind != VM_WARNING) {
    show(VM_ERROR, text);
    v->quit = 1;
    return;
  }
  show(VM_WARNING, text);
  if (++v->warnings > 20) {
    show(VM_ERROR, ZEL_Msg(ctx, 1897, MA_END));
    v->quit = 1;
  }
}

int ViewerQuestion(EngineContext* ctx, int buttons, const char* caption, const char* text) {
  ViewerState* v = viewerstate(ctx);
  int a = v->sink.ask ? v->sink.ask(v->sink.self, buttons, caption, text) : 0;
  // An answer the box did not offer falls through to the cautious one: VA_CANCEL to a VQ_YESNO
  // question becomes VA_NO, as does the 0 of a sink without ask.
  if (a == VA_YES || a == VA_NO || (a == VA_CANCEL && buttons == VQ_YESNOCANCEL)) return a;
  return buttons == VQ_YESNOCANCEL ? VA_CANCEL : VA_NO;
}

void viewerclean(const char* text, char* out, size_t size) {
  size_t n = 0;
  // The test n + 1 < size keeps one byte for the terminator, so size must be at least 1.
  for (const char* p = text ? text : ""; *p && n + 1 < size; p++)
    if (*p != 7) out[n++] = *p;
  while (n && out[n - 1] == '\n') n--;
  out[n] = 0;
  size_t k = 0;
  while (out[k] == '\n') k++;
  // The ranges overlap, hence memmove; the + 1 takes the terminator along. Text of line feeds
  // alone has n and k both 0 here and stays empty.
  memmove(out, out + k, n - k + 1);
}

void ViewerMessage(EngineContext* ctx, const char* text) {
  char b[1024];
  viewerclean(text, b, sizeof b);
  ViewerMessageBox(ctx, VM_WARNING, b);
}

void ViewerFatal(EngineContext* ctx, const char* text) {
  ViewerState* v = viewerstate(ctx);
  // Inside playback the stop unwinds to the reader's frame, which says what happened; the text
  // is kept for its line on standard error.
  if (v->inPlayback) viewerclean(text, v->failwhy, sizeof v->failwhy);
  else if (text && *text) ViewerMessage(ctx, text);
  // Thrown even when text is null or empty, so code after a call never runs.
  throw ZelAbort{0, 2};
}

void ViewerPlayFailed(EngineContext* ctx) {
  ViewerState* v = viewerstate(ctx);
  // The flag is used up by one failure, and failShown stays as it was, so a later failure can
  // still show the box.
  if (v->failsaid) {
    v->failsaid = 0;
    return;
  }
  if (v->failShown) return;
  v->failShown = 1;
  // One line for a log: the stop's own text, or the box's when the stop gave none.
  std::string line = v->failwhy[0] ? v->failwhy : viewertext(VT_PLAYFAIL);
  // Line breaks become spaces so that one failure stays one log line; the text of VT_PLAYFAIL has
  // a break itself.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
  // Not a warning: it neither counts toward the stop nor ends the program.
  if (v->sink.show) v->sink.show(v->sink.self, VM_FAILBOX, viewertext(VT_PLAYCAPTION), viewertext(VT_PLAYFAIL));
}
