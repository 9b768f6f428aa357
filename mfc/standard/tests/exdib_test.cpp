// The DIB holder: the .bmp form byte for byte, malformed files refused, the
// image operations, and painting through the drawing layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

using Bytes = std::vector<BYTE>;

// Low byte first, as the .bmp format requires; bits above the lowest 16 are dropped.
void Put16(Bytes& b, uint32_t v) { b.push_back(static_cast<BYTE>(v)), b.push_back(static_cast<BYTE>(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
// The top byte is widened to unsigned before the shift, since a value of 0x80 or more moved up 24
// places would not fit a signed int.
uint32_t Get32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; }
// Overwrites four bytes in place, so the offset must leave room for them; the file's length and
// its other fields stay as they were.
void Patch32(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i)); }
void Patch16(Bytes& b, size_t at, uint32_t v) { b[at] = static_cast<BYTE>(v), b[at + 1] = static_cast<BYTE>(v >> 8); }

// A .bmp file with a 40-byte (or longer, zero-padded) header, written field
// by field as the format has them.
Bytes Bmp(int w, int h, int bits, uint32_t compression, uint32_t clrUsed, const Bytes& table, const Bytes& pixels,
          uint32_t headerSize = 40, uint32_t gap = 0) {
  Bytes b;
  // Pixels start after the 14-byte file header, the info header, the table and the gap: 14 + 40 +
  // 1024 + 0 = 1078 for a full 8-bit table.
  uint32_t off = 14 + headerSize + static_cast<uint32_t>(table.size()) + gap;
  Put16(b, 0x4D42), Put32(b, off + static_cast<uint32_t>(pixels.size())), Put16(b, 0), Put16(b, 0), Put32(b, off);
  Put32(b, headerSize), Put32(b, static_cast<uint32_t>(w)), Put32(b, static_cast<uint32_t>(h)), Put16(b, 1), Put16(b, static_cast<uint32_t>(bits));
  Put32(b, compression), Put32(b, static_cast<uint32_t>(pixels.size())), Put32(b, 0), Put32(b, 0), Put32(b, clrUsed), Put32(b, 0);
  // With a 40-byte header this changes nothing, as 54 bytes are already written; a 124-byte header
  // is padded with zeros up to 138.
  b.resize(14 + headerSize, 0);
  b.insert(b.end(), table.begin(), table.end());
  // The filler is non-zero so that a reader which ignores the data offset would pick up visibly
  // wrong pixels.
  b.resize(b.size() + gap, 0xEE);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Quads(std::initializer_list<COLORREF> colours) {
  Bytes t;
  // Table entries are stored blue, green, red and a zero byte, the reverse of the RGB argument
  // order.
  for (COLORREF c : colours) t.push_back(static_cast<BYTE>(GetBValue(c))), t.push_back(static_cast<BYTE>(GetGValue(c))), t.push_back(static_cast<BYTE>(GetRValue(c))), t.push_back(0);
  return t;
}

int ReadBytes(CExDIB& dib, const Bytes& bytes) {
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  return dib.Read(&file);
}

Bytes WriteBytes(CExDIB& dib) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  // The non-fatal check is needed because the fatal gtest form cannot be used in a function that
  // returns a value.
  EXPECT_EQ(dib.Write(ar), 1);
  // Closing flushes the archive's buffer into the file; without it the returned bytes could be
  // incomplete.
  ar.Close();
  return file.Bytes();
}

// The held image's pixel indexes (8 bits) or bytes, row by row as stored.
Bytes HeldBits(const CExDIB& dib) {
  HDIB h = dib.GetHandle();
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  const auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(p);
  // The length comes from the header's image size, so row padding is included and the holder must
  // have filled in that field. The holder must not be empty.
  Bytes out(CExDIB::FindDIBBits(p), CExDIB::FindDIBBits(p) + hdr->biSizeImage);
  GlobalUnlock(h);
  return out;
}

BITMAPINFOHEADER HeldHeader(const CExDIB& dib) {
  BITMAPINFOHEADER h;
  // The header is copied out, so the caller can use it after the memory is unlocked.
  memcpy(&h, GlobalLock(dib.GetHandle()), sizeof h);
  GlobalUnlock(dib.GetHandle());
  return h;
}

