// The load simulator's view of a parsed loader script: the check that the
// simulator can show it, the display settings passed to the engine, one-call
// operations on a row image, the rebuilding of a row text from its fields
// and the description of an ODBC import script.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

class CWnd;

// ------------------------------------------------------------ messages
// A printf-formatted text (at most 1,023 characters; a longer one is not
// shown and gives 0) in a message box; no caption gives the title.
int ShowMessage(CWnd* parent, const char* caption, unsigned style, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
const char* GetAppTitle();  // "Vorn Load Simulator"
// Both paths made absolute and compared ignoring case: 0 the same file.
int ComparePaths(const char* a, const char* b);

// ------------------------------------------------------------ records
// Operation bits of the settings, the toolbar and the rule flags.
enum : uint32_t { kOpSkipIf = 1, kOpMissingIf = 2, kOpNullIf = 4, kOpPicture = 8 };

// The script's display settings (268 bytes). unprintable: 0 keep, 1 reject,
// 2 replace.
struct FFSettings {
  int32_t unprintable = 0;
  int32_t leadingBlanks = 0;
  char nullText[256] = {};
  uint32_t ops = 15;
};
static_assert(sizeof(FFSettings) == 268);

// The five-word row status of a cut or a rule test. code is the engine's
// type: 0 clean, 1 the record runs past the end (misaligned), 2 mismatch, 4 a
// field failed its conversion (rejected by PICTURE), 8 field overflow, 16
// unprintable character, 32 invalid character, 64 rejected by SKIPIF.
struct FFStatus {
  int32_t code = 0;
  int32_t count = 0;
  const loader::CRecordField* field = nullptr;
  int32_t position = -1;
  int32_t spare = 0;
};

// The fifteen texts of an ODBC import script; "?" ends each list element,
// the byte 0xAC each option and INIT piece.
struct OdbcImportDescription {
  std::string text[15];
};

// Parse results of the adapter besides the engine's.
enum : int {
  kHdrOdbcImport = 4,
  kHdrLookup = 0x300000,
  kHdrNotImport = 0x1000000,
  kHdrBadColumnType = 0x2000000,
};

// One table column as the simulator shows it.
struct FFColumnInfo {
  const loader::CScriptColumn* column;
  int32_t kind;   // 1 integer, 2 float, 4 text
  int32_t width;  // the longest value shown
};

class CScriptHdr : public loader::CSyntBlock {
 public:
  CScriptHdr();
  ~CScriptHdr() override;

  // 0 an IMPORT script the simulator reads, kHdrOdbcImport with the
  // description filled, else an error (its message shown).
  int Parse(const char* text, int64_t length, int64_t* errorPosition, OdbcImportDescription* description);
  int LastResult() const { return m_nParseResult; }
  // The error text in an error box.
  void ShowError();
  void ReportError(FILE*) override { ShowError(); }
  // Masks the operations with the active rules; bits 1 unprintable, 2
  // leading blanks, 4 NULL text, 8 operations changed.
  virtual uint32_t ApplySettings(const FFSettings& settings);
  const FFSettings& Settings() const { return m_Settings; }

  int32_t FieldCount() const { return Record().FieldCount(); }
  const loader::CRecordField* Field(int32_t i) const { return Record().Field(i); }
  int32_t ColumnCount() const { return static_cast<int32_t>(m_Columns.size()); }
  const FFColumnInfo& Column(int32_t i) const { return m_Columns.at(static_cast<size_t>(i)); }
  const std::string& DataFileName() const { return loader::CSyntBlock::Settings().firstDataFile; }
  int32_t DataFileCount() const;
  std::string DataFile(int32_t i) const;
  // Bit 1 SKIPIF rules exist, or-ed with every field's 2, 4, 8.
  uint32_t GetRuleMask() const { return m_nRuleMask; }
  // The rules in force: the active rules that the settings enable.
  uint32_t GetActiveRules() const { return m_nRuleMask & m_Settings.ops; }
  bool IsPositional(int32_t i) const;

  // ---- one row image (of FieldCount fields)
  char* CutRecord(char* start, char* end, loader::CRowImage* image, FFStatus* status);
  static const char* FindLineEnd(const char* start, const char* end);
  // 64 with {64, rule, none, -1, 0} when a SKIPIF rule fires, else 0.
  int ApplySkipIf(const loader::CRowImage* image, FFStatus* status);
  // Whether one SKIPIF rule fires (none: false).
  bool SkipIfHolds(const loader::CRowImage* image);
  // The enabled MISSINGIF, NULLIF and PICTURE rules of every field; changed
  // values go to dest (size bytes) and the fields point there. 0, or 4 with
  // the status of the field refused, or 2 when the conditions cannot be
  // evaluated.
  int ApplyFieldRules(loader::CRowImage* image, char* dest, int64_t size, FFStatus* status);
  // Field i through its PICTURE into dest: 0, or 4 with the status.
  int ConvertField(int32_t i, const loader::CRowImage* image, std::string* dest, FFStatus* status);
  bool IsNullText(int32_t i, const loader::CRowImage* image) const;
  bool IsNullIf(int32_t i, const loader::CRowImage* image);
  bool IsMissingIf(int32_t i, const loader::CRowImage* image);
  // 0 with the text in dest and its length, or 2 with {2, 0, field, -1, 0}
  // when a fixed-width field holds a longer text (or dest is too small).
  int RebuildRow(const loader::CRowImage* image, char* dest, int64_t size, int64_t* length, FFStatus* status);
  // The table section for the row: each column's text cut to its width into
  // dest, recorded in columns' fields; 0, or 128 with the failing column (-1
  // when the operands themselves fail).
  int EvaluateColumns(loader::CRowImage* columns, char* dest, int64_t size, const loader::CRowImage* image,
                      int32_t* failing);
  // The sum of the columns' widths.
  int64_t TableRowWidth() const;

 private:
  int Classify();
  void Describe(OdbcImportDescription* d);
  loader::CEFamily* Family();

  int m_nParseResult = 0;
  FFSettings m_Settings;
  uint32_t m_nRuleMask = 0;
  std::string m_CutterNull;  // the NULL text in use (empty: none)
  std::vector<FFColumnInfo> m_Columns;
  std::unique_ptr<loader::CCutScratch> m_pScratch;
  std::unique_ptr<loader::CColumnRow> m_pColumnRow;
  std::string m_Picture, m_PictureWork;
  char m_cNull = loader::kNullMarker;
  bool m_bCutterReady = false;
  bool m_bOdbc = false;
};
