// The expression engine of the script language: templates built by the
// parser from operands and actions, typed and linked once, cloned into one
// family per evaluating thread and evaluated per row without a lock.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <vector>

#include "loader/script/script.h"

namespace loader {

// ------------------------------------------------------------ types
constexpr uint32_t kTypeNull = 0;
constexpr uint32_t kTypeInt = 1;
constexpr uint32_t kTypeFloat = 2;
constexpr uint32_t kTypeChar = 4;
constexpr uint32_t kTypeKey = 8;
constexpr uint32_t kTypeColumn = 0x20;
constexpr uint32_t kTypeAny = 0xFFFF;  // a statically null argument of an action that handles nulls
constexpr uint32_t kNotComputed = 0xFFFFFFFFu;
// Kind bits of operands (the low 16 bits hold the static type mask).
constexpr uint32_t kOprConst = 0x10000;
constexpr uint32_t kOprField = 0x20000;
constexpr uint32_t kOprVariable = 0x40000;
constexpr uint32_t kOprPosLen = 0x80000;
constexpr uint32_t kOprRecNum = 0x100000;
constexpr uint32_t kOprFilePath = 0x200000;
// Evaluation statuses.
enum : int {
  kEvalOk = 0,
  kEvalPicture = 2,
  kEvalNull = 3,
  kEvalDivZero = 4,
  kEvalOverflow = 5,
  kEvalInvalidFloat = 6,
  kEvalNoLookup = 7,
  kEvalInvalidArg = 100,
};
// Compilation statuses.
enum : int { kCompileStack = 2, kCompileType = 7 };

constexpr int32_t kMaxResultText = 262144;   // reserved for every text result
constexpr int32_t kVarBufferSize = 4056;     // a variable's private text
constexpr int32_t kColumnSlotSize = 320;
constexpr int32_t kMaxColumns = 4096;
constexpr int32_t kMaxActionArgs = 10;

// The one byte that stands for null in row images and run-time texts.
constexpr char kNullMarker = 0x7F;
inline bool IsNullText(const char* p, int32_t n) { return n == 1 && p[0] == kNullMarker; }

const char* ScriptTypeMaskName(uint32_t mask);

// The script's number form: optional white space, an optional sign, digits
// with an optional point and fraction, an optional exponent, nothing after
// ("inf", "nan" and hexadecimal texts are not numbers). Beyond the range of
// a double the C library's answer (an infinity or zero) is given.
bool ReadNumberText(const char* p, const char* end, double* out);

struct CEValue {
  uint32_t type;
  union {
    int32_t nInt;
    double dFloat;
    char* pText;
    uint64_t nRaw;
  } value;
  int32_t length;
};
static_assert(sizeof(CEValue) == 24);

// ------------------------------------------------------------ row image
struct CRowField {
  char* pText;
  int32_t nLength;
  int32_t nReserved;
};
static_assert(sizeof(CRowField) == 16);

// 48 header bytes, then one CRowField per field: (n + 3) x 16 bytes.
struct CRowImage {
  int32_t nSkippedRecords;
  int32_t nSkippedBytes;
  const char* pReadText;  // the row as read, for the reject files
  char* pText;
  int32_t nLength;
  int32_t nReadLength;
  CRowImage* pNext;
  CRowImage* pPrev;

  CRowField* Fields() { return reinterpret_cast<CRowField*>(this + 1); }
  const CRowField* Fields() const { return reinterpret_cast<const CRowField*>(this + 1); }
  static constexpr size_t SizeFor(int32_t fields) { return (static_cast<size_t>(fields) + 3) * 16; }
};
static_assert(sizeof(CRowImage) == 48);
static_assert(offsetof(CRowImage, pText) == 16 && offsetof(CRowImage, nLength) == 24 &&
              offsetof(CRowImage, pNext) == 32 && offsetof(CRowImage, pPrev) == 40);

// ------------------------------------------------------------ arena
// Chunked bump allocator; every piece is 8-aligned. Releasing to a mark
// gives back everything allocated after it in one step; chunks are kept on
// a free list and reused, so a steady per-row pattern makes no heap call.
class CEArena {
 public:
  struct Chunk {
    size_t size;  // bytes after the header
    Chunk* next;
  };
  struct Mark {
    Chunk* chunk;
    char* pos;
  };
  CEArena() = default;
  ~CEArena();
  CEArena(const CEArena&) = delete;
  CEArena& operator=(const CEArena&) = delete;