// An 8-bit 3 x 2 image whose pixel (x, y as stored) is index 10 * y + x.
CExDIB Numbered(int w = 3, int h = 2, int bits = 8) {
  CExDIB dib;
  EXPECT_EQ(dib.CreateEmptyDIB(static_cast<WORD>(bits), w, h), 1);
  auto* p = static_cast<BYTE*>(GlobalLock(dib.GetHandle()));
  BYTE* bitsAt = CExDIB::FindDIBBits(p);
  // Rows are padded to four bytes: for width 3, pixel (0, 1) lies at byte 4, not 3. One byte is
  // written per pixel, so the fill suits 8-bit images.
  uint64_t row = AfxDibRowBytes(w, bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitsAt[static_cast<size_t>(y) * row + static_cast<size_t>(x)] = static_cast<BYTE>(10 * y + x);
  GlobalUnlock(dib.GetHandle());
  return dib;
}

TEST(ExDIB, EightBitImageWrittenAndReadBack) {
  CExDIB dib = Numbered();
  Bytes file = WriteBytes(dib);
  // The fixture: file header, 40-byte header, the 16 standard colours four
  // times over, two rows of three indexes padded to four bytes.
  Bytes table;
  for (int i = 0; i < 16; ++i) {
    Bytes s = Quads({RGB(0, 0, 0), RGB(128, 0, 0), RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128), RGB(128, 0, 128),
                     RGB(0, 128, 128), RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 0, 0), RGB(0, 255, 0),
                     RGB(255, 255, 0), RGB(0, 0, 255), RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)});
    table.insert(table.end(), s.begin(), s.end());
  }
  Bytes expect = Bmp(3, 2, 8, BI_RGB, 0, table, {0, 1, 2, 0, 10, 11, 12, 0});
  EXPECT_EQ(file, expect);
  // Offset 10 of the file header holds the position of the pixels.
  EXPECT_EQ(Get32(file, 10), 14u + 40 + 1024);
  CExDIB back;
  ASSERT_EQ(ReadBytes(back, file), 1);
  BITMAPINFOHEADER a = HeldHeader(dib), b = HeldHeader(back);
  EXPECT_EQ(b.biClrUsed, 256u);  // reading states the colours
  // The colour count is the one header field expected to differ, so it is made equal before the
  // bytewise comparison.
  a.biClrUsed = b.biClrUsed;
  EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
  EXPECT_EQ(HeldBits(back), HeldBits(dib));
  ASSERT_NE(back.GetPalette(), nullptr);
  EXPECT_EQ(back.GetPalette()->GetEntryCount(), 256);
  Bytes again = WriteBytes(back);
  // Offset 46 is the colour count, 32 bytes into the info header. The second writing states 256
  // where the first left 0.
  Patch32(expect, 46, 256);
  EXPECT_EQ(again, expect);
}

TEST(ExDIB, CoreHeaderReadsIntoTheFortyByteForm) {
  Bytes b;
  // The 12-byte header has 16-bit sizes and three-byte colours, so the pixels start at 14 + 12 + 6
  // = 32.
  Put16(b, 0x4D42), Put32(b, 14 + 12 + 6 + 4), Put32(b, 0), Put32(b, 14 + 12 + 6);
  Put32(b, 12), Put16(b, 2), Put16(b, 1), Put16(b, 1), Put16(b, 1);
  b.insert(b.end(), {0, 0, 255, 255, 255, 255});  // RGBTRIPLE red, white
  b.insert(b.end(), {0x40, 0, 0, 0});             // pixels 0, 1
  CExDIB dib;
  ASSERT_EQ(ReadBytes(dib, b), 1);
  BITMAPINFOHEADER h = HeldHeader(dib);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 2);
  EXPECT_EQ(h.biClrUsed, 2u);
  COLORREF c1, c2;
  auto* p = GlobalLock(dib.GetHandle());
  ASSERT_TRUE(CExDIB::GetMonoColors(p, c1, c2));
  GlobalUnlock(dib.GetHandle());
  EXPECT_EQ(c1, RGB(255, 0, 0));
  EXPECT_EQ(c2, RGB(255, 255, 255));
  EXPECT_EQ(HeldBits(dib), (Bytes{0x40, 0, 0, 0}));
}

TEST(ExDIB, LongHeadersReadTheirPixelsFromTheDataOffset) {
  Bytes pixels = {1, 2, 3, 0};  // one 24-bit pixel: B 1, G 2, R 3
  // The pixels sit at 14 + 124 + 20 = 158; a reader that assumed they follow the header would take
  // the 0xEE filler. Writing back drops both the long header and the gap.
  Bytes file = Bmp(1, 1, 24, BI_RGB, 0, {}, pixels, 124, 20);
  CExDIB dib;
  ASSERT_EQ(ReadBytes(dib, file), 1);
  EXPECT_EQ(HeldHeader(dib).biSize, 40u);
  EXPECT_EQ(HeldBits(dib), pixels);
  EXPECT_EQ(WriteBytes(dib), Bmp(1, 1, 24, BI_RGB, 0, {}, pixels));
}

