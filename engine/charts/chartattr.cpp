// ATTRIBUTES, ITEM-COLOR and ITEM-SIZE of the chart statements: the element, sub-element and
// property tables with the combinations they allow, the selector parser, the property check
// (judged at compile time where the values are constants, at run time for the rest), and the
// compiling of each value into the node's groups and item lists.
#include <string>
#include <vector>

#include "engine/charts/chart.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/scanner.h"
#include "engine/lang/wordscan.h"
#include "engine/lang/expr.h"
#include "engine/layout/color.h"
#include "engine/layout/lpfrpt.h"
#include "engine/output/lpf.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"
#include "platform/unikit/utf.h"

// Names are lower case because chrtitem lowers the given word and then compares exactly. The null
// ends both that search and the list of words handed to chrtlistchoices.
const char16_t* const itemcolors[] = {
    u"chartbackground",    u"chartforeground",    u"headerbackground", u"headerforeground",
    u"footerbackground",   u"footerforeground",   u"legendbackground", u"legendforeground",
    u"chartareabackground", u"chartareaforeground", u"plotareabackground", nullptr};
const char16_t* const itemsizes[] = {u"title",       u"subtitle",      u"xaxislabel",
                                     u"xaxismarkers", u"yaxislabel",   u"yaxismarkers",
                                     u"y2axislabel", u"y2axismarkers", u"legendtext",
                                     u"legendtitle", nullptr};

namespace {

// The codes are indexes: 0 to 6 pick a row of elemsub and 0 to 16 a row of elemprop, so a new
// element needs its code and its rows at the same position.
const ChoiceRow elements[] = {
    {u"all", 0},        {u"chart1", 1},      {u"chart2", 2},       {u"all-axis", 3},
    {u"x-axis", 4},     {u"y-axis", 5},      {u"y2-axis", 6},      {u"header", 7},
    {u"title", 8},      {u"sub-title", 9},   {u"footer", 10},      {u"footer-text", 11},
    {u"sub-footer-text", 12}, {u"chart-area", 13}, {u"plot-area", 14}, {u"legend", 15},
    {u"legend-title", 16}, {nullptr, 0xFFFF}};
// The codes follow Sub. Each is a column of elemsub and a row of subprop.
const ChoiceRow subelements[] = {{u"marker", 0}, {u"label", 1}, {u"line", 2}, {u"grid", 3},
                                 {u"symbol", 4}, {u"fill", 5},  {nullptr, 0xFFFF}};
// The values are the codes in properties, the index of a property's row there, and its column in
// the strings of elemprop and subprop. A new property has to be added to all of these at the same
// place, and P_LOCATION must remain the last, since it is the upper bound of the range tests.
enum Prop : int {
  P_COLOR, P_STYLE, P_SIZE, P_FONT, P_FONTSTYLE, P_POINTSIZE, P_SORT, P_BACK, P_FORE, P_ANGLE,
  P_DEPTH, P_ELEV, P_ROT, P_CWIDTH, P_COVERLAP, P_TVALUE, P_TMETHOD, P_LOCATION
};
const ChoiceRow properties[] = {
    {u"color", 0},        {u"style", 1},         {u"size", 2},           {u"font", 3},
    {u"font-style", 4},   {u"point-size", 5},    {u"sort-order", 6},     {u"background", 7},
    {u"foreground", 8},   {u"start-angle", 9},   {u"3d-depth", 10},      {u"3d-elevation", 11},
    {u"3d-rotation", 12}, {u"cluster-width", 13}, {u"cluster-overlap", 14},
    {u"threshold-value", 15}, {u"threshold-method", 16}, {u"location", 17}, {nullptr, 0xFFFF}};
enum Sub : int { S_MARKER, S_LABEL, S_LINE, S_GRID, S_SYMBOL, S_FILL };

// Which sub-elements the elements 0-6 take; the others take none.
const char* const elemsub[7] = {"TTTTTT", "TTTTTT", "TTTTTT", "TTFTFF",
                                "TTFTFF", "TTFTFF", "TTFTFF"};
// Which properties each element takes without a sub-element, and each sub-element takes.
const char* const elemprop[17] = {
    "FFFTTTTTTTTTTTTTTF", "FFFTTTTTTTTTTTTTTF", "FFFTTTTTTTTTTTTTTF", "FFFTTTFFTFFFFFFFFF",
    "FFFTTTFFTFFFFFFFFF", "FFFTTTFFTFFFFFFFFF", "FFFTTTFFTFFFFFFFFF", "FFFTTTFTTFFFFFFFFT",
    "FFFTTTFTTFFFFFFFFF", "FFFTTTFTTFFFFFFFFF", "FFFTTTFTTFFFFFFFFT", "FFFTTTFFTFFFFFFFFF",
    "FFFTTTFFTFFFFFFFFF", "FFFTTTFTTFFFFFFFFF", "FFFTTTFTFFFFFFFFFF", "FFFTTTFTTFFFFFFFFT",
    "FFFTTTFTTFFFFFFFFF"};
// Columns run in the order of Prop. Row 2 (line) starts TTT, so a line takes color, style and
// size; row 3 (grid) starts TFT, so a grid takes color and size but no style.
const char* const subprop[6] = {"FFFTTTFFTFFFFFFFFF", "FFFTTTFFTFFFFFFFFF", "TTTFFFFFFFFFFFFFFF",
                                "TFTFFFFFFFFFFFFFFF", "TTTFFFFFFFFFFFFFFF", "TTFFFFFFFFFFFFFFFF"};

// For this and the style, sort and method tables below only the words matter here: the check asks
// whether a word is present, and the records carry the word itself, not its code.
const ChoiceRow linestyles[] = {{u"solid", 1}, {u"longdash", 2}, {u"shortdash", 3},
                                {u"longshort", 4}, {u"dashdot", 5}, {nullptr, 0xFFFF}};
const ChoiceRow symbolstyles[] = {
    {u"none", 0},  {u"dot", 1},          {u"box", 2},            {u"triangle", 3},
    {u"diamond", 4}, {u"star", 5},       {u"verticalline", 6},   {u"horizontalline", 7},
    {u"cross", 8}, {u"circle", 9},       {u"square", 10},        {nullptr, 0xFFFF}};
const ChoiceRow fillstyles[] = {
    {u"none", 0},          {u"solid", 1},          {u"25per", 2},        {u"50per", 3},
    {u"75per", 4},         {u"horizontalstripe", 5}, {u"verticalstripe", 6}, {u"45stripe", 7},
    {u"135stripe", 8},     {u"diagonalhatch", 9},  {u"crosshatch", 10},  {nullptr, 0xFFFF}};
const ChoiceRow fontstyles[] = {{u"plain", 0}, {u"bold", 1}, {u"italic", 2}, {u"underline", 3},
                                {nullptr, 0xFFFF}};
const ChoiceRow sortorders[] = {{u"largest", 0}, {u"smallest", 1}, {u"dataorder", 2},
                                {nullptr, 0xFFFF}};
const ChoiceRow tmethods[] = {{u"value", 0}, {u"percent", 1}, {nullptr, 0xFFFF}};

// Ranges of the single-integer properties.
struct Range {
  int prop, lo, hi;
};
// Both ends are accepted and the value must be whole: cluster-overlap takes -100, while
// 3d-rotation refuses 91. The default branch of attrpropcheck looks its property up here.
const Range ranges[] = {{P_ANGLE, 0, 359}, {P_DEPTH, 0, 100}, {P_CWIDTH, 0, 100},
                        {P_ELEV, 0, 180},  {P_ROT, 0, 90},    {P_COVERLAP, -100, 100}};

// The length is tested first, so a text shorter than the prefix is refused without a comparison.
// Case does not matter.
bool startsi(EngineContext* ctx, const std::u16string& s, const char16_t* prefix) {
  size_t n = ustrlen(prefix);
  return s.size() >= n && ustrnicmp(ctx, s.c_str(), prefix, n) == 0;
}

// A "list:" (and for a value "palette:") written inside quotes means what it means bare: the
// quotes go, and an inline list inside them is cut as the statement reader cuts one written bare
// (commas become separators, each literal is read whole, blanks between pieces go), since the
// reader saw it as one literal. Any other item is returned as it stands.
std::u16string unquotedlist(EngineContext* ctx, const std::u16string& item, bool palette) {
  // The length test keeps a lone quote, which is both first and last character, from being taken
  // for a pair.
  if (item.size() < 2 || item.front() != u'\'' || item.back() != u'\'') return item;
  const std::u16string in = item.substr(1, item.size() - 2);
  if (!startsi(ctx, in, u"list:") && !(palette && startsi(ctx, in, u"palette:"))) return item;
  // A list or palette given by name has nothing to cut, so losing the quotes is enough.
  if (!startsi(ctx, in, u"list:(")) return in;
  // The five characters of the prefix are kept as written and the scan starts at the parenthesis.
  // Quoted LIST:(#a, #b) becomes LIST:(#a, a separator, #b), with the blank gone.
  std::u16string out = in.substr(0, 5);
  for (size_t i = 5; i < in.size();) {
    const char16_t c = in[i];
    if (c == u'\'') {
      bool closed;
      // A literal is copied in one piece, so commas and blanks inside it survive the cutting that
      // applies between pieces.
      const size_t e = litend(in, i, &closed);
      // An open literal stays as written, for the list's own check to refuse.
      out += closed ? u"'" + littext(std::u16string_view(in).substr(i, e - i)) + u"'"
                    : in.substr(i);
      i = e;
      continue;
    }
    if (c == u',') out += KW_LISTSEP;
    else if (c != u' ') out += c;
    ++i;
  }
  return out;
}

// An inline list "(a<sep>b...)" as a list literal of an anonymous name; 0 after an error.
uint16_t inlinelist(EngineContext* ctx, const std::u16string& list, const char16_t* line) {
  // The list gets a name from the statement's counter. That name becomes a text literal, and the
  // literal's symbol number, written in decimal, is what lstconst ties the coded list to. The
  // result is the list's own symbol, which lstkinds and lstname take later.
  ChartState* st = chrtstate(ctx);
  char16_t* coded = lstcomp(ctx, list.c_str(), 0, line);
  if (!coded) return 0;
  char16_t* name = lstuname(ctx, ++st->lstnum);
  std::u16string q = u"'" + std::u16string(name) + u"'";
  uint16_t ns = defvar(ctx, q.c_str(), VT_TXTLIT, 0, line);
  char16_t part[16];
  uint16_t s = lstconst(ctx, itow(part, ns), coded, line);
  memfree(ctx, coded);
  memfree(ctx, name);
  return s;
}

// Looks for a variable or column sign where an item can begin: at the very start or after a
// separator, an opening parenthesis or a colon. So LIST:$x counts, while the sign in a#b does not.
// Declared charts use it to refuse anything but constants.
bool hasvars(const std::u16string& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    char16_t c = list[i];
    bool start = i == 0 || list[i - 1] == KW_LISTSEP || list[i - 1] == u'(' || list[i - 1] == u':';
    if (start && (c == u'#' || c == u'$' || c == u'&')) return true;
  }
  return false;
}

