// Test fixture of the host tests: a fresh engine context, a scratch folder, and a writer of
// small message files in the zelerr.dat layout with texts of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/values/fstream.h"

struct TestMsg {
  int num;
  uint8_t flags;  // 1 preload, 2 built-in, 4 no prefix
  std::string text;
};

// Bytes of a message file: every number 1000..2129 has a record, the given ones their text.
// 1000..1028 are built-in unless the list says otherwise.
inline std::vector<uint8_t> msgimage(const std::vector<TestMsg>& msgs, uint32_t count = MSG_COUNT,
                                     uint8_t esc = '`') {
  std::vector<std::string> text(MSG_COUNT);
  std::vector<uint8_t> flags(MSG_COUNT, 0);
  for (int i = 0; i <= 28; i++) flags[i] = 2;  // the built-in messages
  uint32_t npre = 0;
  for (const TestMsg& m : msgs) text[m.num - 1000] = m.text, flags[m.num - 1000] = m.flags;
  for (uint8_t f : flags) npre += f & 1;
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
  };
  put(1), put(count), put(npre);
  uint32_t off = 12 + 4 * MSG_COUNT + MSG_COUNT + 2;
  for (int i = 0; i < MSG_COUNT; i++) put(off), off += 8 + uint32_t(text[i].size());
  out.insert(out.end(), flags.begin(), flags.end());
  out.push_back(esc), out.push_back(0);
  for (int i = 0; i < MSG_COUNT; i++) {
    put(uint32_t(i + 1)), put(uint32_t(text[i].size()));
    out.insert(out.end(), text[i].begin(), text[i].end());
  }
  return out;
}

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs fn with the error stream written to the file at path; returns what was written, and
// sets *stopped when fn ended in the fatal stop.
template <class F>
std::string witherrors(EngineContext* ctx, const std::string& path, F fn, bool* stopped) {
  std::u16string wpath(path.begin(), path.end());
  ctx->run->err = fsopen(ctx, ctx->run->enc.deflt, wpath.c_str(), "w");
  *stopped = false;
  try {
    fn();
  } catch (const ZelAbort&) {
    *stopped = true;
  }
  fsclose(ctx, ctx->run->err);
  ctx->run->err = nullptr;
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Loads a message file whose every text is "[number]" and the arguments (the first three, or
// the first places), so that a test sees which message was raised with which arguments.
inline void loadnumbermsgs(EngineContext* ctx, int places = 3) {
  std::string args = "`01";
  for (int a = 2; a <= places; a++) args += "|`0" + std::to_string(a);
  std::vector<TestMsg> msgs;
  for (int n = MSG_FIRST; n <= MSG_LAST; n++)
    if (n != 1008) msgs.push_back({n, 4, "[" + std::to_string(n) + "]" + args + "\n"});
  std::vector<uint8_t> img = msgimage(msgs);
  std::string p = testing::TempDir() + "numbers" + (places == 3 ? "" : std::to_string(places)) +
                  "_zelerr.dat";
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
  const char* err = msgfileload(ctx, u16(p).c_str());
  ASSERT_EQ(err, nullptr) << err;
}

class HostTest : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  std::filesystem::path dir;

  // The host core's context; the run driver's tests make one with every subsystem.
  virtual EngineContext* makectx() { return ctxnew(); }

  void SetUp() override {
    g_callable = 1;
    ctx = makectx();
    ASSERT_NE(ctx, nullptr);
    ctx->run->conecho = 0;   // keep the test's output clean
    ctx->run->noerrbox = 1;
    char tmpl[] = "/tmp/zelhostXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    ctxfree(ctx);
    g_callable = 1;
    std::filesystem::remove_all(dir);
  }

  std::string writefile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             std::streamsize(bytes.size()));
    return p;
  }
  std::string writefile(const std::string& name, const std::string& text) {
    return writefile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static std::string readfile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Loads a message file with the given texts; empty result means success.
  std::string loadmsgs(const std::vector<TestMsg>& msgs) {
    std::string p = writefile("zelerr.dat", msgimage(msgs));
    const char* r = msgfileload(ctx, u16(p).c_str());
    return r ? r : "";
  }
};