  void Reset(size_t firstSize, size_t chunkSize);
  void* Alloc(size_t bytes);
  // Gives back the tail of the last piece: it keeps `used` of its bytes.
  void Shrink(void* piece, size_t reserved, size_t used);
  Mark GetMark() const { return {m_pCurrent, m_pPos}; }
  void ReleaseTo(const Mark& mark);
  char* Position() const { return m_pPos; }
  int32_t ChunkCount() const { return m_nChunks; }  // every chunk ever taken from the heap

 private:
  void FreeAll();
  size_t m_nFirstSize = 0;
  size_t m_nChunkSize = 0;
  char* m_pPos = nullptr;
  char* m_pEnd = nullptr;
  Chunk* m_pCurrent = nullptr;
  Chunk* m_pFirst = nullptr;
  Chunk* m_pFree = nullptr;
  int32_t m_nChunks = 0;
};

class CExprSpace;
class CEFamilyImpl;
class CEContext;
class CFieldExp;
class CColumnList;
// The script's column table (column references search it).
struct CEColumnTable {
  const CColumnList* columns;
};

// Everything the space owns and deletes with it.
class CEOwned {
 public:
  virtual ~CEOwned() = default;
};

// ------------------------------------------------------------ operands
class CEOpr : public CEOwned {
 public:
  explicit CEOpr(uint32_t kind = 0xFFFFFFFFu) : m_nKind(kind) {}
  uint32_t Kind() const { return m_nKind; }
  uint32_t StaticMask() const { return m_nKind & 0xFFFF; }
  bool IsConstant() const { return (m_nKind & kOprConst) != 0; }
  // True when `other` (a registered operand) is this same operand: every
  // kind bit of this one is in other's kind word, and the identity matches.
  virtual bool Equals(const CEOpr& other) const;
  // Writes this row's value; false when the operand cannot be computed.
  // aux: the private text buffer for a variable reference, else the column
  // table.
  virtual bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl* family, void* aux) = 0;
  virtual void Print(FILE* out) const = 0;

 protected:
  bool KindCovered(const CEOpr& other) const { return (other.m_nKind & m_nKind) == m_nKind; }
  uint32_t m_nKind;
};

class CEIntConstOpr final : public CEOpr {
 public:
  explicit CEIntConstOpr(int32_t v) : CEOpr(kOprConst | kTypeInt), m_nValue(v) {}
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) override;
  void Print(FILE* out) const override;

 private:
  int32_t m_nValue;
};

class CEFloatConstOpr final : public CEOpr {
 public:
  explicit CEFloatConstOpr(double v) : CEOpr(kOprConst | kTypeFloat), m_dValue(v) {}
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) override;
  void Print(FILE* out) const override;

 private:
  double m_dValue;
};

// The text is copied (NUL-terminated) into the space's global arena.
class CECharConstOpr final : public CEOpr {
 public:
  CECharConstOpr(CExprSpace& space, const char* text, int32_t length);
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) override;
  void Print(FILE* out) const override;

 private:
  char* m_pText = nullptr;
  int32_t m_nLength = 0;
};

class CENullConstOpr final : public CEOpr {
 public:
  CENullConstOpr() : CEOpr(kOprConst) {}
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl*, void*) override;
  void Print(FILE* out) const override;
};

