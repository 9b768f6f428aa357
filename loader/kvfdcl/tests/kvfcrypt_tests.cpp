// Block encryption: the published AES and CBC vectors, areas, and the key
// check that refuses a wrong or missing key.
#include <gtest/gtest.h>

#include <thread>

#include "loader/kvfdcl/kvfcrypt.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"

using namespace loader;
using kvftest::Pattern;
using kvftest::ReadWholeFile;
using kvftest::SleepRecorder;
using kvftest::TempDir;

namespace {

std::string Bytes(const char* hex) {
  std::string out;
  // Takes two digits at a time; the test of both characters stops at the terminator and drops a
  // single digit left at the end.
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

KVF_KEY MakeKey(const std::string& bytes, uint32_t level = 0) {
  KVF_KEY k{};
  memcpy(k.key, bytes.data(), bytes.size());
  // The key size follows from the number of bytes: 16, 24 and 32 give 128, 192 and 256 bits.
  // Another length is passed on as it is, which is how the tests make an unsupported key. The
  // bytes must fit into the key field, whose rest stays zero.
  k.bits = static_cast<uint32_t>(bytes.size() * 8);
  k.level = level;
  return k;
}

std::string Encrypt(const CKVFCrypt& c, const std::string& plain) {
  // The output has exactly the size of the input, so with a key the callers here pass whole blocks
  // of 16 bytes; padding is left to WriteArea.
  std::string out(plain.size(), '\0');
  c.EncryptBuffer(out.data(), plain.data(), static_cast<int32_t>(plain.size()));
  return out;
}

std::string Decrypt(const CKVFCrypt& c, const std::string& cipher) {
  std::string out(cipher.size(), '\0');
  c.DecryptBuffer(out.data(), cipher.data(), static_cast<int32_t>(cipher.size()));
  return out;
}

uint32_t LE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Copied because the offset need not be aligned. The bytes are taken in the host's order, so
  // this gives the stored value on a little-endian host.
  memcpy(&v, s.data() + at, 4);
  return v;
}

// ------------------------------------------------------------ the vectors

TEST(KVFCrypt, Fips197VectorsOfEachKeySize) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::string plain = Bytes("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    KVF_KEY key = MakeKey(Bytes(c.key));
    CKVFCrypt writer, reader;
    // One context is set up with false and one with true, so that each setup is tested in its own
    // direction. One block is enough to compare with a plain AES vector, as the chain starts from
    // zero and leaves the first block unchanged.
    ASSERT_TRUE(writer.SetKey(&key, false));
    ASSERT_TRUE(reader.SetKey(&key, true));
    EXPECT_EQ(Encrypt(writer, plain), Bytes(c.cipher));
    EXPECT_EQ(Decrypt(reader, Bytes(c.cipher)), plain);
  }
}

// The published CBC vectors start from a non-zero vector; with the zero
// vector the same chain comes out when the first block carries that vector.
TEST(KVFCrypt, Sp80038aCbcVectorsChainedOverFourBlocks) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  const std::string iv = Bytes("000102030405060708090a0b0c0d0e0f");
  std::string plain = Bytes(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  std::string fed = plain;
  // CBC encrypts the first block xor the vector. Doing that xor here and starting from zero gives
  // the same first cipher block, and later blocks depend only on the cipher before them. The
  // second byte, for example, is c1 xor 01 = c0.
  for (int i = 0; i < 16; ++i) fed[i] = static_cast<char>(fed[i] ^ iv[i]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    KVF_KEY key = MakeKey(Bytes(c.key));
    CKVFCrypt crypt;
    ASSERT_TRUE(crypt.SetKey(&key, false));
    EXPECT_EQ(Encrypt(crypt, fed), Bytes(c.cipher));
    // Decryption returns the fed text, not the published plain text, since the vector is still in
    // its first block. The context was set up with false and must decrypt all the same.
    EXPECT_EQ(Decrypt(crypt, Bytes(c.cipher)), fed);
    // In place, as the stored blocks are handled.
    std::string inPlace = fed;
    // Source and target are the same 64 bytes, four blocks. Decrypting in place needs each cipher
    // block once more for the block after it, so it must be kept before it is overwritten.
    crypt.EncryptBuffer(inPlace.data(), inPlace.data(), 64);
    EXPECT_EQ(inPlace, Bytes(c.cipher));
    crypt.DecryptBuffer(inPlace.data(), inPlace.data(), 64);
    EXPECT_EQ(inPlace, fed);
  }
}

