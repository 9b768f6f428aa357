// A failed check of the statement's own plan ends the statement: the body
// runs in an exception frame and the raise comes back as "<code> <message>"
// ("" when nothing was raised).
#pragma once

#include <string>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"

template <class F>
std::string planCheckRaised(envblock* env, F&& body) {
  std::string got;
  // A fixture without a request's exception stack gets one for the call.
  excStack_t local;
  const bool own = env->exceptions == nullptr;
  if (own) {
    excStackInit(&local);
    env->exceptions = &local;
  }
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { body(); },
      [&](excStatus_t& x) {
        const int64_t code = x.peType->eType == excERROR ? reinterpret_cast<struct excERROR*>(x.peType)->error : 0;
        got = std::to_string(code) + " " + x.peType->acMessage;
        x.peType = nullptr;
      },
      excNoFinally);
  if (own) env->exceptions = nullptr;
  return got;
}

// The raise of a failed plan check naming the condition's text.
inline bool isPlanCheck(const std::string& raised, const std::string& condition) {
  return raised.rfind("-213 internal error: (", 0) == 0 && raised.find(condition) != std::string::npos;
}