TEST(ExDIB, SixteenAndThirtyTwoBitsBecomeTwentyFour) {
  // 16 bits 5-5-5: red 31 -> 255; 32 bits through BITFIELDS masks.
  Bytes p16 = {0x00, 0x7C, 0xE0, 0x03, 0, 0, 0, 0};  // red, green
  CExDIB a;
  // Only the first four bytes are pixels: 0x7C00 has the red field full and 0x03E0 the green one.
  ASSERT_EQ(ReadBytes(a, Bmp(2, 1, 16, BI_RGB, 0, {}, Bytes(p16.begin(), p16.begin() + 4))), 1);
  EXPECT_EQ(HeldHeader(a).biBitCount, 24);
  // Two pixels in blue, green, red order take 6 bytes, padded to 8.
  EXPECT_EQ(HeldBits(a), (Bytes{0, 0, 255, 0, 255, 0, 0, 0}));
  Bytes masks;
  // The masks follow the 40-byte header, where a colour table would be, so they are passed to Bmp
  // as the table.
  Put32(masks, 0xFF), Put32(masks, 0xFF00), Put32(masks, 0xFF0000);  // red low, blue high
  Bytes file = Bmp(1, 1, 32, BI_BITFIELDS, 0, masks, {0x11, 0x22, 0x33, 0x44});
  CExDIB b;
  ASSERT_EQ(ReadBytes(b, file), 1);
  // The masks put red in the lowest byte, 0x11, so the stored order becomes 33 22 11; 0x44 lies
  // outside the masks and is dropped, and the last 0 is padding.
  EXPECT_EQ(HeldBits(b), (Bytes{0x33, 0x22, 0x11, 0}));
}

TEST(ExDIB, RleFilesRoundTripAndPaintTheirPixels) {
  Bytes table8 = Quads({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255)});
  // 3, 1 is a run of three; 0, 3 starts three literal indexes, followed by a zero that keeps the
  // data even; 0, 0 ends a row and 0, 1 the image.
  Bytes rle8 = {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 0, 0, 1};  // row 0: R R R; row 1: absolute B R B
  Bytes table4 = Quads({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)});
  // A run byte holds two alternating indexes, so 4, 0x12 gives 1 2 1 2.
  Bytes rle4 = {4, 0x12, 0, 0, 2, 0x22, 0, 0, 0, 1};  // row 0: R G R G; row 1: G G
  struct Case {
    Bytes file;
    int width;
    std::vector<COLORREF> pixels;  // painted, top-down
  } cases[] = {
      {Bmp(3, 2, 8, BI_RLE8, 3, table8, rle8), 3, {RGB(0, 0, 255), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0)}},
      {Bmp(4, 2, 4, BI_RLE4, 3, table4, rle4), 4,
       {RGB(0, 255, 0), RGB(0, 255, 0), 0, 0, RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 255, 0)}},
  };
  for (const Case& c : cases) {
    CExDIB dib;
    ASSERT_EQ(ReadBytes(dib, c.file), 1);
    // Writing gives back the same bytes, so the run-length data is kept as it was read rather than
    // expanded.
    EXPECT_EQ(WriteBytes(dib), c.file);
    CBitmap target;
    target.CreateBitmap(c.width, 2, 1, 32, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    EXPECT_EQ(dib.Paint(&dc, CRect(0, 0, c.width, 2), CRect(0, 0, c.width, 2)), 2);
    // Stored rows run bottom-up, so the painted list begins with row 1. In the four-bit case that
    // row codes two of its four pixels, and the others come out black.
    EXPECT_EQ(target.Data()->pixels, c.pixels);
  }
}

// A valid 8-bit 2 x 2 file, and single faults in it.
Bytes Valid() { return Bmp(2, 2, 8, BI_RGB, 2, Quads({RGB(1, 2, 3), RGB(4, 5, 6)}), {0, 1, 0, 0, 1, 0, 0, 0}); }

