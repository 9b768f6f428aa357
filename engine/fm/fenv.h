// Database naming: from the name a caller gives to the path of data file 0,
// the database's base name and its folder.
#pragma once

#include <cstddef>

constexpr size_t FM_PATHLEN = 260;  // path and name fields, terminator included

// `dbname` is a database name, optionally with a folder and an extension. The
// base name is the part after the last '/', without its extension (from its
// last '.'). `pathnamp` receives the name with folder, without extension, and
// ".N00": the path of data file 0. Either output may be null; each holds
// FM_PATHLEN bytes. Returns 0, or -1 (outputs emptied) when a result does not
// fit.
int fm_parse_dbname(char* pathnamp, char* basenamp, const char* dbname);

// The folder of data file 0's path `dbpath` (FM_PATHLEN bytes), in place: the
// text before the last '/', or "" when the path has no folder. `dbname` is
// the database's base name.
void fm_parse_dbpath(char* dbpath, const char* dbname);

// The base name of the mounted database, or "noname" (mutex 3). `buf` holds
// FM_PATHLEN bytes.
void fm_dbname(char* buf);

// Mount and dismount record the mounted database's base name here (null at
// dismount); the crash report gets its own copy.
void fm_set_dbname(const char* basename);
