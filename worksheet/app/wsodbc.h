// ODBC for the worksheet's services, apart from the window layer's
// headers (the driver manager's types clash with them).
#pragma once

#include <string>

// The message text of a handle's first diagnostic record (at most 2047
// bytes); false when there is none or it cannot be read.
bool FirstDiagnostic(short handleType, void* handle, std::string* text);
