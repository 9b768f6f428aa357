// The rows of a flat-file document as the data view asks for them: the
// attributes of the script's fields and columns, a row read into a row
// header, the classification of a row, moves, searches, deletions, edits,
// undo and extraction to files. Rows are visible rows.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "loadsim/ffdoc.h"

// Row status codes of the simulator.
enum : int32_t {
  kRowClean = 0,
  kRowMisaligned = 1,
  kRowMismatch = 2,
  kRowOverflow = 4,
  kRowUnprintable = 8,
  kRowInvalidChar = 16,
  kRowRejectedPicture = 32,
  kRowRejectedSkipIf = 64,
  kRowColumnFailed = 128,
};
// Filter bits of Extract To and Save As (data).
enum : uint32_t {
  kFilterOther = 1,
  kFilterError = 2,
  kFilterMissingIf = 4,
  kFilterNullIf = 8,
  kFilterPicture = 16,
  kFilterRejectedPicture = 32,
  kFilterRejectedSkipIf = 64,
};

struct CFFRowStatus {
  int32_t code = 0;
  int32_t field = -1;
  int32_t position = -1;
  int32_t column = -1;
  bool IsRejected() const { return (code & (kRowRejectedPicture | kRowRejectedSkipIf)) != 0; }
  bool IsError() const { return code != 0 && !IsRejected(); }
};
// The simulator's code of an engine status type (an unknown type counts as
// a mismatch).
int32_t MapEngineStatus(int32_t type);

// One row: its text and its fields, and in table mode its column values.
class CFFRowHdr {
 public:
  struct CHDR {
    const char* pText = nullptr;
    uint32_t nLength = 0;
  };
  struct Part {
    std::unique_ptr<char[]> buffer;
    int64_t length = 0, capacity = 0;
    std::vector<CHDR> slices;
  };
  CFFRowStatus status;
  Part fields, columns;

  // Copies the row's text and n slices (null ones for an error row).
  static void Fill(Part& part, const loader::CRowImage* row, int32_t n, const CFFRowStatus& status);
  // Checked by index (invalid-argument exception outside).
  const CHDR& Field(int32_t i) const;
  const CHDR& Column(int32_t i) const;
};

// One flag word per field (2 MISSINGIF, 4 null, 8 PICTURE), the row flags
// (their OR, or 1 for a SKIPIF rejection) and the status.
struct CFFRecRTMInfo {
  explicit CFFRecRTMInfo(int32_t n = 0) : flags(static_cast<size_t>(std::max(n, 0)), 0) {}
  std::vector<uint32_t> flags;
  uint32_t rowFlags = 0;
  CFFRowStatus status;
};

struct CFFFieldAttributes {
  std::string name;
  int32_t start = -1;   // positional fields; -1 for a delimited one
  int32_t length = 0;
  uint32_t ops = 0;     // 2, 4, 8
  std::string leading, trailing;
  // The delimiter bytes into buffer (257 bytes); their length.
  int32_t GetLeading(char* buffer) const;
  int32_t GetTrailing(char* buffer) const;
};

struct CFFColumnAttributes {
  std::string name;
  int32_t value1 = 0;   // the column's width
  int32_t value2 = -1;  // the record field that feeds it, -1 none
};

// The access settings (276 bytes): view mode (1 table, 0 record), a word the
// data view leaves 0, the document settings.
struct FFAccessSettings {
  int32_t viewMode = 0;
  int32_t reserved = 0;
  FFSettings doc;
};
static_assert(sizeof(FFAccessSettings) == 276);

class CFFAccess {
 public:
  static constexpr int64_t kWorkSize = 262144;
  CFFAccess();
  virtual ~CFFAccess();
  CFFAccess(const CFFAccess&) = delete;
  CFFAccess& operator=(const CFFAccess&) = delete;
  // Bit 0 the reserved word changed, bits 1-4 the document's change mask,
  // bit 5 (32) the view mode changed.
  virtual uint32_t ApplySettings(const FFAccessSettings& settings);
  // The undo records' state: the document's kinds (derived views add theirs).
  virtual int Serialize(int kind, CFile& f, bool storing);

