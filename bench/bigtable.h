// The worksheet benchmarks' server: corvaned started in a folder, the ODBC
// settings laid for the product driver, a connection, and the table big of
// 200,000 rows x 5 columns (i, j integers; s, t, u texts of 20).
#pragma once

#include <cstdlib>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/results/tests/sxodbcenv.h"

// True with the connection in *dbc once big holds its rows.
inline bool StartWithBigTable(e2e::ServerFolder& folder, e2e::Server& server, void** dbc) {
  std::string why;
  if (!server.start(&why)) return false;
  e2e::LayOdbcSettings(folder, VORNODBC_PATH);
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  *dbc = OpenTestConnection("corvane");
  if (*dbc == nullptr) return false;
  RunForRowCount(*dbc, "create table d (n integer)");
  for (int i = 0; i < 10; ++i) RunForRowCount(*dbc, ("insert into d values (" + std::to_string(i) + ")").c_str());
  RunForRowCount(*dbc, "create table big (i integer, j integer, s varchar(20), t varchar(20), u varchar(20))");
  return RunForRowCount(*dbc, "insert into big select a.n * 100000 + b.n * 10000 + c.n * 1000 + e.n * 100 + f.n * 10 + "
                              "g.n, a.n, 'twenty characters ab', 'twenty characters cd', 'twenty characters ef' "
                              "from d a, d b, d c, d e, d f, d g where a.n < 2") == 200000;
}
