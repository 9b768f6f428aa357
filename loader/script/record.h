// The record description: fields built one by one into a flat layout
// program, the cutter that runs it over an input buffer in place, the field
// rules (MISSINGIF, NULLIF, PICTURE) and the SKIPIF rules with their reject
// files.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/script.h"

namespace loader {

constexpr int32_t kMaxFields = 4096;
constexpr int32_t kMaxFieldName = 256;
constexpr int32_t kMaxDelimiter = 256;
constexpr int32_t kDefaultFieldWidth = 262144;
constexpr int32_t kMaxNullString = 256;
constexpr uint32_t kLayoutVariable = 257;
constexpr uint32_t kLayoutFixed = 258;
constexpr uint32_t kRuleMissingIf = 2;
constexpr uint32_t kRuleNullIf = 4;
constexpr uint32_t kRulePicture = 8;
// Operator flags of a picture, ORed into the rule flags.
constexpr uint32_t kPicInsert = 0x10, kPicDelete = 0x20, kPicRequire = 0x40, kPicRemove = 0x80;
constexpr int32_t kNoOrdinal = 65535;
constexpr int32_t kMaxRejectPath = 259;

// ------------------------------------------------------------ pictures
struct CPicElement {
  char op = 0;           // 0 plain, '+', '-', '/', '\\'
  bool isClass = false;  // the operand stands for its class
  char ch = 0;           // plain character or operand
  std::string literal;   // a quoted operand (non-empty)
};
struct CPicAlternative {
  std::vector<CPicElement> removal;
  std::vector<CPicElement> main;
  int32_t minLength = 0;
  bool dropRest = false;
  bool removesAll = false;
};
struct CPicture {
  std::vector<CPicAlternative> alternatives;
  bool usesRequire = false;  // some alternative uses '/': a value that fits none is refused
  uint32_t opFlags = 0;
};
// False when the text is not a valid picture.
bool CompilePicture(const char* text, int32_t length, bool dropRest, CPicture* out);
// 0 the value was rewritten into out, 1 kept unchanged (out untouched),
// 2 refused. work is the caller's scratch.
int ApplyPicture(const CPicture& picture, const char* value, int32_t length, std::string* out,
                 std::string* work);

// ------------------------------------------------------------ fields
struct CRecordField {
  int32_t nOrdinal = -1;
  std::string name;
  bool bSubField = false;
  bool bOwnPosition = false;
  int32_t nStart = -1;   // own position: 0-based offset or -1; sub-field: offset in the base
  int32_t nLength = -1;  // -1 variable
  std::string lead;
  std::string trail;
  CRecordField* pBase = nullptr;
  uint32_t nRuleFlags = 0;
  CLogicExp* pNullIf = nullptr;
  CLogicExp* pMissingIf = nullptr;
  CPicture picture;
  std::string pictureText;  // as written, "~" first when given
};

// A reject file (SKIPIF or PICTURE): rows go there whole, one write each.
class CRejectFile {
 public:
  // removeIfEmpty: a SKIPIF file that got no row goes at the end.
  CRejectFile(std::string path, int fd, bool removeIfEmpty)
      : m_Path(std::move(path)), m_nFd(fd), m_bRemoveIfEmpty(removeIfEmpty) {}
  ~CRejectFile();
  CRejectFile(const CRejectFile&) = delete;
  CRejectFile& operator=(const CRejectFile&) = delete;
  // False after reporting the failure with the file's name.
  bool Write(const char* text, int32_t length);
  const std::string& Path() const { return m_Path; }