// A field of the row image by its index; the name is copied into the
// space's global arena.
class CEFieldOpr : public CEOpr {
 public:
  CEFieldOpr(CExprSpace& space, uint32_t kind, int32_t index, const char* name, int32_t sign);
  bool Equals(const CEOpr& other) const override;
  void Print(FILE* out) const override;
  int32_t Index() const { return m_nIndex; }
  const char* Name() const { return m_pszName; }
  // A reference parsed before its field was defined gets the index later.
  void SetIndex(int32_t index) { m_nIndex = index; }

 protected:
  int32_t m_nIndex;
  const char* m_pszName;
  int32_t m_nSign;
};

class CEIntFieldOpr final : public CEFieldOpr {
 public:
  CEIntFieldOpr(CExprSpace& space, int32_t index, const char* name, int32_t sign)
      : CEFieldOpr(space, kOprField | kTypeInt, index, name, sign) {}
  bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) override;
};

class CEFloatFieldOpr final : public CEFieldOpr {
 public:
  CEFloatFieldOpr(CExprSpace& space, int32_t index, const char* name, int32_t sign)
      : CEFieldOpr(space, kOprField | kTypeFloat, index, name, sign) {}
  bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) override;
};

class CECharFieldOpr final : public CEFieldOpr {
 public:
  CECharFieldOpr(CExprSpace& space, int32_t index, const char* name)
      : CEFieldOpr(space, kOprField | kTypeChar, index, name, 1) {}
  bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) override;
};

// An untyped name after a GENKEYCOL call: a reference to a script column,
// found by name in the family's column table; its value is the key text of
// the field of that name by the column's client type (null without column).
class CEColumnFieldOpr final : public CEFieldOpr {
 public:
  CEColumnFieldOpr(CExprSpace& space, int32_t index, const char* name)
      : CEFieldOpr(space, kOprField | kTypeColumn, index, name, 1) {}
  bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl* family, void*) override;
};

class CERecNumOpr final : public CEOpr {
 public:
  CERecNumOpr() : CEOpr(kOprRecNum | kTypeInt) {}
  bool Equals(const CEOpr& other) const override { return KindCovered(other); }
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl* family, void*) override;
  void Print(FILE* out) const override;
};

class CECurFilePathOpr final : public CEOpr {
 public:
  CECurFilePathOpr() : CEOpr(kOprFilePath | kTypeChar) {}
  bool Equals(const CEOpr& other) const override { return KindCovered(other); }
  bool Evaluate(CEValue& value, const CRowImage*, CEFamilyImpl* family, void*) override;
  void Print(FILE* out) const override;
};

class CEPosLenCharOpr final : public CEOpr {
 public:
  CEPosLenCharOpr(int32_t start, int32_t length)
      : CEOpr(kOprPosLen | kTypeChar), m_nStart(start), m_nLength(length) {}
  bool Equals(const CEOpr& other) const override;
  bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl*, void*) override;
  void Print(FILE* out) const override;
  int32_t Start() const { return m_nStart; }
  int32_t Length() const { return m_nLength; }

 private:
  int32_t m_nStart;
  int32_t m_nLength;
};

// A reference to a VAR: its expression computed in its own context, the
// value copied into the family's private buffer of the reference. Made once
// the VAR expression has compiled (its kind carries the result mask).
class CEExpOpr final : public CEOpr {
 public:
  CEExpOpr(CExprSpace& space, const char* name, CFieldExp* expression, CEContext* context);
  bool Equals(const CEOpr& other) const override;
  bool Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl* family, void* aux) override;
  void Print(FILE* out) const override;
  CFieldExp* Expression() const { return m_pExp; }

 private:
  const char* m_pszName;
  CFieldExp* m_pExp;
  CEContext* m_pContext;
};

// ------------------------------------------------------------ actions
// An evaluation function: the result record (a char result points at
// kMaxResultText bytes of room) and one record per argument (null for a
// missing value, only for actions that handle nulls). Returns a status.
using EvalFunc = int (*)(CEValue* result, CEValue* const* args);

