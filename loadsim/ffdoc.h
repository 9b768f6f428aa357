// The reading engine of the load simulator: the driver that reads the data
// files in buffer loads, cuts them into rows with the script, keeps the read
// index, the kept rows, the edited rows and the undo stacks; and the
// document that owns the parsed script and the driver. Every row number a
// document takes or returns is visible (among the rows still present); the
// read index and the row store use absolute rows.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "loadsim/ffscript.h"
#include "loadsim/ffstore.h"

// A row image pool whose images are heap blocks of one shape, handed out
// and taken back; none is freed before FreeAll.
class CBufImagePool : public loader::CBufferImage {
 public:
  ~CBufImagePool() override;
  bool Allocate(int32_t fields, int32_t rows) override;
  void FreeStorage() override;
  loader::CRowImage* TakeFromStorage() override;
  bool InitFor(int32_t fields) { return Init(fields, 1); }

 private:
  std::vector<std::unique_ptr<uint64_t[]>> m_Blocks;
};

class CFFDriver {
 public:
  // One buffer load's rows: first and last absolute row, input position of
  // its first byte, its length.
  struct CReadRgn {
    int32_t first = -1;
    int32_t last = -1;
    int64_t position = 0;
    int64_t length = 0;
  };
  static_assert(sizeof(CReadRgn) == 24);
  struct CRowImg {
    int32_t index = 0;  // within the region
    loader::CRowImage* image = nullptr;
    FFStatus status;
  };
  // Called with the rows just passed; non-zero stops the operation.
  using ProgressFn = int (*)(int32_t rows, void* user);
  // Called with the visible row, its image and status; non-zero stops there.
  using Predicate = int (*)(int32_t visible, loader::CRowImage* image, const FFStatus& status, void* arg);
  static constexpr int64_t kMaxRow = 0xfd8000;

  CFFDriver() = default;
  virtual ~CFFDriver();
  CFFDriver(const CFFDriver&) = delete;
  CFFDriver& operator=(const CFFDriver&) = delete;
  // kind 1 row-store index and kept rows; 2 the index; 3 both and the
  // device's state. Always 1.
  virtual int Serialize(int kind, CFile& f, bool storing);

  // Opens the device on the script's first data file; false when it cannot.
  bool Open(CScriptHdr* script, int32_t bufferSize);
  int AddDataFile(const char* path, bool undoable);
  void Close();
  void Reset();
  int32_t SetRowPtr(int32_t visible);
  int32_t MoveToRow(int32_t absolute);
  int32_t VisibleToAbsolute(int32_t v) const { return m_Kept.VisibleToAbsolute(v); }
  int32_t AbsoluteToVisible(int32_t a) const { return m_Kept.AbsoluteToVisible(a); }
  int32_t LastVisibleRow() const { return m_Kept.LastVisibleRow(); }
  loader::CRowImage* NewRecImage();
  void FreeRecImage(loader::CRowImage* image) { m_FieldPool.ReleaseRow(image); }
  loader::CRowImage* NewColumnImage();
  void FreeColumnImage(loader::CRowImage* image) { m_ColumnPool.ReleaseRow(image); }
  // Cuts one text as a row (the newline rule of buffer loads).
  void CutRow(char* start, char* end, loader::CRowImage* image, FFStatus* status);
  // The current row (its edited text when it has one) into buffer (size
  // bytes) and image; 0 when there is no row.
  int GetRowImage(loader::CRowImage* image, char* buffer, int64_t size, FFStatus* status);
  int SaveRow(const char* text, int64_t length);
  int32_t Find(int32_t absolute, Predicate predicate, void* arg);
  int32_t FindFrom(Predicate predicate, void* arg);
  int DeleteRows(int32_t first, int32_t last);
  void Reload();
  void SetProgress(ProgressFn fn, void* user) {
    m_pProgress = fn;
    m_pProgressUser = user;
  }

  // ---- read back
  bool HasCurrentRow() const { return m_nCurRow >= 0; }
  int32_t CurrentAbsolute() const;
  int32_t CurrentVisible() const;
  int32_t KnownLast() const { return m_nLastKnown; }
  CFFDevice& Device() { return m_Device; }
  CPointsRgnList& Kept() { return m_Kept; }
  CRowStor& Store() { return *m_pStore; }
  CUndoManager& UndoManager() { return m_Undo; }
  bool CanUndo() const { return m_Undo.CanUndo(); }
  bool CanRedo() const { return m_Undo.CanRedo(); }
  const std::vector<CReadRgn>& Regions() const { return m_Regions; }
  const char* Buffer() const { return m_Buffer.data(); }
  int64_t FillLength() const { return m_nFill; }
  // One mark per pane of the main view; set by every load.
  int32_t m_aBufferChanged[2] = {0, 0};

 private:
  struct Chunk {
    int64_t bytes = 0;
    int32_t rows = 0;
    bool eof = false;
    bool incomplete = false;
  };
  Chunk ReadChunk(bool append, int64_t dest, int64_t position, int64_t size);
  void CutChunk(int64_t dest, const std::vector<FFByteRange>& ranges, Chunk* c);
  void FreeRows();
  void LoadRegion(size_t r);
  void ForgetAll();
  static int UndoCallback(int kind, CFile& file, int storing, void* user);

