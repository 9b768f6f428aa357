// The client library as the other end of the wire, behind records of plain
// values: the client's request, reply and descriptor records share their
// names with the server's, so no unit sees both (client_peer.cpp includes
// only the client's headers, the tests only the server's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

// One value: the number's little-endian bytes (2, 4 or 8) or the text's bytes.
struct Value {
  bool null = false;
  std::string bytes;
};

// A column in the client's terms: its type code and declared length.
struct Column {
  int32_t type = 0;
  int32_t len = 0;
  bool indicator = false;
};

struct Area {
  std::vector<Column> columns;
  int32_t rows = 1;   // rows of the area (room for a reply's rows)
  int32_t sqld = -1;  // -1: as many as columns
  std::vector<std::vector<Value>> values;  // [column][row]; empty: none given
};

struct Request {
  int32_t protocol = 3;
  int32_t command = 0;
  int64_t integer1 = 0;  // the client's Integer1 (its lLong1 for the fetch commands)
  int32_t integer2 = 0;  // the wire's iInteger1
  uint32_t receipt = 7;
  int32_t loadFlags = 0;
  bool hasString[3] = {};
  std::string strings[3];
  std::string data1, data2;  // empty: none
  bool hasArea[2] = {};
  Area areas[2];
  // Command 59: the catalog record (six texts) instead of data1.
  bool catalog = false;
  int32_t catalogFunction = 0;
  std::string catalogTexts[6];
};

// The request as CliPrepareRequest and CliPackRequest write it; empty with
// *error set when the client refuses.
std::vector<uint8_t> PackWithClient(const Request& request, std::string* error);

struct Condition {
  int32_t number = 0;
  std::string sqlstate;
  std::string texts[16];  // the 14 texts, then parameter and database name
  int64_t messageLength = 0;
};

struct ReplyArea {
  int32_t rows = 0;
  int32_t sqld = 0;
  std::vector<int32_t> types, lens;
  std::vector<std::vector<Value>> values;  // [column][row] as the client stores them
};

struct Reply {
  int32_t result = 0;  // CliUnpackReply's result
  std::string clientError;
  int32_t retcode = 0;
  int32_t queryId = 0;
  int64_t integer1 = 0;
  int32_t integer2 = 0;
  uint32_t notices = 0;
  int64_t rows = 0;
  int32_t columns = 0;
  std::string error, message;
  bool hasString[3] = {};
  std::string strings[3];
  std::string data1;
  std::vector<Condition> conditions;
  ReplyArea areas[2];
};

// The reply read by CliUnpackReply for the request the client would have
// sent (its control words and rooms).
Reply UnpackWithClient(const Request& request, const std::vector<uint8_t>& reply);

// The 128-byte password block CliPasswordBlock scrambles for the token,
// from a session of the connection name; fixedKey: the session's fixed-key
// mode (its LOGINKEY setting of that connection, else the shared key).
std::string PasswordBlock(const std::string& token, const std::string& password, const std::string& connection,
                          bool fixedKey);
// A login request (command 55) of database DB1 with the password scrambled
// for the token under the connection's name as key.
Request LoginRequest(const std::string& token, const std::string& user, const std::string& node,
                     const std::string& password, const std::string& connection);
// Makes the client read its settings file again.
void ReloadClientSettings();

// ---------------------------------------------------------------- over the network
// CliHello to 127.0.0.1:port (5-second time-out), TLS wanted or not, the
// server's certificate checked against caFile unless verify is false; the
// connection is closed again.
struct Greeting {
  int32_t rc = 0;
  std::string error;
  int32_t protocol = 0;
  uint32_t features = 0;  // byte 13 of the reply, byte 17 above it
  bool tls = false;       // TLS ran
  std::string token;
};
Greeting HelloWithClient(int port, bool wantTls, const std::string& caFile = "", bool verify = true);

// The engine API of the client library over its settings file: a login
// of the connection (its receipt), a command, a logout; each the call's
// result with the client's error text.
struct Call {
  int32_t rc = 0;
  std::string error;
  uint32_t receipt = 0;
};
Call Login(const std::string& connection, const std::string& user, const std::string& password);
Call Command(uint32_t receipt, const std::string& sql);
Call Logout(uint32_t receipt);
// The library's cancel of the session's running request (its own connection).
Call Cancel(uint32_t receipt);
// A prepare of the statement, then its streamed fetch (EngApiSuperFetch)
// with the text; the rows the callback got as texts, row after row.
struct Stream {
  int32_t prepared = 0;  // EngApiPrepare's result (the query id)
  int64_t rc = 0;        // EngApiSuperFetch's result
  std::string error;
  int32_t calls = 0;  // callback calls
  std::vector<std::string> values;
};
Stream SuperFetch(uint32_t receipt, const std::string& sql, const std::string& text);
// Every client session dropped without a word to the server.
void DropClientSessions();

}  // namespace peer
