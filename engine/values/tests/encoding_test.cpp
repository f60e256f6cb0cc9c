// Tests of the encoding table, the encoding settings of a run, the compatibility check,
// substitution characters and the Japanese eras.
#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A null pointer becomes the visible text "<null>", because building a u16string from null is
// undefined; a test can thus tell a null result from an empty one.
std::u16string U(const char16_t* s) { return s ? std::u16string(s) : u"<null>"; }
// Widens char by char without decoding, so it is right only for ASCII text such as the paths and
// messages used here.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A context whose settings come from an ini file holding the given environment lines.
struct EncCtx {
  EngineContext* ctx;
  std::string ini;
  // The ini path must be in place before the settings are read. The unicode flag is set after
  // InitEncodings, so the value the test asked for is the one that read() works with.
  explicit EncCtx(const std::string& env = "", bool unicode = false) {
    ctx = ctxnew();
    ctx->run->enc.zencode = -1;
    const char* bd = getenv("ZEL_BUILD_DIR");
    std::string msgs = std::string(bd ? bd : ".") + "/zelerr.dat";
    msgfileload(ctx, W(msgs).c_str());
    // mkstemp overwrites the six X's in place, so the template has to be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/zelencXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    ini = tmpl;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(ini) << "[Environment:Common]\n" << env;
    ctx->run->inipath = memwcsdup(ctx, W(ini).c_str());
    InitEncodings(ctx);
    ctx->run->enc.unicode = unicode;
  }
  ~EncCtx() {
    ctxfree(ctx);
    unlink(ini.c_str());
  }
  // Reads the settings; what a fatal stop wrote to the error file, or "" when the run goes on.
  std::string read() {
    // The result is "stopped" if ZelAbort was thrown, followed by each line of the error file
    // after a newline. An empty result therefore means both no stop and no message.
    std::string errname = ini + ".err";
    ctx->run->err = fsopen(ctx, ENC_UTF8, W(errname).c_str(), "w");
    std::string text;
    try {
      ReadEncodingSettings(ctx);
    } catch (const ZelAbort&) {
      text = "stopped";
    }
    // The comma keeps both actions under the if. Closing comes before the file is read back, so
    // buffered text has reached it, and the null keeps later code off the closed stream.
    if (ctx->run->err) fsclose(ctx, ctx->run->err), ctx->run->err = nullptr;
    std::ifstream f(errname);
    std::string line;
    while (std::getline(f, line)) text += "\n" + line;
    unlink(errname.c_str());
    return text;
  }
  // The prefix by which a message names its number, such as "(ZEL 123)".
  std::string tag(int num) {
    // Formats the message with empty arguments and keeps the text up to the first ')', so tests
    // match on the number and not on the wording.
    std::string m = ZEL_Msg(ctx, num, MA_STR, "", MA_STR, "", MA_END);
    return m.substr(0, m.find(')') + 1);
  }
};

