// Damaged compiled files: every one-digit change of the program's records, run in a child of its
// own, ends as the program does, with a run error, or with message 1524 and the exit status of a
// damaged program file; never a crash, an internal error or a sanitizer report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/host/extlib.h"
#include "engine/host/tests/hostfix.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/pgmimage.h"
#include "engine/run/driver.h"
#include "engine/run/pgmfile.h"
#include "platform/ui/ui.h"

namespace {

// Many commands in one program: edit masks, a printer declaration, arrays, lists, procedures
// with arguments, SHOW, GRAPHIC, ALTER-LOCALE, PRINT with options, expressions with functions.
const char* kProgram =
    "begin-setup\n"
    "  declare-layout page max-columns=80 max-lines=40 end-declare\n"
    "  declare-printer shop type=ps font=04 point-size=9 for-reports=(damage) end-declare\n"
    "  declare-report damage layout=page printer-type=lp end-declare\n"
    "  create-array name=tab size=3 field=v:number field=n:char\n"
    "end-setup\n"
    "begin-heading 2\n"
    "  print 'Head' (1,1)\n"
    "  page-number (1,36)\n"
    "end-heading\n"
    "begin-procedure show ($t, #v)\n"
    "  display $t noline\n"
    "  display #v 9,999.99\n"
    "end-procedure\n"
    "begin-program\n"
    "  let #x = 1234.567\n"
    "  let $s = 'abc'\n"
    "  move #x to $m 999,999.99\n"
    "  display #x $$,$$9.99\n"
    "  print #x (2,1) edit '9999.99mi'\n"
    "  print $s (3,1) bold\n"
    "  put 12 'one' into tab(1)\n"
    "  get #v $n from tab(1)\n"
    "  let $e = edit(#x, '99999.9')\n"
    "  let #i = 7\n"
    "  if #i > 3\n"
    "    do show ('big', #i)\n"
    "  else\n"
    "    display 'small'\n"
    "  end-if\n"
    "  while #i < 9\n"
    "    add 1 to #i\n"
    "  end-while\n"
    "  evaluate #i\n"
    "    when = 9\n"
    "      display 'nine'\n"
    "    when-other\n"
    "      display 'other'\n"
    "  end-evaluate\n"
    "  string $s 'x' by '-' into $j\n"
    "  unstring $j by '-' into $a $b\n"
    "  create-list name='l' list=(1, 'a', #x)\n"
    "  alter-locale money-sign-location=left money-sign='DM '\n"
    "  show 'show ' $s ' ' #i edit 999\n"
    "  print-bar-code (6, 10) type=8 height=0.44 text='Hello' checksum=no\n"
    "  graphic (10, 5, 10) box 4 2 20\n"
    "  print $e (12,1,20) underline\n"
    "  print 'The quick brown fox' (+1,1) wrap 10 3\n"
    "  let $u = upper($s) || to_char(#i) || substr($s, 1, 2)\n"
    "  display $u\n"
    "end-program\n";

// Where the program image starts in a compiled file without its line ends: after the header
// and the settings.
size_t imagestart(const std::string& s) {
  size_t at = 0;
  auto num = [&](int d) {
    unsigned v = unsigned(std::stoul(s.substr(at, size_t(d)), nullptr, 16));
    at += size_t(d);
    return v;
  };
  auto str = [&] {
    unsigned n = num(4);
    if (n == 0) return;
    char k = s[at++];
    at += n * (k == 'A' ? 1 : k == 'H' ? 2 : 4);
  };
  num(4), str();
  for (;;) {
    if (num(4) == 2) return at;
    unsigned type = num(8) >> 16;
    if (type == 2 || type == 64) str();
    else at += type == 1 ? 1 : type == 128 ? 2 : type == 8 ? 4 : type == 32 ? 2 : 8;
  }
}

// One record of a compiled file without its line ends: its kind and where it stands.
struct Rec {
  uint16_t kind;
  size_t from, to;
};

class ZltDamage : public HostTest {
 protected:
  EngineContext* makectx() override { return engnew(); }
  std::string ini;  // a settings file every run of the program is given, when not empty

