// Engine options the launcher reads and changes by number before or between runs.
#include <cstdint>

#include "engine/host/host.h"
#include "engine/host/profile.h"
#include "engine/run/driver.h"
#include "engine/values/fstream.h"

namespace {

enum ZelOption : uint32_t {
  ZO_CANCEL = 308,
  ZO_SHOWICON = 344,
  ZO_CAPTION = 348,
  ZO_STATUSTEXT = 349,
  ZO_ANNOUNCE = 357,
  ZO_USERVAL = 372,
  ZO_CONECHO = 3033,
  ZO_NOERRBOX = 3035,
  ZO_ERRSTREAM = 0x10000,
  ZO_VERSION = 0x20000,
};

intptr_t asword(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Reads the option and, when `set`, replaces it by `value`. *known is 0 for an unknown number.
// Texts are stored as the caller's pointers, not copied.
intptr_t swapopt(EngineContext* ctx, uint32_t opt, bool set, intptr_t value, bool* known) {
  RunState* r = ctx->run;
  DriverState* d = ctx->drv;
  intptr_t old = 0;
  *known = true;
  switch (opt) {
    case ZO_CANCEL: old = r->cancel; if (set) r->cancel = int(value); break;
    case ZO_SHOWICON: old = g_showicon; if (set) g_showicon = int(value); break;
    case ZO_CAPTION:
      old = asword(d->caption);
      if (set) d->caption = reinterpret_cast<const char16_t*>(value);
      break;
    case ZO_STATUSTEXT:
      old = asword(d->statustext);
      if (set) d->statustext = reinterpret_cast<const char16_t*>(value);
      break;
    case ZO_ANNOUNCE: old = r->announce; if (set) r->announce = int(value); break;
    case ZO_USERVAL: old = r->userval; if (set) r->userval = value; break;
    case ZO_CONECHO: old = r->conecho; if (set) r->conecho = int(value); break;
    case ZO_NOERRBOX: old = r->noerrbox; if (set) r->noerrbox = int(value); break;
    case ZO_ERRSTREAM:
      // Before the run driver opens the error stream there is no stream to read or replace.
      if (r->err) {
        old = asword(r->err->stream);
        if (set) r->err->stream = reinterpret_cast<FILE*>(value);
      }
      break;
    case ZO_VERSION:
      old = asword(g_zelversion);
      if (set) g_zelversion = reinterpret_cast<const char*>(value);
      break;
    default: *known = false; break;
  }
  return old;
}

// The current context, made on first use; null when it cannot be made.
EngineContext* optctx() { return g_curctx ? g_curctx : g_build ? profnew(g_build) : nullptr; }

}  // namespace

// The options' entries let no exception out: a failure reads as an unknown option.
extern "C" __attribute__((visibility("default"))) intptr_t GetZELOption(uint32_t opt) {
  try {
    EngineContext* ctx = optctx();
    if (!ctx) return 0;
    bool known;
    return swapopt(ctx, opt, false, 0, &known);
  } catch (...) {
    return 0;
  }
}

extern "C" __attribute__((visibility("default"))) intptr_t SetZELOption(uint32_t opt,
                                                                        intptr_t value) {
  try {
    EngineContext* ctx = optctx();
    if (!ctx) return 0;
    bool known;
    return swapopt(ctx, opt, true, value, &known);
  } catch (...) {
    return 0;
  }
}

extern "C" __attribute__((visibility("default"))) intptr_t SetShowIcon(intptr_t value) {
  return SetZELOption(ZO_SHOWICON, value);
}
