/*
 * Checks how error lists build their text, choose a message box icon and travel through storage. A
 * list's text and kind are read with GetErrorStr, and ShowError is observed through
 * RecordingBoxes, which must exist before the call so that the box is captured. Storage tests
 * compare exact bytes, then load into a filled list or feed damaged counts to see where loading
 * stops.
 */
#include <gtest/gtest.h>

#include "mfc/standard/tests/recording.h"

namespace {

TEST(ErrorTest, ListTextAndFirstKind) {
  CError e;
  TErrorMsg kind = TEM_INFORMATION;
  EXPECT_EQ(e.GetErrorStr(&kind), "");
  EXPECT_EQ(kind, TEM_INFORMATION);  // untouched for an empty list

  e.AddError("Disk full", TEM_WARNING);
  EXPECT_EQ(e.GetErrorStr(&kind), "Disk full");
  EXPECT_EQ(kind, TEM_WARNING);

  CError two;
  two.AddError("A", TEM_ERROR);
  two.AddError("B", TEM_INFORMATION);
  // Numbering starts at 0 and appears once there are two messages; the kind reported is that of
  // the first, not the most severe or the latest.
  EXPECT_EQ(two.GetErrorStr(&kind), "0. A\n1. B");
  EXPECT_EQ(kind, TEM_ERROR);

  CError byId;
  byId.AddError(1234u, TEM_ERROR);
  // A null kind pointer is accepted.
  EXPECT_EQ(byId.GetErrorStr(nullptr), "");

  CError copy(two);
  copy.AddError("C", TEM_ERROR);
  EXPECT_EQ(two.GetErrorList().GetCount(), 2);
  EXPECT_EQ(copy.GetErrorList().GetCount(), 3);
}

TEST(ErrorTest, ShownWithTheIconOfItsKind) {
  RecordingBoxes boxes;
  CError one;
  one.AddError("Disk full", TEM_WARNING);
  EXPECT_TRUE(one.ShowError(nullptr, nullptr));
  CError two;
  two.AddError("A", TEM_ERROR);
  two.AddError("B", TEM_INFORMATION);
  EXPECT_TRUE(two.ShowError(nullptr, nullptr));
  // A chosen message replaces the list's text and icon, but an empty list ignores it and reports
  // an internal error instead.
  CErrorMsg chosen("Just this", TEM_INFORMATION);
  EXPECT_TRUE(two.ShowError(nullptr, &chosen));
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[0].type, MB_ICONWARNING);
  EXPECT_EQ(boxes.boxes[1].text, "0. A\n1. B");
  EXPECT_EQ(boxes.boxes[1].type, MB_ICONERROR);
  EXPECT_EQ(boxes.boxes[2].text, "Just this");
  EXPECT_EQ(boxes.boxes[2].type, MB_ICONINFORMATION);

  CError empty;
  EXPECT_FALSE(empty.ShowError(nullptr, &chosen));
  EXPECT_EQ(boxes.boxes.back().text, "INTERNAL ERROR");
}

TEST(ErrorTest, StoredFormsAppendOnLoading) {
  CError e;
  e.AddError("A", TEM_WARNING);
  e.AddError(7u, TEM_ERROR);
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    CIOStorage io(ar);
    EXPECT_TRUE(e.Serialize(io));
  }
  // A text message carries ID 0xFFFFFFFF, while a message added by ID has an empty text, stored as
  // a single zero length byte.
  const std::vector<BYTE> want = {2, 0, 0, 0,                                          // count
                                  0xFF, 0xFF, 0xFF, 0xFF, 1, 'A', 1, 0, 0, 0,           // ID, text, kind
                                  7, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.Bytes(), want);

  CError target;
  target.AddError("first", TEM_ERROR);
  // Storing left the position at the end, so loading needs a rewind.
  f.SeekToBegin();
  {
    CArchive ar(&f, CArchive::load);
    CIOStorage io(ar);
    EXPECT_TRUE(target.Serialize(io));
  }
  EXPECT_EQ(target.GetErrorList().GetCount(), 3);
  EXPECT_EQ(target.GetErrorList().GetTail().GetID(), 7u);

  CMemFile c;
  {
    CArchive ar(&c, CArchive::store);
    // Direct archive storage uses a two-byte count, unlike the four-byte count written through
    // CIOStorage.
    CError().Serialize(ar);
  }
  EXPECT_EQ(c.Bytes(), (std::vector<BYTE>{0, 0}));
}

TEST(ErrorTest, DamagedCountsStopLoading) {
  RecordingBoxes boxes;
  // These bytes read as a signed count of -1, which is refused with one box and no messages added.
  std::vector<BYTE> negative = {0xFF, 0xFF, 0xFF, 0xFF};
  CMemFile f(negative.data(), 4);
  CArchive ar(&f, CArchive::load);
  CIOStorage io(ar);
  CErrorList list;
  EXPECT_FALSE(list.Serialize(io));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(boxes.boxes.size(), 1u);

  // A stream form claiming two billion messages ends at its first short one.
  class Short final : public CVirtualStorage {
   public:
    int SetPos(long) override { return 1; }
    long GetPos() override { return 0; }
    // Only the first read succeeds and supplies the count. It copies n bytes out of a four-byte
    // integer, so that first request must not exceed four bytes.
    int Read(long n, void* d) override {
      if (given) return 0;
      given = true;
      int32_t big = 0x7FFFFFFF;
      memcpy(d, &big, static_cast<size_t>(n));
      return 1;
    }
    int Write(long, const void*) override { return 0; }
    bool given = false;
  } s;
  CIOStorage stream(s, true);
  CErrorList huge;
  EXPECT_FALSE(huge.Serialize(stream));
  // The message whose read failed is still appended with default values, and then the loop ends
  // instead of running to the claimed count.
  ASSERT_EQ(huge.GetCount(), 1);
  EXPECT_EQ(huge.GetHead(), CErrorMsg(0u, TEM_ERROR));  // ID 0, no text, an error
}

}  // namespace
