/*
 * Checks the number-with-unit value types: how they format and convert numbers, which format
 * strings they accept, and the exact bytes they store. Expected streams are assembled by Record,
 * DoubleBytes and Concat, then compared with what Save wrote or fed to Load through a MemStream.
 * RecordingBoxes collects the reports raised along the way, so malformed data, which must stay
 * silent, can be told apart from a null storage, which must be reported.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mfc/standard/tests/recording.h"

namespace {

// Runs the library's own string writer, so Concat expectations follow its layout; the literal
// bytes in StoredFormIsByteExact are what pin that layout down.
Bytes Record(const char* text) {
  MemStream m;
  UnloadStringToStorage(text, &m);
  return m.bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the double as it lies in memory, so the expected bytes carry the byte order of the
// machine running the test.
Bytes DoubleBytes(double d) {
  Bytes b(8);
  memcpy(b.data(), &d, 8);
  return b;
}

TEST(TypeDataTest, ValuesWithUnits) {
  CParamValue v;
  v.SetNameUnit("ms");
  EXPECT_EQ(v.GetValueStr(12.5), "12.5ms");
  EXPECT_EQ(v.GetValueStr(3.0), "3ms");
  EXPECT_EQ(v.GetValueStr(static_cast<short>(-2)), "-2ms");

  CParamValueEx ex("", "%1.2f", 0.5, 10.0);
  // The scaled value is raw * weight + start: 4 * 0.5 + 10 = 12. GetReValue goes back: (12 - 10) /
  // 0.5 = 4.
  EXPECT_EQ(ex.GetValueStr(4), "12");
  EXPECT_DOUBLE_EQ(ex.GetReValue(12.0), 4.0);
  EXPECT_DOUBLE_EQ(ex.GetValue(static_cast<short>(2)), 11.0);
  // A zero weight leaves nothing to divide by, so the reverse conversion must answer 0.
  ex.SetBitWeight(0.0);
  EXPECT_EQ(ex.GetReValue(12.0), 0.0);
  CParamValueEx copy(ex);
  EXPECT_EQ(copy.GetBitWeight(), 0.0);
  EXPECT_EQ(copy.GetStartValue(), 10.0);

  // The bounds come in high first; Lo must still be the smaller one.
  CRangeWithUnit r(10, 2, "V", "%.1f");
  EXPECT_EQ(r.Lo(), 2.0);
  EXPECT_EQ(r.GetHi(), 10.0);
  EXPECT_EQ(r.LoStr(), "2V");
  EXPECT_EQ(r.GetHiStr(), "10V");
  EXPECT_EQ(r.GetRange().m_nKind, 1);
  EXPECT_EQ(r.GetUnit(), "V");
  EXPECT_EQ(r.GetFormat(), "%.1f");

  // Assignment keeps the target's kind; copying takes it.
  CRangeWithUnit three;
  three.SetRange(CRange<double>(7.0, -1.0, 3));
  EXPECT_EQ(three.GetLo(), -1.0);
  CRangeWithUnit one;
  one = three;
  EXPECT_EQ(one.GetRange().m_nKind, 1);
  EXPECT_EQ(one.Hi(), 7.0);
  CRangeWithUnit copied(three);
  EXPECT_EQ(copied.GetRange().m_nKind, 3);
  one.SetParam(5, 1, "s", "%g");
  EXPECT_EQ(one.GetRange().m_nKind, 1);
  EXPECT_EQ(one.HiStr(), "5s");
}

TEST(TypeDataTest, OnlyFormatsOfOneDoubleAreUsed) {
  const struct {
    const char* format;
    bool ok;
  } formats[] = {{"%1.2f", true}, {"%e", true}, {"x=%+08.3G%%", true}, {"%%", false}, {"", false},
                 {"%s", false},   {"%n", false}, {"%f%f", false},      {"%lf", false},  {"%*f", false},
                 {"%", false},    {"%d", false}, {"%.f", true},        {"%1.2f%", false}};
  for (const auto& c : formats) {
    EXPECT_EQ(IsDoubleFormat(c.format), c.ok) << c.format;
    CParamValue v;
    // Sets a format that differs from the default, so a refusal can be seen to reset to "%1.2f"
    // and not merely keep the old format.
    v.SetFormatStr("%.3f");
    EXPECT_EQ(v.SetFormatStr(c.format), c.ok) << c.format;
    EXPECT_EQ(v.GetFormatStr(), c.ok ? c.format : "%1.2f") << c.format;
  }
  CParamValue crafted("u", "%s%n");
  EXPECT_EQ(crafted.GetFormatStr(), "%1.2f");
  // "%1.2f" would print 1.50; trailing zeros are dropped before the unit is added.
  EXPECT_EQ(crafted.GetValueStr(1.5), "1.5u");
}

TEST(TypeDataTest, StoredFormIsByteExact) {
  RecordingBoxes boxes;
  CParamValue v("ms", "%.3f");
  MemStream out;
  ASSERT_TRUE(v.Save(&out));
  EXPECT_EQ(out.bytes, (Bytes{3, 0, 0, 0, 'm', 's', 0, 5, 0, 0, 0, '%', '.', '3', 'f', 0}));

  CParamValueEx ex("V", "%g", 0.5, -2.0);
  MemStream exOut;
  ASSERT_TRUE(ex.Save(&exOut));
  EXPECT_EQ(exOut.bytes, Concat({Record("V"), Record("%g"), DoubleBytes(0.5), DoubleBytes(-2.0)}));
  // Each string takes a four-byte length and its characters with the closing zero: 4 + 2, 4 + 3,
  // then two doubles, 29 bytes.
  EXPECT_EQ(exOut.bytes.size(), 2u + 4 + 3 + 4 + 16);

  MemStream in(exOut.bytes);
  CParamValueEx back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(back.GetNameUnit(), "V");
  EXPECT_EQ(back.GetFormatStr(), "%g");
  EXPECT_EQ(back.GetBitWeight(), 0.5);
  EXPECT_EQ(back.GetStartValue(), -2.0);

  // A unit longer than 256 is not read: the unit is empty.
  Bytes longUnit{0x2C, 0x01, 0, 0};
  // The length bytes 2C 01 00 00 are 300, low byte first, and 300 characters really follow.
  longUnit.insert(longUnit.end(), 300, 'u');
  MemStream lu(longUnit);
  CParamValue l("old", "%.1f");
  l.Load(&lu);
  EXPECT_EQ(l.GetNameUnit(), "");

  // Crafted formats are refused: the value keeps "%1.2f" and Load says no.
  for (const char* bad : {"%s%n", "%f%f"}) {
    MemStream m(Concat({Record("u"), Record(bad), DoubleBytes(2.0), DoubleBytes(1.0)}));
    CParamValueEx p;
    EXPECT_FALSE(p.Load(&m)) << bad;
    EXPECT_EQ(p.GetFormatStr(), "%1.2f");
    EXPECT_EQ(p.GetBitWeight(), 2.0);  // the stream stays in step
    // 1.0 * 2.0 + 1.0 = 3: both doubles after the refused format were still read.
    EXPECT_EQ(p.GetValueStr(1.0), "3u");
    MemStream m2(Concat({Record("u"), Record(bad)}));
    CParamValue q;
    EXPECT_FALSE(q.Load(&m2));
    EXPECT_EQ(q.GetValueStr(0.5), "0.5u");
  }
  EXPECT_TRUE(boxes.boxes.empty());

  // A missing storage is the caller's fault: the internal-error report.
  EXPECT_FALSE(v.Load(nullptr));
  EXPECT_FALSE(ex.Save(nullptr));
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

}  // namespace
