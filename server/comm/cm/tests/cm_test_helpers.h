// Helpers of the wire tests: little-endian packet building, hex fixtures,
// decoding into 8-aligned buffers and server descriptor areas, and whole
// reads and writes on a scripted peer's socket.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/comm/wire/cmwire.h"

// Reads exactly n bytes; false when the peer closes or fails first.
inline bool readAll(int fd, uint8_t* into, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, into + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Writes all n bytes or stops at the first failure (the test sees the
// peer's side of it).
inline void writeAll(int fd, const void* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::send(fd, static_cast<const uint8_t*>(bytes) + done, n - done, MSG_NOSIGNAL);
    if (r <= 0) return;
    done += static_cast<size_t>(r);
  }
}

// A hex fixture: pairs of hex digits, '#' starts a comment.
inline std::vector<uint8_t> LoadHexFile(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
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

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return out;
}

// Little-endian bytes, padding counted from the first byte.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& n(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& u8(uint64_t v) { return n(v, 1); }
  Bytes& u16(uint64_t v) { return n(v, 2); }
  Bytes& u32(uint64_t v) { return n(v, 4); }
  Bytes& u64(uint64_t v) { return n(v, 8); }
  Bytes& text(const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
    return *this;
  }
  Bytes& raw(const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
  Bytes& zeros(size_t k) {
    b.insert(b.end(), k, 0);
    return *this;
  }
  Bytes& align() { return zeros((8 - b.size() % 8) % 8); }
  Bytes& presence(bool on) { return u32(on ? 0xFFFFFFFFu : 0); }
  size_t size() const { return b.size(); }
  // The header once the packet is complete.
  std::vector<uint8_t> finish(int version) {
    std::vector<uint8_t> out = b;
    Bytes h;
    h.u16(version).u32(out.size() - 10).u32(0);
    std::memcpy(out.data(), h.b.data(), 10);
    return out;
  }
};

// The fixed part of a request (or reply) with the version's widths.
struct Fixed {
  int command = 23;
  int queryId = 10000;
  int64_t long1 = 0;
  uint32_t notices = 0;
  int retcode = -10511;
  int integer1 = 0;
  bool present[7] = {};  // strings 1-3, areas 1-2, blocks 1-2
  int32_t size1 = 0, size2 = 0;
  uint8_t controls[7] = {};
  uint32_t receipt = 7;
  int bulk = 0;
};
inline Bytes StartRequest(int version, const Fixed& f) {
  Bytes b;
  b.zeros(10).u16(4).u16(f.queryId).u16(f.queryId).u16(f.command);
  if (version <= 2) b.u32(static_cast<uint64_t>(f.long1)); else b.u64(static_cast<uint64_t>(f.long1));
  b.u32(f.notices).u16(static_cast<uint16_t>(f.retcode)).u16(static_cast<uint16_t>(f.integer1));
  for (int i = 0; i < 5; ++i) b.presence(f.present[i]);
  b.u32(static_cast<uint32_t>(f.size1)).u32(static_cast<uint32_t>(f.size2)).presence(f.present[5]).presence(f.present[6]);
  for (uint8_t c : f.controls) b.u8(c);
  b.u32(f.receipt).u16(f.bulk).zeros(32);
  return b;
}

// A received packet in an 8-aligned buffer and its decode into the free
// space of another.
struct Decoded {
  std::vector<uint64_t> packetStore, spaceStore;
  QueryValues q{};
  CmRequestWire wire{};
  CmDecodeSpace space{};
  int32_t fixedRc = 0;
  int32_t rc = 0;
  uint8_t* packet() { return reinterpret_cast<uint8_t*>(packetStore.data()); }
  // Offset of a pointer into the packet.
  int64_t at(const void* p) { return static_cast<const uint8_t*>(p) - packet(); }
};
inline std::unique_ptr<Decoded> Decode(const std::vector<uint8_t>& bytes, int version, int64_t spaceSize = 1 << 16) {
  auto d = std::make_unique<Decoded>();
  d->packetStore.assign(bytes.size() / 8 + 1, 0);
  if (!bytes.empty()) std::memcpy(d->packet(), bytes.data(), bytes.size());
  d->spaceStore.assign(static_cast<size_t>(spaceSize / 8 + 1), 0);
  d->space = CmDecodeSpace{reinterpret_cast<uint8_t*>(d->spaceStore.data()), spaceSize, 0, {}};
  d->fixedRc = DePkFixedPart(&d->q, &d->wire, d->packet(), static_cast<int64_t>(bytes.size()), version);
  d->rc = d->fixedRc < 0 ? d->fixedRc : unpackxputu_i(&d->q, &d->wire, &d->space);
  return d;
}

inline std::string BytesAt(const void* p, int64_t n) {
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// A server descriptor area of n entries (sized here: the client library
// linked beside defines a sizing helper of the same name).
struct ServerArea {
  std::vector<uint64_t> storage;
  explicit ServerArea(int n) : storage((offsetof(sqlda, sqlvar) + static_cast<size_t>(n > 0 ? n : 1) * sizeof(sqlvar)) / 8 + 1, 0) {
    get()->sqln = static_cast<int16_t>(n);
    get()->sqld = static_cast<int16_t>(n);
  }
  sqlda* get() { return reinterpret_cast<sqlda*>(storage.data()); }
  sqlvar& operator[](int i) { return *sqlda_var(get(), i); }
};

// The reply to q as bytes.
inline std::vector<uint8_t> Pack(QueryValues* q, int version, const CmReplyLists* lists = nullptr) {
  int64_t size = SizeForPacket(q, version, lists);
  EXPECT_GT(size, 0);
  if (size <= 0) return {};
  std::vector<uint64_t> store(static_cast<size_t>(size) / 8 + 1);
  auto* buffer = reinterpret_cast<uint8_t*>(store.data());
  int64_t written = PackReplyPacket(q, version, lists, buffer, size);
  EXPECT_EQ(written, size);
  if (written != size) return {};
  EXPECT_EQ(GetPacketLength(buffer), size);
  return std::vector<uint8_t>(buffer, buffer + size);
}
