// Connecting a test to the scripted ODBC driver: the script's text goes to
// a file of its own, a test odbcinst.ini names the driver (ODBCSYSINI, set
// once per process before the first environment), and SQLDriverConnect
// opens "DRIVER={Corvane Scripted};SCRIPT=<file>". Tests only.
#pragma once

#include <string>

// The connection (an HDBC), null when it could not connect.
void* ScriptOdbcConnect(const std::string& script);
// Disconnects and frees it; the script file goes too.
void ScriptOdbcDisconnect(void* connection);
