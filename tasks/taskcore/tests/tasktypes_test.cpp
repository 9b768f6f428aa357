// The task-type registry: refusals, lookups by the full type ID, new tasks
// by type, and the image list of the types' icons drawn through its masks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

class TestDescription final : public CDescriptionTaskA {
 public:
  TestDescription(UINT id, const char* name, CBitmap* bitmap = nullptr, bool makes = true)
      : CDescriptionTaskA(id, name), m_bitmap(bitmap), m_makes(makes) {}
  CTaskA* CreateNewTask() const override { return m_makes ? afx_new<CTestTask>() : nullptr; }
  bool HostOperation1() const override { return true; }
  bool HostOperation2() const override { return true; }
  CBitmap* GetBitmap() const override { return m_bitmap; }
  bool HostOperation3() const override { return true; }

 private:
  CBitmap* m_bitmap;
  bool m_makes;
};

// The host's registry: Add is protected.
class HostRegistry final : public CDescriptionTaskArr {
 public:
  // Ownership passes on success only, as with Add.
  bool Register(std::unique_ptr<TestDescription> d) {
    if (!Add(d.get())) return false;
    d.release();
    return true;
  }
  bool AddNull() { return Add(nullptr); }
};

int TypeReports(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

TEST(TaskTypeRegistryTest, KeysByTheLowBitsAndAnswersOnlyTheFullID) {
  RecordingBoxes boxes;
  HostRegistry reg;
  ASSERT_TRUE(reg.Init());
  ASSERT_TRUE(reg.Register(std::make_unique<TestDescription>(0x00010001u, "Import")));
  ASSERT_TRUE(reg.Register(std::make_unique<TestDescription>(0x00010002u, "Broken", nullptr, false)));
  // Another plug-in's type with the same low 16 bits is a duplicate.
  EXPECT_FALSE(reg.Register(std::make_unique<TestDescription>(0x00020001u, "Other")));
  EXPECT_EQ(TypeReports(boxes), 1);
  EXPECT_FALSE(reg.AddNull());
  EXPECT_EQ(TypeReports(boxes), 2);
  EXPECT_EQ(reg.GetCount(), 2);

  const CDescriptionTaskA* d = reg.GetDecriptionTask(0x00010001u);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetName(), "Import");
  // Same key, other type: not registered, so neither its name nor its class.
  EXPECT_EQ(reg.GetDecriptionTask(0x00020001u), nullptr);
  EXPECT_EQ(TypeReports(boxes), 3);
  EXPECT_EQ(reg.CreateTask(0x00020001u), nullptr);
  EXPECT_EQ(TypeReports(boxes), 5);
  EXPECT_EQ(reg.CreateTask(0x7u), nullptr);
  EXPECT_EQ(TypeReports(boxes), 7);

  CTaskA* task = reg.CreateTask(0x00010001u);
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->IsKindOf(RUNTIME_CLASS(CTestTask)));
  afx_delete(task);
  bool thrown = false;
  try {
    reg.CreateTask(0x00010002u);
  } catch (CMemoryException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(TypeReports(boxes), 7);

  // Init deletes the descriptions; an old ID registers again.
  ASSERT_TRUE(reg.Init());
  EXPECT_TRUE(reg.IsEmpty());
  EXPECT_TRUE(reg.Register(std::make_unique<TestDescription>(0x00020001u, "Other")));
  EXPECT_EQ(reg.GetDecriptionTask(0x00020001u)->GetName(), "Other");
  EXPECT_EQ(TypeReports(boxes), 7);
}

// A 16 x 16 colour bitmap: blue with a magenta frame.
void FramedSquare(CBitmap& b) {
  ASSERT_TRUE(b.CreateBitmap(16, 16, 1, 32, nullptr));
  AfxBitmapData* d = b.Data();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) d->Set(x, y, x == 0 || y == 0 || x == 15 || y == 15 ? RGB(255, 0, 255) : RGB(0, 0, 255));
}

TEST(TaskTypeRegistryTest, ImageListHoldsTheDefaultIconAndEachTypesBitmap) {
  RecordingBoxes boxes;
  CBitmap square, empty;
  FramedSquare(square);
  HostRegistry reg;
  ASSERT_TRUE(reg.Register(std::make_unique<TestDescription>(0x101u, "Square", &square)));
  ASSERT_TRUE(reg.Register(std::make_unique<TestDescription>(0x102u, "None")));
  ASSERT_TRUE(reg.Register(std::make_unique<TestDescription>(0x103u, "No handle", &empty)));
  ASSERT_TRUE(reg.PrepareImageList());
  const CTaskTypeImageList& types = reg.GetTaskTypeImageList();
  EXPECT_EQ(types.GetIndexS(0x101u), 1);
  EXPECT_EQ(types.GetIndexS(0x102u), 0);
  EXPECT_EQ(types.GetIndexS(0x103u), 0);
  EXPECT_EQ(types.GetIndexS(0x999u), 0);
  const CImageList& list = types.GetImageListS();
  ASSERT_EQ(list.GetImageCount(), 2);
  int cx = 0, cy = 0;
  ASSERT_TRUE(list.GetIconSize(&cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);

  // Drawn over green: magenta is transparent, the rest is the picture.
  const COLORREF green = RGB(0, 160, 0);
  for (int index = 0; index < 2; ++index) {
    CBitmap target;
    ASSERT_TRUE(target.CreateBitmap(16, 16, 1, 32, nullptr));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    dc.FillSolidRect(CRect(0, 0, 16, 16), green);
    ASSERT_TRUE(list.Draw(&dc, index, CPoint(0, 0), ILD_TRANSPARENT));
    const AfxBitmapData* px = target.Data();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_NE(px->At(x, y), RGB(255, 0, 255)) << index << " " << x << "," << y;
    EXPECT_EQ(px->At(0, 0), green) << index;
    EXPECT_NE(px->At(5, 5), green) << index;
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