// A value as the property check sees it.
struct Val {
  // False for a value that cannot be judged yet, such as a variable at compile time. The checks
  // let such a value pass, and the run judges it again.
  bool known = false;  // judged now
  bool text = false;   // a text (else a number)
  double num = 0;
  std::u16string str;
};

// Symbol 0, as left by a column still to be bound, and a number beyond the symbol table give an
// unknown value rather than a failure. At compile time so does every symbol that is not a literal.
Val symval(EngineContext* ctx, uint16_t sym, bool compile) {
  Val v;
  PgmImage& g = img(ctx);
  if (!sym || sym >= g.nsyms) return v;
  vartype t = g.syms[sym].type;
  if (compile && !islittyp(t)) return v;
  v.known = true;
  v.text = istxttyp(t) != 0;
  if (v.text) v.str = chrttext(ctx, sym);
  else v.num = fltof(ctx, &g.syms[sym]);
  return v;
}

// The members of a list value: at compile time from the literal's members (unknown ones not
// judged), at run time from the run-time list. Null and *msg set when the list is missing.
std::vector<Val> members(EngineContext* ctx, bool compile, int form, uint16_t sym,
                         const char** msg) {
  // At compile time just an inline list or a pair has members to look at. A list named through
  // LIST: yields none here, because it is looked up during the run.
  std::vector<Val> out;
  if (compile) {
    if (form != AF_LIST && form != AF_PAIR) return out;
    LstKinds* k = lstkinds(ctx, sym);
    // A colour member is not looked up as a symbol. It is marked by the text (colour) while text
    // stays false, so the colour check recognises it and the style check, which wants texts,
    // refuses it.
    for (int i = 0; i < k->count; ++i) {
      Val v = symval(ctx, k->k[i].kind == LK_COLOUR ? 0 : k->k[i].sym, true);
      if (k->k[i].kind == LK_COLOUR) v.known = true, v.text = false, v.str = u"(colour)";
      out.push_back(v);
    }
    memfree(ctx, k);
    return out;
  }
  // The symbol after LIST: holds the name of a list as its text, whereas an inline list is found
  // by the name it was given when compiled.
  const char16_t* name = form == AF_LISTVAR ? chrttext(ctx, sym) : lstname(ctx, sym);
  ListRec* l = findlst(ctx, name);
  if (!l) {
    *msg = ZEL_Msg(ctx, 1719, MA_WSTR, name ? name : u"", MA_END);
    return out;
  }
  for (int32_t i = 0; i < l->count; ++i) {
    const ListMember& m = l->m[i];
    Val v;
    v.known = true;
    // A kind without a case here, such as LK_DEC, still counts as a member but is not judged.
    switch (m.kind) {
      case LK_TEXT: case LK_DATE: v.text = true, v.str = m.v.text ? m.v.text : u""; break;
      case LK_NUMBER: v.num = m.v.f; break;
      case LK_INT: v.num = m.v.i; break;
      case LK_COLOUR: v.str = u"(colour)"; break;
      default: v.known = false; break;
    }
    out.push_back(v);
  }
  return out;
}

