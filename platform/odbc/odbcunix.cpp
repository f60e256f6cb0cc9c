// The entry-point table over unixODBC. Its SQLWCHAR is 16-bit, the same units as engine text.
#include <dlfcn.h>
#include <locale.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/odbc/odbc.h"
#include "platform/os/os.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide text is 16-bit");
static_assert(sizeof(SQLLEN) == sizeof(OdbcLen), "indicator words are pointer-sized");

namespace {

// The driver manager is opened when a run first asks for an environment: every other call
// works on a handle that came from it.
#define ODBCLIB_CALLS(X) X(SQLAllocHandle) X(SQLSetEnvAttr) X(SQLFreeHandle) X(SQLDriverConnect) \
  X(SQLDisconnect) X(SQLGetInfoW) X(SQLSetConnectOptionW) X(SQLSetConnectAttrW) X(SQLTransact) \
  X(SQLFreeStmt) X(SQLSetStmtOption) X(SQLGetStmtAttrW) X(SQLSetDescFieldW) X(SQLPrepareW) \
  X(SQLExecDirectW) X(SQLPrepare) X(SQLExecDirect) X(SQLExecute) X(SQLNumResultCols) \
  X(SQLColAttributesW) X(SQLDescribeColW) \
  X(SQLBindCol) X(SQLBindParameter) X(SQLRowCount) X(SQLFetch) X(SQLExtendedFetch) \
  X(SQLGetTypeInfoW) X(SQLErrorW) X(SQLGetDiagFieldW) X(SQLGetDiagRecW) X(SQLDataSourcesW)
OSLIB_DEFINE(ODBCLIB_CALLS, dm, dmlib, ZEL_ODBC_SONAME, dmready)

SQLWCHAR* w(char16_t* p) { return reinterpret_cast<SQLWCHAR*>(p); }
SQLWCHAR* w(const char16_t* p) {
  return const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(p));
}
SQLCHAR* b(const char* p) { return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(p)); }

// A locale of the process's own rules but for its character type, which is charset; null when
// the system has no such locale. Only UTF-8 is asked for, which every system of ours has.
locale_t ctypelocale(const char* charset) {
  if (!charset || strcmp(charset, "UTF-8") != 0) return nullptr;
  for (const char* name : {"C.UTF-8", "C.utf8"}) {
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (!base) return nullptr;
    if (locale_t l = newlocale(LC_CTYPE_MASK, name, base)) return l;
    freelocale(base);
  }
  return nullptr;
}

