// The expression fixture: helpers shared by the expression tests.
#include "engine/lang/tests/exprfix.h"

#include <cstdlib>
#include <cstring>

#include "engine/values/ustr.h"

// Compiles expression text, runs it and turns the outcome into plain values the tests can compare.
// Text goes through comp, then slet in build, then xlet; txt and num read the target variable
// back, while runmsg and errnum read numbers out of the messages in g_rep. An index of 0 means
// failure, so it is tested before xlet gets it.
std::u16string u16str(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The number of a formatted message: its "(ZEL n)" prefix carries the number less 999; without
// the message file the formatter names the number it was asked for.
int msgno(const std::string& m) {
  size_t p = m.find("called to process (");
  if (p != std::string::npos) return std::atoi(m.c_str() + p + 19);
  p = m.find("(ZEL ");
  // "(ZEL 239)" gives 1238; text with neither prefix gives 0.
  return p == std::string::npos ? 0 : std::atoi(m.c_str() + p + 5) + 999;
}

std::string narrow(const char16_t* s) {
  std::string o;
  for (; s && *s; ++s) o += *s < 128 ? static_cast<char>(*s) : '?';
  return o;
}

void ExprTest::SetUp() {
  LangTest::SetUp();
  alloc();
  alcexpr(ctx);
}

uint16_t ExprTest::comp(const std::u16string& text, int cmd) {
  return exprcomp(ctx, cmd, text.c_str(), text.c_str());
}

uint16_t ExprTest::build(const std::u16string& text, int cmd) {
  uint16_t a1 = comp(text, cmd);
  if (!a1) return 0;
  // Errors from slet are noticed only by this count rising, so it must be read before the call.
  uint16_t before = g->stmterrs;
  slet(ctx, 1, a1, 0, 1);
  return g->stmterrs == before ? a1 : 0;
}

std::string ExprTest::postfix(uint16_t a1) {
  std::string o;
  unsigned n = g->pars[a1 + XW_COUNT];
  for (unsigned k = 0; k < n; ++k) {
    unsigned it = g->pars[a1 + XW_ITEMS + k];
    if (!o.empty()) o += ' ';
    // Items above EXPR_OPERAND are symbol indexes plus that offset; the rest index exprtab.
    if (it > EXPR_OPERAND) {
      o += narrow(g->syms[it - EXPR_OPERAND].name);
    } else if (it == XO_PLUS || it == XO_NEG) {
      o += it == XO_PLUS ? "u+" : "u-";
    } else if (exprtab[it].name && exprtab[it].name[0]) {
      o += narrow(exprtab[it].name);
    } else {
      o += "#" + std::to_string(it);
    }
  }
  return o;
}

std::string ExprTest::txt(const std::u16string& expr) {
  uint16_t a1 = build(u"$r = " + expr);
  if (!a1) return "<error " + std::to_string(errnum()) + ">";
  xlet(ctx, a1, 0, 1);
  return narrow(var(findvar(ctx, u"$r", nullptr)).buf);
}

double ExprTest::num(const std::u16string& expr) {
  sym(u"#r", VT_FLTVAR);
  uint16_t a1 = build(u"#r = " + expr);
  // Failure stays recognisable as a number: error 1238 gives -1001237.
  if (!a1) return -999999.0 - errnum();
  xlet(ctx, a1, 0, 1);
  return var(findvar(ctx, u"#r", nullptr)).val.f;
}

int ExprTest::runmsg(const std::u16string& text, int cmd) {
  uint16_t a1 = build(text, cmd);
  if (!a1) return -1;
  // Emptied so that entry 0 can only come from this run. Results: -1 not built, 0 no abort, 1
  // abort without a message.
  g_rep.run.clear();
  try {
    xlet(ctx, a1, 0, 1);
  } catch (const ZelAbort&) {
    return g_rep.run.empty() ? 1 : msgno(g_rep.run[0]);
  }
  return 0;
}

int ExprTest::errnum() {
  if (!g_rep.cmp.empty()) return msgno(g_rep.cmp[0]);
  if (!g_rep.stmt.empty()) return msgno(g_rep.stmt[0]);
  return 0;
}

uint16_t ExprTest::sym(const char16_t* name, vartype type, int32_t cap) {
  // exacttype is on only around defvar and ends at 0, whatever it was before.
  ctx->copts->exacttype = 1;
  uint16_t s = defvar(ctx, name, type, cap);
  ctx->copts->exacttype = 0;
  return s;
}
