// The viewer's messages: warnings and errors go to a sink (message boxes in the application,
// standard error in the tools), and the fatal stop that ends only the playback of a page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/host/context.h"

// The viewer's program texts.
enum ViewerText {
  VT_PAGEOF = 32900,       // "Page %d of %d"
  VT_PLAYFAIL = 32905,     // playback failed
  VT_PLAYCAPTION = 32906,
  VT_WARNING = 32907,
  VT_ERROR = 32908,
};
const char* viewertext(int id);

// The kinds of box a sink shows, one list for every box of the viewer: a warning, an error (the
// program is to quit), the box of a page whose playback stopped on a damaged file (the
// exclamation icon; no warning), and a plain piece of information (find's end; no warning).
enum { VM_WARNING = 1, VM_ERROR = 2, VM_FAILBOX = 3, VM_INFO = 4 };
// The answers of a question box, and which buttons it offers.
enum ViewerAnswer { VA_YES = 1, VA_NO = 2, VA_CANCEL = 3 };
enum { VQ_YESNO = 1, VQ_YESNOCANCEL = 2 };
// Where boxes go: the application's message boxes, standard error in the tools, a script in the
// tests. ask answers a question; without it every question is answered No (Cancel when offered).
struct ViewerSink {
  void (*show)(void* self, int kind, const char* caption, const char* text);
  void* self;
  int (*ask)(void* self, int buttons, const char* caption, const char* text) = nullptr;
};
// The viewer's block: its message sink, the warning count and the playback word.
struct ViewerState {
  ViewerSink sink;
  int warnings;    // warnings shown, for the life of the context
  int quit;        // an error was shown: the program ends when the current command returns
  int inPlayback;  // the LPF reader plays records
  int drawPage, docEnded, chartOpen;
  int playFailed;  // the last page played stopped on a fatal error
  int handed;      // records of the page being played handed to the receiver so far
  int failShown;   // the document has shown its damaged-file box (once a document)
  char failwhy[256];  // what stopped the last failed playback, cleaned; empty when it said nothing
  int failsaid;    // the stop showed its own box: no damaged-file box follows it
  // The back-end the page being played goes to, in place of the window: an export's.
  const struct BackEnd* playto;
  uint32_t once;   // the messages 1868 + bit shown in this document (each shown once a document)
};
// The viewer's block in EngineContext::blk: its state, and the window's find and copy state,
// made by the window's commands when first asked for and let go with the block (the tools never
// make it).
constexpr int MOD_VIEWER = 13;
struct ViewSelect;
struct ViewerBlock {
  ViewerState state;
  ViewSelect* sel;
  void (*selfree)(ViewSelect* sel);
};
ViewerState* viewerstate(EngineContext* ctx);
// The viewer's row of the module table, and a context of the engine's subsystems and the
// viewer's (every viewer program and test makes its contexts so).
extern const ModRow viewermod;
EngineContext* viewernew();
// Shows the text as a warning (kind 1) or an error (any other kind; the program is to quit);
// the 21st warning and every later one is followed by message 1897 as an error.
void ViewerMessageBox(EngineContext* ctx, int kind, const char* text);
// Asks the question through the sink (buttons VQ_*); returns a ViewerAnswer.
int ViewerQuestion(EngineContext* ctx, int buttons, const char* caption, const char* text);
// The text without BEL characters, without line feeds at its start and end, as a warning.
void ViewerMessage(EngineContext* ctx, const char* text);
// The fatal stop: inside playback it ends the page's playback (the reader's frame shows 32905);
// outside, the text is shown as a warning and the stop unwinds to the calling command.
[[noreturn]] void ViewerFatal(EngineContext* ctx, const char* text);
// A playback has stopped on a fatal error: the first time in the document, one line on standard
// error with what stopped it, and string 32905 under caption 32906 (kind VM_FAILBOX); nothing
// when the stop showed its own box (failsaid).
void ViewerPlayFailed(EngineContext* ctx);
// The cleaned text ViewerMessage shows, into out of size bytes.
void viewerclean(const char* text, char* out, size_t size);
