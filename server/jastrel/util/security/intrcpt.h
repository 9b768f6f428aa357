// The two fixed values of the server's own sessions.
//
// The internal receipt: the receipt with which the server's in-process
// sessions (start-up session, governor, shutdown) log in and run with
// security off. Drawn once per process, at its first use (the start-up
// session's login); its low 29 bits are non-zero and bits 29 and 30 clear.
// It never leaves the process: the connection manager refuses it from the
// network whatever the Security setting says.
//
// The internal login marker: a login record whose receipt holds it asks for
// exclusive use as a bulk-load session. Not the client library's receipt
// marker (0x43565243), which the server refuses like any wrong receipt.
#pragma once

#include <sys/random.h>

#include <cstdint>

constexpr int64_t SEC_INTERNAL_LOGIN_MARKER = 0x6B1D52E7;
constexpr int64_t SEC_RECEIPT_LOW_BITS = 0x1FFFFFFF;

inline int64_t SecInternalReceipt() {
  static const int64_t value = [] {
    uint32_t r = 0;
    while ((r & SEC_RECEIPT_LOW_BITS) == 0) {
      if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) r = 0x0A5C3E91u;
    }
    return static_cast<int64_t>(r & SEC_RECEIPT_LOW_BITS);
  }();
  return value;
}

// Whether a receipt names the internal receipt (its low 29 bits).
inline bool SecIsInternalReceipt(int64_t lReceipt) {
  return ((lReceipt ^ SecInternalReceipt()) & SEC_RECEIPT_LOW_BITS) == 0;
}