struct Sel {
  int el, sub;
  std::u16string text;
};

}  // namespace

// The scan starts at the second character, since the first is the sign itself; the word must
// therefore not be empty.
bool chrtspecial(const char16_t* w) {
  for (const char16_t* q = w + 1; *q; ++q)
    if (ustrchr(u" #$&'+*\\/()%^<>!,|", *q)) return true;
  return false;
}

// The items of a list text at its top level: separators inside nested parentheses or quotes
// belong to their item.
std::vector<std::u16string> chrtitems(const char16_t* list) {
  std::u16string l(list ? list : u"");
  if (!l.empty() && l.front() == u'(') l.erase(0, 1);
  if (!l.empty() && l.back() == u')') l.pop_back();
  // The result starts with one empty item, so a null or empty list still yields one item and
  // callers may read the first without a size test.
  std::vector<std::u16string> out(1);
  int depth = 0;
  bool quote = false;
  for (char16_t c : l) {
    // A quote doubled inside a literal flips the state twice and so leaves it unchanged. With a,
    // then (1, 2) in parentheses, the separator between 1 and 2 is at depth 1, and the result is
    // two items.
    if (c == u'\'') quote = !quote;
    else if (!quote && c == u'(') ++depth;
    else if (!quote && c == u')') --depth;
    if (c == KW_LISTSEP && !quote && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  for (std::u16string& s : out) {
    while (!s.empty() && s.back() == u' ') s.pop_back();
    while (!s.empty() && s.front() == u' ') s.erase(0, 1);
  }
  return out;
}

// Returns 0 and sets the codes, or 1 with both left at -1. Three forms pass: x-axis.label gives
// element 4 and sub-element 1, title gives 8 and -1, and label alone gives -1 and 1. A part left
// at -1 was not named.
int attrselector(EngineContext* ctx, const char16_t* text, int* element, int* sub) {
  *element = *sub = -1;
  std::u16string t(text ? text : u"");
  size_t dot = t.find(u'.');
  // Without a dot the whole text is tried as an element first, and as a sub-element only when that
  // fails.
  int el = choicecode(ctx, elements, t.substr(0, dot).c_str());
  if (dot != std::u16string::npos) {
    int s = choicecode(ctx, subelements, t.substr(dot + 1).c_str());
    // Elements past the axes take no sub-element.
    if (el < 0 || s < 0 || el >= 7 || elemsub[el][s] != 'T') return 1;
    *element = el, *sub = s;
    return 0;
  }
  if (el >= 0) {
    *element = el;
    return 0;
  }
  int s = choicecode(ctx, subelements, t.c_str());
  // A sub-element on its own is held against the row of "all", and chrtpropemit later writes it
  // with that element in front.
  if (s < 0 || elemsub[0][s] != 'T') return 1;
  *sub = s;
  return 0;
}

// Judges one property of a group against the group's selectors and its value. The compiler calls
// it for what is constant, and chrtattremit calls it again during the run with compile 0, when
// variables have values. Null therefore means no objection so far, not that everything was judged.
const char* attrpropcheck(EngineContext* ctx, int compile, const AttrGroup* grp, int prop,
                          uint16_t, int form, uint16_t value) {
  // The compiler passes -1 while the property word is a variable or an unknown column; the run
  // repeats the check with the real code.
  if (prop < 0 || prop > P_LOCATION) return nullptr;
  const char* msg = nullptr;
  std::string pname = asciitext(properties[prop].name);
  // The selectors to judge.
  std::vector<Sel> sels;
  // Tells whether the selectors collected are the complete set. An inline list at compile time
  // leaves it false, as variables among its members are left out. Only the keyword form of
  // location depends on it, because it demands exactly one selector.
  bool judged = false;
  if (grp->form == AF_SINGLE) {
    Val v = symval(ctx, grp->sel, compile);
    if (v.known && v.text) sels.push_back({-1, -1, v.str}), judged = true;
  } else if (!compile || grp->form == AF_LIST) {
    for (const Val& v : members(ctx, compile != 0, grp->form, grp->sel, &msg))
      if (v.known && v.text) sels.push_back({-1, -1, v.str});
    if (msg) return msg;
    judged = !compile;
  }
  // The result is not tested because both callers here report a selector that does not parse
  // before they come to this check.
  for (Sel& s : sels) attrselector(ctx, s.text.c_str(), &s.el, &s.sub);
  auto e1714 = [&]() { return ZEL_Msg(ctx, 1714, MA_STR, pname.c_str(), MA_END); };
  auto e1718 = [&](const Sel& s) {
    return ZEL_Msg(ctx, 1718, MA_STR, pname.c_str(), MA_WSTR, s.text.c_str(), MA_END);
  };

  // The value: a single one, or the members of a list.
  Val single = form == AF_SINGLE ? symval(ctx, value, compile != 0) : Val{};
  // False both for a value not known yet and for a value of another form, so the branches below
  // test the form first.
  bool singlejudged = form == AF_SINGLE && single.known;
  // An unknown single value passes and any other form fails. Wholeness is tested by a round trip
  // through an integer: 2.5 becomes 2 and is refused. Font and point-size pass bounded as false,
  // so their upper argument is ignored and 1 or more is enough.
  auto intok = [&](int lo, int hi, bool bounded) {
    if (!singlejudged) return form == AF_SINGLE;
    return !single.text && single.num == double(int64_t(single.num)) && single.num >= lo &&
           (!bounded || single.num <= hi);
  };

  switch (prop) {
    // A grid has one colour, while lines, symbols and fills take a series of them from a list or
    // palette. chrtpropemit relies on this split when it chooses between the record of one colour
    // and that of several.
    case P_COLOR:
      for (const Sel& s : sels) {
        if (s.sub == S_GRID) {
          if (form != AF_COLOUR) return e1714();
        } else if (s.sub == S_LINE || s.sub == S_SYMBOL || s.sub == S_FILL) {
          if (form != AF_LISTVAR && form != AF_LIST && form != AF_PALETTE) return e1714();
        } else {
          return e1718(s);
        }
      }
      if (form == AF_LIST || (!compile && form == AF_LISTVAR))
        for (const Val& v : members(ctx, compile != 0, form, value, &msg)) {
          if (msg) return msg;
          if (v.known && v.str != u"(colour)")
            return ZEL_Msg(ctx, 1721, MA_STR, pname.c_str(), MA_STR, "colour", MA_END);
        }
      // A missing list has no members, so the loop above does not run and its message 1719 leaves
      // through this return.
      return msg;
    case P_STYLE: {
      if (form != AF_LISTVAR && form != AF_LIST) return e1714();
      for (const Sel& s : sels) {
        if (s.sub < 0) continue;
        // Each selector brings its own table, and the same list must satisfy all of them. For a
        // group that selects both line and fill, solid is the one word that passes, being in both
        // tables.
        const ChoiceRow* tab = s.sub == S_LINE ? linestyles : s.sub == S_SYMBOL ? symbolstyles
                               : s.sub == S_FILL ? fillstyles : nullptr;
        if (!tab) return e1718(s);
        std::vector<Val> ms = members(ctx, compile != 0, form, value, &msg);
        if (msg) return msg;
        for (const Val& v : ms) {
          if (!v.known) continue;
          if (!v.text) return ZEL_Msg(ctx, 1721, MA_STR, pname.c_str(), MA_STR, "text", MA_END);
          if (choicecode(ctx, tab, v.str.c_str()) < 0)
            return ZEL_Msg(ctx, 1715, MA_WSTR, v.str.c_str(), MA_STR, pname.c_str(), MA_END);
        }
      }
      return nullptr;
    }
    case P_SIZE: {
      if (form != AF_SINGLE) return e1714();
      if (!singlejudged) return nullptr;
      // The tightest limit among the selectors wins: line allows 10 and symbol 100, so a group
      // with both allows 10. Zero stands for no limit, both for one selector and for the total.
      double hi = 0;  // no upper bound
      for (const Sel& s : sels) {
        double lim = s.sub == S_LINE || s.sub == S_GRID ? 10 : s.sub == S_SYMBOL ? 100 : 0;
        if (lim && (!hi || lim < hi)) hi = lim;
      }
      if (single.text || single.num <= 0 || (hi && single.num > hi)) return e1714();
      return nullptr;
    }
    case P_FONT:
    case P_POINTSIZE: return intok(1, 0, false) ? nullptr : e1714();
    case P_FONTSTYLE:
    case P_SORT:
    case P_TMETHOD: {
      if (form != AF_SINGLE || (singlejudged && !single.text)) return e1714();
      if (!singlejudged) return nullptr;
      const ChoiceRow* tab = prop == P_FONTSTYLE ? fontstyles : prop == P_SORT ? sortorders
                                                                               : tmethods;
      std::u16string w;
      // The added blank ends the last word, so the search finds an end for each: bold italic is
      // checked as bold and then italic. For the other two properties the whole text is one word.
      std::u16string words = prop == P_FONTSTYLE ? single.str + u" " : single.str;
      for (size_t at = 0; at < words.size();) {
        size_t e = prop == P_FONTSTYLE ? words.find(u' ', at) : words.size();
        w = words.substr(at, e - at);
        at = e + 1;
        if (w.empty()) continue;
        if (choicecode(ctx, tab, w.c_str()) < 0)
          return ZEL_Msg(ctx, 1715, MA_WSTR, w.c_str(), MA_STR, pname.c_str(), MA_END);
      }
      return nullptr;
    }
    case P_BACK:
    case P_FORE: return form == AF_COLOUR ? nullptr : e1714();
    // Any number will do, negative or with a fraction.
    case P_TVALUE:
      if (form != AF_SINGLE || (singlejudged && single.text)) return e1714();
      return nullptr;
    case P_LOCATION: {
      if (form == AF_PAIR) {
        std::vector<Val> ms = members(ctx, compile != 0, form, value, &msg);
        if (msg) return msg;
        // Members that are texts are refused, while variables pass at compile time. The count is
        // tested during the run only, since the compiler makes this form from exactly two parts.
        for (const Val& v : ms)
          if (v.known && v.text) return e1714();
        return ms.size() == 2 || compile ? nullptr : e1714();
      }
      if (form != AF_SINGLE) return e1714();
      // A place given as a word is for the legend alone (code 15, no sub-element). The header and
      // the footer also take a location, but only as a pair.
      if (judged && (sels.size() != 1 || sels[0].el != 15 || sels[0].sub >= 0)) return e1714();
      if (singlejudged && (!single.text || choicecode(ctx, ch_legplace, single.str.c_str()) < 0))
        return e1714();
      return nullptr;
    }
    default:
      for (const Range& r : ranges)
        if (r.prop == prop) return intok(r.lo, r.hi, true) ? nullptr : e1714();
      return nullptr;
  }
}

// Compiles one ATTRIBUTES value: a selector, then properties and values in turn. Returns 1 when
// anything was reported. Errors are noticed by the growth of the statement's error count, because
// the routines called here report their own.
int chrtattrcomp(EngineContext* ctx, ChartNode* n, const char16_t* list, const char16_t* line) {
  unsigned e0 = lang(ctx)->cmpcount;
  std::vector<std::u16string> it = chrtitems(list);
  auto* grp = static_cast<AttrGroup*>(memalloc(ctx, sizeof(AttrGroup)));
  *grp = AttrGroup{nullptr, 0, AF_SINGLE, nullptr};
  // The group goes to the end of the chain, since chrtattremit writes records in chain order. It
  // is linked before it is parsed, so a group with an error stays in the node, and the result
  // tells the caller about it.
  AttrGroup** gt = &n->groups;
  while (*gt) gt = &(*gt)->next;
  *gt = grp;
  // Messages 1773 and 1604 name the keyword, the others quote the word at fault. The result is 1
  // throughout, so a call can end the routine or just report and go on.
  auto fail = [&](int num, const char16_t* w) {
    if (num == 1773 || num == 1604) cmperr(ctx, ZEL_Msg(ctx, num, MA_STR, "attributes", MA_END), line);
    else cmperr(ctx, ZEL_Msg(ctx, num, MA_WSTR, w, MA_END), line);
    return 1;
  };
  // A declared chart takes constants only, so a variable or column sign anywhere in the value
  // refuses it before parsing.
  if (n->declared && hasvars(list ? list : u"")) return fail(1604, nullptr);

  // The selector.
  const std::u16string first = unquotedlist(ctx, it[0], false);
  if (first.empty()) return fail(1773, nullptr);
  if (startsi(ctx, first, u"list:(")) {
    std::u16string inner = first.substr(5);
    char16_t* pos = inner.data();
    // lstparen moves pos past the part it cuts. Text remaining after the closing parenthesis means
    // the item is more than a list, and it is refused.
    char16_t* cut = lstparen(ctx, &pos);
    bool whole = cut && !*pos;
    memfree(ctx, cut);
    if (!whole) return fail(1773, nullptr);
    grp->form = AF_LIST;
    grp->sel = inlinelist(ctx, inner, line);
    if (!grp->sel) return 1;
    LstKinds* k = lstkinds(ctx, grp->sel);
    // All members are looked at before the routine gives up, so one compilation reports every bad
    // one. Members that are variables are left for the run to judge.
    for (int i = 0; i < k->count; ++i) {
      uint16_t s = k->k[i].sym;
      int el, sub;
      if (k->k[i].kind != LK_TEXT) {
        fail(1716, s && s < img(ctx).nsyms ? img(ctx).syms[s].name : u"");
      } else if (img(ctx).syms[s].type == VT_TXTLIT &&
                 attrselector(ctx, chrttext(ctx, s), &el, &sub)) {
        std::u16string t(chrttext(ctx, s));
        fail(1716, t.c_str());
      }
    }
    memfree(ctx, k);
    if (lang(ctx)->cmpcount != e0) return 1;
  } else if (startsi(ctx, first, u"list:")) {
    grp->form = AF_LISTVAR;
    grp->sel = chrtsymbol(ctx, first.substr(5).c_str(), line, nullptr);
  } else {
    bool pending = false;
    grp->sel = chrtsymbol(ctx, first.c_str(), line, &pending);
    // The column is not known yet. Binding 68 remembers the group, and the final check of the
    // PRINT-CHART fills in its selector; 69 and 70 below do the same for a property word and a
    // value.
    if (pending) chrtbind(ctx, n, grp, 68, first.c_str());
    else if (!grp->sel) return fail(1716, first.c_str());
    else if (img(ctx).syms[grp->sel].type == VT_TXTLIT) {
      int el, sub;
      std::u16string t(chrttext(ctx, grp->sel));
      if (attrselector(ctx, t.c_str(), &el, &sub)) return fail(1716, t.c_str());
    }
  }
  if (it.size() < 2) return fail(1773, nullptr);

  // The property and value pairs.
  AttrProp** pt = &grp->props;
  // Item 0 is the selector, so words stand at 1, 3, 5 and their values right behind them. An error
  // in one pair mostly moves on to the next, so that further errors are found too.
  for (size_t i = 1; i < it.size(); i += 2) {
    const std::u16string& pw = it[i];
    auto* pr = static_cast<AttrProp*>(memalloc(ctx, sizeof(AttrProp)));
    *pr = AttrProp{nullptr, 0, 0, AF_SINGLE};
    bool pending = false;
    pr->prop = chrtsymbol(ctx, pw.c_str(), line, &pending);
    // Stays -1 unless the word is a literal, which leaves both the combination and the value to
    // the run.
    int prop = -1;
    if (pending) {
      chrtbind(ctx, n, pr, 69, pw.c_str());
    } else if (!pr->prop) {
      fail(1717, pw.c_str());
      continue;
    } else if (img(ctx).syms[pr->prop].type == VT_TXTLIT) {
      std::u16string t(chrttext(ctx, pr->prop));
      prop = choicecode(ctx, properties, t.c_str());
      if (prop < 0) {
        fail(1717, t.c_str());
        continue;
      }
      if (grp->form == AF_SINGLE && grp->sel && img(ctx).syms[grp->sel].type == VT_TXTLIT) {
        int el, sub;
        std::u16string st(chrttext(ctx, grp->sel));
        attrselector(ctx, st.c_str(), &el, &sub);
        // A sub-element's row takes precedence over its element's: x-axis.label is judged by the
        // row of label. Legend with color finds F in the first column of the legend's row and
        // gives 1718.
        const char* row = sub >= 0 ? subprop[sub] : el >= 0 ? elemprop[el] : nullptr;
        if (row && row[prop] != 'T') {
          cmperr(ctx, ZEL_Msg(ctx, 1718, MA_WSTR, t.c_str(), MA_WSTR, st.c_str(), MA_END), line);
          continue;
        }
      }
    }
    // The word has no value, either because the items have run out or because the item is empty,
    // so the pairing is lost and the loop ends.
    if (i + 1 >= it.size() || it[i + 1].empty()) {
      fail(1773, nullptr);
      break;
    }
    std::u16string v = unquotedlist(ctx, it[i + 1], true);
    // The order matters, since an inline list also begins with the prefix of a named one. Only the
    // prefix is removed: the parenthesis of an inline list stays, as inlinelist needs it.
    if (startsi(ctx, v, u"palette:")) pr->form = AF_PALETTE, v.erase(0, 8);
    else if (startsi(ctx, v, u"list:(")) pr->form = AF_LIST, v.erase(0, 5);
    else if (startsi(ctx, v, u"list:")) pr->form = AF_LISTVAR, v.erase(0, 5);
    // Taken anew for each pair, so an error in an earlier pair does not cost a later one its
    // check.
    unsigned before = lang(ctx)->cmpcount;
    if (pr->form == AF_LIST || (pr->form == AF_SINGLE && !v.empty() && v[0] == u'(')) {
      if (v.back() != u')') {
        cmperr(ctx, ZEL_Msg(ctx, 1391, MA_END), line);
        continue;
      }
      size_t parts = chrtitems(v.c_str()).size();
      // Without a prefix the number of parts decides: two, as in (3, 40), are a pair for location,
      // and any other number is read as a colour reference, as with (255, 0, 0).
      if (pr->form == AF_SINGLE) pr->form = parts == 2 ? AF_PAIR : AF_COLOUR;
      if (pr->form == AF_COLOUR) {
        char16_t* pos = v.data();
        pr->value = clrparse(ctx, "attributes", &pos, line);
      } else {
        pr->value = inlinelist(ctx, v, line);
      }
    } else if (!v.empty() && (v[0] == u'#' || v[0] == u'$')) {
      if (chrtspecial(v.c_str())) {
        cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, v.c_str(), MA_END), line);
        continue;
      }
      // The name is lowered before it is defined, so that its spelling in another case leads to
      // the same symbol. The sign settles the type: a number for #, a text otherwise.
      wcslower(ctx, v.data());
      pr->value = defvar(ctx, v.c_str(), v[0] == u'#' ? VT_FLTVAR : VT_TXTVAR, 0, line);
    } else if (!v.empty() && v[0] == u'&') {
      wcslower(ctx, v.data());
      vartype t = 0;
      pr->value = findvar(ctx, v.c_str(), &t);
      // The value stays 0 until the binding is resolved, and the check below treats symbol 0 as
      // not yet known.
      if (!pr->value) chrtbind(ctx, n, pr, 70, v.c_str());
    } else if (!v.empty() && v[0] == u'\'') {
      pr->value = chrtsymbol(ctx, v.c_str(), line, nullptr);
    } else if (pr->form == AF_LISTVAR || pr->form == AF_PALETTE) {
      pr->value = chrtsymbol(ctx, v.c_str(), line, nullptr);
    } else if (!v.empty() && isnumstr(v.c_str())) {
      pr->value = defvar(ctx, v.c_str(), VT_FLTLIT, 0, line);
    } else {
      cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, v.c_str(), MA_END), line);
      continue;
    }
    // What follows LIST: or PALETTE: is a name, so its symbol has to be of a text type. Symbol 0
    // is passed over, having no type to test.
    if ((pr->form == AF_LISTVAR || pr->form == AF_PALETTE) && pr->value &&
        !istxttyp(img(ctx).syms[pr->value].type)) {
      cmperr(ctx, ZEL_Msg(ctx, 1603, MA_STR, pr->form == AF_LISTVAR ? "LIST:" : "PALETTE:",
                          MA_END),
             line);
      continue;
    }
    // A routine called above has already reported this value, so the pair is dropped without a
    // second message. Only a pair that also passes the check below is linked to the group.
    if (lang(ctx)->cmpcount != before) continue;
    if (const char* m = attrpropcheck(ctx, 1, grp, prop, pr->prop, pr->form, pr->value)) {
      cmperr(ctx, m, line);
      continue;
    }
    *pt = pr;
    pt = &pr->next;
  }
  return lang(ctx)->cmpcount != e0 ? 1 : 0;
}

