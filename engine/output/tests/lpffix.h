// Shared by the output tests: an engine context with numbered messages, the default report
// writing its LPF file into a scratch folder, and a sink that records what reaches it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/host/tests/hostfix.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/run/driver.h"
#include "platform/os/os.h"

namespace lpffix {
namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One record as a sink saw it: the code and its slots, texts copied.
struct Seen {
  int code;
  std::vector<int32_t> ints;
  std::vector<std::u16string> texts;  // "<none>" for a missing text
};

inline void record(EngineContext*, void* self, int code, const LpfSlot* pay) {
  auto* v = static_cast<std::vector<Seen>*>(self);
  Seen s{code, {}, {}};
  const LpfRow* row = lpfrow(code);
  if (pay && row) {
    LpfOp ops[LPF_MAXOPS];
    int fixed, group;
    lpfops(row, ops, &fixed, &group);
    for (int i = 0; i < fixed; i++) s.ints.push_back(pay[i].i);
  }
  v->push_back(s);
}

class Fixture : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  fs::path dir;
  std::vector<Seen> seen;
  std::string errs;

  void SetUp() override {
    ctx = engnew();
    g_callable = 1;
    loadnumbermsgs(ctx);
    char tmpl[] = "/tmp/zellpfXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    rptdflt(ctx);
    throughfile(ctx->run, VF_KEEP);
    layout(ctx)->currpt->pages = 1;
    name(u"t.lpf");
    outstate(ctx)->sink = {record, &seen};
  }
  void TearDown() override {
    ctxfree(ctx);
    fs::remove_all(dir);
  }

  void name(const std::u16string& n) {
    lpfend(ctx, &layout(ctx)->currpt->lpf, false);
    std::string p = (dir / std::string(n.begin(), n.end())).string();
    std::u16string w(p.begin(), p.end());
    memfree(ctx, layout(ctx)->currpt->lpf.name);
    layout(ctx)->currpt->lpf.name = memwcsdup(ctx, w.c_str());
  }
  // The report's file as it stands on disk: under its temporary name until it is put in place.
  fs::path file() const {
    if (const OsOut* o = layout(ctx)->currpt->lpf.disk) return osoutname(o);
    std::u16string w(layout(ctx)->currpt->lpf.name);
    return fs::path(std::string(w.begin(), w.end()));
  }

  // Ends a file written record by record: the last line out, the file closed and put in place.
  void finish(LpfFile* f) {
    lpfpatch(ctx, 2);
    fclose(f->fp);
    f->fp = nullptr;
    ASSERT_EQ(lpfend(ctx, f, true), 0);
  }

  // Runs fn; true when it ended in the fatal stop. What went to the error stream is in errs,
  // followed by the text of the stop.
  template <class F>
  bool stops(F fn) {
    bool stopped = false;
    ctx->drv->reportuser = 0;
    ctx->drv->msgbuf[0] = 0;
    errs = witherrors(ctx, (dir / "errs.txt").string(), fn, &stopped);
    if (stopped) errs += msgtext(ctx);
    ctx->drv->abortguard = 0;
    return stopped;
  }
};

}  // namespace lpffix