class CEAct : public CEOwned {
 public:
  virtual int32_t GetArgCount() const = 0;
  virtual bool HandlesNulls() const { return false; }
  // The evaluation function for the argument masks (GetArgCount of them)
  // and its result type; null when the masks do not fit.
  virtual EvalFunc GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const = 0;
  virtual const char* GetName() const = 0;
  virtual void Print(FILE* out) const;
  // A user function's library entry, called in place of the evaluation
  // function with exactly GetArgCount records.
  virtual void* GetUserEntry() const { return nullptr; }
  // The argument masks a refused call is described with (null: the
  // function table's row of the name).
  virtual const int32_t* DeclaredMasks() const { return nullptr; }
};

// The operators; each is one class with its symbol.
enum class OpKind { Cond, Or, And, Eq, Ne, Lt, Le, Gt, Ge, Plus, Minus, Mul, Div, Mod, Not };
class CEOperatorAct : public CEAct {
 public:
  explicit CEOperatorAct(OpKind kind) : m_Kind(kind) {}
  int32_t GetArgCount() const override;
  bool HandlesNulls() const override { return m_Kind == OpKind::Cond; }
  EvalFunc GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const override;
  const char* GetName() const override;

 private:
  OpKind m_Kind;
};
#define CORVANE_OPERATOR(Name, Kind) \
  class Name final : public CEOperatorAct { \
   public: \
    Name() : CEOperatorAct(OpKind::Kind) {} \
  };
CORVANE_OPERATOR(CECondOpAct, Cond)
CORVANE_OPERATOR(CEOrAct, Or)
CORVANE_OPERATOR(CEAndAct, And)
CORVANE_OPERATOR(CEEqAct, Eq)
CORVANE_OPERATOR(CENeAct, Ne)
CORVANE_OPERATOR(CELtAct, Lt)
CORVANE_OPERATOR(CELeAct, Le)
CORVANE_OPERATOR(CEGtAct, Gt)
CORVANE_OPERATOR(CEGeAct, Ge)
CORVANE_OPERATOR(CEPlusAct, Plus)
CORVANE_OPERATOR(CEMinusAct, Minus)
CORVANE_OPERATOR(CEMulAct, Mul)
CORVANE_OPERATOR(CEDivAct, Div)
CORVANE_OPERATOR(CEModAct, Mod)
CORVANE_OPERATOR(CENotAct, Not)
#undef CORVANE_OPERATOR

// ------------------------------------------------------------ expressions
constexpr uint32_t kNodeOperand = 1;
constexpr uint32_t kNodeTyped = 2;
constexpr uint32_t kNodeAction = 4;
constexpr uint32_t kNodeLinked = 0x100;
constexpr uint32_t kNodeWaiting = 0x200;
constexpr uint32_t kEvalOr = 0x10000;
constexpr uint32_t kEvalAnd = 0x20000;
constexpr uint32_t kEvalCond = 0x40000;
constexpr uint32_t kEvalGeneric = 0x80000;

struct CENode {
  uint32_t flags;
  union {
    CEOpr* pOpr;
    CEAct* pAct;
  } object;
  CEValue* pValue;      // operand node: its value record
  int32_t nRegistry;    // operand node: registry entry, -1 for a constant
  int32_t bHandlesNulls;
  uint32_t nResultType;
  int32_t nArgs;
  EvalFunc pFunc;
  void* pUserEntry;     // a user function's entry, else null
  int32_t nSibling;     // index of the next sibling, -1 none
  int32_t nFirstChild;  // index, -1 none
  int32_t nParent;      // index of the action taking it, -1 for the root
};

struct CEStatusRecord {
  uint32_t nStatus;
  CEAct* pAction;
  int32_t aMasks[kMaxActionArgs];
};