// Compiles one item, a name and a value, and returns 1 once it is in the node's list, or 0 after
// an error.
int chrtitem(EngineContext* ctx, ChartNode* n, int colour, const char16_t* list,
             const char16_t* line) {
  const char* keyword = colour ? "item-color" : "item-size";
  std::u16string l(list ? list : u"");
  if (!l.empty() && l.front() == u'(') l.erase(0, 1);
  if (!l.empty() && l.back() == u')') l.pop_back();
  // The cut is at the first separator only, so the separators inside a colour stay with the value.
  size_t sep = l.find(KW_LISTSEP);
  std::u16string name = sep == std::u16string::npos ? l : l.substr(0, sep);
  std::u16string val = sep == std::u16string::npos ? u"" : l.substr(sep + 1);
  for (std::u16string* s : {&name, &val}) {
    while (!s->empty() && s->back() == u' ') s->pop_back();
    while (!s->empty() && s->front() == u' ') s->erase(0, 1);
  }
  if (sep == std::u16string::npos || name.empty() || val.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1773, MA_STR, keyword, MA_END), line);
    return 0;
  }
  unsigned e0 = lang(ctx)->cmpcount;
  wcslower(ctx, name.data());
  auto* it = static_cast<ItemNode*>(memalloc(ctx, sizeof(ItemNode)));
  *it = ItemNode{nullptr, 0, 0};
  bool pending = false;
  it->name = chrtsymbol(ctx, name.c_str(), line, &pending);
  // Only a literal name can be checked against the table and for repeats now, and a declared chart
  // accepts nothing else.
  bool lit = it->name && img(ctx).syms[it->name].type == VT_TXTLIT;
  std::u16string ntext = lit ? std::u16string(chrttext(ctx, it->name)) : u"";
  if (n->declared && !lit) {
    cmperr(ctx, ZEL_Msg(ctx, 1604, MA_STR, keyword, MA_END), line);
    return 0;
  }
  if (lit) {
    const char16_t* const* names = colour ? itemcolors : itemsizes;
    bool known = false;
    for (const char16_t* const* w = names; *w && !known; ++w) known = ustrcmp(*w, ntext.c_str()) == 0;
    // The item is still recorded; the statement fails all the same.
    if (!known) chrtlistchoices(ctx, keyword, ntext.c_str(), names, line), e0 = lang(ctx)->cmpcount;
  }
  // Binding 41 stands for the item's name and 43 further down for its size, each waiting for a
  // column that is not known yet.
  if (pending) chrtbind(ctx, n, it, 41, name.c_str());

  if (colour) {
    // Parentheses are taken off and put back below, so a colour written with or without them
    // reaches clrparse in the same shape.
    if (val.front() == u'(') {
      if (val.back() != u')') {
        cmperr(ctx, ZEL_Msg(ctx, 2048, MA_STR, keyword, MA_END), line);
        return 0;
      }
      val = val.substr(1, val.size() - 2);
    }
    if (n->declared && hasvars(u"(" + val + u")")) {
      cmperr(ctx, ZEL_Msg(ctx, 1604, MA_STR, keyword, MA_END), line);
      return 0;
    }
    std::u16string paren = u"(" + val + u")";
    char16_t* pos = paren.data();
    it->value = clrparse(ctx, keyword, &pos, line);
  } else if (val[0] == u'#') {
    if (chrtspecial(val.c_str())) {
      cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, val.c_str(), MA_END), line);
      return 0;
    }
    if (n->declared) {
      cmperr(ctx, ZEL_Msg(ctx, 1604, MA_STR, keyword, MA_END), line);
      return 0;
    }
    wcslower(ctx, val.data());
    it->value = defvar(ctx, val.c_str(), VT_FLTVAR, 0, line);
  } else if (val[0] == u'&') {
    wcslower(ctx, val.data());
    vartype t = 0;
    it->value = findvar(ctx, val.c_str(), &t);
    // A column already known must be numeric, as it gives a size. An unknown one gets a binding in
    // a PRINT-CHART and is refused in a declared chart.
    if (it->value && !isnumcol(t)) {
      cmperr(ctx, ZEL_Msg(ctx, 1590, MA_STR, keyword, MA_END), line);
      return 0;
    }
    if (!it->value && n->declared) {
      cmperr(ctx, ZEL_Msg(ctx, 1604, MA_STR, keyword, MA_END), line);
      return 0;
    }
    if (!it->value) chrtbind(ctx, n, it, 43, val.c_str());
  } else {
    char16_t* end = nullptr;
    // The number has to take up the whole text: 12pt stops at the p and is refused. The smallest
    // size is 1.
    long v = ustrtol(ctx, val.c_str(), &end, 10);
    if (!end || *end) {
      if (n->declared)
        cmperr(ctx, ZEL_Msg(ctx, 1587, MA_STR, "ITEM-SIZE (2nd parameter)", MA_WSTR, val.c_str(),
                            MA_END),
               line);
      else
        cmperr(ctx, ZEL_Msg(ctx, 1590, MA_STR, keyword, MA_END), line);
      return 0;
    }
    if (v < 1) {
      cmperr(ctx, ZEL_Msg(ctx, 2088, MA_WSTR, val.c_str(), MA_STR, "ITEM-SIZE (2nd parameter)",
                          MA_END),
             line);
      return 0;
    }
    it->value = defvar(ctx, val.c_str(), VT_FLTLIT, 0, line);
  }
  // The count was read again after an unknown item name, so such an item gets past this test; an
  // error in the value does not.
  if (lang(ctx)->cmpcount != e0) return 0;

  ItemNode*& head = colour ? n->colors : n->sizes;
  // Repeats are sought among literal names, in any case of letters. What a variable will hold is
  // not known here, so itemmerge looks for repeats again at run time.
  if (lit)
    for (ItemNode* o = head; o; o = o->next)
      if (o->name && img(ctx).syms[o->name].type == VT_TXTLIT &&
          ustricmp(ctx, chrttext(ctx, o->name), ntext.c_str()) == 0) {
        std::u16string what = std::u16string(colour ? u"ITEM-COLOR (" : u"ITEM-SIZE (") + ntext + u")";
        wcsupper(ctx, what.data());
        cmperr(ctx, ZEL_Msg(ctx, 1453, MA_WSTR, what.c_str(), MA_END), line);
        return 0;
      }
  // Items are put in front, so the list runs from the last one written to the first.
  it->next = head;
  head = it;
  return 1;
}

