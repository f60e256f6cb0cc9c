// The fixture and the error-reporter recorders of the language-core tests.
#include "engine/lang/tests/langfix.h"

Reported g_rep;

void cmperr(EngineContext* ctx, const char* msg, const char16_t*) {
  g_rep.cmp.push_back(msg);
  ctx->copts->cmperrs++;
}
void stmterr(EngineContext* ctx, const char* msg, int) {
  g_rep.stmt.push_back(msg);
  ctx->run->pgm.stmterrs++;
}
void runerr(EngineContext* ctx, const char* msg, int) {
  g_rep.run.push_back(msg);
  runabort(ctx, msg);
}

void LangTest::SetUp() {
  g_callable = 1;
  ctx = ctxnew();
  ASSERT_NE(ctx, nullptr);
  g = &ctx->run->pgm;
  rstsyms(ctx, RM_FULL);
  rstqargs(ctx, RM_FULL);
  rstpos(ctx, RM_FULL);
  ctx->copts->exacttype = 0;
  g_rep.clear();
}

void LangTest::TearDown() { ctxfree(ctx); }

void LangTest::alloc() {
  alcsyms(ctx);
  alclins(ctx);
  alcqargs(ctx);
  alcpos(ctx);
}

bool hasmsg(const std::string& text, int num) {
  return text.find(std::to_string(num)) != std::string::npos;
}

std::u16string u16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }
