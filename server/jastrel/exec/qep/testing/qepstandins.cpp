#include "server/jastrel/exec/qep/testing/qepstandins.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kEnabledQuery = 1522;

struct State {
  std::map<int64_t, char> flags;
  std::vector<int64_t> asked;
  std::vector<const char*> calls;
  std::function<void(const char*)> hook;
  bool dba = true;
  std::vector<std::string> opened;
};
State& state() {
  static State s;
  return s;
}

}  // namespace

TID catRunQuery(envblock* env, int64_t queryId, int64_t nIn, ...) {
  if (queryId != kEnabledQuery || nIn != 1) {
    excHead* rec = excError(env, -1, "query not served");
    excJump(env->exceptions, rec);
    excTerminate(rec, nullptr);
  }
  va_list ap;
  va_start(ap, nIn);
  va_arg(ap, unsigned);
  const int64_t id = *va_arg(ap, const int64_t*);
  va_arg(ap, int);
  va_arg(ap, int);  // one output
  va_arg(ap, unsigned);
  char* target = va_arg(ap, char*);
  va_end(ap);
  state().asked.push_back(id);
  auto it = state().flags.find(id);
  if (it == state().flags.end()) {
    env->rows = 0;
    return 0;
  }
  target[0] = it->second;
  target[1] = '\0';
  env->rows = 1;
  return 1;
}

void rtnExecCall(envblock* /*env*/, rtnTso* /*pstTso*/, char* pcCurptr) {
  state().calls.push_back(pcCurptr);
  if (state().hook) state().hook(pcCurptr);
}

void qepStandinSetEnabled(int64_t constraintId, char flag) { state().flags[constraintId] = flag; }
const std::vector<int64_t>& qepStandinEnabledAsked() { return state().asked; }
const std::vector<const char*>& qepStandinCalls() { return state().calls; }
void qepStandinOnCall(std::function<void(const char*)> hook) { state().hook = std::move(hook); }
void qepStandinReset() { state() = State{}; }

const qepFileServices* qepStandinFileServices() {
  static const qepFileServices files{
      [](envblock* env, int64_t id) { return state().dba && env->xactive && id == env->xactive->userID; },
      [](const char* path, int flags) {
        state().opened.emplace_back(path);
        return ::open(path, flags);
      }};
  return &files;
}
void qepStandinSetDba(bool dba) { state().dba = dba; }
const std::vector<std::string>& qepStandinOpened() { return state().opened; }
