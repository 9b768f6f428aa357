#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "client/library/clisupport.h"

namespace {

constexpr uint64_t kGuard = 0xDEADBEEFDEADBEEFull;

uint64_t word(const unsigned char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

TEST(GuardedMemory, NothingBelowOneByte) {
  EXPECT_EQ(CliMemAlloc(0), nullptr);
  EXPECT_EQ(CliMemAlloc(-5), nullptr);
  CliMemFree(nullptr);
}

TEST(GuardedMemory, LayoutOfThirteenBytes) {
  auto* data = static_cast<unsigned char*>(CliMemAlloc(13));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(word(data - 16), 13u);
  EXPECT_EQ(word(data - 8), kGuard);
  EXPECT_EQ(word(data + 16), kGuard);  // block of 40 bytes: 16 + 16 + 8
  data[13] = 0x55;                     // rounding room: not noticed
  testing::internal::CaptureStderr();
  CliMemFree(data);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GuardedMemory, DamagedGuardsAreReportedAndTheBlockKept) {
  struct Case {
    int offset;
    const char* message;
  } cases[] = {
      {16, "Memory buffer overflow detected!\n"},
      {-8, "Memory buffer underflow detected!\n"},
  };
  for (const Case& c : cases) {
    auto* data = static_cast<unsigned char*>(CliMemAlloc(13));
    ASSERT_NE(data, nullptr);
    unsigned char saved = data[c.offset];
    data[c.offset] ^= 0xFF;
    testing::internal::CaptureStderr();
    CliMemFree(data);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // Still allocated: repair the guard and free it for real.
    data[c.offset] = saved;
    testing::internal::CaptureStderr();
    CliMemFree(data);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(GuardedMemory, HugeRequestDoesNotWrap) {
  // r + 24 near 2^31 must be computed without wrapping: either a real block
  // of that size or none.
  void* p = CliMemAlloc(INT32_MAX);
  CliMemFree(p);
}

}  // namespace