  bool Open(const char* text, int64_t length, int32_t outputBufferSize, int* error,
            OdbcImportDescription* description);
  void Close();
  void SetProgressCallback(CFFDriver::ProgressFn fn, void* user) { m_Doc.GetDriver().SetProgress(fn, user); }
  void GetSettings(FFAccessSettings* out) const { *out = m_Settings; }
  uint32_t AllowedOperations() const { return m_Doc.GetFieldFlags() & 15; }

  int32_t FieldCount() const { return static_cast<int32_t>(m_Fields.size()); }
  int32_t ColumnCount() const { return static_cast<int32_t>(m_Columns.size()); }
  const CFFFieldAttributes& FieldAttributes(int32_t i) const;
  const CFFColumnAttributes& ColumnAttributes(int32_t i) const;
  CFFDoc& GetDocument() { return m_Doc; }
  std::string DataFilePath() const { return m_Doc.GetDataFileName(); }
  bool CanUndo() const { return m_Doc.CanUndo(); }
  bool CanRedo() const { return m_Doc.CanRedo(); }

  int32_t SetRow(int32_t visible);
  bool ReadCurrentRow(CFFRowHdr* row);
  bool ReadCurrentRowAndNext(CFFRowHdr* row, int32_t* next);
  bool ClassifyCurrentRow(CFFRecRTMInfo* info);
  bool ReplaceCurrentRowText(const char* text, int64_t length);
  // values: one text per field, null keeps the field.
  bool ReplaceCurrentRowFields(const std::vector<const char*>& values, FFStatus* status);
  bool DeleteRows(int32_t first, int32_t last);
  bool Undo() { return m_Doc.Undo() != 0; }
  bool Redo() { return m_Doc.Redo() != 0; }

  int32_t FirstError(CFFRowHdr* row);
  int32_t NextError(CFFRowHdr* row);
  int32_t FirstRejected(CFFRowHdr* row, uint32_t mask);
  int32_t NextRejected(CFFRowHdr* row);
  uint32_t RejectedMask() const { return m_nRejectedMask; }

  // Rows written, or -1 when the file cannot be opened (or an appended
  // file's end is not its length).
  int64_t ExtractRows(const CPointsRgnList& ranges, const char* path, bool append, uint32_t filter);

 private:
  class CFFAccessDoc : public CFFDoc {
   public:
    explicit CFFAccessDoc(CFFAccess* access) : m_pAccess(access) {}
    int Serialize(int kind, CFile& f, bool storing) override { return m_pAccess->Serialize(kind, f, storing); }
    int BaseSerialize(int kind, CFile& f, bool storing) { return CFFDoc::Serialize(kind, f, storing); }

   private:
    CFFAccess* m_pAccess;
  };
  struct Classified {
    FFStatus status;
    CFFRecRTMInfo info;
    bool evaluated = false;
  };
  void Classify(loader::CRowImage* image, const FFStatus& engine, Classified* out, bool table);
  bool PictureRejects(loader::CRowImage* image);
  bool FillHeader(CFFRowHdr* row);
  static int ErrorPredicate(int32_t visible, loader::CRowImage* image, const FFStatus& status, void* arg);
  static int RejectedPredicate(int32_t visible, loader::CRowImage* image, const FFStatus& status, void* arg);
  int32_t Search(CFFRowHdr* row, bool first, CFFDriver::Predicate predicate);
  CFFRowStatus Mapped(const FFStatus& s) const;

  CFFAccessDoc m_Doc{this};
  FFAccessSettings m_Settings;
  int32_t m_nOutputSize = 0;
  std::vector<CFFFieldAttributes> m_Fields;
  std::vector<CFFColumnAttributes> m_Columns;
  std::unique_ptr<char[]> m_pWork;
  std::unique_ptr<char[]> m_pEvaluated;
  int64_t m_nEvaluated = 0;
  loader::CRowImage* m_pColumnRow = nullptr;
  uint32_t m_nRejectedMask = 0;
  std::unique_ptr<char[]> m_pRow;  // a row read for classification
  loader::CRowImage* m_pImage = nullptr;
};
