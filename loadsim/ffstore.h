// The load simulator's storage under its reading engine: the 64-bit file,
// the data files read as one stream, the list of rows still present, the
// temporary store of edited rows and the undo stacks on temporary files.
// Nothing here writes a data file.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/afx/afx.h"

// A file positioned by 64-bit offsets on the system's file pointer. The
// stream of every serialised state (undo records) is one of these.
class CFile64 : public CFile {
 public:
  CFile64() = default;
  // Seeks to the end and back.
  ULONGLONG GetLength() const override;
};

// Little-endian scalars on a file; a short read throws the end-of-file
// archive exception (CArchiveException::endOfFile).
void FFWrite32(CFile& f, int32_t v);
void FFWrite64(CFile& f, int64_t v);
int32_t FFRead32(CFile& f);
int64_t FFRead64(CFile& f);

// ------------------------------------------------------------ input device
// One byte range of a read that came from one data file: offsets in the
// caller's buffer, both inclusive.
struct FFByteRange {
  int64_t first;
  int64_t last;
};

// The data files of a script as one stream. The files stay open while the
// device is; a restored state refers to them by their slot in the device's
// own file table, so it is valid only within the same device.
class CFFDevice {
 public:
  struct CFileInfo {
    CFile64* file = nullptr;
    std::string path;
    int64_t size = 0;
    int32_t writable = 0;
  };
  static constexpr int kMaxFiles = 1024;

  CFFDevice() = default;
  virtual ~CFFDevice();
  CFFDevice(const CFFDevice&) = delete;
  CFFDevice& operator=(const CFFDevice&) = delete;

  // 1, or 0 when the file cannot be opened (nothing changes).
  int Open(const char* path);
  // 1 (a file of size 0 is not appended), 0 when it cannot be opened or the
  // table is full. Throws the invalid-argument exception when closed.
  int AddFile(const char* path);
  bool IsOpen() const { return m_nCurrent >= 0; }
  std::string CurrentFilePath() const;
  int64_t Tell() const;
  // mode 0 from the start, 1 from the current position, 2 from the end
  // (offset 0 or negative): the absolute position, or -1 beyond the last
  // byte of the last file.
  int64_t Seek(int64_t offset, int mode);
  // Bytes read (one range per file touched), or -1 when a file gives fewer
  // bytes than it holds. Sets the end-of-data flag when the last file ends.
  int64_t Read(char* buffer, int64_t count, std::vector<FFByteRange>* ranges);
  void Close();
  // The current entry, its position and the list (see the README's table);
  // a restored index outside the list ends the program (exit code 1).
  int Serialize(CFile& stream, bool storing);

  bool AtEnd() const { return m_bEnd != 0; }
  int64_t TotalSize() const { return m_nTotal; }
  size_t FileCount() const { return m_List.size(); }

 private:
  int Slot(const CFile64* file) const;
  std::vector<CFileInfo> m_List;
  int m_nCurrent = -1;
  int64_t m_nTotal = 0;
  int32_t m_bEnd = 0;
  std::vector<std::unique_ptr<CFile64>> m_Table;
  bool m_bTable = false;
};

// ------------------------------------------------------------ kept rows
// First and last absolute row of one kept range.
struct CPointsRgn {
  int32_t first = -1;
  int32_t last = -1;
};

// The absolute rows still present, as sorted disjoint ranges; it also
// numbers the visible rows.
class CPointsRgnList {
 public:
  int32_t VisibleToAbsolute(int32_t v) const;  // -1 beyond the kept rows
  int32_t AbsoluteToVisible(int32_t a) const;  // -1 when not kept
  int32_t LastVisibleRow() const;              // absolute; -1 when empty
  int32_t KeptCount() const;
  void InsertRange(int32_t first, int32_t last, int32_t minimum, int32_t gap);
  void RemoveRange(int32_t first, int32_t last, int32_t minimum);
  void Clear() { m_List.clear(); }
  bool IsEmpty() const { return m_List.empty(); }
  const std::vector<CPointsRgn>& Ranges() const { return m_List; }
  // count, then first and last per range (32-bit each); loading clears.
  void Serialize(CFile& f, bool storing);

 private:
  static int32_t Size(const CPointsRgn& r) { return r.last - r.first + 1; }
  std::vector<CPointsRgn> m_List;
};

// ------------------------------------------------------------ row store
// Edited row texts in a temporary file ("RWS" prefix), found through an
// index sorted by absolute row. The file only grows; the destructor removes it.
class CRowStor : public CFile64 {
 public:
  struct CNode {
    int32_t key;
    uint32_t length;
    int64_t position;
  };
  // Throws the file exception when the temporary file cannot be made.
  CRowStor();
  ~CRowStor() override;

  // The node's 1-based index.
  int32_t Write(int32_t key, const char* text, uint32_t length);
  // Node by 1-based index (invalid-argument exception outside); the text
  // into buffer (resized).
  void Read(int32_t index, std::vector<char>* buffer);
  int32_t Find(int32_t key) const;  // 0-based, -1
  void RemoveKeys(int32_t first, int32_t last);
  void Truncate();
  void SerializeIndex(CFile& f, bool storing);
  const std::vector<CNode>& Index() const { return m_Index; }
  const CString& TempPath() const { return m_Path; }

 private:
  size_t LowerBound(int32_t key) const;
  std::vector<CNode> m_Index;
  CString m_Path;
};

// ------------------------------------------------------------ undo
// Undo and redo stacks on two temporary files ("UND" prefix). A record is
// the state the callback writes, then its kind (32-bit) and payload length
// (64-bit).
class CUndoManager {
 public:
  // kind, stack file, storing (1 write, 0 read), user value; non-zero on success.
  using StateCallback = int (*)(int kind, CFile& file, int storing, void* user);

  virtual ~CUndoManager();
  // Opens two new stack files (closing and removing earlier ones); both empty.
  void Init(StateCallback callback, void* user);
  // Empties the redo stack, then pushes the current state of the kind.
  int Mark(int kind);
  bool CanUndo() const { return m_Undo.top > 0; }
  bool CanRedo() const { return m_Redo.top > 0; }
  int Undo() { return Move(m_Undo, m_Redo); }
  int Redo() { return Move(m_Redo, m_Undo); }

 private:
  struct Stack {
    CFile64 file;
    CString path;
    int64_t top = 0;
    bool open = false;
  };
  int Push(Stack& s, int kind);
  int Pop(Stack& s);
  int TopKind(Stack& s);
  int Move(Stack& from, Stack& to);
  static void Drop(Stack& s);
  Stack m_Undo, m_Redo;
  StateCallback m_pCallback = nullptr;
  void* m_pUser = nullptr;
};

// Internal inconsistencies of the reading engine: the text in an error box,
// then the program ends with exit code 1.
[[noreturn]] void FFFatal(const char* text);
