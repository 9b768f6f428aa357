// The tests' own ODBC connection, in a unit apart from the window layer's
// headers.
#pragma once

#include <cstdint>

// Connects to the data source as DBA; null when it cannot.
void* OpenTestConnection(const char* dsn);
void CloseTestConnection(void* connection);
// Runs a statement on a handle of its own: the driver's SQLRowCount, or -2
// when it fails.
int64_t RunForRowCount(void* connection, const char* sql);
// The driver manager's trace of the connection into `file` (null: off).
void TraceTestConnection(void* connection, const char* file);
