// The print program names every output kind as the back-end table does: the output file's
// extension (and its short form), whether the output is always a file, the Print dialog's labels
// and what it marks as a file, and the Save dialog's extension.
#include <gtest/gtest.h>

#include <string>

#include "engine/output/outdisp.h"
#include "print/printdlg.h"
#include "print/printopts.h"

namespace {

TEST(KindRow, OutputNamesFollowTheRow) {
  for (int k = 0; k < PK_COUNT; k++) {
    const BackEnd& b = backends[k];
    const std::string ext = backext(b.ext);
    EXPECT_EQ(printoutname("/d/r.lpf", false, "", k, 0, 0, 0), "/d/r" + ext) << k;
    EXPECT_EQ(printoutname("/d/r.lpf", true, "", k, 0, 0, 0), "r" + ext) << k;
    EXPECT_EQ(printoutname("/d/r.lpf", true, "out/", k, 0, 0, 0), "out/r" + ext) << k;
    // A name given keeps its extension unless the kind names its pages after its file.
    EXPECT_EQ(printoutname("/d/r.lpf", true, "x.txt", k, 0, 0, 0), b.ownext ? "x" + ext : "x.txt")
        << k;
    // A device keeps its name: no file is made from it.
    EXPECT_EQ(printoutname("/d/r.lpf", true, "/dev/null", k, 0, 0, 1), "/dev/null") << k;
    // zelwp writes one report: with SHORT names only a kind that numbers the first file does.
    const std::string shortname = b.ownext && b.shortfirst ? backext(b.shortext) + "00" : ext;
    EXPECT_EQ(printoutname("/d/r.lpf", false, "", k, 0, 0, 1), "/d/r" + shortname) << k;
    // PDF mode writes PDF over the kind.
    if (!b.ownext) {
      EXPECT_EQ(printoutname("/d/r.lpf", false, "", k, 1, 0, 0),
                "/d/r" + backext(backends[PK_PD].ext))
          << k;
    }
    // Nothing of a kind that always makes a file goes to a printer.
    EXPECT_EQ(printdest(false, 0, k, 0).tofile, b.road == BR_FILE) << k;
    EXPECT_EQ(printdest(false, 0, k, 1).tofile, 1) << k;
  }
  // No kind chosen: the file's own, named as the line printer's file.
  EXPECT_EQ(printoutname("/d/r.lpf", false, "", -1, 0, 0, 0), "/d/r" + backext(backends[PK_LP].ext));
}

TEST(KindRow, PrintDialogFollowsTheRow) {
  for (const KindRow& r : kindrows) {
    // The back-end that writes what the button chooses; the file's own kind and the two modes
    // together have no row of their own.
    const int writes = r.wpmode      ? int(PK_WP)
                       : r.ehtmlmode ? (r.pdfmode ? -1 : int(PK_EH))
                       : r.pdfmode   ? int(PK_PD)
                                     : r.printerkind;
    if (writes < 0) continue;
    EXPECT_STREQ(r.label, backends[writes].label) << r.id;
    EXPECT_EQ(r.toFile, backends[writes].road == BR_FILE) << r.id;
  }
  // Every kind a report can declare shows as the button with its label.
  for (int k = PK_LP; k <= PK_PD; k++) {
    WpModes m;
    m.printerkind = k;
    const int id = kindshown(&m);
    const KindRow* shown = nullptr;
    for (const KindRow& r : kindrows)
      if (r.id == id) shown = &r;
    ASSERT_NE(shown, nullptr) << k;
    EXPECT_STREQ(shown->label, backends[k].label) << k;
    EXPECT_EQ(m.tofile, backends[k].road == BR_FILE) << k;
  }
  // The Save dialog offers a PDF file (of PDF, or of the printer printed to a file) with the
  // row's extension.
  for (int k : {int(PK_PD), int(PK_WP)}) {
    WpModes m;
    kindchosen(&m, k == PK_PD ? 1217 : 1219, true);
    EXPECT_EQ("." + savesuggest(m, "/d/r.lpf").ext, backext(backends[k].ext)) << k;
  }
}

}  // namespace
