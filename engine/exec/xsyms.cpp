// What the build does where the engine would make a symbol or place a message at a source line:
// a loaded program's symbols are all it has, and no source stands behind its statements.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/db/cursor.h"
#include "engine/exec/exec.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/ustr.h"

void lokvars_t(EngineContext* ctx, const char16_t* name, uint16_t* keysym, uint16_t* valsym) {
  uint16_t* out[2] = {keysym, valsym};
  for (int k = 0; k < 2; ++k) {
    std::u16string n = u"&+" + std::u16string(name) + (k ? u"_2" : u"_1");
    *out[k] = findvar(ctx, n.c_str(), nullptr);
  }
}

int sqlreg_t(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol, uint16_t lastcol,
             int rescan, int fetchrows, const char16_t* conspec) {
  sqlregset(ctx, cur, sql, firstcol, lastcol, fetchrows, true);
  if (conspec && ustricmpa(conspec, u"-xc") == 0) curget(ctx, cur).execid = -1;
  return sqlregkind(ctx, cur, sql, rescan);
}

void sqlmiss_t(EngineContext* ctx, const char16_t* name, int) {
  char16_t nm[2048];
  size_t k = 0;
  for (; name[k] && k < 2047; ++k) nm[k] = name[k];
  nm[k] = 0;
  wcslower(ctx, nm);
  char text[MSG_COPYMAX];
  snprintf(text, sizeof text, "%s", ZEL_Msg(ctx, 1072, MA_WSTR, nm, MA_END));
  internalerr(ctx, text);
}

void cmpreport_t(EngineContext* ctx, const char* msg, bool error) {
  char copy[896];
  snprintf(copy, sizeof copy, "%s", msg ? msg : "");
  char out[MSG_COPYMAX];
  snprintf(out, sizeof out, "%s", ZEL_Msg(ctx, error ? 1510 : 1519, MA_STR, copy, MA_END));
  size_t n = strlen(out);
  errprintf(ctx, "%s%s", out, n && out[n - 1] == '\n' ? "" : "\n");
  errbox(ctx, out);
}
