// The engine's file layout as the SQL layer sees it.
#pragma once

#include <cstdint>

// Extension (with its dot) of a database's data file number fileNo; the
// first data file of database "x" is "x" followed by utlDataFileExt(0).
const char* utlDataFileExt(int64_t fileNo);
