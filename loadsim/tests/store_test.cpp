// The storage under the reading engine: the data files as one stream, the
// kept-row list, the row store and the undo stacks, with their stored forms
// byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "loadsim/ffstore.h"
#include "loadsim/tests/fixtures.h"

namespace {

std::vector<uint8_t> Bytes(CMemFile& f) { return f.Bytes(); }

using Device = LoadSimFolder;

TEST_F(Device, FilesAreOneStreamWithOneRangePerFileAndTheEmptyOneLeftOut) {
  CFFDevice d;
  ASSERT_EQ(d.Open(Write("a", "0123456789").c_str()), 1);
  EXPECT_EQ(d.AddFile(Write("b", "").c_str()), 1);
  EXPECT_EQ(d.AddFile(Write("c", "abcde").c_str()), 1);
  EXPECT_EQ(d.AddFile(Path("missing").c_str()), 0);
  EXPECT_EQ(d.FileCount(), 2u);
  EXPECT_EQ(d.TotalSize(), 15);
  char buf[32] = {};
  std::vector<FFByteRange> ranges;
  ASSERT_EQ(d.Seek(0, 0), 0);
  ASSERT_EQ(d.Read(buf, 15, &ranges), 15);
  EXPECT_EQ(std::string(buf, 15), "0123456789abcde");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].first, 0);
  EXPECT_EQ(ranges[0].last, 9);
  EXPECT_EQ(ranges[1].first, 10);
  EXPECT_EQ(ranges[1].last, 14);
  EXPECT_TRUE(d.AtEnd());
  // Ending exactly at an earlier file's end stays in that file.
  ASSERT_EQ(d.Seek(4, 0), 4);
  ASSERT_EQ(d.Read(buf, 6, &ranges), 6);
  EXPECT_FALSE(d.AtEnd());
  EXPECT_EQ(d.CurrentFilePath(), Path("a"));
  EXPECT_EQ(d.Tell(), 10);
  EXPECT_EQ(d.Seek(15, 0), -1);
  EXPECT_EQ(d.Seek(-3, 2), 12);
  EXPECT_EQ(d.CurrentFilePath(), Path("c"));
  EXPECT_EQ(d.Seek(2, 1), 14);
}

TEST_F(Device, StateRoundTripsByteForByteAndKeepsThePosition) {
  CFFDevice d;
  ASSERT_EQ(d.Open(Write("a", "0123456789").c_str()), 1);
  ASSERT_EQ(d.AddFile(Write("c", "abcde").c_str()), 1);
  ASSERT_EQ(d.Seek(12, 0), 12);
  CMemFile f;
  d.Serialize(f, true);
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0,  2, 0, 0, 0, 0, 0, 0, 0,  2, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,  10, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      1, 0, 0, 0,  0, 0, 0, 0,  5, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0};
  EXPECT_EQ(Bytes(f), expected);
  ASSERT_EQ(d.Seek(0, 0), 0);
  f.SeekToBegin();
  d.Serialize(f, false);
  EXPECT_EQ(d.Tell(), 12);
  EXPECT_EQ(d.TotalSize(), 15);
}

TEST(DeviceDeath, ACorruptStateEndsTheProgram) {
  RecordingBoxes boxes;
  CFFDevice d;
  ASSERT_EQ(d.Open("/proc/self/exe"), 1);
  CMemFile f;
  FFWrite32(f, 5);
  FFWrite64(f, 0);
  FFWrite32(f, 0);
  f.SeekToBegin();
  EXPECT_EXIT(d.Serialize(f, false), ::testing::ExitedWithCode(1), "");
}

// ------------------------------------------------------------ kept rows

std::vector<std::pair<int32_t, int32_t>> Ranges(const CPointsRgnList& l) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const CPointsRgn& r : l.Ranges()) out.emplace_back(r.first, r.last);
  return out;
}

TEST(KeptRows, RemovalCases) {
  using R = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    int32_t first, last;
    R after;
  };
  // Kept at start: 0..9, 20..29, 40..49.
  const Case cases[] = {
      {4, 5, {{0, 3}, {6, 9}, {20, 29}, {40, 49}}},      // the middle of a range splits it
      {0, 0, {{1, 9}, {20, 29}, {40, 49}}},              // its first row shortens it
      {9, 9, {{0, 8}, {20, 29}, {40, 49}}},              // its last row too
      {5, 45, {{0, 4}, {46, 49}}},                       // inner ranges and gaps go, outer ones are cut
      {12, 18, {{0, 9}, {20, 29}, {40, 49}}},            // rows already gone change nothing
      {60, 70, {{0, 9}, {20, 29}, {40, 49}}},            // beyond the last kept row
      {15, 29, {{0, 9}, {40, 49}}},                      // a whole range from a gap on
      {0, 49, {}},
  };
  for (const Case& c : cases) {
    CPointsRgnList l;
    l.InsertRange(0, 9, 1, 0);
    l.InsertRange(20, 29, 1, 0);
    l.InsertRange(40, 49, 1, 0);
    l.RemoveRange(c.first, c.last, 1);
    EXPECT_EQ(Ranges(l), c.after) << c.first << ".." << c.last;
  }
}

