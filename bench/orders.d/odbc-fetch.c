/* odbc-fetch DSN QUERY: runs the query on the data source through unixODBC with a forward-only
   cursor, transactions on (autocommit off) as the engine keeps them, and reads every column of
   every row as text, printing only the row count: the memory the driver manager and the driver
   need to hand over a result, the floor of a report's. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

static int fail(SQLSMALLINT type, SQLHANDLE h, const char* what) {
  SQLCHAR state[6], msg[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS)
    fprintf(stderr, "odbc-fetch: %s: %s %s\n", what, state, msg);
  else
    fprintf(stderr, "odbc-fetch: %s failed\n", what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: odbc-fetch DSN QUERY\n");
    return 2;
  }
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, 0)))
    return fail(SQL_HANDLE_DBC, dbc, "connect");
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
  if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)argv[2], SQL_NTS)))
    return fail(SQL_HANDLE_STMT, st, "query");
  SQLSMALLINT cols = 0;
  SQLNumResultCols(st, &cols);
  long rows = 0;
  char buf[256];
  SQLLEN len;
  SQLRETURN r;
  while (SQL_SUCCEEDED(r = SQLFetch(st))) {
    for (SQLUSMALLINT c = 1; c <= (SQLUSMALLINT)cols; c++) SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &len);
    rows++;
  }
  if (r != SQL_NO_DATA) return fail(SQL_HANDLE_STMT, st, "fetch");
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  printf("%ld\n", rows);
  return 0;
}