// A family's copy of one expression.
struct CExpClone {
  CEStatusRecord status;
  std::vector<CENode> nodes;
  std::vector<CEValue*> values;  // the evaluation's stack of child values
  char szError[128];  // the text of a result that was too long
};

class CExp : public CEOwned {
 public:
  CExp(CExprSpace& space, CEContext* context);
  ~CExp() override;

  void PushOperand(CEOpr* operand);
  void PushAction(CEAct* action);
  bool Compile();

  // Postfix walk: node index, or -1 after the last; kind 1 operand, 2 action
  // not yet typed, 3 typed action (*object the operand, action or function).
  int32_t FirstNode(int* kind, const void** object) const;
  int32_t NextNode(int32_t node, int* kind, const void** object) const;

  // The value, or null: then GetStatus tells why (3 null, 0 a conditional
  // chose a null operand, else an error status). The value lives until the
  // context is released.
  const CEValue* Evaluate(CEFamily* family);
  uint32_t GetStatus(CEFamily* family) const;
  const CEStatusRecord& GetStatusRecord(CEFamily* family) const;
  // The row error text of the last evaluation (empty when none).
  const char* GetErrorText(CEFamily* family) const;

  uint32_t ResultType() const { return m_nResultType; }
  CEContext* Context() const { return m_pContext; }
  int32_t NodeCount() const { return static_cast<int32_t>(m_Nodes.size()); }
  int32_t Index() const { return m_nIndex; }
  const std::vector<CENode>& Nodes() const { return m_Nodes; }
  int32_t Root() const { return m_nRoot; }

 protected:
  CExprSpace& m_Space;
  CEStatusRecord m_Status{};
  CEContext* m_pContext;
  int32_t m_nRoot = -1;
  std::vector<CENode> m_Nodes;
  uint32_t m_nResultType = 0;
  bool m_bLinked = false;
  int32_t m_nIndex;
};

class CFieldExp : public CExp {
 public:
  using CExp::CExp;
  void SetSourceText(const char* text, int32_t length);
  const char* SourceText() const { return m_pszSource ? m_pszSource : ""; }

 private:
  const char* m_pszSource = nullptr;
};

class CLogicExp : public CFieldExp {
 public:
  using CFieldExp::CFieldExp;
  bool IsTrue(CEFamily* family);
};

// ------------------------------------------------------------ contexts
struct CEOprRef {
  CEOpr* pOpr;
  int32_t nRegistry;
  int32_t nCount;
};

struct CEContextRefClone {
  CEOpr* pOpr;
  CEValue* pValue;
  char* pBuffer;  // a variable reference's private text, else null
};
struct CEContextClone {
  std::vector<CEContextRefClone> refs;
  CEArena::Mark mark{};
};

class CEContext : public CEOwned {
 public:
  explicit CEContext(CExprSpace& space);
  ~CEContext() override;
  // Adds a reference to the registered operand (count up when listed).
  void AddOperand(CEOpr* operand, int32_t registry);
  // Computes the context's operands for the row on the family; false when
  // one cannot be computed (the arena is then back at the mark; *failed, when
  // given, is that operand's registry entry).
  bool EvaluateOperands(const CRowImage* row, bool invalidate, CEFamily* family,
                        const CEColumnTable* columns, int32_t* failed = nullptr);
  // Frees every result since the last EvaluateOperands.
  void Release(CEFamily* family);
  const std::vector<CEOprRef>& Refs() const { return m_Refs; }
  int32_t Index() const { return m_nIndex; }

 private:
  CExprSpace& m_Space;
  std::vector<CEOprRef> m_Refs;
  int32_t m_nIndex;
};

// ------------------------------------------------------------ families
struct CEHolder {
  CEValue value;
  char* pBuffer;
};