TEST(KeptRows, InsertionMergesAndNumbersVisibleRows) {
  CPointsRgnList l;
  l.InsertRange(0, 9, 1, 0);
  l.InsertRange(10, 14, 1, 0);  // right after the last: extends it
  EXPECT_EQ(Ranges(l), (std::vector<std::pair<int32_t, int32_t>>{{0, 14}}));
  l.RemoveRange(3, 5, 1);
  EXPECT_EQ(l.VisibleToAbsolute(3), 6);
  EXPECT_EQ(l.AbsoluteToVisible(6), 3);
  EXPECT_EQ(l.AbsoluteToVisible(4), -1);
  EXPECT_EQ(l.VisibleToAbsolute(12), -1);
  EXPECT_EQ(l.LastVisibleRow(), 14);
  EXPECT_EQ(l.KeptCount(), 12);
  l.InsertRange(2, 7, 1, 0);  // bridges the gap
  EXPECT_EQ(Ranges(l), (std::vector<std::pair<int32_t, int32_t>>{{0, 14}}));
  l.InsertRange(30, 30, 2, 0);  // smaller than the minimum
  EXPECT_EQ(l.Ranges().size(), 1u);
  CMemFile f;
  l.Serialize(f, true);
  EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0}));
  f.SeekToBegin();
  CPointsRgnList back;
  back.InsertRange(100, 200, 1, 0);
  back.Serialize(f, false);
  EXPECT_EQ(Ranges(back), Ranges(l));
}

// ------------------------------------------------------------ row store

TEST(RowStore, EditsAppendAndTheIndexKeepsOneNodePerRow) {
  CString path;
  {
    CRowStor s;
    path = s.TempPath();
    EXPECT_NE(path.Find("RWS"), -1);
    EXPECT_EQ(s.Write(7, "seven\n", 6), 1);
    EXPECT_EQ(s.Write(3, "three\n", 6), 1);
    EXPECT_EQ(s.Write(7, "SEVEN!\n", 7), 2);
    ASSERT_EQ(s.Index().size(), 2u);
    EXPECT_EQ(s.GetLength(), 19u);  // the first text of row 7 stays, unreachable
    std::vector<char> text;
    s.Read(s.Find(7) + 1, &text);
    EXPECT_EQ(std::string(text.begin(), text.end()), "SEVEN!\n");
    EXPECT_EQ(s.Find(5), -1);
    CMemFile f;
    s.SerializeIndex(f, true);
    const std::vector<uint8_t> expected = {2, 0, 0, 0,  3, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
                                           7, 0, 0, 0, 7, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(f.Bytes(), expected);
    s.RemoveKeys(0, 5);
    EXPECT_EQ(s.Find(3), -1);
    EXPECT_EQ(s.Find(7), 0);
    f.SeekToBegin();
    s.SerializeIndex(f, false);
    EXPECT_EQ(s.Find(3), 0);
    // A short index leaves the stream where it was.
    CMemFile shortForm;
    FFWrite32(shortForm, 3);
    shortForm.SeekToBegin();
    s.SerializeIndex(shortForm, false);
    EXPECT_EQ(shortForm.GetPosition(), 0u);
    EXPECT_EQ(s.Index().size(), 2u);
    try {
      s.Read(3, &text);
      ADD_FAILURE() << "read beyond the index";
    } catch (CException* e) {
      e->Delete();
    }
    EXPECT_EQ(access(path, F_OK), 0);
  }
  EXPECT_NE(access(path, F_OK), 0);
}

// ------------------------------------------------------------ undo

struct State {
  int32_t value = 0;
  int fail = 0;
};

int Callback(int kind, CFile& f, int storing, void* user) {
  auto* s = static_cast<State*>(user);
  if (s->fail) return 0;
  if (storing) {
    FFWrite32(f, kind);
    for (int i = 0; i < kind; ++i) FFWrite32(f, s->value);  // payloads of differing lengths
  } else {
    EXPECT_EQ(FFRead32(f), kind);
    for (int i = 0; i < kind; ++i) s->value = FFRead32(f);
  }
  return 1;
}

TEST(Undo, StacksRestoreEachStateAndANewChangeDropsRedo) {
  State s;
  CUndoManager u;
  u.Init(&Callback, &s);
  EXPECT_FALSE(u.CanUndo());
  EXPECT_FALSE(u.CanRedo());
  EXPECT_EQ(u.Undo(), 0);
  s.value = 1;
  ASSERT_EQ(u.Mark(1), 1);  // before "delete"
  s.value = 2;
  ASSERT_EQ(u.Mark(2), 1);  // before "edit"
  s.value = 3;
  ASSERT_EQ(u.Undo(), 1);
  EXPECT_EQ(s.value, 2);
  ASSERT_EQ(u.Undo(), 1);
  EXPECT_EQ(s.value, 1);
  EXPECT_FALSE(u.CanUndo());
  ASSERT_EQ(u.Redo(), 1);
  EXPECT_EQ(s.value, 2);
  ASSERT_EQ(u.Redo(), 1);
  EXPECT_EQ(s.value, 3);  // the state after the edit
  EXPECT_FALSE(u.CanRedo());
  ASSERT_EQ(u.Undo(), 1);
  EXPECT_TRUE(u.CanRedo());
  s.value = 9;
  ASSERT_EQ(u.Mark(3), 1);
  EXPECT_FALSE(u.CanRedo());
  s.value = 10;
  // A failing callback leaves the stack as it was.
  s.fail = 1;
  EXPECT_EQ(u.Undo(), 0);
  EXPECT_TRUE(u.CanUndo());
  s.fail = 0;
  ASSERT_EQ(u.Undo(), 1);
  EXPECT_EQ(s.value, 9);
}

}  // namespace
