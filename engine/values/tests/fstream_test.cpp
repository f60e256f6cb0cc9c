// Tests of text file streams: byte-order marks written and read, big-endian swapping,
// line reading in UCS-2, EBCDIC and byte encodings, Ctrl-Z, and open failures.
#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct FsCtx {
  EngineContext* ctx;
  std::string dir;
  explicit FsCtx(bool unicode = false) {
    ctx = ctxnew();
    ctx->run->enc.zencode = -1;
    const char* bd = getenv("ZEL_BUILD_DIR");
    msgfileload(ctx, W(std::string(bd ? bd : ".") + "/zelerr.dat").c_str());
    InitEncodings(ctx);
    ctx->run->enc.unicode = unicode;
    char tmpl[] = "/tmp/zelfsXXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~FsCtx() {
    ctxfree(ctx);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const char* name) { return dir + "/" + name; }
  std::string bytes(const char* name) {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Opens a fixture of tests/data.
  FileStream* data(const char* name, int enc, bool stated = false) {
    FileStream* fs = fsopen(ctx, enc, W(std::string("tests/data/") + name).c_str(), "rb");
    if (fs) fs->stated = stated;
    return fs;
  }
};

std::u16string units(const char* buf) {
  std::u16string s;
  for (char16_t u; memcpy(&u, buf + 2 * s.size(), 2), u;) s += u;
  return s;
}

TEST(FileStream, WritesMarkOnce) {
  FsCtx t;
  struct Row { int enc; const char* expect; };
  const Row rows[] = {{ENC_UCS2BE, "\xFE\xFF\x00\x41\x00\x42"}, {ENC_UCS2, "\xFF\xFE\x41\x00\x42\x00"},
                      {ENC_UCS2LE, "\xFF\xFE\x41\x00\x42\x00"}, {ENC_UTF8, "AB"}};
  for (const Row& r : rows) {
    FileStream* fs = fsopen(t.ctx, r.enc, W(t.path("w.txt")).c_str(), "wb");
    ASSERT_NE(fs, nullptr);
    char16_t a = u'A', b = u'B';
    EXPECT_EQ(fswrite(t.ctx, &a, 2, 1, fs) + fswrite(t.ctx, &b, 2, 1, fs), 2);
    EXPECT_EQ(a, u'A');  // the caller's data is not swapped
    fsclose(t.ctx, fs);
    std::string got = t.bytes("w.txt");
    if (r.enc == ENC_UTF8) {
      EXPECT_EQ(got.size(), 4u);  // no mark for a byte encoding; the units go out as given
    } else {
      EXPECT_EQ(got, std::string(r.expect, 6)) << r.enc;
    }
  }
  // A handle on a file that already holds data gets no mark.
  FileStream* fs = fsopenfd(t.ctx, ENC_UCS2, W(t.path("w.txt")).c_str(), O_WRONLY | O_APPEND, 0644);
  ASSERT_NE(fs, nullptr);
  char16_t c = u'C';
  EXPECT_EQ(fswrite(t.ctx, &c, 2, 1, fs), 2);  // bytes for a handle
  fsclose(t.ctx, fs);
  EXPECT_EQ(t.bytes("w.txt"), std::string("A\0B\0C\0", 6));
}

TEST(FileStream, ReadsUcs2Lines) {
  FsCtx t;
  char buf[64];
  FileStream* fs = t.data("utf16le.txt", ENC_UCS2);
  ASSERT_NE(fs, nullptr);
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_EQ(units(buf), u"A\n");  // CR LF becomes LF
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_EQ(units(buf), u"\x3042\n");  // NEL ends a line as LF
  EXPECT_EQ(fsgets(t.ctx, buf, 64, fs), nullptr);
  fsclose(t.ctx, fs);

  fs = t.data("utf16be.txt", ENC_UCS2);
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_EQ(fs->little, 0);
  EXPECT_EQ(units(buf), u"A\n");
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_EQ(units(buf), u"\x3042");
  fsclose(t.ctx, fs);

  // A buffer of two bytes has room for the terminator only.
  fs = t.data("utf16le.txt", ENC_UCS2);
  ASSERT_NE(fsgets(t.ctx, buf, 2, fs), nullptr);
  EXPECT_EQ(units(buf), u"");
  fsclose(t.ctx, fs);

  // Block reads of a big-endian stream come back in the machine's order.
  fs = t.data("utf16be.txt", ENC_UCS2BE);
  char16_t u[4] = {};
  EXPECT_EQ(fsread(t.ctx, u, 2, 4, fs), 4);
  EXPECT_EQ(std::u16string(u, 4), u"A\r\n\x3042");
  fsclose(t.ctx, fs);
}

