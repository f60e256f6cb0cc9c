// The command table built from the row list, each context's routine slots filled from its
// subsystems, the first-letter index, and findcmd.
#include "engine/lang/cmdtab.h"

#include <array>
#include <cstddef>

#include "engine/host/profile.h"
#include "engine/lang/langstate.h"
#include "engine/values/ustr.h"

namespace {

// Section letters of the row list as mask bits.
constexpr uint32_t secbits(const char* s) {
  uint32_t m = 0;
  for (; *s; ++s) {
    switch (*s) {
      case 'S': m |= SEC_S; break;
      case 'L': m |= SEC_L; break;
      case 'R': m |= SEC_R; break;
      case 'H': m |= SEC_H; break;
      case 'F': m |= SEC_F; break;
      case 'Q': m |= SEC_Q; break;
      case 'P': m |= SEC_P; break;
      case 'D': m |= SEC_D; break;
      default: throw "unknown section letter";  // a typo in the row list fails the build
    }
  }
  return m;
}

// Property letters of the row list as CmdProp bits.
constexpr uint16_t propbits(const char* s) {
  uint16_t m = 0;
  for (; *s; ++s) {
    switch (*s) {
      case 'd': m |= CF_DB; break;
      case 'r': m |= CF_DECL; break;
      case 'f': m |= CF_FILE; break;
      case 'j': m |= CF_JUMP; break;
      case 'x': m |= CF_EXPR; break;
      case 't': m |= CF_TMPL; break;
      case 's': m |= CF_A1SYM; break;
      default: throw "unknown property letter";
    }
  }
  return m;
}

}  // namespace

constexpr cmdent cmdtab[CMD_ROWS] = {
#define CMD(i, id, n, k, sec, fl, t, s1, s2, s3, s4, s5) \
  {i, u"" n, static_cast<uint32_t>(k) | (secbits(sec) << 16), t, propbits(fl)},
#include "engine/lang/cmdrows.h"
#undef CMD
};

