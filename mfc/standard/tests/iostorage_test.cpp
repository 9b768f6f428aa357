#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "mfc/standard/tests/recording.h"

namespace {

template <class F>
Bytes StoreArchive(F write) {
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    CIOStorage io(ar);
    write(io);
  }
  return f.Bytes();
}

TEST(IOStorageTest, ArchiveFormBytes) {
  Bytes b = StoreArchive([](CIOStorage& io) {
    bool t = true;
    CString s300(std::string(300, 's')), empty;
    short sh = 258;
    long l = -2;
    unsigned long ul = 7;
    double d = 0.5;
    io(t, false);
    io(s300, "");
    io(empty, "");
    io(sh, 0);
    io(l, 0L);
    io(ul, 0UL);
    io(d, 0.0);
  });
  ASSERT_EQ(b.size(), 1u + 3 + 300 + 1 + 2 + 4 + 4 + 8);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ((Bytes(b.begin() + 1, b.begin() + 4)), (Bytes{0xFF, 0x2C, 0x01}));
  EXPECT_EQ((Bytes(b.begin() + 304, b.end())),
            (Bytes{0x00, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));

  Bytes five = {0x05};
  CMemFile in(five.data(), 1);
  CArchive ar(&in, CArchive::load);
  CIOStorage io(ar);
  bool flag = false;
  EXPECT_TRUE(io(flag, false));
  EXPECT_TRUE(flag);
}

TEST(IOStorageTest, StreamFormBytesAndDefaults) {
  MemStream out;
  {
    CIOStorage io(out, false);
    CString abc("abc"), empty;
    int i = 0x11223344;
    long l = -1;
    bool b = true;
    io(abc, "");
    io(empty, "");
    io(i, 0);
    io(l, 0L);
    io(b, false);
  }
  EXPECT_EQ(out.bytes, (Bytes{0x04, 0, 0, 0, 'a', 'b', 'c', 0, 0x01, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11,
                              0xFF, 0xFF, 0xFF, 0xFF, 0x01}));

  struct Case {
    Bytes bytes;
    bool ok;
    std::string text;
  };
  const Case strings[] = {
      {{0x04, 0, 0, 0, 'a', 'b', 'c', 0}, true, "abc"},
      {{0x04, 0, 0, 0, 'a', 0, 'c', 0}, true, "a"},               // ends at the first zero
      {{0x04, 0, 0, 0, 'a', 'b'}, false, "dflt"},                 // short
      {{0x00, 0, 0, 0}, false, "dflt"},                           // a count never written
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false, "dflt"},             // 4 GiB claimed
  };
  for (const Case& c : strings) {
    MemStream in(c.bytes);
    CIOStorage io(in, true);
    CString s = "old";
    EXPECT_EQ(io(s, "dflt"), c.ok);
    EXPECT_EQ(s.str(), c.text);
  }
  MemStream two({1, 2});
  CIOStorage io(two, true);
  int v = 9;
  EXPECT_FALSE(io(v, 42));
  EXPECT_EQ(v, 42);
}

TEST(IOStorageTest, NameIdAndValidStateRoundTrips) {
  MemStream s;
  CNameID id(77, "Flat file");
  {
    CIOStorage io(s, false);
    EXPECT_TRUE(id.IO_Storage(io));
  }
  EXPECT_EQ(s.bytes.size(), 4u + 10 + 4);
  CNameID back;
  {
    CIOStorage io(s, true);
    EXPECT_TRUE(back.IO_Storage(io));
  }
  EXPECT_EQ(back, id);
  MemStream nameOnly(Bytes(s.bytes.begin(), s.bytes.end() - 4));
  CIOStorage io(nameOnly, true);
  CNameID partial;
  EXPECT_FALSE(partial.IO_Storage(io));
  EXPECT_EQ(partial.GetName(), "Flat file");
  EXPECT_EQ(partial.GetID(), 0u);

  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    CValidState(false, "why").Serialize(ar);
  }
  EXPECT_EQ(f.Bytes(), (Bytes{0x03, 'w', 'h', 'y', 0x00}));
}

TEST(IOStorageTest, VersionLivesInTheArchiveDocument) {
  CSerializeData data;
  data.m_nVersion = 18;
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  ar.m_pDocument = &data;
  CIOStorage io(ar);
  EXPECT_EQ(io.GetVersion(), 18);
  EXPECT_TRUE(io.SetVersion(5));
  EXPECT_EQ(data.m_nVersion, 5);

  RecordingBoxes boxes;
  MemStream s;
  CIOStorage stream(s, true);
  EXPECT_EQ(stream.GetVersion(), -1);
  EXPECT_TRUE(stream.SetVersion(5));
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text, "INTERNAL ERROR");
}

TEST(IOStorageTest, BufFileStorage) {
  CBufFileStorage missing;
  EXPECT_FALSE(missing.OpenRead("/nonexistent/file.prj"));
  EXPECT_EQ(missing.GetOpenError().m_cause, CFileException::fileNotFound);

  char path[] = "/tmp/bufstoreXXXXXX";
  close(mkstemp(path));
  CBufFileStorage f;
  ASSERT_TRUE(f.OpenCreate(path));
  EXPECT_TRUE(f.Write(6, "abcdef"));
  EXPECT_EQ(f.GetSize(), 6);
  EXPECT_TRUE(f.SetPos(2));
  char buf[10];
  EXPECT_EQ(f.Read(10, buf), 0);  // only 4 left
  EXPECT_TRUE(f.SetPos(2));
  EXPECT_EQ(f.Read(4, buf), 1);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  f.Close();
  unlink(path);
}

}  // namespace