TEST(FileStream, MarksThatContradict) {
  FsCtx t;
  char buf[64];
  struct Row { const char* file; int enc; bool stated; bool stops; };
  const Row rows[] = {
    {"utf16le.txt", ENC_UCS2BE, true, true},   // stated big-endian, little-endian mark
    {"utf16be.txt", ENC_UCS2LE, true, true},
    {"utf16le.txt", ENC_UCS2BE, false, false}, // not stated: the mark decides
    {"sjis.txt", ENC_UCS2, false, true},       // UCS-2 without a mark
    {"utf8bom.txt", ENC_UCS2, false, true},
  };
  for (const Row& r : rows) {
    FileStream* fs = t.data(r.file, r.enc, r.stated);
    ASSERT_NE(fs, nullptr);
    bool stopped = false;
    try {
      fsgets(t.ctx, buf, 64, fs);
    } catch (const ZelAbort&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, r.stops) << r.file << " " << r.enc;
    fsclose(t.ctx, fs);
  }
}

TEST(FileStream, ReadsByteLines) {
  FsCtx t;
  char buf[64];
  // UTF-8: the mark is skipped.
  FileStream* fs = t.data("utf8bom.txt", ENC_UTF8);
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_STREQ(buf, "caf\xC3\xA9\n");
  fsclose(t.ctx, fs);
  // Auto-detection reads a marked file opened as CP1252 as UCS-2.
  t.ctx->run->enc.autodetect = 1;
  fs = t.data("utf16le.txt", ENC_CP1252);
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_EQ(fs->encoding, ENC_UCS2);
  EXPECT_EQ(units(buf), u"A\n");
  fsclose(t.ctx, fs);
  t.ctx->run->enc.autodetect = 0;
  // Shift-JIS: fgets lines; Ctrl-Z ends the file.
  fs = t.data("sjis.txt", ENC_SJIS);
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_STREQ(buf, "A\x82\xA0\r\n");
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_STREQ(buf, "\x83\x4A");
  EXPECT_EQ(fsgets(t.ctx, buf, 64, fs), nullptr);
  fsclose(t.ctx, fs);
  // fsgetc joins a double-byte character only when both bytes come together.
  fs = t.data("sjis.txt", ENC_SJIS);
  EXPECT_EQ(fsgetc(t.ctx, fs), u'A');
  EXPECT_EQ(fsgetc(t.ctx, fs), 0);
  fsclose(t.ctx, fs);
}

TEST(FileStream, ReadsEbcdicLines) {
  FsCtx t(true);
  char buf[64];
  FileStream* fs = t.data("ebcdic.txt", 1);
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_STREQ(buf, "\xC1\xC2\x15");  // 0D 15 ends as 15
  ASSERT_NE(fsgets(t.ctx, buf, 64, fs), nullptr);
  EXPECT_STREQ(buf, "\x0E\x42\x81\x0F\x15");
  EXPECT_EQ(fsgets(t.ctx, buf, 64, fs), nullptr);
  fsclose(t.ctx, fs);
  char16_t text[16];
  ToUnicode(t.ctx, "\xC1\xC2\x15", text, 16, 1);
  EXPECT_EQ(std::u16string(text), u"AB\n");
}

TEST(FileStream, OpenAndClose) {
  FsCtx t;
  EXPECT_EQ(fsopen(t.ctx, ENC_UTF8, W(t.path("no/such/file")).c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // A name that cannot be passed whole is refused, never cut.
  std::u16string longname = W(t.dir) + u"/" + std::u16string(300, u'x');
  EXPECT_EQ(fsopen(t.ctx, ENC_UTF8, longname.c_str(), "wb"), nullptr);
  std::u16string lone = W(t.dir) + u"/a\xD800";
  EXPECT_EQ(fsopen(t.ctx, ENC_UTF8, lone.c_str(), "wb"), nullptr);
  // Names go to the system as UTF-8.
  FileStream* fs = fsopen(t.ctx, ENC_UTF8, (W(t.dir) + u"/\x65E5\x672C.txt").c_str(), "wb");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fsclose(t.ctx, fs), 0);
  EXPECT_EQ(access(t.path("\xE6\x97\xA5\xE6\x9C\xAC.txt").c_str(), F_OK), 0);
  // The process's error stream is never closed.
  FileStream* err = static_cast<FileStream*>(memalloc(t.ctx, sizeof(FileStream)));
  memset(err, 0, sizeof *err);
  err->stream = stderr;
  EXPECT_EQ(fsclose(t.ctx, err), 0);
  EXPECT_NE(fprintf(stderr, "%s", ""), -1);
  EXPECT_EQ(fsclose(t.ctx, nullptr), 0);
}

}  // namespace