TEST(ExDIB, MalformedFilesAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  // Offsets count from the start of the file: 18 width, 22 height, 26 planes, 28 bit count, 30
  // compression, 34 image size, 46 colours used. The narrow form spares the neighbour of a 16-bit
  // field, such as the bit count behind the planes.
  auto patched = [](size_t at, uint32_t v, bool wide = true) {
    Bytes b = Valid();
    wide ? Patch32(b, at, v) : Patch16(b, at, v);
    return b;
  };
  cases.push_back({"zero width", patched(18, 0)});
  cases.push_back({"zero height", patched(22, 0)});
  // A negative height marks a top-down image in this format; the reader refuses it as it does a
  // negative width.
  cases.push_back({"negative height", patched(22, static_cast<uint32_t>(-2))});
  cases.push_back({"negative width", patched(18, static_cast<uint32_t>(-2))});
  cases.push_back({"two planes", patched(26, 2, false)});
  cases.push_back({"bit count 7", patched(28, 7, false)});
  // At four bytes per entry the table would take 2^33 bytes, which wraps to 0 in 32-bit
  // arithmetic, so the count has to be checked before it is multiplied.
  cases.push_back({"2^31 colours", patched(46, 0x80000000u)});
  cases.push_back({"257 colours", patched(46, 257)});
  cases.push_back({"BITFIELDS with 8 bits", patched(30, BI_BITFIELDS)});
  cases.push_back({"RLE4 with 8 bits", patched(30, BI_RLE4)});
  cases.push_back({"compression 9", patched(30, 9)});
  // Two rows of 2 pixels, padded to 4 bytes, need 8; the field claims 4.
  cases.push_back({"image size below its rows", patched(34, 4)});
  cases.push_back({"header size 20", patched(14, 20)});
  cases.push_back({"not BM", patched(0, 0x4D43, false)});
  {
    Bytes b = Valid();
    b.resize(b.size() - 3);
    cases.push_back({"truncated pixels", b});
  }
  {
    Bytes b = Valid();
    // 30 bytes stop the info header after 16 of its 40, just before the compression field.
    b.resize(30);
    cases.push_back({"truncated header", b});
  }
  {
    // 70,000 x 70,000 x 24 bits: rows beyond 2^32 bytes.
    Bytes b = patched(18, 70000);
    // Bit count, colours and image size are changed along with the height so that the dimensions
    // are what is refused. A row takes 210,000 bytes, and 70,000 rows about 14.7 billion.
    Patch32(b, 22, 70000), Patch16(b, 28, 24), Patch32(b, 46, 0), Patch32(b, 34, 0);
    cases.push_back({"rows beyond 2^32", b});
  }
  {
    Bytes b = patched(18, 60000);
    // 60,000 x 60,000 is 3.6 billion bytes, which still fits 32 unsigned bits, so the refusal has
    // to come from the file being too short. A zero image size makes the reader work out the
    // amount itself.
    Patch32(b, 22, 60000), Patch32(b, 34, 0);
    cases.push_back({"pixels beyond the file", b});
  }
  // A run of 3 in a row 2 pixels wide.
  cases.push_back({"RLE run past the row end",
                   Bmp(2, 1, 8, BI_RLE8, 2, Quads({0, RGB(255, 0, 0)}), {3, 1, 0, 1})});
  // The delta moves 0 right and 1 up, which leaves an image with a single row.
  cases.push_back({"RLE delta past the image",
                   Bmp(2, 1, 8, BI_RLE8, 2, Quads({0, RGB(255, 0, 0)}), {0, 2, 0, 1, 0, 1})});
  for (const Case& c : cases) {
    // Starting from a filled holder shows that a refused file also discards the image held before.
    CExDIB dib = Numbered();
    EXPECT_EQ(ReadBytes(dib, c.file), 0) << c.name;
    EXPECT_TRUE(dib.IsEmpty()) << c.name;
  }
  // The unpatched file must read, otherwise the refusals above could have a cause other than the
  // patched field.
  CExDIB ok;
  EXPECT_EQ(ReadBytes(ok, Valid()), 1);
}

void Mutate(uint64_t seed, int rounds) {
  // The whole sequence of edits follows from the seed, so a failure can be repeated with the same
  // seed and number of rounds.
  std::mt19937_64 rng(seed);
  const Bytes fixtures[] = {
      Valid(), Bmp(3, 2, 8, BI_RLE8, 3, Quads({0, RGB(255, 0, 0), RGB(0, 0, 255)}), {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1}),
      Bmp(1, 1, 24, BI_RGB, 0, {}, {1, 2, 3, 0}, 124, 8), Bmp(2, 1, 16, BI_RGB, 0, {}, {0, 0x7C, 0xE0, 3})};
  for (int i = 0; i < rounds; ++i) {
    Bytes b = fixtures[rng() % std::size(fixtures)];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The modulo needs a non-empty buffer. Truncation below keeps at + 1 bytes, so at least one
      // byte remains for the next edit.
      size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<BYTE>(rng()); break;
        case 1: b[at] ^= static_cast<BYTE>(1u << (rng() % 8)); break;
        default: b.resize(at + 1); break;
      }
    }
    CExDIB dib;
    if (ReadBytes(dib, b) != 0) {
      // Whatever reads must paint, rotate and write without harm.
      CBitmap t;
      t.CreateBitmap(4, 4, 1, 32, nullptr);
      CDC dc;
      dc.CreateCompatibleDC(nullptr);
      dc.SelectObject(&t);
      // Above 65,536 pixels the round ends here, which leaves out rotating and writing as well as
      // painting.
      CSize s = dib.GetSize();
      // A run-length image states any size in a few bytes; painting decodes
      // it whole, so only modest ones are painted here.
      if (static_cast<int64_t>(s.cx) * s.cy > (1 << 16)) continue;
      dib.Paint(&dc, CRect(0, 0, 4, 4), CRect(0, 0, s.cx, s.cy));
      dib.Rotate(90, FALSE, TRUE);
      // The result of Rotate is ignored, but WriteBytes expects the write to succeed whether or
      // not the rotation did.
      WriteBytes(dib);
    }
  }
}

