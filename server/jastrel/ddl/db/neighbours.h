// What opening, closing and switching databases call of the dispatch,
// declared here until the dispatch's header (server/jastrel/dcl/dcl.h, S21d)
// holds them; until then the tests link the doubles of ddl/db/testing.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct FSENV;

// The engine's snapshot file system, through the bridge. Versions are major
// in the upper and minor in the lower 16 bits.
int64_t al_fs_init(envblock* env, const FSENV* fsenv);
// 0xFFFFFFFF, 0xFFFFFFFF: the newest. A refusal ends the process (31).
int64_t al_fs_use_snapshot(envblock* env, const char* dbname, uint32_t major, uint32_t minor);
void al_fs_getversion(envblock* env, uint32_t* version);
// A failure ends the process (32).
int64_t al_fs_applyupdate(envblock* env, const char* dbname, const char* changefile);
// Keeps the session's changes as a new snapshot: 0 or -3210 to -3249.
int64_t al_fs_commitupdate(envblock* env, const char* dbname, const char* keepchange, uint32_t* version,
                           int64_t setCurrent);
// A new 128-byte text on the call heap: the message of a snapshot error code.
void dclGetPvdbErrMsg(envblock* env, int64_t code, char** out);

// Opens database name (schema: "" for none) for the session and makes it
// current: 1, or raises.
int64_t internal_xopen(envblock* env, const char* name, const char* schema);
// Gives up the session's use of its current database: 0, or -16 with none.
int64_t internal_xclose(envblock* env, int64_t closeType);
