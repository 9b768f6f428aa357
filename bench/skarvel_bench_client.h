// The client library's side of the skarvel benchmarks, behind plain types:
// the client's records share their names with the router's, so no unit
// sees both.
#pragma once

#include <cstdint>
#include <string>

namespace skbench {

// A login of `user` on connection CORVANE as the CORVANE variable names
// it: the receipt, or 0 (the reason in *why).
uint32_t ClientLogin(const std::string& user, std::string* why);
void ClientLogout(uint32_t receipt);
// One syntax check (command 54) of `sql`: the client code.
int32_t ClientSyntax(uint32_t receipt, const char* sql);

}  // namespace skbench
