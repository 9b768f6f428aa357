// The parameter plug-in of the tests; see wexitest.h.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/lib/wexi/testing/wexitest.h"
#include "server/lib/wexi/wexi.h"

#ifndef WEXITEST_DESC
#define WEXITEST_DESC "authenticates from its parameters"
#endif

namespace {

WexiTestState state;
std::mutex mutex;  // authentications may run on several threads

struct Object {
  std::map<std::string, std::string> passwords;
  std::map<std::string, bool> dbas;
};

void count(const char* name) {
  if (auto* n = static_cast<int*>(dlsym(RTLD_DEFAULT, name))) ++*n;
}
struct LoadCounter {
  LoadCounter() { count("wexiTestLoads"); }
  ~LoadCounter() { count("wexiTestUnloads"); }
} loadCounter;

WexiErrorCode initialize(WexiInitializeParams* params, void** handle) {
  std::lock_guard<std::mutex> g(mutex);
  state.inits++;
  auto obj = std::make_unique<Object>();
  std::string seen;
  bool noHandle = false;
  for (const char* const* p = params->ppParameters; p && p[0]; p += 2) {
    const std::string name = p[0], value = p[1] ? p[1] : "";
    seen += name + "=" + value + ";";
    if (name.rfind("USER:", 0) == 0) obj->passwords[name.substr(5)] = value;
    if (name.rfind("DBA:", 0) == 0) obj->dbas[name.substr(4)] = true;
    if (name == "NOHANDLE") noHandle = true;
  }
  snprintf(state.params, sizeof state.params, "%s", seen.c_str());
  if (params->nStructureSize != sizeof(WexiInitializeParams)) return WEXI_FAILURE;
  if (noHandle) return WEXI_SUCCESS;
  *handle = obj.release();
  return WEXI_SUCCESS;
}

WexiErrorCode destroy(void* handle) {
  std::lock_guard<std::mutex> g(mutex);
  state.destroys++;
  std::unique_ptr<Object> gone(static_cast<Object*>(handle));
  return WEXI_SUCCESS;
}

const char* errorString(WexiErrorCode) { return "parameter plug-in"; }

WexiErrorCode isOnLine(void*) {
  std::lock_guard<std::mutex> g(mutex);
  state.onlines++;
  return WEXI_SUCCESS;
}

WexiErrorCode authentify(void* handle, WexiAuthentifyParams* req) {
  const auto* obj = static_cast<const Object*>(handle);
  {
    std::lock_guard<std::mutex> g(mutex);
    state.auths++;
    state.lastSize = req->nStructureSize;
    snprintf(state.lastUser, sizeof state.lastUser, "%s", req->pUserName);
    snprintf(state.lastPassword, sizeof state.lastPassword, "%s", req->pPassword);
    snprintf(state.lastSchema, sizeof state.lastSchema, "%s", req->pDefaultSchema);
  }
  auto it = obj->passwords.find(req->pUserName);
  if (it == obj->passwords.end() || it->second != req->pPassword) return WEXI_FAILURE;
  if (obj->dbas.count(req->pUserName)) req->nPrivileges |= WEXI_PRIV_DBA;
  return WEXI_SUCCESS;
}

WexiPlugIn record{sizeof(WexiPlugIn), 3, nullptr, nullptr, "PARAMS", WEXITEST_DESC, 1.5, 0.25,
                  WEXI_CAP_AUTHENTIFY, 5.0, 10.0, initialize, destroy, errorString, isOnLine, authentify};

}  // namespace

extern "C" WexiPlugIn* WexiSetup(const char*) { return &record; }
extern "C" WexiTestState* wexiTestState() { return &state; }