uint64_t Seed() {
  const char* s = std::getenv("CORVANE_SEED");
  // An unset or empty variable falls back to the clock. Text that is not a number parses as 0,
  // which is then used as the seed.
  uint64_t seed = s != nullptr && *s != 0 ? std::strtoull(s, nullptr, 10)
                                          : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("CORVANE_SEED=%llu\n", static_cast<unsigned long long>(seed));
  return seed;
}

TEST(ExDIB, MutatedFilesNeverCrash) {
  uint64_t seed = Seed();
  // Adds the seed to the message of a failure reported inside this scope.
  SCOPED_TRACE("CORVANE_SEED=" + std::to_string(seed));
  Mutate(seed, 3000);
}

TEST(ExDIB, MutatedFilesNeverCrashLong) {
  const char* on = std::getenv("CORVANE_LONG");
  // Any non-empty value turns the long run on, even 0, because the check is for an empty string
  // and not for a number.
  if (on == nullptr || *on == 0) GTEST_SKIP() << "set CORVANE_LONG=1";
  uint64_t seed = Seed();
  SCOPED_TRACE("CORVANE_SEED=" + std::to_string(seed));
  Mutate(seed, 300000);
}

TEST(ExDIB, ResizeReplicatesOrDropsColumns) {
  CExDIB dib = Numbered(4, 1);
  ASSERT_EQ(dib.ResizeDIB(2, 1), 1);
  // Halving the width keeps the last pixel of each pair: 0 1 2 3 becomes 1 3, then two padding
  // bytes.
  EXPECT_EQ(HeldBits(dib), (Bytes{1, 3, 0, 0}));
  CExDIB two = Numbered(2, 2);
  ASSERT_EQ(two.ResizeDIB(4, 4), 1);
  // Doubling repeats each pixel and each row, so stored row 0 1 appears twice as 0 0 1 1.
  EXPECT_EQ(HeldBits(two), (Bytes{0, 0, 1, 1, 0, 0, 1, 1, 10, 10, 11, 11, 10, 10, 11, 11}));
  CExDIB mono;
  mono.CreateEmptyDIB(1, 8, 1);
  // One-bit images cannot be resized and give 0.
  EXPECT_EQ(mono.ResizeDIB(4, 1), 0);
}

// The stored rows of an 8-bit image as text, row by row ("0 1 2|10 11 12").
std::string Rows(const CExDIB& dib) {
  CSize s = dib.GetSize();
  Bytes b = HeldBits(dib);
  // One byte per pixel is assumed, so this suits 8-bit images. The padded row length is used to
  // step between rows, and padding is not printed.
  uint64_t row = AfxDibRowBytes(s.cx, 8);
  std::string out;
  for (int y = 0; y < s.cy; ++y) {
    if (y) out += "|";
    for (int x = 0; x < s.cx; ++x) out += (x ? " " : "") + std::to_string(b[static_cast<size_t>(y) * row + static_cast<size_t>(x)]);
  }
  return out;
}

TEST(ExDIB, RotateByTheTable) {
  // Stored rows of the 3 x 2 source: "0 1 2|10 11 12".
  struct Case {
    // At 90 degrees, source pixel (x, y) goes to stored row 2 - x, column y, so the first row is 2
    // 12. Flips act on the rotated result: a vertical flip at 90 reverses its rows to 0 10, 1 11,
    // 2 12. Angles wrap, so -90 equals 270 and 450 equals 90.
    int angle;
    BOOL flipV, flipH;
    const char* expect;
  } cases[] = {
      {0, FALSE, FALSE, "0 1 2|10 11 12"},   {0, TRUE, FALSE, "10 11 12|0 1 2"},  {0, FALSE, TRUE, "2 1 0|12 11 10"},
      {0, TRUE, TRUE, "12 11 10|2 1 0"},     {90, FALSE, FALSE, "2 12|1 11|0 10"}, {90, TRUE, FALSE, "0 10|1 11|2 12"},
      {90, FALSE, TRUE, "12 2|11 1|10 0"},   {90, TRUE, TRUE, "10 0|11 1|12 2"},   {180, FALSE, FALSE, "12 11 10|2 1 0"},
      {180, TRUE, FALSE, "2 1 0|12 11 10"},  {180, FALSE, TRUE, "10 11 12|0 1 2"}, {180, TRUE, TRUE, "0 1 2|10 11 12"},
      {270, FALSE, FALSE, "10 0|11 1|12 2"}, {270, TRUE, FALSE, "12 2|11 1|10 0"}, {270, FALSE, TRUE, "0 10|1 11|2 12"},
      {270, TRUE, TRUE, "2 12|1 11|0 10"},   {-90, FALSE, FALSE, "10 0|11 1|12 2"}, {450, FALSE, FALSE, "2 12|1 11|0 10"},
  };
  for (const Case& c : cases) {
    CExDIB dib = Numbered();
    ASSERT_EQ(dib.Rotate(c.angle, c.flipV, c.flipH), 1);
    EXPECT_EQ(Rows(dib), c.expect) << c.angle << " " << c.flipV << c.flipH;
  }
  CExDIB dib = Numbered();
  // Angles that are not quarter turns are refused and leave the image as it was.
  EXPECT_EQ(dib.Rotate(45, FALSE, FALSE), 0);
  EXPECT_EQ(Rows(dib), "0 1 2|10 11 12");
  CExDIB empty;
  EXPECT_EQ(empty.Rotate(90, FALSE, FALSE), 0);
}

