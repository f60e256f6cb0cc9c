// The compiler tests' fixture: scratch sources, the reader on a text, RUNPGM with an error file.
#include "engine/lang/tests/compfix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"

// Turns test text into what the engine reads and its output back into values a test can compare.
// Strings cross between UTF-8 and char16_t through n8 and w16. A test either calls open and then
// lines, to see what the reader yields, or calls compile, which leaves the messages in errtext for
// errat and errnums to search.
std::string n8(const char16_t* s) {
  char b[8192];
  Ucs2ToUtf8(s ? s : u"", b, sizeof b);
  return b;
}

// UTF-8 never needs more UTF-16 units than it has bytes, so size + 1 holds the text and its
// terminator; the result is then cut at the first null.
std::u16string w16(const std::string& s) {
  std::u16string o(s.size() + 1, u'\0');
  Utf8ToUcs2(s.c_str(), o.data(), int(o.size()));
  o.resize(std::char_traits<char16_t>::length(o.c_str()));
  return o;
}

bool errat(const std::string& err, int num, int line, const std::string& file) {
  std::string where = file.empty() ? "Error on line " + std::to_string(line) + ": "
                                   : "Error in " + file + " on line " + std::to_string(line) +
                                         ": ";
  // The printed number is the message number less 999: 1312 appears as "(ZEL 313)".
  std::string inner = "(ZEL " + std::to_string(num - 999) + ")";
  // One line can carry several messages, so the search goes on past a place whose number differs.
  for (size_t p = err.find(where); p != std::string::npos; p = err.find(where, p + 1))
    if (err.compare(p + where.size(), inner.size(), inner) == 0) return true;
  return false;
}

void CompileTest::SetUp() {
  LangTest::SetUp();
  char tmpl[] = "/tmp/zelcmpXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  ctx->run->nologon = 1;
  ctx->copts->interact = 0;
  ctx->run->exitcode = ctx->run->exitcodes[EK_COMPILE];
}

void CompileTest::TearDown() {
  // Must come before the base teardown, while ctx is still usable.
  closeinc(ctx);
  LangTest::TearDown();
  std::filesystem::remove_all(dir);
}

std::string CompileTest::write(const std::string& name, const std::string& text) {
  std::filesystem::path p = dir / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

void CompileTest::open(const std::string& text) {
  closeinc(ctx);
  alloc();
  subvinit(ctx);
  std::string p = write("source.zel", text);
  FileStream* fs = fsopen(ctx, ENC_UTF8, w16(p).c_str(), "rb");
  ASSERT_NE(fs, nullptr);
  rdrstart(ctx, fs);
}

std::vector<std::pair<int, std::string>> CompileTest::lines() {
  std::vector<std::pair<int, std::string>> out;
  int no;
  while (char16_t* l = readln(ctx, &no)) out.emplace_back(no, n8(l));
  return out;
}

int CompileTest::compile(const std::string& path) {
  std::string ep = (dir / "run.err").string();
  FileStream* err = fsopen(ctx, ENC_UTF8, w16(ep).c_str(), "w");
  EXPECT_NE(err, nullptr);
  FileStream* keep = ctx->run->err;
  ctx->run->err = err;
  int rc;
  try {
    rc = RUNPGM(ctx, w16(path).c_str(), u"", ctx->copts);
  } catch (ZelAbort&) {
    rc = -1;
  }
  // The fatal stop closes a separate error file itself.
  if (ctx->run->err == err) fsclose(ctx, err);
  // Put back after a fatal stop too, so the context is not left pointing at a closed stream.
  ctx->run->err = keep;
  std::ifstream in(ep, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  errtext = ss.str();
  return rc;
}

std::string CompileTest::dump() {
  char* buf = nullptr;
  size_t n = 0;
  FILE* f = open_memstream(&buf, &n);
  imgdump(ctx, f);
  // Closing the memory stream flushes it and makes buf and n final, so the string is built only
  // afterwards; buf is then ours to free.
  fclose(f);
  std::string s(buf, n);
  free(buf);
  return s;
}

void CompileTest::incpath(const std::string& list) {
  ctx->copts->incpath = memwcsdup(ctx, w16(list).c_str());
}

std::vector<int> errnums(const std::string& err) {
  std::vector<int> out;
  const std::string mark = ": (ZEL ";
  // atoi stops at the closing parenthesis, and adding 999 undoes the printed offset: 313 gives
  // 1312.
  for (size_t p = err.find(mark); p != std::string::npos; p = err.find(mark, p + 1))
    out.push_back(std::atoi(err.c_str() + p + mark.size()) + 999);
  return out;
}
