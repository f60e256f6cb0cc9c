// The scripted ODBC driver: handles are plain records, results come from the script.
#include "platform/odbc/tests/odbcfake.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "platform/unikit/utf.h"

namespace {

// The one script behind every handle: tests put results and failures in, and the call log and the
// counts of open handles come out.
FakeScript script;

// Environments and connections are plain Handles. They travel as void pointers and are cast back
// to Handle even when they are statements, so Handle must stay the first base of Stmt.
struct Handle {
  int16_t kind;
  std::deque<FakeDiag> diags;
};
// Where a fetch writes a column. The buffers belong to the caller and must live as long as the
// statement may fetch.
struct Bound {
  int16_t ctype;
  char* buf;
  OdbcLen buflen;
  OdbcLen* ind;
};
// A statement with its bindings and its current result. The bindings outlast closing and running
// again; the result is a copy, so a script changed after execution does not alter rows still to be
// fetched.
struct Stmt : Handle {
  Handle* dbc;
  std::map<uint16_t, Bound> cols;
  std::vector<FakeCol> rcols;
  std::vector<FakeRow> rrows;
  // Index of the row the next fetch delivers; equal to the number of rows once all are read.
  size_t next = 0;
  bool open = false;
  uintptr_t rowset = 1;
};

// Every call starts its handle's diagnostics afresh.
void fresh(OdbcHandle h) {
  if (h) static_cast<Handle*>(h)->diags.clear();
}

// Calls are logged before their outcome is settled, so refused ones appear in the list too.
// Arguments follow the name after a colon where a call logs them.
void log(const std::string& s) { script.calls.push_back(s); }
// Keeps the low byte of each unit, which suits the ASCII digits of dates and numbers that put
// reads.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
// The characters of a wide call's text in UTF-8, a surrogate pair as its character.
std::string utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. The
    // increment consumes the second half; a surrogate without its partner is encoded alone in
    // three bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A call named in the script fails with its records.
bool failing(Handle* h, const char* call) {
  // The records are copied, not taken, so the named call goes on failing until the script changes.
  if (script.failon != call) return false;
  for (const FakeDiag& d : script.faildiags) h->diags.push_back(d);
  return true;
}
// Returns the error code so that a call can record its reason and leave in one statement; the
// native code is 0.
int16_t fail(Handle* h, const std::u16string& state, const std::u16string& msg) {
  h->diags.push_back({state, 0, msg});
  return ODBC_ERROR;
}

// One value into element `row` of a bound column (timestamps packed at 16 bytes).
void put(const Bound& b, size_t row, const std::optional<std::u16string>& v) {
  OdbcLen* ind = b.ind ? b.ind + row : nullptr;
  if (!v) {
    // A null value shows only in the indicator; the buffer keeps what it held.
    if (ind) *ind = -1;
    return;
  }
  switch (b.ctype) {
    case 11: {
      struct { int16_t y; uint16_t mo, d, h, mi, s; uint32_t f; } ts{};
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      unsigned long frac = 0;
      std::string t = narrow(*v);
      // Parts missing from the text stay 0, so a bare date means midnight. A fraction of six
      // digits is in microseconds: .123456 becomes 123456000 in the record.
      sscanf(t.c_str(), "%d-%d-%d %d:%d:%d.%lu", &y, &mo, &d, &h, &mi, &s, &frac);
      ts = {int16_t(y), uint16_t(mo), uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s),
            uint32_t(frac * 1000)};
      memcpy(b.buf + row * 16, &ts, 16);
      if (ind) *ind = 16;
      break;
    }
    case 4: {
      // The script's text must begin with a number, since stol throws otherwise.
      int32_t n = int32_t(std::stol(narrow(*v)));
      memcpy(b.buf + row * 4, &n, 4);
      if (ind) *ind = 4;
      break;
    }
    case -8: {
      char* p = b.buf + row * b.buflen;
      // One unit is kept for the terminator: a buffer of 10 bytes takes 4 units. The indicator
      // still reports the full length, 12 bytes for "abcdef", by which the caller can tell that
      // the value was cut.
      size_t units = std::min<size_t>(v->size(), size_t(b.buflen / 2) - 1);
      memcpy(p, v->data(), units * 2);
      memset(p + units * 2, 0, 2);
      if (ind) *ind = OdbcLen(v->size() * 2);
      break;
    }
    default: {
      std::string s = utf16to8(*v);
      // Text elements lie buflen bytes apart, while the fixed-size types above are packed by their
      // own size.
      char* p = b.buf + row * b.buflen;
      size_t n = std::min<size_t>(s.size(), size_t(b.buflen) - 1);
      memcpy(p, s.data(), n);
      p[n] = 0;
      if (ind) *ind = OdbcLen(s.size());
    }
  }
}