TEST(ExDIB, OneAndFourBitImagesRotateBitByBit) {
  // 1 bit, 3 x 1: pixels 1 0 1 0... -> 1 x 3 column; 4 bits 2 x 1: 0x12.
  CExDIB mono;
  mono.CreateEmptyDIB(1, 3, 1);
  auto* p = static_cast<BYTE*>(GlobalLock(mono.GetHandle()));
  CExDIB::FindDIBBits(p)[0] = 0xC0;  // pixels 1 1 0
  GlobalUnlock(mono.GetHandle());
  // The result has three rows of one pixel, each still padded to four bytes, which makes 12 bytes
  // in total.
  ASSERT_EQ(mono.Rotate(90, FALSE, FALSE), 1);
  EXPECT_EQ(mono.GetSize(), CSize(1, 3));
  // Row R = H - x - 1: x 0 and 1 go to rows 2 and 1.
  EXPECT_EQ(HeldBits(mono), (Bytes{0x00, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0}));
  CExDIB nib;
  nib.CreateEmptyDIB(4, 2, 1);
  p = static_cast<BYTE*>(GlobalLock(nib.GetHandle()));
  CExDIB::FindDIBBits(p)[0] = 0x12;
  GlobalUnlock(nib.GetHandle());
  ASSERT_EQ(nib.FlipHorz(), 1);
  // The left pixel sits in the high half of the byte, so a horizontal flip of two pixels swaps the
  // halves.
  EXPECT_EQ(HeldBits(nib)[0], 0x21);
}

TEST(ExDIB, EmptyImagesAndTheirColours) {
  CExDIB dib;
  ASSERT_EQ(dib.CreateEmptyDIB(6, 2, 2), 1);  // normalised to 8 bits
  BITMAPINFOHEADER h = HeldHeader(dib);
  EXPECT_EQ(h.biBitCount, 8);
  // Two pixels padded to 4 bytes, times 2 rows.
  EXPECT_EQ(h.biSizeImage, 8u);
  auto* info = static_cast<BITMAPINFO*>(GlobalLock(dib.GetHandle()));
  EXPECT_EQ(info->bmiColors[7].rgbRed, 192);
  EXPECT_EQ(info->bmiColors[8].rgbGreen, 128);
  EXPECT_EQ(info->bmiColors[15].rgbBlue, 255);
  // The 16 standard colours repeat through the table, so entry 16 equals entry 0.
  EXPECT_EQ(0, memcmp(&info->bmiColors[16], &info->bmiColors[0], 16 * sizeof(RGBQUAD)));
  GlobalUnlock(dib.GetHandle());
  // A newly created image has a colour table but no palette object, unlike one read from an 8-bit
  // file.
  EXPECT_EQ(dib.GetPalette(), nullptr);
  struct {
    int asked;
    int bits;
  } depths[] = {{0, 1}, {1, 1}, {2, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 24}, {32, 24}};
  // Depths round up to the next supported one of 1, 4, 8 and 24, and anything above 8, even 32,
  // becomes 24.
  for (auto d : depths) {
    BITMAPINFOHEADER n;
    CExDIB::InitBitmapInfoHeader(n, 5, 3, d.asked);
    EXPECT_EQ(n.biBitCount, d.bits) << d.asked;
    EXPECT_EQ(n.biSizeImage, AfxDibRowBytes(5, d.bits) * 3);
  }
  EXPECT_EQ(CExDIB::CalcPadding(3, 8), 1);
  EXPECT_EQ(CExDIB::CalcPadding(4, 8), 0);
  EXPECT_EQ(CExDIB::CalcPadding(1, 24), 1);
  EXPECT_EQ(CExDIB::CalcPadding(1, 1), 4);
}