 private:
  std::string m_Path;
  int m_nFd;
  bool m_bRemoveIfEmpty;
  std::mutex m_Lock;
};

struct CSkipIfRule {
  CLogicExp* pCondition;
  CRejectFile* pFile;
};

// Per reading thread: the cutter's spans, the copy of a row as read and the
// packed output of the field rules.
struct CFieldSpan {
  char* pBegin;
  char* pEnd;       // the field's bytes end here
  bool bQuoted;     // CSV: an even quote count above 0
};
// The one-pass cutter's index of terminator bytes, kept from one row to the
// next: valid only for a call that starts where the last good cut ended,
// with the same end and layout (a refill or a skip moves the start).
struct CTermIndex {
  uint64_t nStamp = 0;
  char* pBase = nullptr;     // offsets count from here
  char* pScanned = nullptr;  // the bytes before are indexed
  char* pEnd = nullptr;
  char* pResume = nullptr;
  uint32_t nNext = 0, nCount = 0;
  std::vector<uint32_t> pos;
  std::vector<uint64_t> cls;  // per listed offset: the record's last terminator or not
};
struct CCutScratch {
  std::vector<CFieldSpan> spans;
  CTermIndex index;
  std::vector<char> readCopy;
  std::vector<char> output;
  std::vector<uint8_t> decisions;
  std::string picture;
  std::string pictureWork;
  char nullMarker = kNullMarker;  // what a NULL field points to when the row is not packed
};

// What the one-pass cutter of records whose fields each end at one byte reads.
struct CSimpleCut {
  const char* terms;     // each field's terminator
  const int32_t* ordinals;  // each field's place in the row
  size_t n;
  int64_t width;         // the widest field with its terminator
  const bool* trailing;  // bytes trimmed from a field's end
  char set[4];           // the distinct terminators
  uint64_t stamp;        // the layout's
  bool classes;          // every terminator but the last is one byte, the last another
  char last;             // the last field's terminator
  uint64_t rowMask, rowLast;  // n bits; the last one's
};

class CRecordDesc {
 public:
  explicit CRecordDesc(bool caseSensitive) : m_bCaseSensitive(caseSensitive) {}
  ~CRecordDesc();
  CRecordDesc(const CRecordDesc&) = delete;
  CRecordDesc& operator=(const CRecordDesc&) = delete;

  // ---- building (the parser's calls)
  CRecordField* AddField(const char* name);
  CRecordField* FindField(const char* name) const;
  CRecordField* FindOrDeclareField(const char* name);
  void SetOwnPosition(CRecordField* field, int32_t start, int32_t length, const char* leading,
                      const char* trailing);
  void SetSubField(CRecordField* field, CRecordField* base, int32_t start, int32_t length);
  void SetNullIf(CRecordField* field, CLogicExp* condition);
  void SetMissingIf(CRecordField* field, CLogicExp* condition);
  bool SetPicture(CRecordField* field, bool dropRest, const char* text, int32_t length);
  // The context every record-rule condition is compiled in.
  void SetRuleContext(CEContext* context) { m_pRuleContext = context; }
  // The inputs a reject file may not name; the first is the data file.
  void AddInputPath(const char* path) { m_Inputs.emplace_back(path); }
  void SetScriptFileName(const char* path) { m_ScriptFile = path; }
  // 0, or the error code of message 19 (the path is in RejectPathError).
  uint32_t AddSkipIfRule(CLogicExp* condition, const char* path);
  // 0, or the code of message 23 (path in RejectPathError).
  uint32_t OpenPictureRejectFile();
  const std::string& RejectPathError() const { return m_RejectError; }

  uint32_t BuildRecordLayout();
  uint32_t ValidateSubFields();
  uint32_t CheckPositionReferences() const;
  // Names referred to but never defined (after ValidateSubFields gave 13).
  std::vector<std::string> UndefinedNames() const;

  // ---- settings (from the script object)
  void SetMaxFieldWidth(int32_t width) { m_nMaxWidth = width; }
  void SetControlMode(int mode) { m_nControlMode = mode; }
  void SetTrimLeading(bool on) { m_bTrimLeading = on; }
  void SetCaseConversion(int mode) { m_nCaseConversion = mode; }
  void SetTrailingBlankTable(const uint8_t table[256]);
  void SetNullString(const char* text, int32_t length);  // length -1: none
  void SetCsvMode(bool on) { m_bCsv = on; }
  void FieldCutterInit();

  // ---- per row
  char* CutRecord(char* begin, char* end, CRowImage* row, CutStatus* status, CCutScratch& scratch) const;
  // packRow: the values are packed into one row text (positional operands
  // read it); else only values a PICTURE changed are copied and the others
  // stay where the cutter left them.
  int ApplyRules(CEFamily* family, CRowImage* row, CCutScratch& scratch, CutStatus* status,
                 bool packRow) const;
  // Fired rules, or -1 when a reject write failed.
  int ApplySkipIf(CEFamily* family, CRowImage* row) const;
  bool WritePictureReject(const CRowImage* row) const;
  void CloseSkipIfFiles();

