// A scripted other server for the remote-table DDL's tests: it answers the
// remote calls the DDL makes through ddServices (rmtConnect, EngApiPrepare,
// rmtDCDesc, EngApiQend, EngApiCommand) from a script and records every call and text it
// receives. Error texts travel as the hard error of the communication area,
// which x_dgeterr reads. The calls may come from several threads (the
// dimension copies): each takes the script's lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct RmtScriptColumn {
  int16_t type;  // the remote type code (sqltype)
  int32_t len;   // sqllen
  std::string name;
  int16_t flags = 0;  // sqlflags: the domain entry's number << 3
};

struct RmtScript {
  int64_t serverType = 1;
  std::vector<RmtScriptColumn> columns;
  // Non-empty: a column-export describe ("SQLDC00 ") carrying these domain
  // entries behind the columns.
  std::vector<std::string> domains;
  std::string prepareError;  // non-empty: the prepare fails (-1) with this text
  // The command numbered failCommandAt (from 1) fails (-1) with commandError.
  int64_t failCommandAt = 0;
  std::string commandError;
  // Per connection: a prepare that succeeds even with prepareError set (the
  // table is there), and a command that fails with the text given.
  std::set<int64_t> prepares;
  std::map<int64_t, std::string> commandFails;
  std::map<int64_t, int64_t> commandRows;  // per connection: the row count a command reports
  int64_t commandMillis = 0;  // each command takes this long (set before the threads start)
  // What was received, in order: "connect <id>", "prepare <text>",
  // "describe <qd>", "end <qd>", "command <id> <text>" (the connection id the
  // area was connected with, -1 for one never connected).
  std::vector<std::string> received;
  int64_t open = 0;  // queries prepared and not ended
  int64_t commands = 0;
  std::map<const void*, int64_t> areas;  // each connected area's connection id
};

RmtScript& rmtScript();
// A fresh script, and the remote entries of the table installed now
// (ddUp()) replaced by the script's; rmtScriptUninstall restores it.
void rmtScriptInstall();
void rmtScriptUninstall();
