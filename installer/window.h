// The installer's windows and its text form.
#pragma once
#include <string>

// Shows the installer's window and its product dialog for the INF file and returns the exit
// status once the dialog is closed: 0, or 1 when the INF file could not be read. A QApplication
// must exist.
int installerwindows(const std::string& inf);
// The product choice on the terminal, for a session without a display: 0, 1 when the INF file
// could not be read or nobody can be asked.
int installertext(const std::string& inf);
