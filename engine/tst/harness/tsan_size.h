// Test data sizes by sanitizer; a header of its own, so that any test can
// take it without the harness.
#pragma once

// Whether this build runs under ThreadSanitizer, where the engine's code runs
// 10-25 times slower than under AddressSanitizer. A test whose threads are a
// small part of its work takes smaller data there (tsan_size), at or above
// every size that sends the code down its threaded route; the full size
// keeps running under AddressSanitizer.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderTsan = true;
#else
inline constexpr bool kUnderTsan = false;
#endif
// `full`, or `tsan` under ThreadSanitizer.
template <class T>
constexpr T tsan_size(T full, T tsan) {
  return kUnderTsan ? tsan : full;
}