// ---- run time: footer texts and ATTRIBUTES as records 1280 to 1285 ----

void chrtfoot(EngineContext* ctx, const ChartNode* n, int) {
  const PgmImage& g = img(ctx);
  struct { uint16_t sym; const char16_t* sel; } f[2] = {{n->v[CN_FOOTER], u"footer-text"},
                                                         {n->v[CN_SUBFOOTER], u"sub-footer-text"}};
  for (auto& e : f) {
    // Symbol 0 means the text was not given, so no record is written.
    if (!e.sym) continue;
    std::u16string t(chrttext(ctx, e.sym));
    // Only the literal word none, in any case, suppresses the record; a variable that happens to
    // hold none is written as text.
    if (g.syms[e.sym].type == VT_TXTLIT && ustricmp(ctx, t.c_str(), u"none") == 0) continue;
    LpfSlot p[3]{};
    p[0].t = e.sel;
    p[1].t = u"text";
    p[2].t = t.c_str();
    lpfemit(ctx, LPF_CHART_ATTR_TEXT, p);
  }
}

namespace {

// The run-time list a property value or a selector names (1719 when there is none).
ListRec* namedlist(EngineContext* ctx, int form, uint16_t sym, std::u16string& name, int lineno) {
  // Inline lists and pairs are stored under their own generated name, while for LIST: the symbol's
  // text is the name, read at this moment.
  const char16_t* n = form == AF_LIST || form == AF_PAIR ? lstname(ctx, sym) : chrttext(ctx, sym);
  name = n ? n : u"";
  ListRec* l = findlst(ctx, name.c_str());
  if (!l) runerr(ctx, ZEL_Msg(ctx, 1719, MA_WSTR, name.c_str(), MA_END), lineno);
  return l;
}

// A member that is not a number, or a decimal without a value, counts as 0.
double memberval(EngineContext* ctx, const ListMember& m) {
  switch (m.kind) {
    case LK_NUMBER: return m.v.f;
    case LK_INT: return m.v.i;
    case LK_DEC: return m.v.em ? Em2Float(ctx, m.v.em) : 0;
    default: return 0;
  }
}

}  // namespace

