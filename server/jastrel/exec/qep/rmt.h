// Remote connections of a session (server-to-server): what other layers use
// so far. The remote-table layer (and, for rmtLookupLink, the semantic
// rewriting) defines these; until they are built, the engine bridge's testing
// library stands in, the dictionary's for the link calls.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct EngApiCA;

// First commit phase on every remote connection of the session; a failed
// remote prepare forces a rollback ("40001") and raises.
void rmtTransPrep(envblock* env);
// Commits (bCommit non-zero) or rolls back on every remote connection and
// ends their transactions.
void rmtTransEnd(envblock* env, int64_t bCommit);
// Logs out of and frees every remote connection of the session.
void rmtDisconnect(envblock* env);
// Opens, or reuses, the session's connection to the server of connection id
// connId and fills the communication area; answers the remote server's type;
// raises when it cannot connect.
int64_t rmtConnect(envblock* env, EngApiCA* ca, int64_t connId);
// True when the connection leads back into a cycle of servers.
bool rmtCheckCycle(envblock* env, EngApiCA* ca);
// Asks the server at the other end for its remote table that points at
// hostName and at the schema and name of the table node pcTable; fills schema
// and name (129 bytes each) with that table's names there, or leaves them
// unchanged. A failed remote call adds "Q0200" and raises -355.
void rmtLookupLink(envblock* env, EngApiCA* ca, char* schema, char* name, const char* hostName,
                   const int64_t* pcTable);

struct RemoteLinkInfo_t;
// The remote table's estimated rows: a COUNT(*) on the remote server scaled
// by its restrictions' selectivity. The cost model asks it when the cached
// description's row count is 0.
uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t* pstRemote);