// Replaces any earlier result and rewinds to its first row; the bindings and the rowset size stay
// as they were set.
void startresult(Stmt* s, std::vector<FakeCol> cols, std::vector<FakeRow> rows) {
  s->rcols = std::move(cols);
  s->rrows = std::move(rows);
  s->next = 0;
  s->open = true;
}

int16_t allocenv(OdbcHandle* env) {
  log("allocenv");
  *env = new Handle{OH_ENV, {}};
  return ODBC_OK;
}
int16_t freeenv(OdbcHandle env) {
  log("freeenv");
  delete static_cast<Handle*>(env);
  return ODBC_OK;
}
int16_t allocconnect(OdbcHandle env, OdbcHandle* dbc, const char* charset, int* honoured) {
  log("allocconnect");
  // Any character set asked for counts as honoured when the script converts; its name is not
  // looked at.
  if (honoured) *honoured = charset && script.converts ? 1 : 0;
  *dbc = new Handle{OH_DBC, {}};
  // Falls again in freeconnect and not in disconnect, so a count above zero shows handles not yet
  // freed.
  script.openconns++;
  return ODBC_OK;
}
int16_t freeconnect(OdbcHandle dbc) {
  log("freeconnect");
  delete static_cast<Handle*>(dbc);
  script.openconns--;
  return ODBC_OK;
}
int16_t driverconnect(OdbcHandle dbc, void* win, const char* in, char* out, int16_t outmax,
                      int16_t* outlen, uint16_t completion) {
  fresh(dbc);
  auto* h = static_cast<Handle*>(dbc);
  std::string text(in);
  log("driverconnect:" + text);
  // On a scripted failure the output text and its length are left unwritten.
  if (!script.connectfail.empty()) {
    for (const FakeDiag& d : script.connectfail) h->diags.push_back(d);
    return ODBC_ERROR;
  }
  // The completed text is the input itself, cut to leave room for the terminator, so outmax must
  // be at least 1. outlen gives the length after the cut.
  size_t n = std::min<size_t>(text.size(), size_t(outmax) - 1);
  memcpy(out, text.data(), n);
  out[n] = 0;
  if (outlen) *outlen = int16_t(n);
  return ODBC_OK;
}
int16_t disconnect(OdbcHandle dbc) {
  log("disconnect");
  return ODBC_OK;
}
int16_t getinfo(OdbcHandle dbc, uint16_t item, void* buf, int16_t buflen, int16_t* len) {
  fresh(dbc);
  log("getinfo:" + std::to_string(item));
  switch (item) {
    case OI_DBMS_NAME: {
      // buflen counts bytes and the name counts units: 12 bytes hold 5 units and the terminator.
      // The length reported is in bytes again, without the terminator.
      size_t n = std::min<size_t>(script.dbms.size(), size_t(buflen / 2) - 1);
      memcpy(buf, script.dbms.data(), n * 2);
      static_cast<char16_t*>(buf)[n] = 0;
      if (len) *len = int16_t(n * 2);
      return ODBC_OK;
    }
    // The numeric items are written as 16-bit words, whatever buflen says, and leave len alone.
    case OI_ACTIVE_STATEMENTS: *static_cast<uint16_t*>(buf) = uint16_t(script.active); return ODBC_OK;
    case OI_CURSOR_COMMIT: *static_cast<uint16_t*>(buf) = uint16_t(script.cursorcommit); return ODBC_OK;
    case OI_CURSOR_ROLLBACK: *static_cast<uint16_t*>(buf) = uint16_t(script.cursorrollback); return ODBC_OK;
    case OI_TXN_CAPABLE: *static_cast<uint16_t*>(buf) = uint16_t(script.txncapable); return ODBC_OK;
  }
  return fail(static_cast<Handle*>(dbc), u"HYC00", u"[fake] information item not supported");
}
int16_t setconnectoption(OdbcHandle dbc, uint16_t option, uintptr_t value) {
  fresh(dbc);
  auto* h = static_cast<Handle*>(dbc);
  log("setconnectoption:" + std::to_string(option) + "=" + std::to_string(value));
  // Refuses every option, before auto-commit is considered. setconnectattr does not look at this
  // switch, so the same setting can still succeed by that road.
  if (script.connectoption_im001) return fail(h, u"IM001", u"[fake] function not supported");
  if (option == OO_AUTOCOMMIT && !script.autocommitstate.empty())
    return fail(h, script.autocommitstate, u"[fake] auto-commit cannot be switched off");
  return ODBC_OK;
}
int16_t setconnectattr(OdbcHandle dbc, int32_t attr, uintptr_t value) {
  fresh(dbc);
  auto* h = static_cast<Handle*>(dbc);
  log("setconnectattr:" + std::to_string(attr) + "=" + std::to_string(value));
  if (attr == OO_AUTOCOMMIT && !script.autocommitstate.empty())
    return fail(h, script.autocommitstate, u"[fake] auto-commit cannot be switched off");
  return ODBC_OK;
}
int16_t transact(OdbcHandle env, OdbcHandle dbc, uint16_t type) {
  fresh(dbc);
  // Logged before the scripted failure, so the log shows the attempt and not its success.
  log(type == OT_COMMIT ? "commit" : "rollback");
  if (failing(static_cast<Handle*>(dbc), "transact")) return ODBC_ERROR;
  return ODBC_OK;
}
int16_t allocstmt(OdbcHandle dbc, OdbcHandle* stmt) {
  fresh(dbc);
  log("allocstmt");
  auto* h = static_cast<Handle*>(dbc);
  // No statement exists yet, so the records go to the connection, and the caller must read them
  // there.
  if (failing(h, "allocstmt")) return ODBC_ERROR;
  auto* s = new Stmt{};
  s->kind = OH_STMT;
  s->dbc = h;
  *stmt = s;
  script.openstmts++;
  return ODBC_OK;
}
int16_t freestmt(OdbcHandle stmt, uint16_t option) {
  auto* s = static_cast<Stmt*>(stmt);
  log(option == OF_DROP ? "dropstmt" : "closestmt");
  // Dropping frees the record and ends the handle. Any other option only closes the cursor: a
  // later fetch reports 24000 until the statement runs again, and the bindings remain.
  if (option == OF_DROP) {
    delete s;
    script.openstmts--;
  } else {
    s->open = false;
  }
  return ODBC_OK;
}
int16_t setstmtoption(OdbcHandle stmt, uint16_t option, uintptr_t value) {
  fresh(stmt);
  log("setstmtoption:" + std::to_string(option) + "=" + std::to_string(value));
  // Checked before anything is stored, so a refused rowset size leaves the earlier one in force.
  if (std::find(script.refusedoptions.begin(), script.refusedoptions.end(), option) !=
      script.refusedoptions.end())
    return fail(static_cast<Handle*>(stmt), script.refusedstate, u"[fake] option refused");
  // A size of 0 counts as 1, otherwise extendedfetch would report success without moving on.
  if (option == OS_ROWSET_SIZE) static_cast<Stmt*>(stmt)->rowset = value ? value : 1;
  // Refused even when the script does not list it.
  if (option == OS_DEFER_PREPARE)
    return fail(static_cast<Handle*>(stmt), u"S1092", u"[fake] option not recognised");
  return ODBC_OK;
}
int16_t getstmtattr(OdbcHandle stmt, int32_t attr, void* buf, int32_t buflen, int32_t* len) {
  fresh(stmt);
  log("getstmtattr:" + std::to_string(attr));
  // Nothing is written to buf, so no descriptor handle can be had from here.
  return fail(static_cast<Handle*>(stmt), u"IM001", u"[fake] function not supported");
}
int16_t setdescfield(OdbcHandle desc, int16_t rec, int16_t field, void* value, int32_t len) {
  log("setdescfield");
  return ODBC_ERROR;
}
int16_t prepare(OdbcHandle stmt, const char16_t* text) {
  fresh(stmt);
  // The text is only logged, not kept: execute answers from the script whatever was prepared.
  log("prepare:" + utf8(text));
  return failing(static_cast<Handle*>(stmt), "prepare") ? ODBC_ERROR : ODBC_OK;
}
// Shared by execute and both direct forms. A failure named in the script comes first, then its
// return code; only ODBC_OK and ODBC_INFO open a result. Other codes are passed on and leave an
// earlier result as it was.
int16_t run(Stmt* s, const char* call) {
  if (failing(s, call)) return ODBC_ERROR;
  if (script.execrc != ODBC_OK && script.execrc != ODBC_INFO) {
    if (script.execrc == ODBC_ERROR) s->diags.push_back({u"S1000", 1, u"[fake] execution failed"});
    return script.execrc;
  }
  startresult(s, script.cols, script.rows);
  return script.execrc;
}
int16_t execdirect(OdbcHandle stmt, const char16_t* text) {
  fresh(stmt);
  log("execdirect:" + utf8(text));
  return run(static_cast<Stmt*>(stmt), "execdirect");
}
// The narrow forms log their bytes as they came.
int16_t nprepare(OdbcHandle stmt, const char* text) {
  fresh(stmt);
  log("nprepare:" + std::string(text));
  return failing(static_cast<Handle*>(stmt), "prepare") ? ODBC_ERROR : ODBC_OK;
}
int16_t nexecdirect(OdbcHandle stmt, const char* text) {
  fresh(stmt);
  log("nexecdirect:" + std::string(text));
  // Fails under the wide form's name, so one script entry covers both forms, as with prepare.
  return run(static_cast<Stmt*>(stmt), "execdirect");
}
int16_t execute(OdbcHandle stmt) {
  fresh(stmt);
  log("execute");
  return run(static_cast<Stmt*>(stmt), "execute");
}
int16_t numresultcols(OdbcHandle stmt, int16_t* count) {
  fresh(stmt);
  // Counted from the script and not from the statement, so the answer is there before execution.
  log("numresultcols");
  *count = int16_t(script.cols.size());
  return ODBC_OK;
}
int16_t colattributes(OdbcHandle stmt, uint16_t col, uint16_t field, char16_t* text,
                      int16_t textmax, int16_t* textlen, OdbcLen* number) {
  fresh(stmt);
  log("colattributes:" + std::to_string(col) + "," + std::to_string(field));
  // Columns count from 1, hence the refusal of 0 and the shift by one below.
  if (col < 1 || col > script.cols.size())
    return fail(static_cast<Handle*>(stmt), u"S1002", u"[fake] invalid column number");
  const FakeCol& c = script.cols[col - 1];
  // Every field but the type is answered with the column's size; the text outputs are not touched.
  if (number) *number = field == OA_TYPE ? c.sqltype : c.size;
  return ODBC_OK;
}
int16_t describecol(OdbcHandle stmt, uint16_t col, char16_t* name, int16_t namemax,
                    int16_t* namelen, int16_t* sqltype, uint64_t* size, int16_t* digits,
                    int16_t* nullable) {
  fresh(stmt);
  log("describecol:" + std::to_string(col));
  if (col < 1 || col > script.cols.size())
    return fail(static_cast<Handle*>(stmt), u"S1002", u"[fake] invalid column number");
  const FakeCol& c = script.cols[col - 1];
  // The name is cut to leave room for its terminator, and namelen reports the cut length. namemax
  // counts here even when no name buffer is given.
  size_t n = std::min<size_t>(c.name.size(), size_t(namemax) - 1);
  if (name) memcpy(name, c.name.data(), n * 2), name[n] = 0;
  if (namelen) *namelen = int16_t(n);
  if (sqltype) *sqltype = c.sqltype;
  if (size) *size = uint64_t(c.size);
  if (digits) *digits = 0;
  if (nullable) *nullable = 1;
  return ODBC_OK;
}
int16_t bindcol(OdbcHandle stmt, uint16_t col, int16_t ctype, void* buf, OdbcLen buflen,
                OdbcLen* ind) {
  fresh(stmt);
  log("bindcol:" + std::to_string(col) + "," + std::to_string(ctype) + "," + std::to_string(buflen));
  // Binding a column again replaces its entry. The entry is stored even when the script then makes
  // the call fail.
  static_cast<Stmt*>(stmt)->cols[col] = {ctype, static_cast<char*>(buf), buflen, ind};
  return failing(static_cast<Handle*>(stmt), "bindcol") ? ODBC_ERROR : ODBC_OK;
}
int16_t bindparameter(OdbcHandle stmt, uint16_t par, int16_t kind, int16_t ctype, int16_t sqltype,
                      uint64_t colsize, int16_t digits, void* buf, OdbcLen buflen, OdbcLen* ind) {
  fresh(stmt);
  // The last number is the indicator's value at the moment of binding, or 0 without one. The
  // parameter is not kept, so its value has no effect on the result.
  log("bindparameter:" + std::to_string(par) + "," + std::to_string(kind) + "," +
      std::to_string(ctype) + "," + std::to_string(sqltype) + "," + std::to_string(colsize) + "," +
      std::to_string(digits) + "," + std::to_string(buflen) + "," + std::to_string(ind ? *ind : 0));
  return failing(static_cast<Handle*>(stmt), "bindparameter") ? ODBC_ERROR : ODBC_OK;
}
int16_t rowcount(OdbcHandle stmt, OdbcLen* count) {
  fresh(stmt);
  log("rowcount");
  *count = script.rowcount;
  return ODBC_OK;
}
// Moves one row into element `row` of every bound column and steps on; the caller makes sure that
// a row is left. A column bound beyond the row's width receives null, such as column 3 of a row
// with 2 values.
void deliver(Stmt* s, size_t row) {
  for (auto& [col, b] : s->cols)
    put(b, row, col <= s->rrows[s->next].size() ? s->rrows[s->next][col - 1] : std::nullopt);
  s->next++;
}
int16_t fetch(OdbcHandle stmt) {
  fresh(stmt);
  auto* s = static_cast<Stmt*>(stmt);
  log("fetch");
  // A scripted failure goes before the cursor check and consumes no row.
  if (failing(s, "fetch")) return ODBC_ERROR;
  if (!s->open) return fail(s, u"24000", u"[fake] invalid cursor state");
  // The cursor stays open at the end, so fetching again reports the end again and not an invalid
  // state.
  if (s->next >= s->rrows.size()) return ODBC_NODATA;
  // Fills element 0 whatever the rowset size, unlike extendedfetch.
  deliver(s, 0);
  return ODBC_OK;
}
int16_t extendedfetch(OdbcHandle stmt, uint16_t orientation, OdbcLen offset, uint64_t* rows,
                      uint16_t* status) {
  fresh(stmt);
  auto* s = static_cast<Stmt*>(stmt);
  log("extendedfetch");
  // Has its own state apart from the named failures and affects this call alone; fetch goes on
  // working on the same result.
  if (!script.extfetchstate.empty())
    return fail(s, script.extfetchstate, u"[fake] rowsets are not supported");
  if (failing(s, "extendedfetch")) return ODBC_ERROR;
  if (!s->open) return fail(s, u"24000", u"[fake] invalid cursor state");
  if (s->next >= s->rrows.size()) return ODBC_NODATA;
  size_t n = 0;
  // With a rowset of 3 and 5 rows the calls deliver 3 rows, then 2, then report the end. Elements
  // and status words past the last row keep their old content.
  while (n < s->rowset && s->next < s->rrows.size()) {
    deliver(s, n);
    if (status) status[n] = 0;
    n++;
  }
  // The script may report a count that differs from the rows really delivered; a negative value
  // gives the true one.
  if (rows) *rows = script.fetchedcount >= 0 ? uint64_t(script.fetchedcount) : n;
  return ODBC_OK;
}
int16_t gettypeinfo(OdbcHandle stmt, int16_t sqltype) {
  fresh(stmt);
  log("gettypeinfo:" + std::to_string(sqltype));
  auto* s = static_cast<Stmt*>(stmt);
  const char16_t* size = sqltype == -10 ? u"1073741823" : u"4000";
  // Opens a result of its own with a single row, whichever type is asked about. The column calls
  // still describe the script's columns, not these three.
  startresult(s, {{u"TYPE_NAME", 12, 32}, {u"DATA_TYPE", 5, 6}, {u"COLUMN_SIZE", 4, 11}},
              {{u"t", u"0", std::u16string(size)}});
  return ODBC_OK;
}
// One record into the caller's fields, the message cut to its buffer.
int16_t givediag(const FakeDiag& d, char16_t* state, int32_t* native, char16_t* msg,
                 int16_t msgmax, int16_t* msglen) {
  // Five characters and the terminator, so a scripted state must not be shorter than five.
  memcpy(state, d.state.c_str(), 6 * 2);
  if (native) *native = d.native;
  size_t n = std::min<size_t>(d.msg.size(), size_t(msgmax) - 1);
  memcpy(msg, d.msg.data(), n * 2);
  msg[n] = 0;
  if (msglen) *msglen = int16_t(n);
  return ODBC_OK;
}
int16_t error(OdbcHandle env, OdbcHandle dbc, OdbcHandle stmt, char16_t* state, int32_t* native,
              char16_t* msg, int16_t msgmax, int16_t* msglen) {
  log("error");
  // Only the most specific handle is read: a statement without records gives ODBC_NODATA even if
  // its connection has some.
  auto* h = static_cast<Handle*>(stmt ? stmt : dbc ? dbc : env);
  if (!h || h->diags.empty()) return ODBC_NODATA;
  // Copied before it is removed, as each record is handed out once. The diagnostic calls do not
  // clear the handle first, or there would be nothing to read.
  FakeDiag d = h->diags.front();
  h->diags.pop_front();
  return givediag(d, state, native, msg, msgmax, msglen);
}
int16_t getdiagfield(int16_t htype, OdbcHandle h, int16_t rec, int16_t field, void* buf,
                     int16_t buflen, int16_t* len) {
  log("getdiagfield");
  auto* hd = static_cast<Handle*>(h);
  if (!hd || rec < 1 || size_t(rec) > hd->diags.size() || field != OD_SQLSTATE) return ODBC_NODATA;
  memcpy(buf, hd->diags[rec - 1].state.c_str(), 6 * 2);
  // Five units of two bytes, the terminator not counted.
  if (len) *len = 10;
  return ODBC_OK;
}
int16_t diagrec(int16_t htype, OdbcHandle h, int16_t rec, char16_t* state, int32_t* native,
                char16_t* msg, int16_t msgmax, int16_t* msglen) {
  log("diagrec");
  auto* hd = static_cast<Handle*>(h);
  if (!hd || rec < 1 || size_t(rec) > hd->diags.size()) return ODBC_NODATA;
  // The record stays in the queue, so the same number reads it again, unlike error.
  return givediag(hd->diags[size_t(rec) - 1], state, native, msg, msgmax, msglen);
}

