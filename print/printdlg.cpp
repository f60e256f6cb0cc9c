#include "print/printdlg.h"

const KindRow kindrows[9] = {
    {1211, "LPF Default", -1, 0, 0, 0, false, false},
    {1212, "Line Printer", 0, 0, 0, 0, false, false},
    {1213, "HP LaserJet", 1, 0, 0, 0, false, false},
    {1214, "Postscript", 2, 0, 0, 0, false, false},
    {1215, "HTML", 3, 0, 0, 0, false, true},
    {1216, "Enhanced HTML", 3, 0, 1, 0, true, true},
    {1217, "ADOBE PDF", 4, 1, 0, 0, false, true},
    {1218, "Enhanced HTML && ADOBE PDF", -1, 1, 1, 0, true, true},
    {1219, "Windows printer", -1, 0, 0, 1, false, false},
};

int kindshown(WpModes* m) {
  int id = 0;
  if (m->pdfmode) id = m->ehtmlmode ? 1218 : 1217;
  else if (m->wpmode) id = 1219;
  else if (m->printerkind >= -1 && m->printerkind <= 4) {
    static const int bykind[] = {1211, 1212, 1213, 1214, 0, 1217};
    id = m->printerkind == 3 ? (m->ehtmlmode ? 1216 : 1215) : bykind[m->printerkind + 1];
  }
  if (id >= 1215 && id <= 1218) m->tofile = 1;
  return id;
}

void kindchosen(WpModes* m, int id, bool tofile) {
  m->pdfmode = m->ehtmlmode = 0;
  m->tofile = tofile;
  for (const KindRow& k : kindrows) {
    if (k.id != id) continue;
    m->printerkind = k.printerkind, m->pdfmode = k.pdfmode, m->ehtmlmode = k.ehtmlmode;
    m->wpmode = k.wpmode;
  }
}

SaveAsk savesuggest(const WpModes& m, const std::string& input) {
  bool pdf = m.pdfmode || m.printerkind == 4;
  SaveAsk a{pdf ? "ADOBE PDF Files (*.PDF)" : "Report Files (*.LIS)", pdf ? "pdf" : "lis", input};
  size_t slash = input.rfind('/'), dot = input.rfind('.');
  bool hasext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  a.suggestion = (hasext ? input.substr(0, dot) : input) + "." + a.ext;
  return a;
}