TEST(Encoding, NamesAndCodes) {
  EncCtx t;
  struct Row { const char16_t* name; int code; };
  // Names match in either letter case, and several names may share a code: SJIS and shift-jis both
  // give 2. Unknown and empty names give -1.
  const Row rows[] = {
    {u"cp037", 1}, {u"SJIS", 2}, {u"shift-jis", 2}, {u"latin1", 93}, {u"ccsid-290", 4},
    {u"GB18030", 21}, {u"big5-hkscs", 135}, {u"gbk", 24}, {u"nonsense", -1}, {u"", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(EncodingByName(t.ctx, r.name), r.code);
  EXPECT_STREQ(EncodingName(t.ctx, 103), "CP037");
  EXPECT_STREQ(EncodingName(t.ctx, 58), "CCSID-1027");
  EXPECT_STREQ(EncodingName(t.ctx, 0), "ASCII");
  EXPECT_STREQ(EncodingName(t.ctx, 24), "CP936");  // GBK is another name for it
  EXPECT_EQ(EncodingName(t.ctx, 136), nullptr);
  // The fixture left zencode at -1, which makes the system encoding UTF-8; a code set there takes
  // over, as the next check shows.
  EXPECT_EQ(SystemEncoding(t.ctx), ENC_UTF8);
  t.ctx->run->enc.zencode = 2;
  EXPECT_EQ(SystemEncoding(t.ctx), 2);
  EXPECT_EQ(LanguageCode(t.ctx, u"japanese"), 5);
  EXPECT_EQ(LanguageCode(t.ctx, u"klingon"), -1);
  EXPECT_EQ(DefaultMoneySign(64), u'\\');
  EXPECT_EQ(DefaultMoneySign(93), u'$');
  EXPECT_EQ(U(DefaultFixedFont(2)), u"System,fixed");
  EXPECT_EQ(DefaultCharset(t.ctx, 64), 128);
}

TEST(Encoding, StartValues) {
  EncCtx t;
  EncodingSlots& e = t.ctx->run->enc;
  EXPECT_EQ(e.internal, ENC_CP1252);
  EXPECT_EQ(e.deflt, ENC_UTF8);
  EXPECT_EQ(e.console, ENC_UTF8);
  EXPECT_EQ(U(e.names[EN_ENCODING]), u"UTF-8");
  EXPECT_EQ(U(e.names[EN_SOURCE]), u"UTF-8");
  // InitEncodings derives the defaults from zencode, so it must run again after the change. A
  // UCS-2 default is paired with UTF-8 in the slot for byte output.
  e.zencode = ENC_UCS2;
  InitEncodings(t.ctx);
  EXPECT_EQ(e.deflt, ENC_UCS2);
  EXPECT_EQ(e.defltbyte, ENC_UTF8);
}

TEST(Encoding, Settings) {
  {
    EncCtx t("ENCODING=sjis\n");
    ASSERT_EQ(t.read(), "");
    EncodingSlots& e = t.ctx->run->enc;
    // The single ENCODING key fills every slot that has no key of its own.
    for (int c : {e.fileinput, e.fileoutput, e.source, e.reportout, e.console, e.database}) EXPECT_EQ(c, 2);
    EXPECT_EQ(e.consolebyte, 2);
    EXPECT_EQ(e.latinout, 0);
    EXPECT_EQ(U(e.names[EN_FILEINPUT]), u"SJIS");
    EXPECT_EQ(U(e.names[EN_CONSOLE]), u"SHIFT-JIS");
  }
  {
    // The slots themselves stay UCS-2, while their byte counterparts become UTF-8.
    EncCtx t("ENCODING=UCS-2\n");
    ASSERT_EQ(t.read(), "");
    EncodingSlots& e = t.ctx->run->enc;
    EXPECT_EQ(e.reportoutbyte, ENC_UTF8);
    EXPECT_EQ(e.consolebyte, ENC_UTF8);
    EXPECT_EQ(e.database, ENC_UCS2);
  }
  {
    // The specific key wins over ENCODING although it comes first: input is 3, while output takes
    // 105 from cp1252. Underscores work like hyphens in the key.
    EncCtx t("ENCODING_FILE_INPUT=EUC-J\nENCODING=cp1252\n", true);
    ASSERT_EQ(t.read(), "");
    EXPECT_EQ(t.ctx->run->enc.fileinput, 3);
    EXPECT_EQ(t.ctx->run->enc.fileoutput, 105);
    EXPECT_EQ(t.ctx->run->enc.latinout, 1);
  }
  {
    // Every key is read; the last unknown one is named.
    EncCtx t("ENCODING=foo\nENCODING-CONSOLE=nonsense\n");
    std::string m = t.read();
    EXPECT_NE(m.find("ENCODING-CONSOLE = nonsense"), std::string::npos) << m;
    EXPECT_NE(m.find(t.tag(1957)), std::string::npos) << m;
  }
  {
    // CP1251 is a known name, so the message is 1239 and not the 1957 of unknown names. The same
    // line is accepted in Unicode mode and gives code 33.
    EncCtx t("ENCODING-DATABASE=CP1251\n");
    std::string m = t.read();
    EXPECT_NE(m.find(t.tag(1239)), std::string::npos) << m;
    EXPECT_NE(m.find("CP1251"), std::string::npos) << m;
    EncCtx u("ENCODING-DATABASE=CP1251\n", true);
    EXPECT_EQ(u.read(), "");
    EXPECT_EQ(u.ctx->run->enc.database, 33);
  }
  {
    // -ZEN names the run's encoding by the same rule: a code page only the conversion library
    // writes is refused outside the Unicode mode, a built-in one is taken.
    struct Row { const char16_t* zen; bool unicode; bool refused; };
    const Row rows[] = {
        {u"ISO-8859-2", false, true}, {u"CP1251", false, true}, {u"ISO-8859-2", true, false},
        {u"ISO-8859-1", false, false}, {u"SJIS", false, false},
    };
    for (const Row& r : rows) {
      EncCtx t("", r.unicode);
      EncodingSlots& e = t.ctx->run->enc;
      e.zencode = EncodingByName(t.ctx, r.zen);
      e.zenname = memwcsdup(t.ctx, r.zen);
      // The constructor ran this with zencode at -1, so it has to run again before read() for the
      // new code to reach the slots.
      InitEncodings(t.ctx);
      const std::string m = t.read();
      std::string zen(r.zen, r.zen + ustrlen(r.zen));
      // Compares presence of the message with the expected refusal, so accepted rows also prove
      // that message 1239 is absent.
      EXPECT_EQ(m.find(t.tag(1239)) != std::string::npos, r.refused) << zen << ": " << m;
      if (r.refused) EXPECT_NE(m.find(zen), std::string::npos) << m;
      else EXPECT_EQ(e.reportout, e.zencode) << zen;
    }
  }
  {
    // In Unicode mode an encoding that no library here has counts as unknown.
    EncCtx t("ENCODING-FILE-OUTPUT=Java\n", true);
    EXPECT_NE(t.read().find(t.tag(1957)), std::string::npos);
  }
}

TEST(Encoding, Mix) {
  struct Row { int in, out, console, extra; int msg; const char *a, *b; };
  // The classes are named in a fixed order, not in slot order: input 2 with output 3 reports EUC-J
  // before Shift-JIS. In the last row the slots agree on 6 and the extra code 4 alone causes the
  // clash, which has its own message, 1243.
  const Row rows[] = {
    {2, 3, 6, -1, 1241, "EUC-J", "Shift-JIS"},
    {93, 6, 1, -1, 1241, "EBCDIC", "ASCII"},
    {1, 6, 93, -1, 1241, "UTF-8", "EBCDIC"},
    {0, 6, 7, -1, 0, nullptr, nullptr},
    {2, 2, 0, 105, 0, nullptr, nullptr},  // codes beyond the built-in classes are passed over
    {6, 6, 6, 4, 1243, "CCSID-290", "ASCII"},
  };
  for (const Row& r : rows) {
    EncCtx t;
    EncodingSlots& e = t.ctx->run->enc;
    e.fileinput = r.in, e.fileoutput = r.out, e.console = r.console;
    // -1 leaves these slots out of the check, so only the row's codes can clash.
    e.source = e.database = e.reportout = -1;
    const char* m = CheckEncodingMix(t.ctx, r.extra, 0);
    if (!r.msg) {
      EXPECT_EQ(m, nullptr) << m;
      continue;
    }
    ASSERT_NE(m, nullptr);
    // Copied before tag() formats another message, so the checks do not depend on how long the
    // returned pointer stays valid.
    std::string s = m;
    s = std::string(s);
    EXPECT_EQ(s.find(t.tag(r.msg)), 0u) << s;
    EXPECT_LT(s.find(r.a), s.find(r.b)) << s;
    // The same slots that just gave a message are accepted in Unicode mode.
    e.unicode = 1;
    EXPECT_EQ(CheckEncodingMix(t.ctx, r.extra, 0), nullptr);
  }
  EncCtx t;
  EncodingSlots& e = t.ctx->run->enc;
  e.fileinput = e.fileoutput = e.console = e.source = e.database = e.reportout = 6;
  // Stands in for the list of open files: it writes its codes to the array and returns their
  // number. All slots hold 6, so only the 5 can clash, and it is seen only when the last argument
  // of CheckEncodingMix is 1.
  e.openencs = [](EngineContext*, int* codes, int) { codes[0] = 6, codes[1] = 5; return 2; };
  const char* m = CheckEncodingMix(t.ctx, -1, 1);
  ASSERT_NE(m, nullptr);
  std::string s = m;
  EXPECT_EQ(s.find(t.tag(1242)), 0u) << s;
  EXPECT_EQ(CheckEncodingMix(t.ctx, -1, 0), nullptr);
}

TEST(Encoding, SubstitutionChars) {
  EncCtx t;
  EncodingSlots& e = t.ctx->run->enc;
  // Each entry is a hex value and an encoding name. DEFAULT covers the codes not named, so 135
  // gets 0x3F while UTF-8, code 6, gets 0x5C.
  ASSERT_EQ(SetSubstitutionChars(t.ctx, u"3F DEFAULT, 5C UTF-8"), 1);
  EXPECT_EQ(e.subst[0], 0x3F);
  EXPECT_EQ(e.subst[6], 0x5C);
  EXPECT_EQ(e.subst[135], 0x3F);
  EncCtx u;
  // Refused are a value above one byte, a missing name and an unknown name. A null list is
  // accepted, and the entry checked afterwards is 26, so no 3F from a refused list remained.
  EXPECT_EQ(SetSubstitutionChars(u.ctx, u"100 DEFAULT"), 0);
  EXPECT_EQ(SetSubstitutionChars(u.ctx, u"3F"), 0);
  EXPECT_EQ(SetSubstitutionChars(u.ctx, u"3F nosuch"), 0);
  EXPECT_EQ(SetSubstitutionChars(u.ctx, nullptr), 1);
  EXPECT_EQ(u.ctx->run->enc.subst[42], 26);
}

TEST(Encoding, JapaneseEras) {
  EncCtx t;
  struct Row { int code, y, m, d; std::u16string name; };
  // The dates sit on era borders: 7 January 1989 is still Shouwa and the 8th is Heisei. Each
  // char16_t packs one double-byte character of the given encoding, so codes 2 and 3 differ for
  // the same era; code 93 gets Latin letters. A date before the first era gives an empty string,
  // not null.
  const Row rows[] = {
    {2, 1989, 1, 7, u"\x8FBA\x9861"},
    {2, 1989, 1, 8, u"\x95BD\x90AC"},
    {3, 1989, 1, 8, u"\xCABF\xC0AE"},
    {93, 1950, 5, 5, u"Shouwa"},
    {93, 1868, 9, 7, u""},
    {64, 2019, 5, 1, u"\x97DF\x9861"},
    {93, 2019, 4, 30, u"Heisei"},
  };
  for (const Row& r : rows) EXPECT_EQ(U(JapaneseEraName(r.code, r.y, r.m, r.d)), r.name) << r.y;
  char16_t buf[12] = u"keep";
  EXPECT_EQ(U(JapaneseEraYear(t.ctx, 1926, 12, 25, buf)), u"1");
  // The first year of an era counts as 1, so 2004 is 2004 - 1989 + 1 = 16.
  EXPECT_EQ(U(JapaneseEraYear(t.ctx, 2004, 6, 1, buf)), u"16");
  // Refilled because the calls above wrote to it; a date before the first era must leave the text
  // as it was.
  ustrcpy(buf, u"keep");
  EXPECT_EQ(U(JapaneseEraYear(t.ctx, 1800, 1, 1, buf)), u"keep");
}

}  // namespace
