// Client library calls the router's tests make beside e2e::Session: the client's records share names with the router's,
// so no unit sees both.
#pragma once

#include <cstdint>
#include <string>

namespace skt {

// A syntax check on the session of client receipt `receipt`
// (e2e::Session::receipt): the client code, the message in *error.
int32_t ClientSyntax(uint32_t receipt, const char* sql, std::string* error);
// A login on connection CORVANE changing the password: the client receipt
// (0 on failure, the reason in *why).
uint32_t ClientLoginChangingPassword(const std::string& user, const std::string& password,
                                     const std::string& newPassword, std::string* why);
void ClientLogout(uint32_t receipt);
// A cancel (command 100) on a fresh connection to 127.0.0.1:`port`, packed
// as the client library packs its own: the client code.
int32_t ClientRawCancel(int port, uint32_t receipt, uint32_t queryId);

}  // namespace skt