int16_t allocenv(OdbcHandle* env) {
  *env = SQL_NULL_HENV;
  if (!dmready()) return ODBC_ERROR;
  SQLHENV h = SQL_NULL_HENV;
  SQLRETURN rc = dm.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h);
  if (SQL_SUCCEEDED(rc))
    dm.SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
  *env = h;
  return rc;
}
int16_t freeenv(OdbcHandle env) { return dm.SQLFreeHandle(SQL_HANDLE_ENV, env); }
// The driver manager settles, as it makes a connection handle, the character set in which it
// hands a driver without the wide calls their text: the one of LC_CTYPE in force on the calling
// thread. The asked one is in force on this thread for this call alone, so that nothing else of
// the process (number formats, other libraries, the drivers) sees it.
int16_t allocconnect(OdbcHandle env, OdbcHandle* dbc, const char* charset, int* honoured) {
  locale_t want = ctypelocale(charset);
  locale_t was = want ? uselocale(want) : nullptr;
  SQLHDBC h = SQL_NULL_HDBC;
  SQLRETURN rc = dm.SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
  if (want) {
    uselocale(was);
    freelocale(want);
  }
  if (honoured) *honoured = want ? 1 : 0;
  *dbc = h;
  return rc;
}
int16_t freeconnect(OdbcHandle dbc) { return dm.SQLFreeHandle(SQL_HANDLE_DBC, dbc); }
int16_t driverconnect(OdbcHandle dbc, void* win, const char* in, char* out, int16_t outmax,
                      int16_t* outlen, uint16_t completion) {
  return dm.SQLDriverConnect(dbc, static_cast<SQLHWND>(win), b(in), SQL_NTS,
                             reinterpret_cast<SQLCHAR*>(out), outmax, outlen, completion);
}
int16_t disconnect(OdbcHandle dbc) { return dm.SQLDisconnect(dbc); }
int16_t getinfo(OdbcHandle dbc, uint16_t item, void* buf, int16_t buflen, int16_t* len) {
  return dm.SQLGetInfoW(dbc, item, buf, buflen, len);
}
int16_t setconnectoption(OdbcHandle dbc, uint16_t option, uintptr_t value) {
  return dm.SQLSetConnectOptionW(dbc, option, value);
}
int16_t setconnectattr(OdbcHandle dbc, int32_t attr, uintptr_t value) {
  return dm.SQLSetConnectAttrW(dbc, attr, reinterpret_cast<SQLPOINTER>(value), 0);
}
int16_t transact(OdbcHandle env, OdbcHandle dbc, uint16_t type) {
  return dm.SQLTransact(env, dbc, type);
}
int16_t allocstmt(OdbcHandle dbc, OdbcHandle* stmt) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLRETURN rc = dm.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
  *stmt = h;
  return rc;
}
int16_t freestmt(OdbcHandle stmt, uint16_t option) { return dm.SQLFreeStmt(stmt, option); }
int16_t setstmtoption(OdbcHandle stmt, uint16_t option, uintptr_t value) {
  return dm.SQLSetStmtOption(stmt, option, value);
}
int16_t getstmtattr(OdbcHandle stmt, int32_t attr, void* buf, int32_t buflen, int32_t* len) {
  return dm.SQLGetStmtAttrW(stmt, attr, buf, buflen, len);
}
int16_t setdescfield(OdbcHandle desc, int16_t rec, int16_t field, void* value, int32_t len) {
  return dm.SQLSetDescFieldW(desc, rec, field, value, len);
}
int16_t prepare(OdbcHandle stmt, const char16_t* text) {
  return dm.SQLPrepareW(stmt, w(text), SQL_NTS);
}
int16_t execdirect(OdbcHandle stmt, const char16_t* text) {
  return dm.SQLExecDirectW(stmt, w(text), SQL_NTS);
}
int16_t nprepare(OdbcHandle stmt, const char* text) {
  return dm.SQLPrepare(stmt, b(text), SQL_NTS);
}
int16_t nexecdirect(OdbcHandle stmt, const char* text) {
  return dm.SQLExecDirect(stmt, b(text), SQL_NTS);
}
int16_t execute(OdbcHandle stmt) { return dm.SQLExecute(stmt); }
int16_t numresultcols(OdbcHandle stmt, int16_t* count) { return dm.SQLNumResultCols(stmt, count); }
int16_t colattributes(OdbcHandle stmt, uint16_t col, uint16_t field, char16_t* text,
                      int16_t textmax, int16_t* textlen, OdbcLen* number) {
  return dm.SQLColAttributesW(stmt, col, field, text, textmax, textlen, number);
}
int16_t describecol(OdbcHandle stmt, uint16_t col, char16_t* name, int16_t namemax,
                    int16_t* namelen, int16_t* sqltype, uint64_t* size, int16_t* digits,
                    int16_t* nullable) {
  SQLULEN sz = 0;
  SQLRETURN rc =
      dm.SQLDescribeColW(stmt, col, w(name), namemax, namelen, sqltype, &sz, digits, nullable);
  if (size) *size = sz;
  return rc;
}
int16_t bindcol(OdbcHandle stmt, uint16_t col, int16_t ctype, void* buf, OdbcLen buflen,
                OdbcLen* ind) {
  return dm.SQLBindCol(stmt, col, ctype, buf, buflen, ind);
}
int16_t bindparameter(OdbcHandle stmt, uint16_t par, int16_t kind, int16_t ctype, int16_t sqltype,
                      uint64_t colsize, int16_t digits, void* buf, OdbcLen buflen, OdbcLen* ind) {
  return dm.SQLBindParameter(stmt, par, kind, ctype, sqltype, colsize, digits, buf, buflen, ind);
}
int16_t rowcount(OdbcHandle stmt, OdbcLen* count) { return dm.SQLRowCount(stmt, count); }
int16_t fetch(OdbcHandle stmt) { return dm.SQLFetch(stmt); }
int16_t extendedfetch(OdbcHandle stmt, uint16_t orientation, OdbcLen offset, uint64_t* rows,
                      uint16_t* status) {
  SQLULEN n = 0;
  SQLRETURN rc = dm.SQLExtendedFetch(stmt, orientation, offset, &n, status);
  if (rows) *rows = n;
  return rc;
}
int16_t gettypeinfo(OdbcHandle stmt, int16_t sqltype) { return dm.SQLGetTypeInfoW(stmt, sqltype); }
// The driver manager hands a driver without the wide calls' message on in its own 16-bit units,
// converted from the UTF-8 the driver wrote; a message holding a character beyond the basic plane,
// which that conversion cannot write, comes instead as one unit for each of its bytes, all of it.
// Such a message (every unit a byte, and they are UTF-8 with a four-byte character among them)
// is read back as the UTF-8 it is. A message cut by the buffer ends at its last whole character.
void utf8back(char16_t* msg, int16_t msgmax, int16_t* msglen) {
  if (!msg || msgmax <= 0) return;
  size_t n = 0;
  while (n < size_t(msgmax) && msg[n]) ++n;
  bool four = false;
  for (size_t i = 0; i < n; ++i) {
    if (msg[i] > 0xFF) return;
    four |= msg[i] >= 0xF0;
  }
  if (!four) return;
  std::u16string out;
  for (size_t i = 0; i < n;) {
    const unsigned b = msg[i];
    const size_t more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3 : 9;
    if (more == 9 || (more == 1 && b < 0xC2)) return;  // no UTF-8: the units are as they came
    if (i + more >= n) {
      if (n + 1 >= size_t(msgmax)) break;  // the buffer cut the last character
      return;
    }
    char32_t c = more ? b & (0x3F >> more) : b;
    for (size_t k = 1; k <= more; ++k) {
      if ((msg[i + k] & 0xC0) != 0x80) return;
      c = (c << 6) | (msg[i + k] & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += more + 1;
  }
  std::copy(out.begin(), out.end(), msg);
  msg[out.size()] = 0;
  if (msglen) *msglen = int16_t(out.size());
}

int16_t error(OdbcHandle env, OdbcHandle dbc, OdbcHandle stmt, char16_t* state, int32_t* native,
              char16_t* msg, int16_t msgmax, int16_t* msglen) {
  if (!dmready()) return ODBC_INVALID;
  SQLINTEGER n = 0;
  SQLRETURN rc = dm.SQLErrorW(env, dbc, stmt, w(state), &n, w(msg), msgmax, msglen);
  if (SQL_SUCCEEDED(rc)) utf8back(msg, msgmax, msglen);
  if (native) *native = n;
  return rc;
}
int16_t getdiagfield(int16_t htype, OdbcHandle h, int16_t rec, int16_t field, void* buf,
                     int16_t buflen, int16_t* len) {
  if (!dmready()) return ODBC_INVALID;
  return dm.SQLGetDiagFieldW(htype, h, rec, field, buf, buflen, len);
}
int16_t diagrec(int16_t htype, OdbcHandle h, int16_t rec, char16_t* state, int32_t* native,
                char16_t* msg, int16_t msgmax, int16_t* msglen) {
  if (!dmready()) return ODBC_INVALID;
  SQLINTEGER n = 0;
  SQLRETURN rc = dm.SQLGetDiagRecW(htype, h, rec, w(state), &n, w(msg), msgmax, msglen);
  if (SQL_SUCCEEDED(rc)) utf8back(msg, msgmax, msglen);
  if (native) *native = n;
  return rc;
}

// The driver manager loads each driver through libltdl and hands out that library handle as the
// driver's (information item SQL_DRIVER_HLIB); it takes a wide call straight to the driver when
// the driver's library has the call's wide name. That test, made here the same way, through the
// libltdl the driver manager itself has loaded.
int widecalls(OdbcHandle dbc) {
  using LtSym = void* (*)(void*, const char*);
  static LtSym ltsym = [] {
    void* lt = dlopen("libltdl.so.7", RTLD_LAZY | RTLD_NOLOAD);
    return lt ? reinterpret_cast<LtSym>(dlsym(lt, "lt_dlsym")) : nullptr;
  }();
  SQLULEN lib = 0;
  if (!ltsym || !dmready() ||
      !SQL_SUCCEEDED(dm.SQLGetInfoW(dbc, SQL_DRIVER_HLIB, &lib, sizeof lib, nullptr)) || !lib)
    return -1;
  void* h = reinterpret_cast<void*>(lib);
  if (!ltsym(h, "SQLPrepare") && !ltsym(h, "SQLDriverConnect")) return -1;  // no driver library
  return ltsym(h, "SQLPrepareW") && ltsym(h, "SQLExecDirectW") ? 1 : 0;
}

const OdbcApi unixodbc = {
    "unixODBC",   allocenv,      freeenv,     allocconnect,  freeconnect,   driverconnect,
    disconnect,   getinfo,       setconnectoption, setconnectattr, transact, allocstmt,
    freestmt,     setstmtoption, getstmtattr, setdescfield,  prepare,       execdirect,
    nprepare,     nexecdirect,   execute,     numresultcols, colattributes, describecol,
    bindcol,      bindparameter,
    rowcount,     fetch,         extendedfetch, gettypeinfo, error,         getdiagfield,
    diagrec,      widecalls};

}  // namespace

const OdbcApi& odbcsystem() { return unixodbc; }

int odbcsources(void (*each)(const char16_t* name, void* arg), void* arg) {
  OdbcHandle env = nullptr;
  if (!odbcok(allocenv(&env))) return 0;
  int n = 0;
  SQLWCHAR name[34], desc[257];
  SQLSMALLINT nlen = 0, dlen = 0;
  for (;;) {
    SQLRETURN rc = dm.SQLDataSourcesW(env, SQL_FETCH_NEXT, name, 34, &nlen, desc, 257, &dlen);
    if (!SQL_SUCCEEDED(rc)) break;
    each(reinterpret_cast<const char16_t*>(name), arg);
    n++;
  }
  freeenv(env);
  return n;
}