int widecalls(OdbcHandle) {
  log("widecalls");
  return script.widecalls;
}

// Filled by position, so the order must follow the members of OdbcApi. Neighbours with the same
// signature, such as nprepare and nexecdirect, would change places without a compile error.
const OdbcApi fake = {
    "fake",       allocenv,      freeenv,     allocconnect,  freeconnect,   driverconnect,
    disconnect,   getinfo,       setconnectoption, setconnectattr, transact, allocstmt,
    freestmt,     setstmtoption, getstmtattr, setdescfield,  prepare,       execdirect,
    nprepare,     nexecdirect,   execute,      numresultcols, colattributes, describecol, bindcol,       bindparameter,
    rowcount,     fetch,         extendedfetch, gettypeinfo, error,         getdiagfield,
    diagrec,      widecalls};

}  // namespace

FakeScript& fakescript() { return script; }
// Also empties the log and the counts of open handles. Handles from before must be freed first, or
// freeing them later takes the new counts below their start.
void fakereset() { script = FakeScript{}; }
const OdbcApi& odbcfake() { return fake; }
// Compares whole entries, arguments included: "prepare" alone does not match a logged
// "prepare:select 1".
bool fakecalled(const std::string& call) {
  return std::find(script.calls.begin(), script.calls.end(), call) != script.calls.end();
}
