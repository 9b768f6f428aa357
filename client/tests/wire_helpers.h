// Shared helpers of the wire tests: fixtures, sessions, descriptor areas and
// an independent packet builder written from the record layouts (it shares
// no code with the library's packer, so a misreading cannot hide on both
// sides).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

#ifdef CLIENT_FIXTURES
// A hex fixture: pairs of hex digits, '#' starts a comment. The fixtures'
// folder is defined only for the units that read them (the build rules).
inline std::vector<uint8_t> LoadHex(const std::string& name) {
  std::ifstream in(std::string(CLIENT_FIXTURES) + "/" + name);
  std::vector<uint8_t> bytes;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::string digits;
    for (char c : line)
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}
#endif

// Bytes as hex pairs, 16 to a line: a failed comparison shows where.
inline std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return out;
}

struct TestSession {
  CliSession s{};
  std::vector<uint8_t> buffer;
  TestSession(int32_t protocol, bool big, int32_t type = 1, int32_t major = 4, int32_t minor = 0,
              int32_t release = 0) {
    s.ProtocolVersion = protocol;
    s.bBigEndian = big;
    s.ServerType = type;
    s.ServerVersion[0] = major;
    s.ServerVersion[1] = minor;
    s.ServerVersion[2] = release;
    s.LongSize = 8;
    s.Connection.Socket = -1;
    s.ServerReceipt = 7;
    setBuffer(1 << 16);
  }
  void setBuffer(size_t n) {
    buffer.assign(n, 0xEE);
    s.packet = buffer.data();
    s.packetSize = static_cast<int32_t>(n);
  }
  // Puts a reply into the packet buffer, which is exactly as long as the reply.
  void receive(const std::vector<uint8_t>& reply) {
    buffer = reply;
    s.packet = buffer.data();
    s.packetSize = static_cast<int32_t>(buffer.size());
    s.ReplyLength = static_cast<int32_t>(buffer.size());
  }
  CliSession* operator->() { return &s; }
  CliSession* get() { return &s; }
};

// A descriptor area of n entries with zeroed storage.
class Area {
 public:
  explicit Area(int32_t n) : storage_((SQLDASIZE(n) + 7) / 8, 0) {
    get()->sqln = n;
  }
  sqlda* get() { return reinterpret_cast<sqlda*>(storage_.data()); }
  sqlda* operator->() { return get(); }
  sqlvar& operator[](int32_t i) { return get()->sqlvar[i]; }

 private:
  std::vector<uint64_t> storage_;
};

// Bytes in a chosen order.
class WireBuilder {
 public:
  explicit WireBuilder(bool big) : big_(big) {}
  WireBuilder& n(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? width - 1 - i : i))));
    return *this;
  }
  WireBuilder& u8(uint64_t v) { return n(v, 1); }
  WireBuilder& u16(uint64_t v) { return n(v, 2); }
  WireBuilder& u32(uint64_t v) { return n(v, 4); }
  WireBuilder& u64(uint64_t v) { return n(v, 8); }
  WireBuilder& text(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
    return *this;
  }
  WireBuilder& raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
// GCC 12 at -O3 reports a false array-bounds overrun in vector growth here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  WireBuilder& zeros(size_t k) {
    bytes.resize(bytes.size() + k, 0);
    return *this;
  }
#pragma GCC diagnostic pop
  WireBuilder& align() { return zeros((8 - bytes.size() % 8) % 8); }
  WireBuilder& presence(bool on) { return u32(on ? 0xFFFFFFFFu : 0); }
  // Writes the header once the packet is complete.
  std::vector<uint8_t> finish(int32_t version, uint32_t flags = 0) {
    WireBuilder h(big_);
    h.u16(version).u32(bytes.size() - 10).u32(flags);
    std::memcpy(bytes.data(), h.bytes.data(), 10);
    return bytes;
  }
  std::vector<uint8_t> bytes;

 private:
  bool big_;
};

// The fixed part of a reply as the server writes it.
struct ReplyFixed {
  int32_t queryId = 0;
  int32_t command = 0;
  int64_t long1 = 0;
  uint32_t notices = 0;
  int32_t retcode = 0;
  int32_t integer1 = 0;
  bool present[5] = {};
  uint32_t cbData1 = 0, cbData2 = 0;
  uint8_t controls[7] = {};
  uint32_t receipt = 7;
  std::string message;
};
inline WireBuilder StartReply(int32_t protocol, bool big, const ReplyFixed& f) {
  WireBuilder b(big);
  b.zeros(10).u16(4).u16(0).u16(f.queryId).u16(f.command);
  if (protocol >= 3) b.u64(static_cast<uint64_t>(f.long1)); else b.u32(static_cast<uint64_t>(f.long1));
  b.u32(f.notices).u16(static_cast<uint16_t>(f.retcode)).u16(static_cast<uint16_t>(f.integer1));
  for (bool p : f.present) b.presence(p);
  b.u32(f.cbData1).u32(f.cbData2).presence(f.cbData1 > 0).presence(f.cbData2 > 0);
  for (uint8_t c : f.controls) b.u8(c);
  b.u32(f.receipt).u16(0);
  std::string m = f.message.substr(0, 32);
  b.bytes.insert(b.bytes.end(), m.begin(), m.end());
  b.zeros(32 - m.size());
  return b;
}
// The part behind the fixed part: error text, counts, duration, rows, transaction word.
inline void ReplyResults(WireBuilder* b, int32_t protocol, const std::string& error = "",
                         int32_t parameters = 0, int32_t columns = 0, uint32_t duration = 0,
                         int64_t rows = 0, uint32_t transaction = 0) {
  b->text(error).u16(static_cast<uint16_t>(parameters)).u16(static_cast<uint16_t>(columns)).text("");
  b->u32(duration);
  if (protocol == 1) b->u32(static_cast<uint64_t>(rows)); else b->u64(static_cast<uint64_t>(rows));
  b->u32(transaction);
}

// A multi-row reply of query 5 up to its area header (`rows` rows of
// `columns` entries); the entries and their values follow.
inline WireBuilder StartRowsReply(int32_t command, bool big, int32_t columns, uint32_t rows, int32_t retcode,
                                  const std::string& error = "") {
  ReplyFixed f;
  f.queryId = 5;
  f.command = command;
  f.retcode = retcode;
  f.present[4] = true;
  f.controls[6] = 0x53;
  WireBuilder b = StartReply(4, big, f);
  ReplyResults(&b, 4, error, 0, columns, 0, rows, 0);
  b.zeros(8).u32(rows).u16(static_cast<uint16_t>(columns)).u16(static_cast<uint16_t>(columns));
  return b;
}

inline WireBuilder StartBlockFetchReply(bool big, int32_t columns, uint32_t rows, int32_t retcode = 200) {
  return StartRowsReply(EngApiBlockfetchCmd, big, columns, rows, retcode);
}
// A single-row FETCH reply of query 5 up to its area header: the answer
// when the library asks for a block of one row. Its values travel in the
// first area and are not collapsed; the entries and values follow as in a
// block of one row.
inline WireBuilder StartFetchReply(bool big, int32_t columns, int32_t retcode = 0) {
  ReplyFixed f;
  f.queryId = 5;
  f.command = EngApiFetchCmd;
  f.retcode = retcode;
  f.present[3] = true;
  f.controls[5] = 0x33;
  WireBuilder b = StartReply(4, big, f);
  ReplyResults(&b, 4, "", 0, columns, 0, 1, 0);
  b.zeros(8).u32(1).u16(static_cast<uint16_t>(columns)).u16(static_cast<uint16_t>(columns));
  return b;
}
