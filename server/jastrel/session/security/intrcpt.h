// The two values of the server's own sessions.
//
// The internal receipt: the receipt with which the server's in-process
// sessions (start-up session, governor, shutdown) log in and run with
// security off. Drawn from the kernel's random source at the global
// allocation (or at its first use, when that comes earlier) and again at
// every later allocation; its low 29 bits are non-zero and differ from the
// login marker's and from the client library's receipt marker (0x43565243),
// bits 29 and 30 are clear. It never leaves the process: the connection
// manager and the login refuse it from a client connection whatever the
// Security setting says.
//
// The internal login marker: a login record whose receipt holds it asks for
// exclusive use as a bulk-load session (DBA users only). Not the client
// library's receipt marker, which the server refuses like any wrong receipt.
#pragma once

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

constexpr int64_t SEC_INTERNAL_LOGIN_MARKER = 0x6B1D52E7;
constexpr int64_t SEC_RECEIPT_LOW_BITS = 0x1FFFFFFF;
constexpr int64_t SEC_CLIENT_RECEIPT_MARKER = 0x43565243;

// 29 random bits, never 0 (the kernel's source; retried while it is not ready).
inline int64_t SecRandom29() {
  for (;;) {
    uint32_t r = 0;
    const ssize_t n = getrandom(&r, sizeof r, 0);
    if (n != static_cast<ssize_t>(sizeof r)) continue;  // EINTR or a short read: draw again
    const int64_t v = static_cast<int64_t>(r) & SEC_RECEIPT_LOW_BITS;
    if (v != 0) return v;
  }
}

inline std::atomic<int64_t>& secInternalReceiptWord() {
  static std::atomic<int64_t> word{0};
  return word;
}

// Draws a new internal receipt, different from the one before.
inline int64_t SecDrawInternalReceipt() {
  const int64_t before = secInternalReceiptWord().load();
  int64_t v;
  do {
    v = SecRandom29();
  } while (v == before || v == (SEC_INTERNAL_LOGIN_MARKER & SEC_RECEIPT_LOW_BITS) ||
           v == (SEC_CLIENT_RECEIPT_MARKER & SEC_RECEIPT_LOW_BITS));
  secInternalReceiptWord().store(v);
  return v;
}

inline int64_t SecInternalReceipt() {
  int64_t v = secInternalReceiptWord().load();
  if (v) return v;
  static std::atomic_flag drawing;  // the first use races no one twice
  while (drawing.test_and_set()) {
  }
  v = secInternalReceiptWord().load();
  if (!v) v = SecDrawInternalReceipt();
  drawing.clear();
  return v;
}

// Whether a receipt names the internal receipt (its low 29 bits).
inline bool SecIsInternalReceipt(int64_t lReceipt) {
  return ((lReceipt ^ SecInternalReceipt()) & SEC_RECEIPT_LOW_BITS) == 0;
}
