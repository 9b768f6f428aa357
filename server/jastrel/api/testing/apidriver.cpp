/*
 * Sets a request's starting fields, points a thread record at them and hands that to xeng_wdbres;
 * the helpers write straight into the user and handler tables.
 */
#include "server/jastrel/api/testing/apidriver.h"

#include <cstdio>

#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xsem.h"

ApiRequest::ApiRequest(int32_t cmd, int64_t receipt) {
  q.iStructVersion = 4;
  q.iQueryId = q.iRealQueryId = static_cast<int32_t>(ENGAPI_NO_QUERY);
  q.iReturnCode = -363;
  q.iCommand = cmd;
  q.stApiCA.receipt = receipt;
  // This points into the same object, so a copied record would still name the old q.
  thread.pstQueryValues = &q;
}

int64_t ApiRequest::run() { return xeng_wdbres(&thread); }

void apiTestUser(int64_t slot, int64_t receipt, const char* user, int64_t supper, const char* node) {
  userctrl& u = x_active[slot];
  snprintf(u.achUserName, sizeof u.achUserName, "%s", user);
  snprintf(u.achNodeName, sizeof u.achNodeName, "%s", node);
  u.supper = supper;
  u.dbid = -1;
  u.hCtx = -1;
  u.receipt = receipt;
  x_usernum++;
}

ApiTestHandler::ApiTestHandler(int64_t cmd, apiHandler h) : cmd_(cmd) { apiTestHandlers[cmd].store(h); }
// The entry goes back to null, not to a handler stored earlier.
ApiTestHandler::~ApiTestHandler() { apiTestHandlers[cmd_].store(nullptr); }