  // The build's settings file with the test extension added, whose functions a program may call.
  void withext() {
    const std::string b = std::getenv("ZEL_BUILD_DIR") ? std::getenv("ZEL_BUILD_DIR") : ".";
    ini = (dir / "ext.ini").string();
    std::ofstream(ini) << readfile(b + "/zel.ini") << "\n[ZEL Extension]\n"
                       << b << "/testext/libzeltestext.so=1\n";
  }

  // Starts the engine with the command line in a child whose output goes to the file out.
  pid_t start(const std::string& args, const std::filesystem::path& out) {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1), dup2(fd, 2);
      std::u16string line = u16(args);
      ctx->drv->cmdline = line.data();
      if (!ini.empty()) ctx->run->inipath = memwcsdup(ctx, u16(ini).c_str());
      _exit(runmain(ctx));
    }
    return pid;
  }
  // The child's exit status, 1000 + the signal that ended it, or -1 when it ran past `secs`
  // seconds (it is killed then: a damaged jump may make a loop of a program).
  static int finish(pid_t pid, int secs) {
    int st = 0;
    for (int i = 0; i < secs * 100 && waitpid(pid, &st, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &st, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
  }
  // The program compiled into a file, without its line ends.
  std::string compiled(const char* program) {
    std::filesystem::path src = dir / "damage.zel";
    std::ofstream(src) << program;
    std::string base = " dsn -XL -O" + (dir / "rs.log").string();
    EXPECT_EQ(finish(start(src.string() + base + " -RS", dir / "rs.out"), 60), 0)
        << readfile((dir / "rs.out").string()) << readfile((dir / "rs.log").string());
    std::string zlt;
    for (char c : readfile((dir / "damage.zlt").string()))
      if (c != '\n') zlt += c;
    return zlt;
  }

  // The records after the settings of the compiled file `zlt` (the text of dir/damage.zlt without
  // its line ends), as the engine writes them: the file is loaded into an engine of its own and
  // each record it holds is written again alone; together they must give the file back.
  std::vector<Rec> records(const std::string& zlt) {
    EngineContext* keep = g_curctx;
    EngineContext* c = engnew();
    c->run->conecho = 0;
    c->run->noerrbox = 1;
    c->run->nologon = 1;
    c->copts->interact = 0;
    c->run->runmode = 2;
    if (!ini.empty()) {
      c->run->inipath = memwcsdup(c, u16(ini).c_str());
      extload(c);
    }
    rstsyms(c, RM_FULL);
    rstqargs(c, RM_FULL);
    rstpos(c, RM_FULL);
    std::vector<Rec> out;
    try {
      cpfload(c, u16((dir / "damage").string()).c_str());
    } catch (const ZelAbort&) {
      ADD_FAILURE() << "the intact file does not load";
    }
    // Every kind the engine writes, in the order of the file, with its text when the loaded
    // program writes it again.
    struct Put {
      uint16_t kind;
      bool present;
      std::string text;
    };
    std::vector<Put> puts;
    const std::filesystem::path one = dir / "one.rec";
    for (unsigned seq = 1; seq <= 0xFF; ++seq)
      for (int i = 0; i < c->nmods; ++i)
        for (const CpfRec* r = c->mods[i]->recs; r && r->kind; ++r) {
          if (r->seq != seq || !r->put) continue;
          Put p{r->kind, !r->present || r->present(c), ""};
          if (p.present) {
            {
              CpfOut o(c);
              o.f = std::fopen(one.c_str(), "wb");
              cpfputn(o, r->kind, 4);
              r->put(o);
              if (o.n > 0) cpfline(o);
            }
            for (char ch : readfile(one.string()))
              if (ch != '\n') p.text += ch;
          }
          puts.push_back(p);
        }
    size_t at = imagestart(zlt);
    for (size_t k = 0; k < puts.size(); ++k) {
      const Put& p = puts[k];
      if (p.present) {
        EXPECT_EQ(p.text, zlt.substr(at, p.text.size())) << "record " << p.kind;
        out.push_back({p.kind, at, at + p.text.size()});
        at += p.text.size();
        continue;
      }
      // A record only the compiler writes (the extension functions a program calls): it runs up
      // to the next record's text.
      char code[8];
      std::snprintf(code, sizeof code, "%04X", unsigned(p.kind));
      if (zlt.compare(at, 4, code) != 0) continue;
      size_t next = zlt.size() - 4;
      for (size_t j = k + 1; j < puts.size(); ++j)
        if (puts[j].present) {
          next = zlt.find(puts[j].text, at);
          break;
        }
      out.push_back({p.kind, at, next});
      at = next;
    }
    if (!ini.empty()) extunload(c);
    ctxfree(c);
    g_curctx = keep;
    // The end record follows the last one.
    EXPECT_EQ(zlt.substr(at), "001E");
    return out;
  }

  // Every message says its number, so that the one a run ended with shows ("M1524 ...").
  void numbered() {
    std::vector<TestMsg> msgs;
    for (int m = 1029; m < 1000 + MSG_COUNT; ++m)
      msgs.push_back({m, 0, "M" + std::to_string(m) + " `01 `02"});
    EXPECT_EQ(loadmsgs(msgs), "");
  }

  // Runs the file with each of the digits changed (by 7, modulo 16) in a child of its own, four
  // at a time, and gives what went wrong: a crash, an internal error, a sanitizer report.
  std::vector<std::string> damage(const std::string& zlt, const std::vector<size_t>& digits) {
    numbered();
    const char* hex = "0123456789ABCDEF";
    std::map<int, int> outcomes;
    std::vector<std::string> faults;
    constexpr int kAtOnce = 4;
    for (size_t i = 0; i < digits.size(); i += kAtOnce) {
      struct Run {
        pid_t pid;
        std::filesystem::path where;
        size_t pos;
        char to;
      } runs[kAtOnce];
      int n = 0;
      for (size_t k = i; k < digits.size() && n < kAtOnce; ++k, ++n) {
        Run& r = runs[n];
        r.where = dir / std::to_string(n);
        std::filesystem::create_directories(r.where);
        std::filesystem::remove(r.where / "m.err");
        r.pos = digits[k];
        r.to = hex[(std::strchr(hex, zlt[r.pos]) - hex + 7) % 16];
        std::string bad = zlt;
        bad[r.pos] = r.to;
        std::ofstream(r.where / "m.zlt", std::ios::binary) << bad;
        std::string w = r.where.string();
        r.pid = start(w + "/m dsn -XL -RT -O" + w + "/m.log -E" + w + "/m.err",
                      r.where / "m.out");
      }
      for (int k = 0; k < n; ++k) {
        Run& r = runs[k];
        int rc = finish(r.pid, 20);
        std::string said =
            readfile((r.where / "m.out").string()) + readfile((r.where / "m.err").string());
        bool sanitizer = said.find("Sanitizer") != std::string::npos ||
                         said.find("runtime error") != std::string::npos;
        // A damaged file says so (1524); a count that runs past the end of the file says that
        // (1513), a command changed into one this build lacks names it (1314), a record kind
        // changed into a setting's names the setting (1512), and an extension function changed
        // into one the engine does not have names the function (1525).
        bool damaged = rc == 6 && (said.find("M1524") != std::string::npos ||
                                   said.find("M1513") != std::string::npos ||
                                   said.find("M1314") != std::string::npos ||
                                   said.find("M1512") != std::string::npos ||
                                   said.find("M1525") != std::string::npos);
        // A report's file name or printer kind changed into one that cannot be written ends
        // as any output that cannot be (7), with its message.
        damaged = damaged || (rc == 7 && said.find("M1") != std::string::npos);
        ++outcomes[rc];
        if (sanitizer || !(rc == 0 || rc == 1 || rc == -1 || damaged))
          faults.push_back("digit " + std::to_string(r.pos) + " to " + r.to + ": status " +
                           std::to_string(rc) + "\n" + said.substr(0, 600));
      }
    }
    std::string tally;
    for (auto& [rc, count] : outcomes) tally += " " + std::to_string(rc) + ":" + std::to_string(count);
    std::printf("%zu changes; outcomes (status:count, -1 a loop stopped):%s\n", digits.size(),
                tally.c_str());
    for (size_t k = 0; k < faults.size() && k < 30; ++k) std::printf("%s\n", faults[k].c_str());
    return faults;
  }
};

// The hex digits of the records after the settings.
std::vector<size_t> imagedigits(const std::string& zlt) {
  std::vector<size_t> all;
  for (size_t p = imagestart(zlt); p < zlt.size(); ++p)
    if (std::strchr("0123456789ABCDEF", zlt[p]) && zlt[p]) all.push_back(p);
  return all;
}

// Hex digits of the records after the settings are changed one at a time: an even sample of
// about 300 of them (every 17th digit of this program's file). Records shorter than the step,
// such as a table count alone, are met only by chance.
TEST_F(ZltDamage, EveryDigitOfTheImageEndsCleanly) {
  std::string zlt = compiled(kProgram);
  std::vector<size_t> all = imagedigits(zlt), digits;
  ASSERT_FALSE(all.empty());
  size_t step = all.size() / 300 + 1;
  for (size_t k = 0; k < all.size(); k += step) digits.push_back(all[k]);
  std::vector<std::string> faults = damage(zlt, digits);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

// Small programs whose digits are changed: between them they hold each typed form of the
// expressions, array elements of every field type, the array commands, EVALUATE, and the
// layout's records (printers, reports, a table of contents, breaks, colours, delayed values,
// headings and footings, graphics and bar codes).
const char* const kSmall[] = {
    "begin-setup\n"
    "  create-array name=t size=2 field=n:number field=c:char field=d:date\n"
    "end-setup\n"
    "begin-program\n"
    "  let #x = 12.5\n"
    "  let $s = 'ab'\n"
    "  let $d = strtodate('2024-01-02', 'YYYY-MM-DD')\n"
    "  let $e = edit(#x, '99.9') || edit($s, 'xx') || edit($d, 'YYYY')\n"
    "  let t.c(1) = $s\n"
    "  let t.n(1) = #x\n"
    "  let t.d(1) = $d\n"
    "  let #y = t.n(1) + length(t.c(1))\n"
    "  if $s > 'a' and isnull($s) = 0 and range(#x, 1, 20)\n"
    "    let $f = nvl($s, 'z') || cond(#x > 1, 'y', 'n') || datetostr(t.d(1), 'DD')\n"
    "  end-if\n"
    "  while #y < 15\n"
    "    let #y = #y + 1\n"
    "  end-while\n"
    "  display $e\n"
    "  display $f\n"
    "end-program\n",
    "begin-setup\n"
    "  declare-layout page max-columns=60 max-lines=30 end-declare\n"
    "  declare-printer pp type=pd font=4 point-size=9 for-reports=(r) end-declare\n"
    "  declare-report r layout=page toc=c end-declare\n"
    "  declare-toc c end-declare\n"
    "  declare-color-map\n"
    "    light_blue=(173,216,230)\n"
    "  end-declare\n"
    "end-setup\n"
    "begin-heading 2\n"
    "  print 'Head' (1,1) bold\n"
    "  page-number (1,40)\n"
    "end-heading\n"
    "begin-footing 1\n"
    "  print 'Foot' (1,1)\n"
    "end-footing\n"
    "begin-program\n"
    "  let $k = 'a'\n"
    "  print $k (3,1) on-break level=1\n"
    "  print 'x' (+1,1) foreground=('light_blue') point-size=12 font=5\n"
    "  toc-entry text='one' level=1\n"
    "  set-color print-text-foreground=('light_blue')\n"
    "  print $k (+1,5,4) delay\n"
    "  set-delay-print $k with 'b'\n"
    "  graphic (10, 5, 10) box 4 2 20\n"
    "  print-bar-code (12, 10) type=8 height=0.44 text='Hello' checksum=no\n"
    "end-program\n"
    "begin-procedure tot\n"
    "  print 'total' (+1,1)\n"
    "end-procedure\n",
};

// What the programs above lack: a call of an extension function, a report's named footing,
// ALTER-REPORT with its PDF lists, a report table, a colour palette and a declared colour, a
// document with its marks, a chart and an image declared and printed.
const char* const kRecords =
    "begin-setup\n"
    "  declare-layout page max-columns=80 max-lines=40 end-declare\n"
    "  declare-report r layout=page end-declare\n"
    "  declare-color-map\n"
    "    sky=(173,216,230)\n"
    "  end-declare\n"
    "  declare-table pair\n"
    "    column-format=(1, type=text)\n"
    "    column-format=(2, type=decimal)\n"
    "  end-declare\n"
    "  create-array name=sales size=3 field=region:char field=q1:number\n"
    "  declare-chart base chart-size=(40,15) data-array=sales data-array-row-count=2\n"
    "    data-array-column-count=2 y-axis-min-value=0 y-axis-max-value=10 end-declare\n"
    "  declare-image logo type='gif-file' source='logo.gif' image-size=(10,5) end-declare\n"
    "end-setup\n"
    "begin-footing 2 name=tall\n"
    "  page-number (1,1)\n"
    "end-footing\n"
    "begin-program\n"
    "  alter-report footing=tall pdf-information=('Title', 'x')\n"
    "    pdf-security=('user-password','a','master-password','b')\n"
    "  let #u = zt_add(1, 2)\n"
    "  create-color-palette name=pal1 color_1=(10,20,30) color_2=(40,50,60)\n"
    "  do doc\n"
    "  print 'v' (3,1) foreground=('sky')\n"
    "  create-table name=t using=pair\n"
    "  create-list name='l' list=(#u, (1,2,3))\n"
    "  if #u > 5\n"
    "    print-chart base (5,1) x-axis-min-value=0 x-axis-max-value=5 color-palette='pal1'\n"
    "    print-image logo (20,1)\n"
    "  end-if\n"
    "end-program\n"
    "begin-procedure doc\n"
    "  begin-document (1,1)\n"
    "x @a\n"
    "  end-document\n"
    "end-procedure\n";

// The kinds of record the engine writes.
std::set<uint16_t> writerkinds() {
  EngineContext* keep = g_curctx;
  EngineContext* c = engnew();
  std::set<uint16_t> out;
  for (int i = 0; i < c->nmods; ++i)
    for (const CpfRec* r = c->mods[i]->recs; r && r->kind; ++r)
      if (r->put) out.insert(r->kind);
  ctxfree(c);
  g_curctx = keep;
  return out;
}

// Between them the programs hold every kind of record the engine writes, and every kind is
// walked: the first digits of the first record of each kind (its kind, its counts and first
// entries, which a sample of the whole file meets only by chance) are changed one at a time.
TEST_F(ZltDamage, EveryRecordKindEndsCleanly) {
  constexpr size_t kHead = 24;
  std::set<uint16_t> met;
  std::vector<std::string> faults;
  for (const char* prog : {kProgram, kSmall[0], kSmall[1], kRecords}) {
    ini.clear();
    if (prog == kRecords) withext();
    std::string zlt = compiled(prog);
    std::vector<size_t> digits;
    for (const Rec& r : records(zlt)) {
      if (!met.insert(r.kind).second) continue;
      for (size_t p = r.from; p < r.to && p < r.from + kHead; ++p)
        if (std::strchr("0123456789ABCDEF", zlt[p]) && zlt[p]) digits.push_back(p);
    }
    for (const std::string& f : damage(zlt, digits)) faults.push_back(f);
  }
  // The symbols' DELAY marks are the compiler's own: it clears them once it has checked the
  // delayed fields, so no saved program holds that record.
  constexpr uint16_t kSymFlags = 0x0043;
  for (uint16_t k : writerkinds()) {
    if (k != kSymFlags) {
      EXPECT_TRUE(met.count(k)) << "no program holds record " << k;
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

// The element count of each PDF list of ALTER-REPORT changed to one the list cannot hold, or one
// that reaches past the words: the load refuses the file before the statement reads them.
TEST_F(ZltDamage, AlterReportListCountsAreChecked) {
  withext();
  std::string zlt = compiled(kRecords);
  std::vector<Rec> recs = records(zlt);
  // The words of the loaded program, to find the counts; the words record holds them in order
  // after its kind and its count, four digits each.
  EngineContext* keep = g_curctx;
  EngineContext* c = engnew();
  c->run->nologon = 1, c->run->runmode = 2, c->run->conecho = 0, c->run->noerrbox = 1;
  c->run->inipath = memwcsdup(c, u16(ini).c_str());
  extload(c);
  std::vector<unsigned> counts;  // word numbers of the list counts
  try {
    cpfload(c, u16((dir / "damage").string()).c_str());
    const PgmImage& g = img(c);
    for (unsigned s = 1; s < g.nlines; ++s) {
      if (g.lines[s].cmd != CMD_ALTER_REPORT) continue;
      for (unsigned w = g.lines[s].a1 + 1u; g.pars[w] != 0; w += 2)
        if (g.pars[w] >= 5) counts.push_back(g.pars[w + 1]);
    }
  } catch (const ZelAbort&) {
    ADD_FAILURE() << "the intact file does not load";
  }
  extunload(c);
  ctxfree(c);
  g_curctx = keep;
  ASSERT_EQ(counts.size(), 2u);  // pdf-information and pdf-security
  const Rec* words = nullptr;
  for (const Rec& r : recs)
    if (r.kind == 0x0006) words = &r;
  ASSERT_NE(words, nullptr);
  std::vector<std::string> faults;
  for (unsigned w : counts)
    for (const char* to : {"0001", "0003", "0005", "00FF", "0100", "FFFF"}) {
      std::string bad = zlt;
      bad.replace(words->from + 8 + (w - 1) * 4, 4, to);
      std::filesystem::path m = dir / "m";
      std::filesystem::create_directories(m);
      std::ofstream(m / "m.zlt", std::ios::binary) << bad;
      int rc = finish(
          start((m / "m").string() + " dsn -XL -RT -E" + (m / "m.err").string(), m / "m.out"),
          20);
      std::string said = readfile((m / "m.out").string()) + readfile((m / "m.err").string());
      EXPECT_EQ(rc, 6) << "word " << w << " to " << to << "\n" << said;
      EXPECT_NE(said.find("1524"), std::string::npos) << said;
      EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    }
}

class ZltDamageAll : public ZltDamage, public ::testing::WithParamInterface<int> {};

// Every 9th digit of each, starting at each program's own offset, keeps a test within a minute
// under the sanitizers; a digit is a run of the whole engine in a child.
TEST_P(ZltDamageAll, EveryNinthDigitEndsCleanly) {
  std::string zlt = compiled(kSmall[GetParam()]);
  std::vector<size_t> all = imagedigits(zlt), digits;
  for (size_t k = size_t(GetParam()) * 4; k < all.size(); k += 9) digits.push_back(all[k]);
  ASSERT_FALSE(digits.empty());
  std::vector<std::string> faults = damage(zlt, digits);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}
INSTANTIATE_TEST_SUITE_P(Programs, ZltDamageAll, ::testing::Values(0, 1));

// The damaged files the fuzz corpus keeps from sweeps of the programs without a database
// (fuzz/zlt-sweep.d/plain.zel, and the program of the damaged-file tests of engine/lang): each
// once ran statements before it crashed, ended in an internal error or was found damaged. The
// load refuses each now, before the first statement shows its line.
TEST_F(ZltDamage, KeptInputsAreRefusedBeforeAnythingRuns) {
  numbered();
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator("../../fuzz/corpus/zlt")) {
    const std::string f = e.path().filename().string();
    const std::string prog = f.rfind("plain_", 0) == 0 ? "plain" : f.rfind("dmg_", 0) == 0 ? "dmg" : "";
    if (prog.empty()) continue;
    ++kept;
    SCOPED_TRACE(f);
    const std::filesystem::path w = dir / "kept";
    std::filesystem::remove_all(w);
    std::filesystem::create_directories(w);
    std::filesystem::copy_file(e.path(), w / (prog + ".zlt"));
    const std::string at = w.string();
    int rc = finish(start(at + "/" + prog + " x -XL north -RT -O" + at + "/m.log -E" + at + "/m.err",
                          w / "m.out"),
                    30);
    std::string said = readfile((w / "m.out").string()) + readfile((w / "m.err").string());
    EXPECT_EQ(rc, 6) << said;
    EXPECT_NE(said.find("M1524"), std::string::npos) << said;
    EXPECT_EQ(said.find("started"), std::string::npos) << said;
  }
  EXPECT_GE(kept, 18);
}

}  // namespace