TEST(KVFCrypt, EqualBlocksEncryptEquallyInSeparateCalls) {
  KVF_KEY key = MakeKey(Pattern(32, 5));
  CKVFCrypt crypt;
  ASSERT_TRUE(crypt.SetKey(&key, false));
  std::string block = Pattern(16, 6);
  // No chain state may stay in the context between calls, or areas could not be decrypted
  // independently of each other.
  EXPECT_EQ(Encrypt(crypt, block), Encrypt(crypt, block));
  // Within one call the chain makes them differ.
  std::string two = Encrypt(crypt, block + block);
  EXPECT_NE(two.substr(0, 16), two.substr(16, 16));
  // The first block of a longer call equals the block encrypted alone, which shows that each call
  // starts from the same vector.
  EXPECT_EQ(two.substr(0, 16), Encrypt(crypt, block));
}

TEST(KVFCrypt, KeySizesAndNoKey) {
  CKVFCrypt crypt;
  EXPECT_FALSE(crypt.HasKey());
  EXPECT_EQ(std::string(crypt.Tag(), 4), std::string(4, '\0'));
  KVF_KEY odd = MakeKey(Pattern(8));
  testing::internal::CaptureStderr();
  // 8 bytes make 64 bits. The refusal must leave the context without a key, as the check after it
  // asks.
  EXPECT_FALSE(crypt.SetKey(&odd, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Unsupported encryption key size: 64 bits (128, 192 or 256 are supported)\n");
  EXPECT_FALSE(crypt.HasKey());
  KVF_KEY key = MakeKey(Pattern(24), 9);
  ASSERT_TRUE(crypt.SetKey(&key, false));
  EXPECT_EQ(crypt.KeyBits(), 192u);
  // The tag is compared over four bytes with an explicit length, because its last byte is zero and
  // a C string would stop before it.
  EXPECT_EQ(std::string(crypt.Tag(), 4), std::string("AES\0", 4));
  KVF_KEY none{};
  none.level = 3;
  ASSERT_TRUE(crypt.SetKey(&none, false));  // bits 0: back to no key, with its level
  EXPECT_FALSE(crypt.HasKey());
  EXPECT_EQ(crypt.KeyLevel(), 3u);
  // A null key also counts as no key, and it resets the level from 3 to 0.
  ASSERT_TRUE(crypt.SetKey(nullptr, true));
  EXPECT_EQ(crypt.KeyLevel(), 0u);
  // Without a key the bytes pass unchanged.
  std::string plain = Pattern(32);
  EXPECT_EQ(Encrypt(crypt, plain), plain);
}

TEST(KVFCrypt, ThreadsShareOneContext) {
  KVF_KEY key = MakeKey(Pattern(16, 11));
  CKVFCrypt crypt;
  ASSERT_TRUE(crypt.SetKey(&key, false));
  const std::string plain = Pattern(4096, 12);
  const std::string want = Encrypt(crypt, plain);
  // The threads only count mismatches, and the result is checked once after the joins. They hold
  // references to the locals of this test, so they must be joined before it returns.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string c = Encrypt(crypt, plain);
        // Both directions run on the shared context, 200 times in each of 4 threads. Any scratch
        // data or chain value kept in the context would mix between threads and show up here.
        if (c != want || Decrypt(crypt, c) != plain) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// ------------------------------------------------------ areas and the check

class KVFCryptFile : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("kvf"); }

  // Writes the check area, then each area, through the writer's file object.
  void WriteFile(CKVFCrypt& crypt, uint32_t rows, uint32_t domains,
                 const std::vector<std::string>& areas) {
    // An ASSERT in this helper returns from the helper only; the calling test goes on and meets
    // the incomplete file in its own checks.
    CFRW w;
    ASSERT_TRUE(w.Open(Path().c_str(), OpenMode::Write));
    ASSERT_TRUE(crypt.WriteKeyCheck(&w, rows, domains));
    for (const std::string& a : areas) {
      // The buffer is larger than the area because WriteArea may work in it beyond the data.
      // Filling it with 0x55 means that zeros found as padding in the file were put there by
      // WriteArea.
      std::string buf(2 * KVFCipherPadded(static_cast<int32_t>(a.size())) + 1, '\x55');
      memcpy(buf.data(), a.data(), a.size());
      ASSERT_TRUE(crypt.WriteArea(&w, buf.data(), static_cast<int32_t>(a.size())));
    }
    ASSERT_EQ(w.Close(), 0);
  }

  TempDir dir_;
  // Stands in for the real sleep during the test, so the pause after a refused key costs no time
  // and its length can be checked.
  SleepRecorder sleeps_;
};

TEST_F(KVFCryptFile, AreasArePaddedToWholeBlocksAndReadBack) {
  KVF_KEY key = MakeKey(Pattern(32, 21), 2);
  CKVFCrypt writer;
  ASSERT_TRUE(writer.SetKey(&key, false));
  const std::string one = "Q", sixteen = Pattern(16, 22), odd = Pattern(37, 23);
  WriteFile(writer, 1000, 3, {one, sixteen, odd});
  std::string file = ReadWholeFile(Path());
  // The check area takes 24 bytes, then 1 byte pads to 16, 16 stay 16 and 37 pad to 48: 104 in
  // all. The areas therefore start at 24, 40 and 56.
  ASSERT_EQ(file.size(), 24u + 16 + 16 + 48);
  // The 1-byte area: the byte and 15 zeros, encrypted as one block.
  EXPECT_EQ(file.substr(24, 16), Encrypt(writer, one + std::string(15, '\0')));
  // Equal to a separate call, so the chain starts anew with each area. A full block gets no extra
  // padding block.
  EXPECT_EQ(file.substr(40, 16), Encrypt(writer, sixteen));
  EXPECT_EQ(file.substr(56, 48), Encrypt(writer, odd + std::string(11, '\0')));

  CKVFCrypt reader;
  ASSERT_TRUE(reader.SetKey(&key, true));
  COneThrIORef in;
  ASSERT_TRUE(in.Open(Path().c_str(), OpenMode::Read));
  uint32_t rows = 0, domains = 0;
  ASSERT_TRUE(reader.ReadKeyCheck(&in, &rows, &domains));
  EXPECT_EQ(rows, 1000u);
  EXPECT_EQ(domains, 3u);
  EXPECT_EQ(reader.KeyLevel(), 2u);
  std::string buf(96, '\0');
  // The length given is the unpadded one, as it was written; the padded size is not stored with
  // the area. ReadArea has to consume the whole block of 16 for this one byte, or the next read
  // would start inside the padding.
  ASSERT_TRUE(reader.ReadArea(&in, buf.data(), 1));
  EXPECT_EQ(buf[0], 'Q');
  ASSERT_TRUE(reader.ReadArea(&in, buf.data(), 16));
  EXPECT_EQ(buf.substr(0, 16), sixteen);
  ASSERT_TRUE(reader.ReadArea(&in, buf.data(), 37));
  EXPECT_EQ(buf.substr(0, 37), odd);
  EXPECT_TRUE(sleeps_.Taken().empty());
}

TEST_F(KVFCryptFile, AFileWithoutAKeyHasAPlainCheckArea) {
  CKVFCrypt writer;
  KVF_KEY none{};
  none.level = 5;
  ASSERT_TRUE(writer.SetKey(&none, false));
  WriteFile(writer, 7, 2, {"abc"});
  std::string file = ReadWholeFile(Path());
  // 24 bytes of check area and the 3 bytes of data: without a key an area is not padded.
  ASSERT_EQ(file.size(), 27u);
  // The level sits in the upper 16 bits of the first word and the lower half is 0 for no key, so
  // level 5 gives 0x00050000.
  EXPECT_EQ(LE32(file, 0), (5u << 16) + 0);
  EXPECT_EQ(file.substr(4, 4), std::string(4, '\0'));
  // The check block of 8 bytes mirrors itself: byte 8 equals byte 15, byte 9 equals 14, and so on
  // to 11 and 12. The other half can thus be tested without knowing the first.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(file[8 + i], file[15 - i]);
  EXPECT_EQ(LE32(file, 16), 7u);
  EXPECT_EQ(LE32(file, 20), 2u);
  EXPECT_EQ(file.substr(24), "abc");

  CKVFCrypt reader;
  COneThrIORef in;
  ASSERT_TRUE(in.Open(Path().c_str(), OpenMode::Read));
  uint32_t rows = 0, domains = 0;
  ASSERT_TRUE(reader.ReadKeyCheck(&in, &rows, &domains));
  EXPECT_EQ(rows, 7u);
  EXPECT_EQ(domains, 2u);
  // This reader was never given a key or a level, so the 5 comes from the file.
  EXPECT_EQ(reader.KeyLevel(), 5u);
  // Three bytes are enough only because nothing is padded here; with a key the caller needs room
  // for whole blocks.
  char area[3];
  ASSERT_TRUE(reader.ReadArea(&in, area, 3));
  EXPECT_EQ(std::string(area, 3), "abc");
}

TEST_F(KVFCryptFile, TheCheckBlockBytesDifferBetweenFiles) {
  CKVFCrypt writer;
  WriteFile(writer, 1, 1, {});
  std::string first = ReadWholeFile(Path()).substr(8, 4);
  int same = 0;
  for (int i = 0; i < 3; ++i) {
    WriteFile(writer, 1, 1, {});
    if (ReadWholeFile(Path()).substr(8, 4) == first) ++same;
  }
  // Four bytes may repeat by chance, so one or two equal files pass; the test fails only when all
  // three repeat the first.
  EXPECT_LT(same, 3);
}

// A wrong or missing key is refused before any area is decrypted; the pause
// tells where it was found.
TEST_F(KVFCryptFile, WrongOrMissingKeysAreRefused) {
  const KVF_KEY k256 = MakeKey(Pattern(32, 31));
  // The same seed makes these 16 bytes the first half of the 256-bit key above, so the case that
  // mixes the two differs in the key size and not in the leading bytes.
  const KVF_KEY k128 = MakeKey(Pattern(16, 31));
  const KVF_KEY other256 = MakeKey(Pattern(32, 32));
  const KVF_KEY none{};
  struct Case {
    const char* name;
    const KVF_KEY* written;
    const KVF_KEY* read;
    uint32_t rows, domains;
    uint32_t pause;  // 0: accepted
  };
  // A mismatch in the key word pauses 20 ms, one found in the check block or the counts 10 ms. The
  // counts are judged too: no rows is accepted, no domains is refused even with the right key, and
  // 0x80000000 is the first row count that does not fit into 31 bits.
  const Case cases[] = {
      {"256 written, 128 read: the key word", &k256, &k128, 10, 1, 20},
      {"another 256-bit key: the check block", &k256, &other256, 10, 1, 10},
      {"a key for a plain file", &none, &k128, 10, 1, 20},
      {"no key for an encrypted file", &k256, &none, 10, 1, 20},
      {"the right key", &k256, &k256, 10, 1, 0},
      {"no rows", &k256, &k256, 0, 1, 0},
      {"no domains", &k256, &k256, 10, 0, 10},
      {"rows beyond 31 bits", &none, &none, 0x80000000u, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder lives as long as the test, so the pause of the case before would otherwise be
    // counted here.
    sleeps_.Clear();
    CKVFCrypt writer, reader;
    ASSERT_TRUE(writer.SetKey(c.written, false));
    ASSERT_TRUE(reader.SetKey(c.read, true));
    WriteFile(writer, c.rows, c.domains, {});
    COneThrIORef in;
    ASSERT_TRUE(in.Open(Path().c_str(), OpenMode::Read));
    // Values no case writes, so a check that fails can be seen to leave the caller's row count
    // alone.
    uint32_t rows = 99, domains = 99;
    testing::internal::CaptureStderr();
    bool ok = reader.ReadKeyCheck(&in, &rows, &domains);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.pause == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(domains, c.domains);
      EXPECT_TRUE(sleeps_.Taken().empty());
      EXPECT_EQ(err, "");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(rows, 99u);
      // Exactly one pause: the check stops at the first mismatch and does not go on to the next
      // one.
      EXPECT_EQ(sleeps_.Taken(), std::vector<uint32_t>{c.pause});
      EXPECT_EQ(err, "ERROR: Invalid Encryption Key specified\n");
    }
  }
}

TEST_F(KVFCryptFile, AShortCheckAreaReportsTheReadFailure) {
  {
    CFRW w;
    ASSERT_TRUE(w.Open(Path().c_str(), OpenMode::Write));
    // The length is passed because the text starts with zero bytes. Eight zeros are the key word
    // and tag of a file without a key, so the reader gets past them and fails on what follows.
    ASSERT_EQ(w.Write("\0\0\0\0\0\0\0\0abcd", 12), 12);
  }
  CKVFCrypt reader;
  COneThrIORef in;
  ASSERT_TRUE(in.Open(Path().c_str(), OpenMode::Read));
  uint32_t rows = 0, domains = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.ReadKeyCheck(&in, &rows, &domains));
  std::string err = testing::internal::GetCapturedStderr();
  // After the first 8 bytes only 4 are left for the 16-byte read, so 12 are missing. That number
  // is the missing part and only happens to equal the size of the file.
  EXPECT_NE(err.find("ERROR: Multiple read attempts failed. file: " + Path() +
                     ", 12 of 16 bytes remained."),
            std::string::npos)
      << err;
}

}  // namespace