class CEFamilyImpl final : public CEFamily {
 public:
  CEFamilyImpl(CExprSpace& space, uint32_t number);
  ~CEFamilyImpl() override;
  CExprSpace& Space() const { return m_Space; }
  CEArena& Arena() { return m_Arena; }
  const CRowImage* RowImage() const { return m_pRowImage; }
  void SetRowImage(const CRowImage* row) { m_pRowImage = row; }
  const CEColumnTable* Columns() const { return m_pColumns; }
  void SetColumns(const CEColumnTable* columns) { m_pColumns = columns; }
  char* ColumnValues() { return m_pColumnValues; }
  CEContextClone& ContextClone(int32_t index) { return m_Contexts[static_cast<size_t>(index)]; }
  CExpClone& ExpClone(int32_t index) { return *m_Exps[static_cast<size_t>(index)]; }
  std::vector<CEHolder>& Holders() { return m_Holders; }

 private:
  CExprSpace& m_Space;
  CEArena m_Arena;
  const CRowImage* m_pRowImage = nullptr;
  const CEColumnTable* m_pColumns = nullptr;
  char* m_pColumnValues = nullptr;
  std::vector<CEHolder> m_Holders;
  std::vector<CEContextClone> m_Contexts;
  std::vector<std::unique_ptr<CExpClone>> m_Exps;
};
// The family of a call on `space`'s expressions: one of another script's
// space would be matched by position to the wrong templates.
CEFamilyImpl* FamilyOf(CEFamily* family, const CExprSpace& space);

// ------------------------------------------------------------ the space
// One script object's expressions: templates, contexts, the operand
// registry, the global arena and the per-thread family slot. Families are
// matched to this space's templates only.
class CExprSpace {
 public:
  CExprSpace();
  ~CExprSpace();
  CExprSpace(const CExprSpace&) = delete;
  CExprSpace& operator=(const CExprSpace&) = delete;

  // Builds an object owned (and deleted) by the space.
  template <class T, class... A>
  T* Make(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    m_Owned.push_back(std::move(p));
    if constexpr (std::is_same_v<T, CEPosLenCharOpr>) m_bRowPositions = true;
    return raw;
  }
  // Some expression reads the row by position: the rules keep a packed row.
  bool ReadsRowPositions() const { return m_bRowPositions; }
  CEArena& GlobalArena() { return m_GlobalArena; }
  char* CopyText(const char* text, int32_t length);  // NUL-terminated, in the global arena

  // The calling thread's family, created on first use.
  CEFamily* GetThreadFamily();
  int32_t FamilyCount() const { return m_nFamilies.load(); }

  // Internal to the templates.
  int32_t AddTemplate(CExp* exp);
  int32_t AddContext(CEContext* context);
  int32_t Register(CEOpr* operand);
  CEValue* RegistryValue(int32_t entry) { return &m_Registry[static_cast<size_t>(entry)]->value; }
  CEOpr* RegistryOperand(int32_t entry) { return m_Registry[static_cast<size_t>(entry)]->pOpr; }
  int32_t RegistrySize() const { return static_cast<int32_t>(m_Registry.size()); }
  const std::vector<CExp*>& Templates() const { return m_Templates; }
  const std::vector<CEContext*>& Contexts() const { return m_Contexts; }
  CEFamilyImpl* CreateFamily();

 private:
  void CheckBuilding() const;
  struct RegistryEntry {
    CEOpr* pOpr;
    CEValue value;  // its type holds the static mask
  };
  class FamilySlot;

  CEArena m_GlobalArena;
  std::vector<std::unique_ptr<RegistryEntry>> m_Registry;
  std::vector<CExp*> m_Templates;
  std::vector<CEContext*> m_Contexts;
  std::vector<std::unique_ptr<CEOwned>> m_Owned;
  CCritSect m_FamilyLock;
  std::atomic<int32_t> m_nFamilies{0};
  bool m_bRowPositions = false;
  // Last: its families go before the templates they copy.
  std::unique_ptr<FamilySlot> m_pSlot;
};

}  // namespace loader
