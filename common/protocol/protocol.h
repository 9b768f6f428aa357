// The request protocol as the client library, the loader and the server
// share it: the command numbers, the packet header's size, the number that
// names no query descriptor and the control byte of each string, data block
// and descriptor area of a request. One definition for the side that writes
// and the side that reads; each side keeps its own in-memory request record
// (the client's CliQueryValues, client/library/engapi.h; the server's
// QueryValues, common/protocol/engrequest.h).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- commands
// The number of each engine API command. 60 and 61 are the two commit phases
// on a server of this system and a fetch and its prepare on a QEL server (a
// request names its server's kind); 100 and 102 are the service manager's.
enum : int32_t {
  EngApiQendCmd = 1, EngApiRollbakCmd = 2, EngApiOpenCmd = 3, EngApiFetchCmd = 4, EngApiGblallocCmd = 5,
  EngApiGetrcptCmd = 6, EngApiGblfreeCmd = 7, EngApiCommitCmd = 8, EngApiQutrcptCmd = 9, EngApiEnduserCmd = 10,
  EngApiAllusrCmd = 11, EngApiCachestatsCmd = 12, EngApiChkprivCmd = 13, EngApiCloseCmd = 14, EngApiMemstatsCmd = 15,
  EngApiResourcesCmd = 16, EngApiSinfoutCmd = 17, EngApiSqlstatesCmd = 18, EngApiGetstatCmd = 19, EngApiStatusCmd = 20,
  EngApiChgpassCmd = 21, EngApiRollfwdCmd = 22, EngApiCommandCmd = 23, EngApiExecvarCmd = 24, EngApiPrepareCmd = 25,
  EngApiDeleteCmd = 26, EngApiDescribCmd = 27, EngApiMovefetchCmd = 28, EngApiUpdcurCmd = 29, EngApiQnameCmd = 30,
  EngApiNumuserCmd = 31, EngApiRdbaFunctionCmd = 32, EngApiSelectintoCmd = 33, EngApiDesctableCmd = 34,
  EngApiBlockfetchCmd = 35, EngApiProcedureCmd = 36, EngApiFillgovCmd = 37, EngApiLoadbeginCmd = 38,
  EngApiLoaddataCmd = 39, EngApiLoadindexCmd = 40, EngApi3PhazeBeginCmd = 41, EngApi3PhazeDomainCmd = 42,
  EngApi3PhazeTokensCmd = 43, EngApi3PhazeIndexCmd = 44, EngApi3PhazeCheckCmd = 45, EngApi3PhazeFailsCmd = 46,
  EngApi3PhazeEndCmd = 47, EngApiDCDescribeCmd = 48, EngApiDCExecCmd = 49, EngApiDCValuesCmd = 50, EngApiDCTokensCmd = 51,
  EngApiPrepvarCmd = 52, EngApiDescvarCmd = 53, EngApiSyntaxCmd = 54, EngApiLoginCmd = 55, EngApiLogoutCmd = 56,
  EngApiCancelCmd = 57, EngApiSuperFetchCmd = 58, EngApiCatalogCmd = 59, EngApiPrepCommitCmd = 60,
  EngApiExecCommitCmd = 61, EngApiLoadcolumnCmd = 62, EngApiGetDataCmd = 63,
  EngApiQelFetchCmd = 60, EngApiQelPrepareFetchCmd = 61,
  SkarApiCancelCmd = 100, SkarApiOddbCmd = 102,
};
// The query identifier of a request that names no query descriptor.
constexpr int32_t ENGAPI_NO_QUERY = 10000;

// ---------------------------------------------------------------- packet header
// Every packet starts with the 10-byte header: version (2 bytes), body size
// (4), flags (4).
constexpr int32_t ENGAPI_HEADER_SIZE = 10;

// ---------------------------------------------------------------- control bytes
// What a bit means depends on the direction.

// 0x01 request (area): every value is sent at its full declared size, NULLs
//      included. reply: (area) values follow; (string, data) the item is returned.
constexpr uint8_t CTL_RECEIVE_PTR_DATA = 0x01;
// 0x02 reply: (area) the structure is returned; (string, data) the item is returned.
constexpr uint8_t CTL_RECEIVE_NON_PTR = 0x02;
// 0x04 reply (data block 1): the server builds the block (conditions for
//      command 18, table names for command 30).
constexpr uint8_t CTL_RECEIVE_ALLOC_BUF = 0x04;
// 0x08 request: the item is sent; (area) its values are sent.
constexpr uint8_t CTL_SEND_PTR_DATA = 0x08;
// 0x10 request: the item is sent; (area) its structure is sent.
constexpr uint8_t CTL_SEND_NON_PTR = 0x10;
// 0x20 request (area): the server provides empty output areas for the values.
constexpr uint8_t CTL_SEND_USE_SRV_PACKET_FOR_DATA = 0x20;
// 0x40 request and reply (area): multi-row, sqlabc rows per variable.
constexpr uint8_t CTL_SEND_BULK_COLLAPSE_SQLVARS = 0x40;
// 0x80 (area): the descriptor is in the packet form of versions after 251.
constexpr uint8_t CTL_SQLDA_PACKET_VER_GT_251 = 0x80;

constexpr uint8_t CTL_SENT = CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR;
constexpr uint8_t CTL_RETURNED = CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR;