  CScriptHdr* m_pScript = nullptr;
  std::string m_DataFile;
  CFFDevice m_Device;
  std::vector<char> m_Buffer;
  int64_t m_nFill = 0;
  std::vector<CRowImg> m_Rows;
  int32_t m_nCurRow = -1;
  CBufImagePool m_FieldPool, m_ColumnPool;
  std::vector<CReadRgn> m_Regions;
  int32_t m_nFirstKnown = -1, m_nLastKnown = -1;
  int64_t m_nNextPos = 0;
  int32_t m_nCurRegion = -1;
  CPointsRgnList m_Kept;
  std::unique_ptr<CRowStor> m_pStore = std::make_unique<CRowStor>();
  CUndoManager m_Undo;
  ProgressFn m_pProgress = nullptr;
  void* m_pProgressUser = nullptr;
  std::vector<char> m_Scratch;  // Find's edited rows
  std::vector<FFByteRange> m_Ranges;
};

class CFFDoc {
 public:
  static constexpr int64_t kWorkSize = 0xfd8000;
  enum : int { kOpenDataFile = 128 };

  CFFDoc();
  virtual ~CFFDoc();
  CFFDoc(const CFFDoc&) = delete;
  CFFDoc& operator=(const CFFDoc&) = delete;
  // Passes a settings change to the script; the driver re-reads on a change.
  virtual uint32_t Refresh(const FFSettings& settings);
  // What an undo record holds (the driver's state); derived documents add.
  virtual int Serialize(int kind, CFile& f, bool storing);

  // 0; 4 for an ODBC import script (described, nothing opened); 128 when a
  // data file cannot be opened (message shown); else the script's error.
  int Open(const char* text, int64_t length, int32_t bufferSize, OdbcImportDescription* description);
  void Close();
  bool IsOpen() const { return m_pScript != nullptr; }
  int32_t SetRowPtr(int32_t visible);
  int32_t GetRowPtr() const { return m_nCurrent; }
  int32_t FindNext(CFFDriver::Predicate predicate, void* arg);

  CFFDriver& GetDriver() { return m_Driver; }
  CScriptHdr* Script() { return m_pScript.get(); }
  const std::string& GetDataFileName() const { return m_DataFile; }
  const FFSettings& GetSettings() const { return m_Settings; }
  int32_t GetFieldCount() const { return m_pScript ? m_pScript->FieldCount() : 0; }
  int32_t GetColumnCount() const { return m_pScript ? m_pScript->ColumnCount() : 0; }
  uint32_t GetRuleFlags() const { return m_pScript ? m_pScript->GetActiveRules() : 0; }
  uint32_t GetFieldFlags() const { return m_pScript ? m_pScript->GetRuleMask() : 0; }

  loader::CRowImage* NewFieldImage() { return m_Driver.NewRecImage(); }
  void FreeFieldImage(loader::CRowImage* i) { m_Driver.FreeRecImage(i); }
  loader::CRowImage* NewColumnImage() { return m_Driver.NewColumnImage(); }
  void FreeColumnImage(loader::CRowImage* i) { m_Driver.FreeColumnImage(i); }

  bool CutRow(char* buffer, int64_t length, loader::CRowImage* image, FFStatus* status);
  // The current row into dest (size bytes); convert: the rules applied (a
  // rejected or erroneous row keeps its text with the code in status).
  int GetRow(loader::CRowImage* image, char* dest, int64_t size, FFStatus* status, bool convert);
  int ApplySkipIf(const loader::CRowImage* image, FFStatus* status);
  int ApplyFieldRules(loader::CRowImage* image, char* dest, int64_t size, FFStatus* status);
  // One field through its conversion: 0, or 4 with the status. differs: the
  // converted text is not the field's.
  int EvaluateField(int32_t i, const loader::CRowImage* image, FFStatus* status, int32_t* differs);
  int EvaluateAllFields(const loader::CRowImage* image, FFStatus* status);
  bool IsNullText(int32_t i, const loader::CRowImage* image) const { return m_pScript->IsNullText(i, image); }
  bool IsNullIf(int32_t i, const loader::CRowImage* image) { return m_pScript->IsNullIf(i, image); }
  bool IsMissingIf(int32_t i, const loader::CRowImage* image) { return m_pScript->IsMissingIf(i, image); }
  bool SkipIfHolds(const loader::CRowImage* image) { return m_pScript->SkipIfHolds(image); }
  int RebuildRow(const loader::CRowImage* image, char* dest, int64_t size, int64_t* length, FFStatus* status) {
    return m_pScript->RebuildRow(image, dest, size, length, status);
  }
  int SaveRebuiltRow(const loader::CRowImage* image, FFStatus* status);
  int SaveRow(const char* text, int64_t length) { return m_Driver.SaveRow(text, length); }
  int EvaluateColumns(const loader::CRowImage* image, char* dest, int64_t size, loader::CRowImage* columns,
                      int32_t* failing) {
    return m_pScript->EvaluateColumns(columns, dest, size, image, failing);
  }
  bool CanUndo() const { return m_Driver.CanUndo(); }
  bool CanRedo() const { return m_Driver.CanRedo(); }
  int Undo();
  int Redo();
  int DeleteRows(int32_t first, int32_t last) { return m_Driver.DeleteRows(first, last); }

 private:
  class CFFDocDriver : public CFFDriver {
   public:
    explicit CFFDocDriver(CFFDoc* doc) : m_pDoc(doc) {}
    int Serialize(int kind, CFile& f, bool storing) override { return m_pDoc->Serialize(kind, f, storing); }

   private:
    CFFDoc* m_pDoc;
  };
  void SetContext();

  // Declared first: the driver's images point into its pools and its buffer.
  std::unique_ptr<CScriptHdr> m_pScript;
  CFFDocDriver m_Driver{this};
  int32_t m_nCurrent = -1;
  std::unique_ptr<char[]> m_pWork;
  loader::CRowImage* m_pSpare = nullptr;
  FFSettings m_Settings;
  std::string m_DataFile;
  std::string m_CurrentFile;  // what the evaluation context points at
  std::string m_Converted;
};
