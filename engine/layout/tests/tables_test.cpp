// Report tables run through zel: a table taken through every change with INFO after each, its
// dumps in the kept LPF file as lpfdump shows them, the same run from a compiled program file,
// arrays into and out of tables, the layout defaults, and the errors at compile and run time.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

fs::path data(const std::string& name) { return fs::path(ZEL_LAYOUT_DATA) / "tables" / name; }

// Messages show their number 999 lower than the catalogue's.
bool hasmsg(const std::string& out, int msg) {
  return out.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}

class TableRun : public runfix::ZelRun {
 protected:
  std::string output;
  // Runs t.zel holding the program; its exit status. Standard output and error land in output.
  int zel(const std::string& program, std::vector<std::string> flags = {}) {
    std::ofstream(cwd / "t.zel") << program;
    std::vector<std::string> args{"t.zel", "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    output = launchfix::slurp(root / "out.txt");
    return rc;
  }
  // lpfdump's lines of the kept file that start with one of the codes.
  std::string dumped(const std::vector<std::string>& codes) {
    std::vector<std::string> lines;
    EXPECT_EQ(dump({"t.lpf"}, &lines), 0);
    std::string out;
    for (const std::string& l : lines)
      for (const std::string& c : codes)
        if (l.rfind(c + " ", 0) == 0) out += l + "\n";
    return out;
  }
};

const std::string closing = "ZEL run finished.\n";

TEST_F(TableRun, EveryChangeAndTheDumps) {
  const std::string program = launchfix::slurp(data("staff.zel"));
  const std::string want = launchfix::slurp(data("staff.out")) + closing;
  ASSERT_EQ(zel(program, {"-KEEP"}), 0) << output;
  EXPECT_EQ(output, want);
  // Two dumps, 976 then 977 each; the titles, the types, a null cell and a blank row; the
  // report's count of dumps in record 43.
  EXPECT_EQ(dumped({"002B", "03D0", "03D1"}), launchfix::slurp(data("staff.dump")));

  // Without -KEEP the dumps still go through the file: the listing is the same.
  fs::remove(cwd / "t.lpf");
  ASSERT_EQ(zel(program), 0) << output;
  EXPECT_EQ(output, want);

  // Saved with -RS and run with -RT: the same log and the same dumps.
  ASSERT_EQ(zel(program, {"-RS"}), 0) << output;
  fs::remove(cwd / "t.zel");
  fs::remove(cwd / "t.lpf");
  std::vector<std::string> args{"t.zel", "x/y", "-XL", "-RT", "-KEEP"};
  ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt"), 0);
  EXPECT_EQ(launchfix::slurp(root / "out.txt"), want);
  EXPECT_EQ(dumped({"002B", "03D0", "03D1"}), launchfix::slurp(data("staff.dump")));
}

// Rows from the elements of an array and back, through the conversions of each column type.
TEST_F(TableRun, ArraysIntoAndOutOfTables) {
  ASSERT_EQ(zel("begin-setup\n"
                "  declare-table pair\n"
                "    column-format=(1, type=date)\n"
                "    column-format=(2, type=decimal)\n"
                "    column-format=(3, type=text)\n"
                "  end-declare\n"
                "end-setup\n"
                "begin-program\n"
                "  create-array name=src size=4 field=d:char field=n:number:2\n"
                "  put '20210304' 1.50 7 into src(0) d n(0) n(1)\n"
                "  put '20221231' 2.25 8 into src(1) d n(0) n(1)\n"
                "  put '20230101' 9 10 into src(2) d n(0) n(1)\n"
                "  create-table name=t using=pair\n"
                "  alter-table name=t action=append array=src first=1 count=2\n"
                "  alter-table name=t action=replace row=1 array=src first=2 count=2\n"
                "  alter-table name=t action=info row=#r count=#c\n"
                "  show #r edit 9 ' ' #c edit 9\n"
                "  create-array name=back size=3 field=d:char field=n:number:2\n"
                "  alter-table name=t action=get row=2 count=0 array=back\n"
                "  get $d #a #b from back(0) d n(0) n(1)\n"
                "  show $d ' ' #a edit 9.99 ' ' #b edit 99\n"
                "  get $d #a #b from back(1) d n(0) n(1)\n"
                "  show $d ' ' #a edit 9.99 ' ' #b edit 99\n"
                "  dump-table name=t\n"
                "end-program\n",
                {"-KEEP"}),
            0)
      << output;
  EXPECT_EQ(output.substr(0, output.find(closing)),
            "2 3\n"
            "Jan 01 2023 12:00AM 9.00 10\n"
            "Dec 31 2022 12:00AM 2.25  8\n");
  std::string d = dumped({"03D0"});
  // Row 1 was replaced by elements 2 and 3; the first element is gone.
  EXPECT_EQ(d, "03D0 LPF_TABLE_DUMP \"t\" 3 2 - 5 - 1 - 3 \" 20221231000000000000\" \"2.25\" \"8\" "
               "\" 20230101000000000000\" \"9\" \"10\" \" 20221231000000000000\" \"2.25\" \"8\"\n");
}

// Columns without a format of their own take column 0's; the highest format is the count.
TEST_F(TableRun, LayoutDefaults) {
  ASSERT_EQ(zel("begin-setup\n"
                "  declare-table wide\n"
                "    column-format=(0, type=date)\n"
                "    column-format=(1, type=integer)\n"
                "    column-format=(2, type=text)\n"
                "    column-format=(5, type=float)\n"
                "    column-title=(0, text='-')\n"
                "    page-break=(1)\n"
                "  end-declare\n"
                "end-setup\n"
                "begin-program\n"
                "  create-table name=w using=wide\n"
                "  dump-table name=w\n"
                "  print-table name=w column-format=(1, width=3) heading=(text='x')\n"
                "end-program\n",
                {"-KEEP"}),
            0)
      << output;
  EXPECT_NE(output.find("PAGE-BREAK not supported yet -- ignored."), std::string::npos) << output;
  EXPECT_EQ(dumped({"03D0"}),
            "03D0 LPF_TABLE_DUMP \"w\" 5 4 \"-\" 1 \"-\" 2 \"-\" 2 \"-\" 3 \"-\" 0\n");
}

// A quoted value after its sub-keyword is one value, blanks and commas included.
TEST_F(TableRun, QuotedValuesKeepTheirBlanksAndCommas) {
  ASSERT_EQ(zel("begin-setup\n"
                "  declare-table priced\n"
                "    column-format=(1, type=text)\n"
                "    column-format=(2, type=decimal, edit-mask='999,999.99')\n"
                "    column-title=(1, text='Unit name')\n"
                "    column-title=(2, text='Amount, USD')\n"
                "  end-declare\n"
                "end-setup\n"
                "begin-program\n"
                "  create-table name=p using=priced\n"
                "  dump-table name=p\n"
                "end-program\n",
                {"-KEEP"}),
            0)
      << output;
  EXPECT_EQ(dumped({"03D0"}),
            "03D0 LPF_TABLE_DUMP \"p\" 2 1 \"Unit name\" 5 \"Amount, USD\" 0\n");
}

TEST_F(TableRun, CompileErrors) {
  struct Case {
    const char* setup;  // declarations
    const char* body;   // statements of the program
    int msg;
  };
  const Case cases[] = {
      {"declare-table a\n column-count=2\n column-format=(3, type=text)\nend-declare", "", 2084},
      {"declare-table a\n column-format=(4, type=text)\n column-count=3\nend-declare", "", 2094},
      {"declare-table a\n column-format=(1, type=money)\nend-declare", "", 2086},
      {"declare-table a\n column-count=201\n column-format=(1)\nend-declare", "", 2082},
      {"declare-table a\n column-format=(1, type=text)\n column-format=(1)\nend-declare", "", 2085},
      {"declare-table a\n column-format=(201)\nend-declare", "", 2083},
      {"declare-table a\n column-format=(1, size=3)\nend-declare", "", 2087},
      {"declare-table a\n column-format=(1, width=0)\nend-declare", "", 2088},
      {"declare-table a\n column-format=(1, point-size=x)\nend-declare", "", 2089},
      {"declare-table a\n column-format=(1, edit-mask=99)\nend-declare", "", 2090},
      {"declare-table a\n column-format=(1, bold=maybe)\nend-declare", "", 2091},
      {"declare-table a\n column-format=(1, wrap=0)\nend-declare", "", 2092},
      {"declare-table a\n column-format=(1, font=2, font=3)\nend-declare", "", 2093},
      {"declare-table a\n column-format=(1)\nend-declare\ndeclare-table A\n column-format=(1)\nend-declare",
       "", 2070},
      {"declare-table a.b\n column-format=(1)\nend-declare", "", 2068},
      {"", "create-table name='a b' using=x", 2068},
      {"", "create-table name=t using=x size=0", 1746},
      {"", "alter-table name=t action=erase values=(1)", 2074},
      {"", "alter-table name=t action=info", 2075},
      {"", "alter-table name=t action=get values=(1) count=2", 2076},
      {"", "alter-table name=t action=replace blank mode=after", 2077},
      {"", "alter-table name=t action=insert blank values=(1)", 2078},
      {"", "alter-table name=t action=delete blank", 2079},
      {"", "alter-table name=t action=append first=2 values=(1)", 2080},
      {"", "alter-table name=t action=info row=3", 2081},
      {"", "alter-table name=t action=get values=('x')", 2097},
      {"", "alter-table name=t action=get values=($a, 4)", 2097},
      {"", "alter-table name=t action=append values=(1, x+y)", 2098},
      {"", "alter-table name=t action=delete row=0", 1746},
      {"", "alter-table name=t action=append count=-1 blank", 1746},
  };
  for (const Case& c : cases) {
    std::string p = std::string("begin-setup\n") + c.setup + "\nend-setup\nbegin-program\n" +
                    c.body + "\nend-program\n";
    EXPECT_EQ(zel(p), 5) << p << output;
    EXPECT_TRUE(hasmsg(output, c.msg)) << c.msg << "\n" << p << output;
  }
  // A column named in values that the program never defines.
  EXPECT_EQ(zel("begin-program\n  create-table name=t using=x\n"
                "  alter-table name=t action=append values=(&nosuch)\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(output, 1468) && output.find("&nosuch") != std::string::npos) << output;
}

TEST_F(TableRun, RunErrors) {
  const std::string head =
      "begin-setup\n"
      "  declare-table a1\n"
      "    column-format=(1, type=integer)\n"
      "    column-format=(2, type=date)\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  create-array name=arr size=3 field=n:number field=d:char\n"
      "  create-array name=two size=2 field=n:number field=d:number\n"
      "  create-array name=one size=1 field=n:number field=d:char\n"
      "  put 6 'bad' into arr(1) n d\n"
      "  let $m = 'sideways'\n"
      "  create-table name=t using=a1 size=1\n"
      "  create-table name=e using=a1\n"
      "  alter-table name=t action=append blank count=3\n";
  struct Case {
    const char* stmt;
    int msg;
  };
  const Case cases[] = {
      // A delete reaching past the last row and a get from a row past it touch no row.
      {"alter-table name=t action=delete row=2 count=3", 2082},
      {"alter-table name=t action=get row=4 values=($a)", 2082},
      {"alter-table name=t action=get row=2 count=5 array=arr", 2082},
      {"alter-table name=t action=append array=arr first=4", 2082},
      {"alter-table name=t action=append array=arr first=3 count=2", 2082},
      {"alter-table name=t action=insert row=1 mode=$m values=(1)", 2101},
      {"alter-table name=t action=append values=(1, 2, 3)", 2100},
      {"alter-table name=t action=append values=(#d, 2)", 2099},
      {"alter-table name=nope action=erase", 2072},
      {"dump-table name=nope", 2072},
      {"create-table name=t using=a1", 2069},
      {"create-table name=u using=nolayout", 2071},
      {"let #s = 0\n  create-table name=u using=a1 size=#s", 2095},
      {"let #s = -2\n  create-table name=u using=a1 extent=#s", 2096},
      {"let $t = 'a b'\n  alter-table name=$t action=erase", 2068},
      {"alter-table name=e action=get values=($a)", 2102},
      {"alter-table name=t action=append array=nosuch", 1428},
      {"alter-table name=t action=append array=two", 2104},
      {"alter-table name=t action=get array=one count=2", 2105},
      {"alter-table name=t action=append array=arr first=2", -1},  // 'bad' is no date
      {"let #c = 0\n  alter-table name=t action=append blank count=#c", 1746},
      // An integer cell keeps its value whole or the run stops, as an integer variable does.
      {"alter-table name=t action=append values=(1e12)", 1100},
      {"let $x = '-99999999999'\n  alter-table name=t action=append values=($x)", 1100},
      {"let #x = -3000000000\n  alter-table name=t action=append values=(#x)", 1100},
      {"let #c = 5e9\n  alter-table name=t action=append blank count=#c", 1100},
      {"let #c = 2147483647\n  alter-table name=t action=append blank count=#c", 2082},
      {"let #c = 2147483647\n  alter-table name=t action=insert blank count=#c", 2082},
  };
  for (const Case& c : cases) {
    std::string p = head + "  " + c.stmt + "\nend-program\n";
    EXPECT_EQ(zel(p), 1) << c.stmt << "\n" << output;
    if (c.msg > 0) {
      EXPECT_TRUE(hasmsg(output, c.msg)) << c.msg << "\n" << c.stmt << "\n" << output;
    }
  }
  // A count that passes the most rows a table holds names that limit (three rows are there).
  EXPECT_EQ(zel(head + "  let #c = 2147483647\n  alter-table name=t action=append blank count=#c\n"
                       "end-program\n"),
            1);
  const long most = long(INT32_MAX / sizeof(void*)) - 3;
  EXPECT_NE(output.find("count is 2147483647; it must be >= 1 and <= " + std::to_string(most)),
            std::string::npos)
      << output;
  // 2103: an array whose occurrences are not the table's columns.
  EXPECT_EQ(zel(head + "  create-array name=three size=1 field=n:number:3\n"
                       "  alter-table name=t action=append array=three\nend-program\n"),
            1);
  EXPECT_TRUE(hasmsg(output, 2103)) << output;
}

}  // namespace
