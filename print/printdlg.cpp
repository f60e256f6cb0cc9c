#include "print/printdlg.h"

#include <string_view>

#include "engine/output/outkinds.h"

namespace {

// The button of one output kind: its label is the kind's, and it always makes a file when the
// kind does. The modes: eh for enhanced HTML, pdf for PDF mode.
constexpr KindRow shows(int id, int kind, int pdf, int eh) {
  const int writes = eh ? int(PK_EH) : pdf ? int(PK_PD) : kind;
  return {id, backkinds[writes].label, kind, pdf, eh, 0, eh != 0, backfileonly(writes, 0)};
}

}  // namespace

constexpr KindRow kindrows[9] = {
    {1211, "LPF Default", -1, 0, 0, 0, false, false},
    shows(1212, PK_LP, 0, 0),
    shows(1213, PK_HP, 0, 0),
    shows(1214, PK_PS, 0, 0),
    shows(1215, PK_HT, 0, 0),
    shows(1216, PK_HT, 0, 1),
    shows(1217, PK_PD, 1, 0),
    {1218, "Enhanced HTML && ADOBE PDF", -1, 1, 1, 0, true, true},
    {1219, backkinds[PK_WP].label, -1, 0, 0, 1, false, false},
};

int kindshown(WpModes* m) {
  int id = 0;
  if (m->pdfmode) id = m->ehtmlmode ? 1218 : 1217;
  else if (m->wpmode) id = 1219;
  else if (m->printerkind == PK_HT) id = m->ehtmlmode ? 1216 : 1215;
  else
    for (const KindRow& k : kindrows)
      if (k.printerkind == m->printerkind && !k.ehtmlmode && !k.wpmode) {
        id = k.id;
        break;
      }
  for (const KindRow& k : kindrows)
    if (k.id == id && k.toFile) m->tofile = 1;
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
  // A PDF file (of PDF, or of the printer printed to a file) is offered as one; any other kind's
  // as a report file.
  const BackKind* b = backkind(m.wpmode ? int(PK_WP) : m.pdfmode ? int(PK_PD) : m.printerkind);
  const std::u16string_view pdext = backkinds[PK_PD].ext;
  const bool pdf = b && b->ext == pdext;
  const std::string ext = backext(backkinds[pdf ? PK_PD : PK_LP].ext).substr(1);
  SaveAsk a{pdf ? "ADOBE PDF Files (*.PDF)" : "Report Files (*.LIS)", ext, input};
  size_t slash = input.rfind('/'), dot = input.rfind('.');
  bool hasext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  a.suggestion = (hasext ? input.substr(0, dot) : input) + "." + a.ext;
  return a;
}
