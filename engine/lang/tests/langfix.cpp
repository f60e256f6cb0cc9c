// The fixture of the language-core tests: the error stream captured into g_rep, the message
// file loaded, and the recorder of fatal run errors.
#include "engine/lang/tests/langfix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/run/driver.h"

Reported g_rep;

void runerr(EngineContext* ctx, const char* msg, int) {
  g_rep.run.push_back(msg);
  runabort(ctx, msg);
}

namespace {

// The reporters raise their count before they write, so each write is filed by the count that
// moved: a compile error, a statement error, or (nothing moved) something else.
struct Capture {
  EngineContext* ctx;
  int16_t cmp;
  uint16_t stmt;
};

// The reported message without the line wrapper ("Error on line n: ...") around it.
std::string inner(const std::string& s) {
  size_t p = s.find(" line ");
  if (p == std::string::npos) return s;
  p += 6;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  return s.compare(p, 2, ": ") == 0 ? s.substr(p + 2) : s;
}

bool startswith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

ssize_t capwrite(void* cookie, const char* buf, size_t n) {
  auto* c = static_cast<Capture*>(cookie);
  std::string s(buf, n);
  g_rep.all += s;
  int16_t cmp = c->ctx->copts->cmperrs;
  uint16_t stmt = img(c->ctx).stmterrs;
  if (cmp != c->cmp) g_rep.cmp.push_back(inner(s));
  else if (stmt != c->stmt) g_rep.stmt.push_back(inner(s));
  else if (startswith(s, "(ZEL 518)") || startswith(s, "(ZEL 519)")) g_rep.warn.push_back(inner(s));
  else g_rep.other.push_back(s);
  c->cmp = cmp;
  c->stmt = stmt;
  return ssize_t(n);
}

int capclose(void* cookie) {
  delete static_cast<Capture*>(cookie);
  return 0;
}

}  // namespace

void capture(EngineContext* ctx) {
  auto* c = new Capture{ctx, ctx->copts->cmperrs, img(ctx).stmterrs};
  cookie_io_functions_t io{nullptr, capwrite, nullptr, capclose};
  FILE* f = fopencookie(c, "w", io);
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IOFBF, 1 << 16);
  auto* fs = static_cast<FileStream*>(memalloc(ctx, sizeof(FileStream)));
  *fs = FileStream{f, -1, ENC_UTF8, 0, 1, 0, 0, 0, nullptr, 0};
  // One stream for both: the fatal stop then keeps it open for what the test does next.
  ctx->run->log = ctx->run->err = fs;
}

void loadmsgs(EngineContext* ctx) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  if (!b) return;
  std::string p = std::string(b) + "/zelerr.dat";
  if (!std::filesystem::exists(p)) return;
  std::u16string w(p.begin(), p.end());
  msgfileload(ctx, w.c_str());
}

void LangTest::SetUp() {
  g_callable = 1;
  ctx = engnew();
  ASSERT_NE(ctx, nullptr);
  g = &img(ctx);
  ctx->run->conecho = 0;
  ctx->run->noerrbox = 1;
  rstsyms(ctx, RM_FULL);
  rstqargs(ctx, RM_FULL);
  rstpos(ctx, RM_FULL);
  ctx->copts->exacttype = 0;
  g_rep.clear();
  loadmsgs(ctx);
  capture(ctx);
}

void LangTest::TearDown() { ctxfree(ctx); }

void LangTest::alloc() {
  alcsyms(ctx);
  alclins(ctx);
  alcqargs(ctx);
  alcpos(ctx);
}

// With the message file the prefix "(ZEL n)" carries the number less 999; without it the
// formatter names the number it was asked for.
bool hasmsg(const std::string& text, int num) {
  if (text.find("(ZEL ") != std::string::npos)
    return text.find("(ZEL " + std::to_string(num - 999) + ")") != std::string::npos;
  return text.find(std::to_string(num)) != std::string::npos;
}

std::u16string u16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }
