// The Print dialog's choice of output kind, both ways, and the Save dialog's suggestion. Kept
// apart from the windows so that the tests can read the tables.
#pragma once
#include <string>

// The output modes a job goes by.
struct WpModes {
  int printerkind = -1, pdfmode = 0, ehtmlmode = 0, wpmode = 0, tofile = 0;
};

// The dialog's radio buttons, in their order, with the modes each one sets.
struct KindRow {
  int id;
  const char* label;
  int printerkind, pdfmode, ehtmlmode, wpmode;
  bool java;    // offered only where enhanced HTML can be made
  bool toFile;  // this kind always makes a file
};
extern const KindRow kindrows[9];

// The button that shows the modes, or 0 when none does; a kind that makes a file sets tofile.
int kindshown(WpModes* m);
// OK with button id checked (0: none) and the Print to file box: the modes it leaves.
void kindchosen(WpModes* m, int id, bool tofile);

// The Save dialog for a job printed to a file: its filter, default extension and suggestion (the
// input's name with its extension replaced by the default one, or that one appended).
struct SaveAsk {
  std::string filter, ext, suggestion;
};
SaveAsk savesuggest(const WpModes& m, const std::string& input);
