// ODBC through a driver manager: the calls the database layer makes, as one table of entry
// points. The engine uses the table of its DbState; the unixODBC table is the one in production,
// tests may put a scripted driver in its place.
#pragma once
#include <cstdint>

using OdbcHandle = void*;
using OdbcLen = intptr_t;  // length/indicator word of the driver manager (pointer-sized here)

// Return codes: 0 and 1 are success everywhere.
enum : int16_t {
  ODBC_OK = 0, ODBC_INFO = 1, ODBC_NEEDDATA = 99, ODBC_NODATA = 100, ODBC_ERROR = -1,
  ODBC_INVALID = -2
};
inline bool odbcok(int16_t rc) { return rc == ODBC_OK || rc == ODBC_INFO; }

// Handle kinds of getdiagfield.
enum : int16_t { OH_ENV = 1, OH_DBC = 2, OH_STMT = 3, OH_DESC = 4 };

// Information items, options and codes the layer names.
enum : uint16_t {
  OI_ACTIVE_STATEMENTS = 1, OI_DATABASE_NAME = 16, OI_DBMS_NAME = 17, OI_CURSOR_COMMIT = 23,
  OI_CURSOR_ROLLBACK = 24, OI_TXN_CAPABLE = 46,
  OO_AUTOCOMMIT = 102, OS_CONCURRENCY = 7, OS_CURSOR_TYPE = 6, OS_ROWSET_SIZE = 9,
  OS_DEFER_PREPARE = 1232, OF_CLOSE = 0, OF_DROP = 1, OT_COMMIT = 0, OT_ROLLBACK = 1,
  OA_TYPE = 2, OA_DISPLAY_SIZE = 6, OD_SQLSTATE = 4, OX_FETCH_NEXT = 1
};

struct OdbcApi {
  const char* name;
  // Environment with ODBC 2 behaviour (dates and times as types 9, 10 and 11).
  int16_t (*allocenv)(OdbcHandle* env);
  int16_t (*freeenv)(OdbcHandle env);
  // A driver without the wide calls is handed the text of the connection's wide calls in a
  // character set of the driver manager's choosing; charset ("UTF-8") asks for that one, and
  // *honoured is 1 when the driver manager converts into it (0 when it was not asked or cannot).
  int16_t (*allocconnect)(OdbcHandle env, OdbcHandle* dbc, const char* charset, int* honoured);
  int16_t (*freeconnect)(OdbcHandle dbc);
  // The connection text as bytes, which the driver manager takes as they are: it looks the data
  // source up in odbc.ini by them. out receives the completed text (outmax bytes). completion
  // 0: no prompt; 1: complete, prompting for what is missing (win is the parent).
  int16_t (*driverconnect)(OdbcHandle dbc, void* win, const char* in, char* out, int16_t outmax,
                           int16_t* outlen, uint16_t completion);
  int16_t (*disconnect)(OdbcHandle dbc);
  int16_t (*getinfo)(OdbcHandle dbc, uint16_t item, void* buf, int16_t buflen, int16_t* len);
  int16_t (*setconnectoption)(OdbcHandle dbc, uint16_t option, uintptr_t value);
  int16_t (*setconnectattr)(OdbcHandle dbc, int32_t attr, uintptr_t value);
  int16_t (*transact)(OdbcHandle env, OdbcHandle dbc, uint16_t type);
  int16_t (*allocstmt)(OdbcHandle dbc, OdbcHandle* stmt);
  int16_t (*freestmt)(OdbcHandle stmt, uint16_t option);
  int16_t (*setstmtoption)(OdbcHandle stmt, uint16_t option, uintptr_t value);
  int16_t (*getstmtattr)(OdbcHandle stmt, int32_t attr, void* buf, int32_t buflen, int32_t* len);
  int16_t (*setdescfield)(OdbcHandle desc, int16_t rec, int16_t field, void* value, int32_t len);
  int16_t (*prepare)(OdbcHandle stmt, const char16_t* text);
  int16_t (*execdirect)(OdbcHandle stmt, const char16_t* text);
  // The narrow forms: the text's bytes reach the driver as they are.
  int16_t (*nprepare)(OdbcHandle stmt, const char* text);
  int16_t (*nexecdirect)(OdbcHandle stmt, const char* text);
  int16_t (*execute)(OdbcHandle stmt);
  int16_t (*numresultcols)(OdbcHandle stmt, int16_t* count);
  int16_t (*colattributes)(OdbcHandle stmt, uint16_t col, uint16_t field, char16_t* text,
                           int16_t textmax, int16_t* textlen, OdbcLen* number);
  int16_t (*describecol)(OdbcHandle stmt, uint16_t col, char16_t* name, int16_t namemax,
                         int16_t* namelen, int16_t* sqltype, uint64_t* size, int16_t* digits,
                         int16_t* nullable);
  int16_t (*bindcol)(OdbcHandle stmt, uint16_t col, int16_t ctype, void* buf, OdbcLen buflen,
                     OdbcLen* ind);
  // kind: 1 input, 2 input/output, 4 output.
  int16_t (*bindparameter)(OdbcHandle stmt, uint16_t par, int16_t kind, int16_t ctype,
                           int16_t sqltype, uint64_t colsize, int16_t digits, void* buf,
                           OdbcLen buflen, OdbcLen* ind);
  int16_t (*rowcount)(OdbcHandle stmt, OdbcLen* count);
  int16_t (*fetch)(OdbcHandle stmt);
  int16_t (*extendedfetch)(OdbcHandle stmt, uint16_t orientation, OdbcLen offset, uint64_t* rows,
                           uint16_t* status);
  int16_t (*gettypeinfo)(OdbcHandle stmt, int16_t sqltype);
  // One error record of the handles given (the most specific one that is not null); reading
  // consumes it. state holds 6 units.
  int16_t (*error)(OdbcHandle env, OdbcHandle dbc, OdbcHandle stmt, char16_t* state,
                   int32_t* native, char16_t* msg, int16_t msgmax, int16_t* msglen);
  int16_t (*getdiagfield)(int16_t htype, OdbcHandle h, int16_t rec, int16_t field, void* buf,
                          int16_t buflen, int16_t* len);
  // Error record rec (from 1) of a handle of kind htype, left in place: the road to the records
  // of a descriptor, which error cannot reach. state holds 6 units.
  int16_t (*diagrec)(int16_t htype, OdbcHandle h, int16_t rec, char16_t* state, int32_t* native,
                     char16_t* msg, int16_t msgmax, int16_t* msglen);
  // Whether the driver behind a connection has the wide forms of the statement calls (prepare,
  // execdirect): 1 it has them, 0 it lacks them (the driver manager then converts the text of a
  // wide call itself, and loses the characters beyond the basic plane), -1 it cannot be told.
  int (*widecalls)(OdbcHandle dbc);
};

// The driver manager of the system (unixODBC).
const OdbcApi& odbcsystem();
// Calls each with the name of every data source the system's driver manager knows (user and
// system ones, names of up to 33 characters); returns their count, 0 when it cannot be asked.
int odbcsources(void (*each)(const char16_t* name, void* arg), void* arg);
