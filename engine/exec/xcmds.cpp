// The command table of the execute-only build: the engine's rows with the routine slots chosen
// by the build's rule. No road of a loaded program reaches a compile-side slot; one that is
// reached anyway ends the run naming the routine it would have needed.
#include <cstring>

#include "engine/charts/chart.h"
#include "engine/exec/exec.h"
#include "engine/host/host.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/pgmimage.h"

const SlotRule xslotrules[] = {
    // Compile slots the build keeps: statements that were counted or declared at compile time
    // leave nothing to do, and NO-FORMFEED only clears the default layout's form feed.
    {1, "garith", SK_NOP},
    {1, "gpchart", SK_NOP},
    {1, "gdclclr", SK_NOP},
    {1, "gnofeed", SK_ENGINE},
    // Final checks: every one is empty but for the two pictures' own.
    {2, "cpchart", SK_OWN, cpchart_t},
    {2, "cpimage", SK_ENGINE},
    // Fix-ups a loaded program still needs.
    {3, "sdo", SK_ENGINE},
    {3, "slokup", SK_ENGINE},
    {3, "slokld", SK_ENGINE},  // the lookup load of this build takes this place
    {3, "sbarcd", SK_NOP},
    {0, nullptr, SK_ENGINE},
};

[[noreturn]] void gnotavail(EngineContext* ctx, const char* routine) {
  char text[MSG_COPYMAX];
  snprintf(text, sizeof text, "%s", ZEL_Msg(ctx, 1071, MA_STR, routine, MA_END));
  internalerr(ctx, text);
}

void cpchart_t(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  chartcheck(ctx, a1, lineno, false, stmterr);
}

namespace {

// The stubs find the routine's name in the row list from the row they stand in: one stub per
// slot form serves every routine.
const char* rowroutine(int cmd, int slot) {
  const char* nm = cmd > 0 && cmd < CMD_ROWS ? cmdslotname(cmd, slot) : nullptr;
  return nm ? nm : "?";
}

int stmtcmd(EngineContext* ctx, int stmt) {
  const PgmImage& g = img(ctx);
  return stmt > 0 && unsigned(stmt) < g.nlines ? g.lines[stmt].cmd : 0;
}

void stubcmp(EngineContext* ctx, int cmd, char16_t*, uint16_t*, uint16_t*, const char16_t*) {
  gnotavail(ctx, rowroutine(cmd, 1));
}
void stubsec(EngineContext* ctx, int cmd, char16_t*, const char16_t*, int) {
  gnotavail(ctx, rowroutine(cmd, 1));
}
void stubfix(EngineContext* ctx, int stmt, uint16_t, uint16_t, int) {
  gnotavail(ctx, rowroutine(stmtcmd(ctx, stmt), 3));
}
void nopchk(EngineContext*, int, uint16_t, uint16_t, int) {}
void nopcmp(EngineContext*, int, char16_t*, uint16_t*, uint16_t*, const char16_t*) {}
void nopsec(EngineContext*, int, char16_t*, const char16_t*, int) {}

// What the rule says of a slot whose engine routine is nm; def when no row names it.
const SlotRule* ruleof(int slot, const char* nm) {
  for (const SlotRule* r = xslotrules; r->slot; ++r)
    if (r->slot == slot && strcmp(r->routine, nm) == 0) return r;
  return nullptr;
}
SlotKeep keepof(int slot, const char* nm, SlotKeep def) {
  const SlotRule* r = ruleof(slot, nm);
  return r ? r->keep : def;
}
ChkFn ownof(int slot, const char* nm) { return ruleof(slot, nm)->own; }

}  // namespace

void xslotrule(EngineContext* ctx) {
  CmdTable& t = cmdslots(ctx);
  for (int cmd = 1; cmd < CMD_ROWS; ++cmd) {
    CmdSlots& r = t.row[cmd];
    bool sec = cmdkind(cmd) == CK_BEGIN || cmdkind(cmd) == CK_PARA;
    if (const char* nm = cmdslotname(cmd, 1)) {
      switch (keepof(1, nm, SK_STUB)) {
        case SK_STUB: r.cmp = sec ? mkcmp(stubsec) : mkcmp(stubcmp); break;
        case SK_NOP: r.cmp = sec ? mkcmp(nopsec) : mkcmp(nopcmp); break;
        case SK_ENGINE: case SK_OWN: break;
      }
    }
    if (const char* nm = cmdslotname(cmd, 2)) {
      switch (keepof(2, nm, SK_NOP)) {
        case SK_NOP: case SK_STUB: r.chk = nopchk; break;
        case SK_OWN: r.chk = ownof(2, nm); break;
        case SK_ENGINE: break;
      }
    }
    if (const char* nm = cmdslotname(cmd, 3)) {
      switch (keepof(3, nm, SK_STUB)) {
        case SK_STUB: r.fix = stubfix; break;
        case SK_NOP: r.fix = nopchk; break;
        case SK_OWN: r.fix = ownof(3, nm); break;
        case SK_ENGINE: break;
      }
    }
  }
}
