// The client library's packer and unpacker on the server-to-server client
// benchmark's rows, behind plain types: the client's records share their
// names with the server's, so no unit sees both.
#pragma once

#include <cstdint>

namespace clnpkbench {

constexpr int kLoadRows = 65536;
constexpr int kFetchRows = 4096;
// The four columns: INTEGER, BIGINT, DOUBLE and SMALLINT, each with indicators.
constexpr int kColumns = 4;
constexpr int16_t kTypes[kColumns] = {2, 21, 3, 1};
constexpr int32_t kWidths[kColumns] = {4, 8, 8, 2};

struct ClientLoad;
ClientLoad* ClientLoadMake(bool bigEndian);
int64_t ClientLoadPack(ClientLoad* load);  // packet bytes, negative on failure
void ClientLoadFree(ClientLoad* load);

struct ClientFetch;
// The reply bytes are copied; each unpack reads them again.
ClientFetch* ClientFetchMake(bool bigEndian, const uint8_t* reply, int64_t length);
int64_t ClientFetchUnpack(ClientFetch* fetch);  // the unpack's result
int64_t ClientFetchValue(ClientFetch* fetch, int column, int row);  // the row's value as an integer
void ClientFetchFree(ClientFetch* fetch);

}  // namespace clnpkbench
