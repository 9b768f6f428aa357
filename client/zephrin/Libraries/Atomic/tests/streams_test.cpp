// The memory streams byte for byte: growth, insertion, the four zero bytes,
// fixed buffers, Detach and Remove.
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;
using namespace Atomic::IO;
using Bytes = std::vector<uint8_t>;

namespace {

class AtomicStreamsTest : public AtomicTest {
 protected:
  static Bytes Content(ByteArrayOutputStream& s) { return Bytes(s.GetData(), s.GetData() + s.GetSize()); }
};

TEST_F(AtomicStreamsTest, InputStreamReadsAndSkips) {
  ByteArrayInputStream empty(nullptr, 0);
  uint8_t buffer[100];
  EXPECT_EQ(empty.Read(buffer, 10), 0u);
  EXPECT_EQ(empty.GetProgress(), 1.0);
  EXPECT_FALSE(empty.HasMore());
  EXPECT_EQ(empty.Available(), 0u);
  EXPECT_FALSE(empty.MarkSupported());

  const char ten[] = "0123456789";
  ByteArrayInputStream s(ten, 10);
  EXPECT_EQ(s.Read(buffer, 4), 4u);
  EXPECT_DOUBLE_EQ(s.GetProgress(), 0.4);
  EXPECT_EQ(s.Read(buffer, 100), 6u);
  EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(ten + 4, ten + 10));
  EXPECT_FALSE(s.HasMore());

  ByteArrayInputStream skip(ten, 10);
  EXPECT_EQ(skip.Skip(100), 10u);
  auto* e = Thrown<NotImplementedException>([&] { skip.Reset(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), nullptr);
  EXPECT_NE(e->GetSourceFile(), nullptr);
}

TEST_F(AtomicStreamsTest, GrowableOutputStream) {
  ByteArrayOutputStream s;
  EXPECT_EQ(s.GetData(), nullptr);
  EXPECT_EQ(s.Write("abc", 3), 3u);
  EXPECT_EQ(s.GetCapacity(), 23u);  // 0 + 7 + 16
  EXPECT_EQ(Bytes(s.GetData(), s.GetData() + 7), (Bytes{'a', 'b', 'c', 0, 0, 0, 0}));
  const uint8_t twenty[20] = {};
  s.Write(twenty, 20);
  EXPECT_EQ(s.GetCapacity(), 2u * 3 + 20 + 20);  // 2 x length + count + 20
  EXPECT_EQ(s.GetSize(), 23u);

  // Inside the content a write inserts.
  ByteArrayOutputStream t;
  t.Write("abcd", 4);
  EXPECT_EQ(t.Seek(2), 2u);
  t.Write("XY", 2);
  EXPECT_EQ(Content(t), (Bytes{'a', 'b', 'X', 'Y', 'c', 'd'}));
  EXPECT_EQ(t.GetPosition(), 4u);
  EXPECT_EQ(t.GetSize(), 6u);
  EXPECT_EQ(t.Seek(100), 6u);

  // Remove keeps the zeros behind the content.
  t.Remove(10, 3);
  EXPECT_EQ(t.GetSize(), 6u);
  t.Remove(1, 2);
  EXPECT_EQ(Content(t), (Bytes{'a', 'Y', 'c', 'd'}));
  EXPECT_EQ(t.GetData()[4], 0);
  EXPECT_EQ(t.GetPosition(), 4u);  // pulled back
  t.Remove(2, 10);
  EXPECT_EQ(Content(t), (Bytes{'a', 'Y'}));
  EXPECT_EQ(Bytes(t.GetData() + 2, t.GetData() + 6), (Bytes{0, 0, 0, 0}));

  // Detach hands the buffer over; the next write starts anew.
  uint8_t* taken = t.Detach();
  EXPECT_EQ(t.GetSize(), 0u);
  EXPECT_EQ(t.GetCapacity(), 0u);
  t.Write("Z", 1);
  EXPECT_EQ(Content(t), (Bytes{'Z'}));
  EXPECT_EQ(t.GetPosition(), 1u);
  EXPECT_EQ(taken[0], 'a');
  Free(taken);

  t.Clear();
  EXPECT_EQ(t.GetSize(), 0u);
  EXPECT_NE(t.GetCapacity(), 0u);
  t.EnsureCapacity(100);
  EXPECT_EQ(t.GetCapacity(), 116u);  // length 0 + 100 + 16
}

TEST_F(AtomicStreamsTest, FixedOutputStream) {
  uint8_t memory[9] = {1, 1, 1, 1, 1, 1, 1, 1, 0xEE};
  ByteArrayOutputStream s(memory, 8);
  EXPECT_EQ(s.Write("abcdef", 6), 6u);
  EXPECT_EQ(memory[6], 1);  // no terminator
  EXPECT_EQ(s.Write("VWXYZ", 5), 2u);
  EXPECT_EQ(Bytes(memory, memory + 9), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'V', 'W', 0xEE}));
  EXPECT_EQ(s.Write("!", 1), 0u);
  s.EnsureCapacity(100);
  EXPECT_EQ(s.GetCapacity(), 8u);
  s.Remove(0, 2);
  EXPECT_EQ(Content(s), (Bytes{'c', 'd', 'e', 'f', 'V', 'W'}));
}

}  // namespace