// Writes one property for one selector as one record whose kind depends on the property and, for
// color, on the sub-element. It expects a combination and value that attrpropcheck has passed.
void chrtpropemit(EngineContext* ctx, const AttrGroup*, const char16_t* item, int element,
                  int sub, const AttrProp* prop, int code, int lineno) {
  if (code < 0 || code > P_LOCATION) return;
  // Element -1 means a sub-element was named alone, so label is written as all.label.
  std::u16string sel = element == -1 ? u"all." + std::u16string(item) : std::u16string(item);
  std::u16string pname(chrttext(ctx, prop->prop));
  const PgmImage& g = img(ctx);
  const varent* v = prop->value && prop->value < g.nsyms ? &g.syms[prop->value] : nullptr;
  LpfSlot p[4]{};
  p[0].t = sel.c_str();
  p[1].t = pname.c_str();
  std::u16string text;
  std::u16string lname;
  switch (code) {
    case P_COLOR: {
      p[1].t = u"color";
      if (sub == S_GRID) {
        p[2].i = clreval(ctx, prop->value, lineno);
        lpfemit(ctx, LPF_CHART_ATTR_COLOR, p);
        return;
      }
      // Slots 0 to 2 hold selector, property and count, and the values follow from slot 3. A
      // palette of four colours makes seven slots with a count of 4.
      std::vector<LpfSlot> q(3);
      q[0] = p[0], q[1] = p[1];
      if (prop->form == AF_PALETTE) {
        std::u16string pal(chrttext(ctx, prop->value));
        const int32_t* vals = palfind(ctx, pal.c_str());
        if (!vals) runerr(ctx, ZEL_Msg(ctx, 2056, MA_WSTR, pal.c_str(), MA_END), lineno);
        // Entry 0 of a palette is the number of its colours, which follow from entry 1.
        for (int i = 1; i <= vals[0]; ++i) q.emplace_back().i = vals[i];
      } else {
        ListRec* l = namedlist(ctx, prop->form, prop->value, lname, lineno);
        for (int32_t i = 0; i < l->count; ++i) {
          // Needed although the values were checked before, because that check passes over member
          // kinds it does not judge.
          if (l->m[i].kind != LK_COLOUR)
            runerr(ctx, ZEL_Msg(ctx, 1721, MA_STR, "color", MA_WSTR, lname.c_str(), MA_END), lineno);
          q.emplace_back().i = l->m[i].v.rgb;
        }
      }
      // The count comes from the final size, and the slots are handed over only now, since growing
      // the vector may move them.
      q[2].i = int32_t(q.size() - 3);
      lpfemit(ctx, LPF_CHART_ATTR_COLORS, q.data());
      return;
    }
    case P_STYLE: {
      ListRec* l = namedlist(ctx, prop->form, prop->value, lname, lineno);
      std::vector<LpfSlot> q(3);
      q[0] = p[0];
      q[1].t = u"style";
      for (int32_t i = 0; i < l->count; ++i) {
        // The word is written as it stands in the list, so the member must be a text.
        if (l->m[i].kind != LK_TEXT)
          runerr(ctx, ZEL_Msg(ctx, 1721, MA_STR, "style", MA_WSTR, lname.c_str(), MA_END), lineno);
        q.emplace_back().t = l->m[i].v.text;
      }
      q[2].i = int32_t(q.size() - 3);
      lpfemit(ctx, LPF_CHART_ATTR_STYLES, q.data());
      return;
    }
    case P_FONTSTYLE: {
      // One blank between words, none around them.
      for (const char16_t* c = chrttext(ctx, prop->value); *c; ++c)
        if (*c != u' ' || (!text.empty() && text.back() != u' ')) text += *c;
      // The loop lets at most one blank through at the end, so removing one suffices.
      if (!text.empty() && text.back() == u' ') text.pop_back();
      p[2].t = text.c_str();
      lpfemit(ctx, LPF_CHART_ATTR_TEXT, p);
      return;
    }
    case P_SORT:
    case P_TMETHOD:
      text = chrttext(ctx, prop->value);
      p[2].t = text.c_str();
      lpfemit(ctx, LPF_CHART_ATTR_TEXT, p);
      return;
    case P_BACK:
    case P_FORE:
      p[2].i = clreval(ctx, prop->value, lineno);
      lpfemit(ctx, LPF_CHART_ATTR_COLOR, p);
      return;
    case P_LOCATION: {
      if (prop->form == AF_SINGLE) {
        text = chrttext(ctx, prop->value);
        // The word takes the second slot. For a pair that slot is null and the two numbers go into
        // the third and fourth, which tells the forms apart.
        p[1].t = text.c_str();
        lpfemit(ctx, LPF_CHART_ATTR_PLACE, p);
        return;
      }
      ListRec* l = namedlist(ctx, prop->form, prop->value, lname, lineno);
      p[1].t = nullptr;
      for (int k = 0; k < 2; ++k) {
        // A member the list does not have gives 0. The others become whole numbers, each kind by
        // its own conversion.
        const ListMember* m = k < l->count ? &l->m[k] : nullptr;
        p[2 + k].i = !m ? 0 : m->kind == LK_INT ? m->v.i
                     : m->kind == LK_DEC ? (m->v.em ? Em2Int(ctx, m->v.em) : 0)
                                         : dblfit(ctx, memberval(ctx, *m), lineno);
      }
      lpfemit(ctx, LPF_CHART_ATTR_PLACE, p);
      return;
    }
    default: {
      double x = v ? fltof(ctx, v) : 0;
      // Fifteen decimals are written and the idle ones cut off: 0.5 ends as 0.5, and 45 loses its
      // zeros and then its point. The test for a point protects the zeros of a text without one,
      // such as 100.
      chrtdtow(ctx, x, 15, text);
      if (text.find(u'.') != std::u16string::npos) {
        while (!text.empty() && text.back() == u'0') text.pop_back();
        if (!text.empty() && text.back() == u'.') text.pop_back();
      }
      p[2].t = text.c_str();
      lpfemit(ctx, LPF_CHART_ATTR_VALUE, p);
      return;
    }
  }
}

