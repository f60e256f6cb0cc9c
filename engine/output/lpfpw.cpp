// The cipher of the PDF passwords a report stores in its LPF file: DES in CBC mode, with the key
// and initial vector taken from the settings, so that no secret is built into the program.
#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "platform/os/os.h"

namespace {

// nettle is opened when a run first stores or reads a password.
#define NETTLELIB_CALLS(X) X(des_set_key) X(des_encrypt) X(des_decrypt) X(cbc_encrypt) X(cbc_decrypt)
OSLIB_DEFINE(NETTLELIB_CALLS, nettle, nettlelib, ZEL_NETTLE_SONAME, nettleready)

// The pair a site gets unless it sets its own (ZEL_LPF_KEY, ZEL_LPF_IV in [Environment:Common]).
const char16_t kDefaultKey[] = u"3B8F1C6D92E4A705";
const char16_t kDefaultIv[] = u"4096173825661093";

int hexval(char16_t c) {
  return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
       : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
}

bool parsekey(const char16_t* t, uint8_t* key) {
  for (int i = 0; i < 16; i++)
    if (!t[i] || hexval(t[i]) < 0) return false;
  if (t[16]) return false;
  for (int i = 0; i < 8; i++) key[i] = uint8_t(hexval(t[2 * i]) << 4 | hexval(t[2 * i + 1]));
  return true;
}

bool parseiv(const char16_t* t, uint8_t* iv) {
  for (int i = 0; i < 16; i++)
    if (t[i] < u'0' || t[i] > u'9') return false;
  if (t[16]) return false;
  for (int i = 0; i < 8; i++) iv[i] = uint8_t(t[i]);  // the character codes of the first eight digits
  return true;
}

// Reads the pair once per run; a value that is not of its form stops the run (files written with
// another key could not be read back, so guessing would lose the passwords).
void loadkey(EngineContext* ctx, OutState* o) {
  if (o->deskeyset) return;
  const char16_t* k = getenvini(ctx, u"ZEL_LPF_KEY");
  std::u16string key(k ? k : kDefaultKey);
  if (!parsekey(key.c_str(), o->deskey))
    runabort(ctx, ZEL_Msg(ctx, 1932, MA_STR, "ZEL_LPF_KEY", MA_STR, "(not shown)", MA_END));
  const char16_t* v = getenvini(ctx, u"ZEL_LPF_IV");
  std::u16string iv(v ? v : kDefaultIv);
  if (!parseiv(iv.c_str(), o->desiv))
    runabort(ctx, ZEL_Msg(ctx, 1932, MA_STR, "ZEL_LPF_IV", MA_WSTR, iv.c_str(), MA_END));
  o->deskeyset = 1;
}

}  // namespace

void descbcrun(const uint8_t key[8], const uint8_t iv[8], int direction, uint8_t* out,
               const uint8_t* in, int length) {
  if (!nettleready()) {
    memset(out, 0, size_t(length));
    return;
  }
  struct des_ctx dc;
  // Weak keys are refused by the key check but still scheduled; the settings decide the key.
  nettle.des_set_key(&dc, key);
  uint8_t chain[DES_BLOCK_SIZE];
  memcpy(chain, iv, DES_BLOCK_SIZE);
  if (direction == 1)
    nettle.cbc_encrypt(&dc, reinterpret_cast<nettle_cipher_func*>(nettle.des_encrypt),
                       DES_BLOCK_SIZE, chain, size_t(length), out, in);
  else
    nettle.cbc_decrypt(&dc, reinterpret_cast<nettle_cipher_func*>(nettle.des_decrypt),
                       DES_BLOCK_SIZE, chain, size_t(length), out, in);
  memset(&dc, 0, sizeof dc);
}

uint8_t* descbc(EngineContext* ctx, int direction, const uint8_t* bytes, int length, int* count) {
  OutState* o = outstate(ctx);
  loadkey(ctx, o);
  int n = length <= 0 ? 0 : (length + 7) / 8 * 8;
  auto* in = static_cast<uint8_t*>(memalloc(ctx, size_t(n) + 8));
  memset(in, 0, size_t(n) + 8);
  if (length > 0) memcpy(in, bytes, size_t(length));
  auto* out = static_cast<uint8_t*>(memalloc(ctx, size_t(n) + 8));
  if (n) descbcrun(o->deskey, o->desiv, direction, out, in, n);
  memset(in, 0, size_t(n));
  memfree(ctx, in);
  *count = n;
  return out;
}

uint8_t* desencpw(EngineContext* ctx, const uint8_t* bytes, int length, int* count) {
  return descbc(ctx, 1, bytes, length, count);
}

uint8_t* desdecpw(EngineContext* ctx, const uint8_t* bytes, int length, int* count) {
  return descbc(ctx, 0, bytes, length, count);
}
