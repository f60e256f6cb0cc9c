// Shared fixture of the date tests: a context with a fixed run date and clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/host/host.h"
#include "engine/values/date.h"
#include "engine/values/locale.h"

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string narrow(const char16_t* s) {
  std::string r;
  for (; s && *s; s++) r += *s < 128 ? char(*s) : '?';
  return r;
}

// 1 June 2004 13:45:09.123456 UTC.
inline void fixedclock(int64_t* sec, int32_t* nsec) {
  *sec = 1086097509;
  *nsec = 123456789;
}

struct DateFixture : ::testing::Test {
  EngineContext* ctx = nullptr;
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ctx = ctxnew();
    ASSERT_NE(ctx, nullptr);
    ctx->run->dateclock = fixedclock;
    ctx->run->yywarnoff = 1;
    std::u16string rd = u" 20040615103000000000";
    for (size_t i = 0; i <= rd.size(); i++) ctx->run->rundate[i] = rd.c_str()[i];
  }
  void TearDown() override { ctxfree(ctx); }

  // Result of a conversion to the internal form: the DateText, or "#<message>/<status>".
  std::string conv(const std::string& in, const std::string& mask, int selector = 0,
                   uint8_t intype = 1) {
    std::u16string i = u16(in), m = u16(mask);
    char16_t out[DATETEXT_LEN + 1] = {};
    DateConvRec r{};
    r.intext = i.c_str();
    r.inmask = m.c_str();
    r.selector = static_cast<int16_t>(selector);
    r.intype = intype;
    r.outtype = 13;
    r.outbuf = out;
    r.outcap = DATETEXT_LEN;
    ctx->run->datemsg = 0;
    if (dateconv(ctx, &r)) return "#" + std::to_string(ctx->run->datemsg) + "/" + std::to_string(r.status);
    return narrow(out);
  }

  // A DateText formatted by an output mask, or "#<message>/<status>" (with what was written).
  std::string edit(const std::string& date, const std::string& mask, int cap = 2048) {
    std::u16string d = u16(date), m = u16(mask);
    char16_t out[2049] = {};
    DateConvRec r{};
    r.intext = d.c_str();
    r.intype = 13;
    r.outmask = m.c_str();
    r.outtype = 1;
    r.outbuf = out;
    r.outcap = static_cast<int16_t>(cap);
    ctx->run->datemsg = 0;
    if (dateconv(ctx, &r))
      return "#" + std::to_string(ctx->run->datemsg) + "/" + std::to_string(r.status) + ":" + narrow(out);
    return narrow(out);
  }
};
