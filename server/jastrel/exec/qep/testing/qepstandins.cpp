/*
 * Gives the executor test-controlled answers through the function hooks it exposes. A static
 * initialiser installs the enabled reader and the trigger call at program start; from then on
 * they, the file services and the qepStandin functions share one State, where tests set answers
 * and the executor's requests are recorded.
 */
#include "server/jastrel/exec/qep/testing/qepstandins.h"

#include <fcntl.h>

#include <cstring>
#include <map>
#include <string>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/except.h"

namespace {


struct State {
  std::map<int64_t, char> flags;
  std::vector<int64_t> asked;
  std::vector<const char*> calls;
  std::function<void(const char*)> hook;
  bool dba = true;
  std::vector<std::string> opened;
};
// Built on first use, so it is ready even when another static initialiser gets here first.
State& state() {
  static State s;
  return s;
}

}  // namespace

namespace {

// The enabled flag of a constraint as query 1522 answers it from the test's
// flags; installed for every program that links the stand-ins.
char standinEnabled(envblock*, int64_t id) {
  // Recorded before the lookup, so ids without a flag show up as well.
  state().asked.push_back(id);
  auto it = state().flags.find(id);
  return it == state().flags.end() ? 0 : it->second;
}
// The routine executor's CALL, recorded; installed beside the reader.
void standinCall(envblock* /*env*/, rtnTso* /*pstTso*/, const char* pcCurptr, char* /*pcThread*/) {
  // Keeps the pointer, not the instruction's bytes, so entries can be read only while the plan's
  // memory lives.
  state().calls.push_back(pcCurptr);
  if (state().hook) state().hook(pcCurptr);
}
const bool kEnabledInstalled = (qepSetEnabledReader(standinEnabled), qepSetTriggerCall(standinCall), true);

}  // namespace

void qepStandinSetEnabled(int64_t constraintId, char flag) { state().flags[constraintId] = flag; }
const std::vector<int64_t>& qepStandinEnabledAsked() { return state().asked; }
const std::vector<const char*>& qepStandinCalls() { return state().calls; }
void qepStandinOnCall(std::function<void(const char*)> hook) { state().hook = std::move(hook); }
void qepStandinReset() {
  // Assigns in place: references the getters returned earlier stay bound and now see empty lists.
  state() = State{};
  qepSetTriggerCall(standinCall);
}

const qepFileServices* qepStandinFileServices() {
  // Without an xactive the DBA answer is false, whatever qepStandinSetDba was given.
  static const qepFileServices files{
      [](envblock* env, int64_t id) { return state().dba && env->xactive && id == env->xactive->userID; },
      [](const char* path, int flags) {
        // Recorded first, so a path that fails to open is listed too.
        state().opened.emplace_back(path);
        return ::open(path, flags);
      }};
  return &files;
}
void qepStandinSetDba(bool dba) { state().dba = dba; }
const std::vector<std::string>& qepStandinOpened() { return state().opened; }

const qepCipherServices* qepStandinSessionCipher() {
  static const qepCipherServices session{GetEncryptKey, GetDecryptKey, DataEncrypt, DataDecrypt};
  return &session;
}
