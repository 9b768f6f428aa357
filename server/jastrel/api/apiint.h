// Inside the dispatch: the command table's row and the handlers that have no
// other home yet (pending.cpp answers for the commands other issues build).
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/api/api.h"

// A command's handler: the request context, the command, the descriptor
// (API_NO_QUERY when the request names none) and the request record.
using apiHandler = int64_t (*)(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);

struct apiCommand {
  int64_t number;
  const char* name;
  apiHandler handler;
  bool receipt;  // a bound user is needed
  bool noDb;     // allowed without an open database
};

// The row of a command number 1 to 62, or null.
const apiCommand* apiCommandRow(int64_t cmd);

// Tests only (api/testing): a handler run in place of the table's for one
// command; null entries run the table. Indexed by command number.
extern std::atomic<apiHandler> apiTestHandlers[ENGAPI_MAX_COMMAND + 1];

// Placeholders of handlers other issues build (pending.cpp): each records
// "0A000" with the command's name and answers -101.
int64_t apiPendingS21g(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiPendingS21h(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiPendingS21i(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiPendingStatus(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiPendingCatalog(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t apiPendingS22(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Whether a bulk load is running (pending.cpp: never, until S22 builds it).
bool apiLoadInProgress();