namespace {

// The routine each slot names in the row list, as written ("0" where the row has none by
// design), so that a slot left empty because its module is not built can be told apart.
constexpr const char* slotnames[][5] = {
#define CMD(i, id, n, k, sec, fl, t, s1, s2, s3, s4, s5) {#s1, #s2, #s3, #s4, #s5},
#include "engine/lang/cmdrows.h"
#undef CMD
};

constexpr const char* rownames[] = {
#define CMD(i, id, n, ...) n,
#include "engine/lang/cmdrows.h"
#undef CMD
};
constexpr int rowidx[] = {
#define CMD(i, ...) i,
#include "engine/lang/cmdrows.h"
#undef CMD
};
static_assert(std::size(rownames) == CMD_ROWS, "row list and CMD_ROWS disagree");
static_assert(CMD_ROWS - 1 < 150, "the final row's index must stay below 150");

constexpr bool rowsinorder() {
  for (int i = 0; i < CMD_ROWS; ++i)
    if (rowidx[i] != i) return false;
  return true;
}
static_assert(rowsinorder(), "each row's index must equal its position");

constexpr bool streq(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
static_assert(streq(rownames[CMD_LABEL], "xxlabel:xx"), "row 20 must be the label row");

constexpr char lowc(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Rows that a word can never name: the bounding rows and the rows named "X".
constexpr bool internalrow(int r) { return r == 0 || r == CMD_FINAL || streq(rownames[r], "X"); }

// Lookup keys: the command words in lower case, so that every command, the five stored with a
// capital first letter included, is found whatever case the source uses. Internal rows keep their
// upper-case names, which a lower-cased word never equals.
constexpr int KEYW = 32;
struct KeyTab { char k[CMD_ROWS][KEYW]; };
constexpr KeyTab mkkeys() {
  KeyTab t{};
  for (int r = 0; r < CMD_ROWS; ++r) {
    const char* n = rownames[r];
    int j = 0;
    for (; n[j]; ++j) {
      if (j >= KEYW - 1) throw "command name too long for the key table";
      t.k[r][j] = internalrow(r) ? n[j] : lowc(n[j]);
    }
  }
  return t;
}
constexpr KeyTab keys = mkkeys();

// The first-letter index, built from the names: lists in ascending row order, row 0 left out
// (its index would end the list).
constexpr size_t idxlen() {
  size_t n = 26;
  for (int c = 'a'; c <= 'z'; ++c) {
    size_t k = 0;
    for (int r = 1; r < CMD_ROWS; ++r)
      if (lowc(rownames[r][0]) == c) ++k;
    if (k) n += k + 1;
  }
  return n + 1;
}
constexpr std::array<uint8_t, idxlen()> mkindex() {
  std::array<uint8_t, idxlen()> a{};
  size_t off = 26;
  for (int c = 'a'; c <= 'z'; ++c) {
    size_t start = off;
    for (int r = 1; r < CMD_ROWS; ++r)
      if (lowc(rownames[r][0]) == c) a[off++] = static_cast<uint8_t>(r);
    if (off != start) {
      if (start > 255) throw "first-letter index too long";
      a[c - 'a'] = static_cast<uint8_t>(start);
      a[off++] = 0;
    }
  }
  a[off] = CMD_LABEL;
  return a;
}
constexpr auto letteridx = mkindex();

// Compares a lower-cased word with a row's key, unit by unit.
bool keyeq(int row, const char16_t* w) {
  const char* k = keys.k[row];
  while (*k && static_cast<char16_t>(static_cast<unsigned char>(*k)) == *w) ++k, ++w;
  return *k == 0 && *w == 0;
}

bool startswith(const char16_t* s, const char16_t* p) {
  while (*p && *s == *p) ++s, ++p;
  return *p == 0;
}

}  // namespace

void cmdfill(EngineContext* ctx) {
  CmdTable& t = lang(ctx)->cmds;
  t = CmdTable{};
  for (int i = 0; i < ctx->nmods; ++i)
    for (const CmdReg* c = ctx->mods[i]->cmds; c && c->row > 0; ++c) {
      if (c->row >= CMD_ROWS) continue;
      CmdSlots& r = t.row[c->row];
      if (c->fn.cmp.gen) r.cmp = c->fn.cmp;
      if (c->fn.chk) r.chk = c->fn.chk;
      if (c->fn.fix) r.fix = c->fn.fix;
      if (c->fn.exe) r.exe = c->fn.exe;
      if (c->fn.ld) r.ld = c->fn.ld;
    }
  if (ctx->prof->slotrule) ctx->prof->slotrule(ctx);
}

CmdTable& cmdslots(EngineContext* ctx) { return lang(ctx)->cmds; }

const char* cmdslotname(int cmd, int slot) {
  const char* nm = slotnames[cmd][slot - 1];
  return nm[0] == '0' && nm[1] == 0 ? nullptr : nm;
}

const CmdTable& cmdfns(EngineContext* ctx) { return lang(ctx)->cmds; }

const uint8_t* const cmdindex = letteridx.data();
const size_t cmdindexlen = letteridx.size();

CmpFn cmpslot(EngineContext* ctx, int cmd) {
  uint8_t k = cmdkind(cmd);
  return k == CK_BEGIN || k == CK_PARA ? nullptr : cmdfns(ctx).row[cmd].cmp.gen;
}

int cmdavail(EngineContext* ctx, int cmd, const char** missing) {
  const CmdSlots& r = cmdfns(ctx).row[cmd];
  uint8_t k = cmdkind(cmd);
  bool filled[5] = {k == CK_BEGIN || k == CK_PARA ? r.cmp.sec != nullptr : r.cmp.gen != nullptr,
                    r.chk != nullptr, r.fix != nullptr, r.exe != nullptr, r.ld != nullptr};
  for (int s = 0; s < 5; ++s) {
    const char* nm = slotnames[cmd][s];
    if (!filled[s] && !(nm[0] == '0' && nm[1] == 0)) {
      if (missing) *missing = nm;
      return s + 1;
    }
  }
  if (missing) *missing = nullptr;
  return 0;
}

SecCmpFn seccmpslot(EngineContext* ctx, int cmd) {
  uint8_t k = cmdkind(cmd);
  return k == CK_BEGIN || k == CK_PARA ? cmdfns(ctx).row[cmd].cmp.sec : nullptr;
}

// findcmd: the word is copied (at most 2047 units) and lower-cased; a first word that runs into
// a comparison (when=, when<>5) or an opening parenthesis (while(, if() is cut to the command.
// Only the list of its first letter is searched. A word ending with ':' that names no command is
// a label.
int findcmd(EngineContext* ctx, const char16_t* word) {
  if (!word || !word[0]) return 0;
  char16_t buf[2048];
  size_t n = 0;
  while (n < 2047 && word[n]) {
    buf[n] = word[n];
    ++n;
  }
  buf[n] = 0;
  if (uisalpha(ctx, buf[0])) {
    wcslower(ctx, buf);
    if (buf[0] == u'w') {
      size_t i = 0;
      while (buf[i] && buf[i] != u'=' && buf[i] != u'!' && buf[i] != u'<' && buf[i] != u'>') ++i;
      if (buf[i]) {
        buf[i] = 0;
        n = i;
      } else if (startswith(buf, u"while(")) {
        buf[5] = 0;
        n = 5;
      }
    }
    if (startswith(buf, u"if(")) {
      buf[2] = 0;
      n = 2;
    }
    char16_t up = utoupper(ctx, buf[0]);
    if (up >= u'A' && up <= u'Z') {
      uint8_t off = letteridx[up - u'A'];
      if (off)
        for (const uint8_t* p = letteridx.data() + off; *p; ++p)
          if (keyeq(*p, buf)) return *p;
    }
  } else if (!uisdigit(ctx, buf[0])) {
    return 0;
  }
  return n > 0 && buf[n - 1] == u':' ? CMD_LABEL : 0;
}
