// A scripted other server for rewriting's tests: the links the dictionary
// would hold (a linked table's remote names, a remote server's link back to
// a local table) and the connection hook, counting every connection made.
// Install before the statement, reset after it.
#pragma once

#include <cstdint>
#include <map>

#include "server/jastrel/util/envblock.h"

struct ddRemote;

namespace rmtscript {
// Starts an empty script (its cache in env's dictionary memory) and
// installs the connection hook; answering server type srvType.
void install(envblock* env, int64_t srvType = 1);
void reset(envblock* env);
// Linked table `table` over connection conn, named schema.name there.
void addLink(envblock* env, int64_t table, int64_t conn, const char* schema, const char* name);
// The remote server behind conn links back to local table `table` as
// schema.name.
void addLinkBack(envblock* env, int64_t table, int64_t conn, const char* schema, const char* name);
// What the dictionary's ddLookupRemoteById and ddLookupRmtLink answer over
// the script (pinned; none without a script). The test program defines the
// two over these, in place of the fake dictionary's.
ddRemote* link(envblock* env, const int64_t* TableId);
ddRemote* linkBack(envblock* env, int64_t ConnId, const int64_t* pcTable);
// Connections made, by connection id.
const std::map<int64_t, int64_t>& connects();
}  // namespace rmtscript