  // ---- read back
  int32_t FieldCount() const { return static_cast<int32_t>(m_Fields.size()); }
  CRecordField* Field(int32_t ordinal) const { return m_Fields[static_cast<size_t>(ordinal)].get(); }
  const std::vector<uint32_t>& Program() const { return m_Program; }
  int32_t FixedLength() const { return m_nFixedLength; }
  const std::string& FieldSeparator() const { return m_FieldSep; }
  const std::string& RecordSeparator() const { return m_RecordSep; }
  bool HasRejectRules() const { return !m_SkipIf.empty() || m_pPictureFile; }
  int32_t MaxFieldWidth() const { return m_nMaxWidth; }
  bool CsvMode() const { return m_bCsv; }

 private:
  struct Step {
    int kind;            // 0 literal bytes, 1 variable field, 2 fixed field
    int32_t field;       // own-position index
    int32_t skip, length;
    std::string bytes;   // literal bytes, or the terminating text of a variable field
  };
  bool SameName(const std::string& a, const char* b) const;
  int CutStatusAt(CutStatus* status, int code, const char* rowStart, const char* at) const;
  bool CheckField(const char* b, const char* e, bool quoted, const char** bad) const;
  char* CutSimpleRecord(char* p, char* end, CRowImage* row, CCutScratch& scratch) const;
  uint32_t ReserveRejectPath(const char* path, std::string* absolute);

  bool m_bCaseSensitive;
  std::vector<std::unique_ptr<CRecordField>> m_Fields;
  std::vector<std::unique_ptr<CRecordField>> m_Declared;
  std::vector<CRecordField*> m_Own;
  std::vector<int32_t> m_OwnOrdinal;  // m_Own's ordinals
  std::vector<CRecordField*> m_Sub;
  std::vector<uint32_t> m_Program;
  std::vector<Step> m_Steps;
  std::string m_SimpleTerms;  // each step a variable field ending at one byte: the bytes
  char m_aSimpleSet[4] = {};  // m_SimpleTerms' distinct bytes, when at most 4
  int m_nSimpleSet = 0;
  uint64_t m_nLayoutStamp = 0;  // unique per layout built in the process
  bool m_bOneLastTerm = false;
  int32_t m_nFixedLength = -1;
  int32_t m_nMaxWidth = kDefaultFieldWidth;
  int m_nControlMode = 3;
  bool m_bTrimLeading = false;
  int m_nCaseConversion = 0;
  bool m_aTrailing[256] = {};  // never the bytes 0 and 127
  bool m_bTableSet = false;
  std::string m_NullString;
  int32_t m_nNullLength = -1;
  bool m_bCsv = false;
  std::string m_FieldSep = ",";
  std::string m_RecordSep;
  bool m_bHasConditions = false;
  bool m_bHasPictures = false;  // both set by FieldCutterInit
  bool m_bKeepReadCopy = false;

  CEContext* m_pRuleContext = nullptr;
  std::vector<std::string> m_Inputs;
  std::string m_ScriptFile;
  std::string m_RejectError;
  std::vector<CSkipIfRule> m_SkipIf;
  std::vector<std::unique_ptr<CRejectFile>> m_SkipFiles;
  std::unique_ptr<CRejectFile> m_pPictureFile;
};

// The target section's columns in script order.
class CColumnList {
 public:
  explicit CColumnList(bool caseSensitive) { Init(caseSensitive); }
  void Init(bool caseSensitive) {
    Destroy();
    m_bCaseSensitive = caseSensitive;
  }
  void Destroy() { m_Columns.clear(); }
  // Null when 4,096 columns exist.
  CScriptColumn* Add();
  int32_t FindColumn(const char* name) const;
  void SetTableName(const char* name) { m_TableName = name; }
  const std::string& TableName() const { return m_TableName; }
  int32_t Count() const { return static_cast<int32_t>(m_Columns.size()); }
  CScriptColumn* Column(int32_t i) const { return m_Columns[static_cast<size_t>(i)].get(); }
  // What column references search (GENKEYCOL).
  const CEColumnTable* Table() const { return &m_Table; }

 private:
  CEColumnTable m_Table{this};
  bool m_bCaseSensitive = false;
  std::vector<std::unique_ptr<CScriptColumn>> m_Columns;
  std::string m_TableName;
};

// Tests: the one-pass cutter's SSE2 form even where AVX2 is there.
void SetCutWithoutAvx2(bool on);

// An absolute form of the path ("." and ".." folded); false when it would
// be longer than 259 characters.
bool MakeAbsolutePath(const char* path, std::string* out);

}  // namespace loader