// Writes the ATTRIBUTES records of a chart at run time and repeats the compiler's checks with the
// values variables hold now. A chart name on the node must be that of a declared chart, else 1694.
void chrtattremit(EngineContext* ctx, const ChartNode* n, int lineno) {
  const ChartNode* d = nullptr;
  if (n->v[CN_NAME]) {
    std::u16string name(chrttext(ctx, n->v[CN_NAME]));
    d = chrtdeclared(ctx, name.c_str(), nullptr);
    if (!d) runerr(ctx, ZEL_Msg(ctx, 1694, MA_WSTR, name.c_str(), MA_END), lineno);
  }
  // The declared chart's groups come first and the statement's after them. Without a name d is
  // null and only the statement's are written.
  for (const ChartNode* owner : {d, n})
    for (const AttrGroup* grp = owner ? owner->groups : nullptr; grp; grp = grp->next) {
      // The selectors are parsed once per group and used for all its properties.
      std::vector<Sel> sels;
      std::u16string lname;
      if (grp->form == AF_SINGLE) {
        Sel s{-1, -1, chrttext(ctx, grp->sel)};
        if (attrselector(ctx, s.text.c_str(), &s.el, &s.sub))
          runerr(ctx, ZEL_Msg(ctx, 1716, MA_WSTR, s.text.c_str(), MA_END), lineno);
        sels.push_back(s);
      } else {
        ListRec* l = namedlist(ctx, grp->form, grp->sel, lname, lineno);
        for (int32_t i = 0; i < l->count; ++i) {
          if (l->m[i].kind != LK_TEXT) {
            // A member that is not a text stops the run for a list taken by name. In an inline
            // list it is skipped, since the compiler reports such members itself.
            if (grp->form == AF_LISTVAR)
              runerr(ctx, ZEL_Msg(ctx, 1720, MA_WSTR, lname.c_str(), MA_END), lineno);
            continue;
          }
          Sel s{-1, -1, l->m[i].v.text};
          if (attrselector(ctx, s.text.c_str(), &s.el, &s.sub))
            runerr(ctx, ZEL_Msg(ctx, 1716, MA_WSTR, s.text.c_str(), MA_END), lineno);
          sels.push_back(s);
        }
      }
      for (const AttrProp* p = grp->props; p; p = p->next) {
        std::u16string pname(chrttext(ctx, p->prop));
        // The word is looked up again because it may come from a variable or column.
        int code = choicecode(ctx, properties, pname.c_str());
        if (code < 0) runerr(ctx, ZEL_Msg(ctx, 1717, MA_WSTR, pname.c_str(), MA_END), lineno);
        // Every selector is tested before the first record of this property goes out. A selector
        // without a sub-element has an element here, because parsing succeeded, so the index is
        // within elemprop.
        for (const Sel& s : sels) {
          const char* row = s.sub >= 0 ? subprop[s.sub] : elemprop[s.el];
          if (row[code] != 'T')
            runerr(ctx, ZEL_Msg(ctx, 1718, MA_WSTR, pname.c_str(), MA_WSTR, s.text.c_str(), MA_END),
                   lineno);
        }
        if (const char* m = attrpropcheck(ctx, 0, grp, code, p->prop, p->form, p->value))
          runerr(ctx, m, lineno);
        // Each selector gets its own record, property by property: two selectors with three
        // properties make six records.
        for (const Sel& s : sels) chrtpropemit(ctx, grp, s.text.c_str(), s.el, s.sub, p, code, lineno);
      }
    }
}