TEST(ExDIB, HalftoneDitherMapsColoursToTheCube) {
  CExDIB dib;
  // The arguments are bit count, width and height, so this is 8 pixels wide and 2 rows high.
  ASSERT_EQ(dib.CreateEmptyDIB(24, 8, 2), 1);
  auto* p = static_cast<BYTE*>(GlobalLock(dib.GetHandle()));
  BYTE* bits = CExDIB::FindDIBBits(p);
  auto set = [&](int x, int y, BYTE r, BYTE g, BYTE b) {
    BYTE* px = bits + static_cast<size_t>(y) * AfxDibRowBytes(8, 24) + static_cast<size_t>(x) * 3;
    px[0] = b, px[1] = g, px[2] = r;
  };
  set(0, 0, 255, 0, 0), set(1, 0, 0, 255, 0), set(2, 0, 0, 0, 255), set(3, 0, 255, 255, 255), set(4, 0, 0, 0, 0);
  // Grey 25: level 1 where 25 exceeds the threshold, else 0.
  set(0, 1, 25, 25, 25), set(1, 1, 25, 25, 25), set(2, 1, 25, 25, 25), set(5, 1, 25, 25, 25);
  GlobalUnlock(dib.GetHandle());
  ASSERT_EQ(dib.HalfToneDitherDIB(), 1);
  EXPECT_EQ(HeldHeader(dib).biBitCount, 8);
  Bytes b = HeldBits(dib);
  // The index is r + 6g + 36b with levels 0 to 5: full red gives 5, green 30, blue 180, and white
  // 5 + 30 + 180 = 215.
  EXPECT_EQ(b[0], 5);     // red
  EXPECT_EQ(b[1], 30);    // green
  EXPECT_EQ(b[2], 180);   // blue
  EXPECT_EQ(b[3], 215);   // white
  EXPECT_EQ(b[4], 0);     // black
  // T[0][1] 38, T[1][1] 12, T[2][1] 44, T[5][1] 14.
  EXPECT_EQ(b[8], 0);
  // Row 1 starts at byte 8, so this is x = 1. Grey 25 exceeds its threshold of 12 and takes level
  // 1 in all channels, 1 + 6 + 36 = 43; at x = 0 the threshold 38 is not reached and the index is
  // 0.
  EXPECT_EQ(b[9], 43);
  EXPECT_EQ(b[10], 0);
  EXPECT_EQ(b[13], 43);
  ASSERT_NE(dib.GetPalette(), nullptr);
  EXPECT_EQ(dib.GetPalette()->GetEntryCount(), 256);
  CExDIB eight = Numbered();
  // Dithering needs a 24-bit source; an 8-bit one is refused.
  EXPECT_EQ(eight.HalfToneDitherDIB(), 0);
}

TEST(ExDIB, EmptyHolders) {
  CExDIB full = Numbered(), empty;
  // Assigning an empty holder keeps the target's image instead of clearing it.
  full = empty;
  EXPECT_FALSE(full.IsEmpty());
  EXPECT_EQ(full.GetSize(), CSize(3, 2));
  EXPECT_EQ(empty.GetSize(), CSize(0, 0));
  CRecordingDC rec;
  EXPECT_EQ(empty.Paint(&rec, CRect(0, 0, 3, 2), CRect(0, 0, 3, 2)), 0);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(empty.GetNumColors(), 0);
  EXPECT_EQ(empty.MakeCopy(), nullptr);
  CExDIB copy(full);
  EXPECT_EQ(HeldBits(copy), HeldBits(full));
  // A copy has its own memory block with equal contents, so changing one image leaves the other
  // alone.
  EXPECT_NE(copy.GetHandle(), full.GetHandle());
}

TEST(ExDIB, PaintCopiesOrStretches) {
  CExDIB dib = Numbered();
  CRecordingDC rec;
  // Equal source and target sizes take the plain copy; the doubled target below takes the
  // stretching call. Both return the number of rows.
  EXPECT_EQ(dib.Paint(&rec, CRect(5, 5, 8, 7), CRect(0, 0, 3, 2)), 2);
  EXPECT_EQ(dib.Paint(&rec, CRect(0, 0, 6, 4), CRect(0, 0, 3, 2)), 2);
  ASSERT_EQ(rec.Of("setdibits").size(), 1u);
  EXPECT_EQ(rec.Of("setdibits")[0].rect, CRect(5, 5, 8, 7));
  ASSERT_EQ(rec.Of("stretchdibits").size(), 1u);
  EXPECT_EQ(rec.Of("stretchdibits")[0].source, CRect(0, 0, 3, 2));
  EXPECT_EQ(rec.Of("stretchdibits")[0].rop, SRCCOPY);
  EXPECT_EQ(rec.GetStretchBltMode(), COLORONCOLOR);
}

