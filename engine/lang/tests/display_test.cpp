// The text PRINT and DISPLAY take of a value: a stored date is laid out on the short road as on
// the general one, under its default format and under masks; a text without a mask is its own
// text, wide characters and all, cut to the output buffer.
#include <gtest/gtest.h>

#include <string>

#include "engine/lang/tests/langfix.h"
#include "engine/lang/valcmds.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"

namespace {

class DisplayText : public LangTest {
 protected:
  // editvar on the short roads or only the general one; "<stopped>" where the run stops.
  std::u16string edit(uint16_t sym, const char16_t* mask, bool fast, int* number) {
    editshort = fast;
    char16_t out[EDIT_OUTCAP];
    std::u16string r;
    try {
      r = editvar(ctx, sym, mask, out, 3, number);
    } catch (const ZelAbort&) {
      r = u"<stopped>";
    }
    editshort = true;
    return r;
  }
};

TEST_F(DisplayText, DatesAsOnTheGeneralRoad) {
  alloc();
  const uint16_t d = defvar(ctx, u"$d", VT_DATVAR, 0);
  const char16_t* dates[] = {u" 20200114103005000000", u" 20240229000000000000",
                             u" 00010101000000000000", u" 99991231235959999999",
                             u"-00440315000000000000", u" 20230229000000000000",
                             u" 20201301000000000000", u"N00000000000000000000", u""};
  const char16_t* masks[] = {nullptr, u"DD-MON-YYYY", u"YYYY-MM-DD HH24.MI.SS", u"Month DD",
                             u"DD/MM/YYYY", u"DAY"};
  for (uint8_t kind : {DK_DATETIME, DK_DATE, DK_TIME}) {
    g->syms[d].datekind = kind;
    for (const char16_t* date : dates)
      for (const char16_t* mask : masks) {
        std::u16string text(date);
        std::copy(text.c_str(), text.c_str() + text.size() + 1, g->syms[d].buf);
        int nfast = -1, nlong = -1;
        const std::u16string viafast = edit(d, mask, true, &nfast);
        EXPECT_EQ(viafast, edit(d, mask, false, &nlong))
            << std::string(text.begin(), text.end()) << " kind " << int(kind);
        EXPECT_EQ(nfast, 0);
        EXPECT_EQ(nlong, 0);
      }
  }
  std::copy_n(u" 20200114103005000000", DATETEXT_LEN + 1, g->syms[d].buf);
  g->syms[d].datekind = DK_DATE;
  int number;
  EXPECT_EQ(edit(d, nullptr, true, &number), u"14-JAN-2020");
}

TEST_F(DisplayText, TextsWithoutAMaskAreTheirOwnText) {
  alloc();
  const uint16_t t = defvar(ctx, u"$t", VT_TXTVAR, 0);
  char16_t* const own = g->syms[t].buf;
  const std::u16string rows[] = {u"Berlin", u"", u"Z\u00fcrich \u6771\u4eac \U0001F600",
                                 std::u16string(3000, u'x')};
  for (std::u16string row : rows) {
    g->syms[t].buf = row.data();  // longer than any variable's own buffer
    int number = -1;
    const std::u16string want = row.substr(0, EDIT_OUTCAP - 1);
    EXPECT_EQ(edit(t, nullptr, true, &number), want);
    EXPECT_EQ(number, 0);
    char16_t out[EDIT_OUTCAP];
    char16_t* owned = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(valtext(ctx, t, nullptr, out, &owned, 0, 5), g->syms[t].buf) << "no copy";
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(ctx->run->stmtline, 5);
  }
  g->syms[t].buf = own;
  // A mask still lays a text out.
  std::copy_n(u"abcd", 5, g->syms[t].buf);
  int number;
  EXPECT_EQ(edit(t, u"xx-xx", true, &number), u"ab-cd");
  // A literal is its text between the quotes.
  const uint16_t l = defvar(ctx, u"'a b'", VT_TXTLIT, 0);
  EXPECT_EQ(edit(l, nullptr, true, &number), u"a b");
}

}  // namespace
