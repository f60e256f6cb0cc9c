// The edit masks as the language reference lists them: each character, suffix and date word the
// mask reader takes, one line each, with an example where one says more than the line. The
// reference is written from these lists; its test holds them to the reader: every character the
// reader takes must stand here, and every example must come out of the reader as shown.
#pragma once

namespace maskref {

// One line: the word (or words, blank-separated, that share the line) as a mask writes them,
// what they do (HTML), and an example: the mask, the value and what it writes. A date word's
// example edits the one date of the section; `written` marks a date word that only writes a
// date and is no word of a mask that reads one.
struct Line {
  const char* words;
  const char* what;
  const char* mask = nullptr;
  const char* value = nullptr;
  const char* shows = nullptr;
  bool written = false;
};

// The value of every date example, as a date variable holds it: 1 June 2004 (a Tuesday),
// 13:05:09.123456.
inline constexpr char16_t DATE_VALUE[] = u" 20040601130509123456";
inline constexpr const char* DATE_SHOWN = "1 June 2004 (a Tuesday), 13:05:09.123456";

inline constexpr Line numeric[] = {
    {"9", "a digit; a zero before the first significant digit is a blank", "99999", "42",
     "   42"},
    {"0", "a digit that shows its leading zeros; a mask that begins with 0 shows every 9 "
          "before its point as 0 too",
     "0999", "5", "0005"},
    {"8", "a digit, as 9; the field is left-justified (its leading blanks are dropped)", "8999",
     "42", "42"},
    {"b", "a digit, as 9; a value of zero is all blanks", "b999.99", "0", "       "},
    {".", "the decimal point, written as the locale's decimal separator; the value is rounded "
          "to the digits after it",
     "9,999.99", "1234.567", "1,234.57"},
    {"v", "an implied decimal point (the first v only): the decimals follow the whole digits "
          "with no separator",
     "9999v99", "1234.5", "123450"},
    {",", "a thousands separator, written as the locale's between two digits; before the first "
          "digit a blank, or the money sign or minus sign moved to it",
     "99,999.99", "-1234.5", "-1,234.50"},
    {"$", "the money symbol (<code>$</code> unless DOLLAR-SYMBOL names another), written as the "
          "locale's money sign: one alone stands where it is written; in a run of them each "
          "is a digit and the sign floats to the first digit",
     "$$$,$$$,$$9", "1234567", " $1,234,567"},
    {"!", "the sign: <code>-</code> for a negative value, a blank otherwise. A mask quoted in "
          "the program writes it twice, since a single <code>!</code> begins a comment even "
          "inside quotes: <code>'!!999'</code> is the mask <code>!999</code>, and "
          "<code>'!999'</code> stops with (ZEL 277), the quoted text having no closing quote"},
    {"( ) < >", "each writes itself for a negative value and a blank otherwise"},
    {"e", "exponent form, with as many decimals as the mask has characters between its point and "
          "the <code>e</code> (6 without a point); <code>E</code> writes a capital E",
     "9.99e", "1234.5", " 1.23e+03"},
};

// Suffixes: the mask's last character (c) or last two (the others), in a mask of more than two
// characters.
inline constexpr Line suffixes[] = {
    {"c", "the decimal separator is a comma and the thousands separator a full stop, whatever "
          "the locale says",
     "99,999.99c", "1234.567", " 1.234,57"},
    {"mi", "a sign after the value: <code>-</code> for a negative value, a blank otherwise",
     "999.99mi", "-12.5", " 12.50-"},
    {"pr", "a negative value between <code>&lt;</code> and <code>&gt;</code>, a blank at each "
           "end otherwise",
     "999.99pr", "-12.5", "< 12.50>"},
    {"ps", "a negative value between <code>(</code> and <code>)</code>", "999.99ps", "-12.5",
     "( 12.50)"},
    {"pf", "as <code>ps</code>, with the opening parenthesis floated to the first digit",
     "9999.99pf", "-12.5", "  (12.50)"},
    {"na", "an empty value (a NULL) writes the locale's n/a word at the right end: "
           "<code>NA</code> in capitals, <code>Na</code> capitalised, <code>na</code> in small "
           "letters",
     "9999NA", "", " N/A"},
    {"nu", "an empty value (a NULL) is all blanks"},
};

inline constexpr Line text[] = {
    {"x", "the next character of the value (a blank once the value is used up)", "xx-xx",
     "abcd", "ab-cd"},
    {"b", "a blank; takes nothing from the value"},
    {"~", "skips a character of the value", "x~x", "abc", "ac"},
    {"\\", "writes the next character of the mask as it stands", "x\\xx", "ab", "axb"},
};

inline constexpr Line reversal[] = {
    {"R", "the value written backwards", "R", "abc", "cba"},
    {"R5", "(<code>R</code> and a number n) the first n characters written backwards, with blanks "
           "before them up to n",
     "R5", "abc", "  cba"},
};

inline constexpr Line date[] = {
    {"YYYY YYY YY Y", "the last 4, 3, 2 or 1 digits of the year", "YY", nullptr, "04"},
    {"SYYYY", "a minus sign for a year before 1, a blank otherwise, then the year's 4 digits"},
    {"RR", "the last 2 digits of the year; read, they take the run date's century, but 50 to "
           "99 read in the first half of a century the one before and 00 to 49 read in the "
           "second half the one after"},
    {"CC", "the century", "CC", nullptr, "21", true},
    {"SCC", "the sign, as SYYYY, then the century", nullptr, nullptr, nullptr, true},
    {"MM", "the month, 2 digits"},
    {"MON MONTH", "the locale's short or full name of the month, in the case the mask writes it "
                  "unless the locale's months-case says another",
     "Mon DD, YYYY", nullptr, "Jun 01, 2004"},
    {"RM", "the month in roman numerals (<code>rm</code>: in small letters)", "RM", nullptr, "VI"},
    {"DD", "the day of the month, 2 digits"},
    {"DDD", "the day of the year, 3 digits", "DDD", nullptr, "153"},
    {"D", "the day of the week, 1 (Sunday) to 7", "D", nullptr, "3"},
    {"DY DAY", "the locale's short or full name of the weekday, cased as month names are (by its "
               "day-of-week-case)",
     "Day", nullptr, "Tuesday"},
    {"HH24 HH12", "the hour, 00 to 23 or 01 to 12"},
    {"HH", "the hour: 01 to 12 when the mask also has AM or PM, else 00 to 23", "HH:MI AM",
     nullptr, "01:05 PM"},
    {"MI", "the minute, 2 digits"},
    {"SS", "the second, 2 digits"},
    {"SSSSS", "the seconds since midnight, 5 digits"},
    {"N NN NNN NNNN NNNNN NNNNNN", "the first 1 to 6 digits of the fraction of the second",
     "HH24:MI:SS.NNN", nullptr, "13:05:09.123"},
    {"AM PM", "the locale's am or pm word, as the hour asks (either word in the mask); "
              "<code>AM</code> in capitals, <code>Am</code> capitalised, <code>am</code> in small "
              "letters"},
    {"AD BC", "the locale's ad word, or its bc word for a year before 1; cased as AM"},
    {"Q", "the quarter of the year, 1 to 4", "Q", nullptr, "2", true},
    {"W", "the week of the month, 1 to 5 (days 1 to 7 are week 1)", "W", nullptr, "1", true},
    {"WW", "the week of the year, 01 to 53", "WW", nullptr, "22", true},
    {"J", "the Julian day number, 7 digits", "J", nullptr, "2453158"},
    {"ER", "the name of the Japanese era, in Latin letters or, under a Japanese database "
           "encoding, in Japanese; nothing before 8 September 1868",
     "ER EY", nullptr, "Heisei 16", true},
    {"EY", "the year within that era", nullptr, nullptr, nullptr, true},
    {"/", "the locale's date separator", "DD/MM/YYYY", nullptr, "01/06/2004"},
    {":", "the locale's time separator"},
    {"|", "nothing: it parts two words that would run together", "YYYY|MM", nullptr, "200406",
     true},
    {"\\", "writes the next character of the mask as it stands", "\\Y YYYY", nullptr, "Y 2004",
     true},
};

// The locale's money sign in place of the money symbol: a sign of several letters needs the
// room, or the field is all stars.
struct MoneyLine {
  const char* sign;
  bool right;  // money-sign-location=right
  const char* mask;
  const char* value;
  const char* shows;
};
inline constexpr MoneyLine money[] = {
    {"$", false, "$$$,$$$,$$9.99", "1234567.89", " $1,234,567.89"},
    {"EUR", false, "$$$,$$$,$$9.99", "123456.78", " EUR123,456.78"},
    {"EUR", false, "$$$,$$$,$$9.99", "1234567.89", "***********.**"},
    {"EUR", false, "$$$$,$$$,$$9.99", "1234567.89", "EUR1,234,567.89"},
    {"EUR", true, "$$$,$$$,$$9.99", "1234567.89", "  1,234,567.89EUR"},
    {"Ft", true, "9,999.99$", "99.5", "  99.50Ft"},
    {"zl", false, "$9,999.99", "99.5", "zl  99.50"},
};

}  // namespace maskref
