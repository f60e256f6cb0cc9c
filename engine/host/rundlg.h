// The run dialog: the command line's words, the report and connection asked for when they are
// missing, and the checks of typed flags.
#pragma once
#include <string>
#include <vector>

#include "engine/host/cmdquote.h"
#include "engine/host/context.h"
#include "platform/ui/ui.h"

// Asks for the report and connection when the command line lacks them and rewrites line.
// 1 run, 0 cancelled, -1 nobody can be asked (no display and no terminal), -2 likewise when
// the report was given and only the connection is missing, RUNDLG_TOOMANY when the line has more
// words than RUNDLG_MAXWORDS.
constexpr int RUNDLG_MAXWORDS = 383;
constexpr int RUNDLG_TOOMANY = -3;
int rundlg(EngineContext* ctx, std::u16string& line);
// The checks of the typed flags (lower-cases args). 1 acceptable, else 0 after a warning box.
int rundlgcheck(EngineContext* ctx, char16_t* args);

// The recent entries of the run dialog in zelw_mru.ini: rows of report, user, data source and
// arguments (most recent first), and the "Save Parameters" state.
struct MruRows {
  std::string v[5][4];
  int save = 0;
};
std::string mrupath();  // $XDG_CONFIG_HOME/zel/zelw_mru.ini (~/.config/zel/...)
void mruread(EngineContext* ctx, MruRows& rows);
void mrusave(EngineContext* ctx, const UiRunDlg& dlg);
// The data-source names of the driver manager, for the run dialog's list.
std::vector<std::string> rundlgsources();
