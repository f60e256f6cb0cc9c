// What the print program and its windows (the plug-in libzelwpwin.so, opened only on the
// interactive road so that a job from the command line loads no window toolkit) hand each
// other. The program fills its half and calls zelwpwin; the windows fill theirs before they
// run the first event.
#pragma once
#include <string>

#include "print/msgwnd.h"
#include "print/printdlg.h"

struct WpLink {
  // ---- the program's half ----
  void* prog = nullptr;
  WpModes modes;              // the output choice; the job reads it and leaves record 4's mark
  bool java = false;          // enhanced HTML can be made: the Print dialog offers nine kinds
  bool nomsgbox = false;      // -xmb: no boxes, nothing in the message window
  std::string device;         // printerdevice, "queue,driver,port"
  std::string helpurl;        // the help page's address, empty when ZELDIR is not set
  std::string about;          // the About dialog's build line
  std::string startbox;       // shown in a box once the main window is up (a file not read)
  // Runs one job on input (output: the file chosen in Print To File, or empty). A job already
  // running is never nested: the windows refuse first.
  int (*job)(WpLink* l, const std::string& input, const std::string& output) = nullptr;
  // A printer chosen in Print Setup, by its queue name: device becomes "queue,driver,port".
  void (*setup)(WpLink* l, const std::string& queue) = nullptr;
  // A message of the message file, with one text in it (or none).
  const char* (*text)(WpLink* l, int msg, const char* arg) = nullptr;

  // ---- state both halves see ----
  bool busy = false;       // a job runs
  bool cancelled = false;  // the Abort dialog's Cancel, or Stop in the message window
  bool stopped = false;    // the cancel came from the message window (message 1612)

  // ---- the windows' half ----
  void* win = nullptr;
  MsgWnd* msg = nullptr;   // the message window's text, null while there is no window
  bool msgshown = false;   // shown for the current job
  bool msgguard = false;   // set while a message is written into it
  void (*msgopen)(WpLink* l) = nullptr;   // created hidden when there is none
  void (*msgshow)(WpLink* l, const std::string& caption) = nullptr;
  void (*msgdetach)(WpLink* l) = nullptr;
  void (*msgupdate)(WpLink* l) = nullptr;
  // The Abort dialog for a job to a printer: the input and what it goes to.
  void (*abortopen)(WpLink* l, const std::string& input, const std::string& to) = nullptr;
  void (*abortclose)(WpLink* l) = nullptr;
  void (*jobwindow)(WpLink* l, bool running, const std::string& title) = nullptr;
  void (*pump)(WpLink* l) = nullptr;  // lets waiting window events through
  void (*box)(WpLink* l, const char* text) = nullptr;
};

// The plug-in's entry: shows the main window and runs until Exit; returns the exit status.
extern "C" int zelwpwin(WpLink* link, int argc, char** argv);
using ZelWpWin = int (*)(WpLink*, int, char**);
// Makes the windows' QApplication first; false when the display cannot be reached.
extern "C" bool zelwpwinapp(int argc, char** argv);
using ZelWpWinApp = bool (*)(int, char**);
// A box of the program's own, before any road is taken (a bad setting or option), after
// zelwpwinapp: over the main window, which is shown first unless main is false.
extern "C" void zelwpwinbox(const char* text, bool main);
using ZelWpWinBox = void (*)(const char*, bool);
