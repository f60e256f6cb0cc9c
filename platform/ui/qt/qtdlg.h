// The engine's dialogs on Qt: the prompt, the status window, the run dialog with its About box,
// and the console window. Each answers -1 (or null) when the process runs no QApplication.
#pragma once
#include <cstddef>

#include "platform/ui/ui.h"

class QWidget;

bool qthas();
// The owner as a widget: the host's own windows are handed out as UiWindow pointers.
inline QWidget* qtowner(UiWindow* w) { return reinterpret_cast<QWidget*>(w); }

int qtprompt(UiWindow* owner, const char* caption, UiField* fields, int count);
UiWindow* qtstatus(const char* caption, const char* text, void (*cancel)());
bool qtwindestroy(UiWindow* w);
int qtrundlg(const char* caption, UiRunDlg* dlg);
void qtconwrite(const char* text, size_t n);
void qtcontitle(const char* title);
void qtconclose(const char* last);
