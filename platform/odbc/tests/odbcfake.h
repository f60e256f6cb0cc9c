// A scripted ODBC driver for tests of behaviours that the drivers installed here never show:
// one active statement per connection, no rowset fetching, named database products, several
// diagnostic records for one failure, a decimal comma. A test fills the script, hands
// odbcfake() to the engine and reads back the calls the engine made.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc/odbc.h"

struct FakeDiag {
  std::u16string state;
  int32_t native;
  std::u16string msg;
};

struct FakeCol {
  std::u16string name;
  int16_t sqltype;
  int32_t size;  // display size
};

using FakeRow = std::vector<std::optional<std::u16string>>;  // nullopt: NULL

struct FakeScript {
  std::u16string dbms = u"Fake Base";    // information item 17
  int active = 0;                        // item 1: concurrent statements, 0 no limit
  int cursorcommit = 2;                  // item 23: 2 cursors survive a commit
  int cursorrollback = 2;                // item 24: 2 cursors survive a rollback
  int txncapable = 1;                    // item 46
  std::u16string autocommitstate;        // non-empty: switching auto-commit off fails so
  bool connectoption_im001 = false;      // the connection-option call is not supported
  std::vector<FakeDiag> connectfail;     // non-empty: connecting fails with these records
  bool converts = true;                  // the character set asked for wide calls is taken
  int widecalls = 1;                     // the driver has the wide calls (1), lacks them (0)
  std::u16string extfetchstate;          // non-empty: rowset fetching fails with this state
  int64_t fetchedcount = -1;             // not negative: the rows a rowset fetch says it fetched
  std::vector<uint16_t> refusedoptions;  // statement options refused ...
  std::u16string refusedstate = u"HYC00";  // ... with this state
  std::vector<FakeCol> cols;             // result of every executed statement
  std::vector<FakeRow> rows;             // texts; timestamps as "YYYY-MM-DD HH:MM:SS[.ffffff]"
  std::string failon;                    // name of a call that fails ...
  std::vector<FakeDiag> faildiags;       // ... with these records
  int16_t execrc = 0;                    // return code of execute and execdirect
  OdbcLen rowcount = 0;
  std::vector<std::string> calls;        // "name" or "name:argument" of every call made
  int openstmts = 0;                     // statements allocated and not dropped
  int openconns = 0;                     // connections allocated and not freed
};

FakeScript& fakescript();
void fakereset();  // a fresh script
const OdbcApi& odbcfake();
bool fakecalled(const std::string& call);  // the call log holds this entry