TEST(ExDIB, BitmapsRoundTripTheirPixels) {
  CExDIB dib;
  ASSERT_EQ(dib.CreateEmptyDIB(24, 3, 2), 1);
  auto* p = static_cast<BYTE*>(GlobalLock(dib.GetHandle()));
  // A row is 9 pixel bytes plus 3 of padding, and the fill covers the padding too. The largest
  // value, 23 * 7 + 1 = 162, fits a byte.
  for (int i = 0; i < 24; ++i) CExDIB::FindDIBBits(p)[i] = static_cast<BYTE>(i * 7 + 1);
  GlobalUnlock(dib.GetHandle());
  Bytes before = HeldBits(dib);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CSize size;
  // The new bitmap stays selected in the device context and the earlier one is returned, so
  // selecting that one again hands back the new bitmap.
  CBitmap* previous = dib.MakeBitmap(&dc, size);
  EXPECT_EQ(size, CSize(3, 2));
  CBitmap* made = dc.SelectObject(previous);
  ASSERT_NE(made, nullptr);
  CExDIB back;
  ASSERT_NE(back.BitmapToDIB(*made, nullptr), nullptr);
  made->DeleteObject();
  // Padding bytes are zero in the copy.
  for (size_t r = 0; r < 2; ++r) before[r * 12 + 9] = before[r * 12 + 10] = before[r * 12 + 11] = 0;
  EXPECT_EQ(HeldBits(back), before);
  // The caller owns the returned bitmap here, unlike the one from MakeBitmap, which is fetched
  // through the device context.
  std::unique_ptr<CBitmap> b(dib.MakeBitmapFromDIB(&dc));
  ASSERT_NE(b, nullptr);
  // Bitmap pixels run top-down, so the first one is stored row 1, at byte 12, with blue, green and
  // red in that order.
  EXPECT_EQ(b->Data()->pixels[0], RGB(HeldBits(dib)[12 + 2], HeldBits(dib)[12 + 1], HeldBits(dib)[12]));
}

TEST(ExDIB, ResourcesLoadAsTwentyFourBitsWithoutPalette) {
  // A packed 8-bit 2 x 1 DIB with a two-colour table.
  Bytes packed = Valid();
  // A bitmap resource starts at the info header, so the 14-byte file header is removed.
  packed.erase(packed.begin(), packed.begin() + 14);
  // The holder and its bytes are static so that the addresses handed on below remain valid after
  // the test body ends.
  static AfxBitmapResource res{nullptr, 0};
  static Bytes keep;
  keep = packed;
  res = AfxBitmapResource{keep.data(), keep.size()};
  AfxResource entry(nullptr, RT_BITMAP, 4711, &res);
  CExDIB dib;
  ASSERT_NE(dib.LoadResource(4711), 0);
  EXPECT_EQ(HeldHeader(dib).biBitCount, 24);
  EXPECT_EQ(dib.GetPalette(), nullptr);
  // Index 0 is RGB(1, 2, 3), stored as 3 2 1. The rows 0 1 and 1 0 become 6 bytes each plus 2 of
  // padding.
  EXPECT_EQ(HeldBits(dib), (Bytes{3, 2, 1, 6, 5, 4, 0, 0, 6, 5, 4, 3, 2, 1, 0, 0}));
  CExDIB missing;
  EXPECT_EQ(missing.LoadResource(4712), 0);
}

TEST(ExDIB, FilesAndArchives) {
  // mkdtemp replaces the X characters in place, so the name must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/exdibXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/a.bmp";
  CExDIB dib = Numbered();
  ASSERT_EQ(dib.Write(path.c_str()), 1);
  CExDIB back;
  ASSERT_EQ(back.Read(path.c_str()), 1);
  EXPECT_EQ(HeldBits(back), HeldBits(dib));
  EXPECT_EQ(back.Read((std::string(dir) + "/missing.bmp").c_str()), 0);
  EXPECT_FALSE(back.IsEmpty());  // a file that does not open changes nothing
  unlink(path.c_str());
  rmdir(dir);
  // As a serialised object: the .bmp form behind the class tag.
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // The cast selects the operator for object pointers, which writes the class information that
    // loading needs in order to create the object.
    ar << static_cast<const CObject*>(&dib);
    ar.Close();
  }
  file.SeekToBegin();
  CArchive in(&file, CArchive::load);
  CExDIB* read = nullptr;
  in >> read;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(HeldBits(*read), HeldBits(dib));
  // Loading created this object, so the test has to release it.
  afx_delete(read);
}

}  // namespace
