// User libraries and their functions, lookup declarations and the LOOKUP
// call's action: what a script's LIBRARY and INIT sections declare.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/functions.h"

namespace loader {

constexpr int32_t kMaxUserFunctions = 1024;
constexpr int32_t kMaxUserArgs = 10;
constexpr int32_t kMaxLibraryName = 255;

// The value record a user library sees: type at 0, value at 8, length at 16.
static_assert(sizeof(CEValue) == 24 && offsetof(CEValue, type) == 0 && offsetof(CEValue, value) == 8 &&
              offsetof(CEValue, length) == 16);

using LibInitFn = int32_t (*)(const char* initText, const UserConnection* connection);
using LibDoneFn = void (*)();

class CEUserLibrary {
 public:
  CEUserLibrary() = default;
  ~CEUserLibrary();
  CEUserLibrary(const CEUserLibrary&) = delete;
  CEUserLibrary& operator=(const CEUserLibrary&) = delete;

  // Keeps the name (cut to 255 characters), loads the library: a name with
  // "/" from there, else from the program's folder, by the system's search,
  // then from the current folder; looks up LibInit and LibDone.
  bool Load(const char* name);
  void* GetEntry(const char* name) const;
  void SetInitText(const char* text);
  bool IsNamed(const char* name) const;  // exact, case included
  bool HasInitText() const { return m_bInitText; }
  const std::string& InitText() const { return m_InitText; }
  const char* FileName() const { return m_szFileName; }
  LibInitFn LibInit() const { return m_pLibInit; }
  LibDoneFn LibDone() const { return m_pLibDone; }

 private:
  char m_szFileName[kMaxLibraryName + 1] = {};
  void* m_hModule = nullptr;
  std::string m_InitText;
  bool m_bInitText = false;
  LibInitFn m_pLibInit = nullptr;
  LibDoneFn m_pLibDone = nullptr;
};

struct CEUserFunction {
  int32_t nResultType = 0;  // 1 int, 2 float, 4 char
  std::string name;
  std::string library;
  void* pEntry = nullptr;
  int32_t nArgs = 0;
  int32_t aTypes[kMaxUserArgs] = {};
  CEFuncEntry row{};  // its function table row (no factory)
};

// A call of a user function: the generic evaluator calls the library's entry
// with the result record and one record per declared argument.
class CEUserAct final : public CEAct {
 public:
  explicit CEUserAct(const CEUserFunction& f) : m_Function(f) {}
  int32_t GetArgCount() const override { return m_Function.nArgs; }
  EvalFunc GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const override;
  const char* GetName() const override { return m_Function.name.c_str(); }
  void* GetUserEntry() const override { return m_Function.pEntry; }
  const int32_t* DeclaredMasks() const override { return m_Function.aTypes; }

 private:
  const CEUserFunction& m_Function;
};
// Calls a user entry with exactly n argument records.
int CallUserEntry(void* entry, int32_t n, CEValue* result, CEValue* const* args);

class CELookUpAct final : public CEAct {
 public:
  int32_t GetArgCount() const override { return 9; }
  EvalFunc GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const override;
  const char* GetName() const override { return "LookUp"; }
};

enum : int { kLookupTable = 1, kLookupSql = 2, kLookupScript = 3 };
constexpr int64_t kDefaultLookupBuffer = 5242880;
struct CELookupDecl {
  std::string name;
  int64_t bufferSize = kDefaultLookupBuffer;
  int sourceKind = 0;
  std::string source;  // the table name, the query without SELECT, or "file;COLUMN[;options]"
  std::vector<std::string> attributes;
  std::vector<std::string> keys;
  bool used = false;  // called outside a VAR value
  CELookUpAct* act = nullptr;
};
// LOOKUPBUFFER n: 1 to 2047 MiB, larger or negative the most a 32-bit size
// holds, 0 the default.
int64_t LookupBufferSize(int64_t n);

class CLookUpTable;
// What a script's LIBRARY and INIT sections declare; owned by the script
// object, which unloads the libraries after its expressions are gone.
struct ScriptUserCode {
  ScriptUserCode();
  ~ScriptUserCode();  // the loaded tables leave the process-wide list
  std::vector<std::unique_ptr<CLookUpTable>> tables;  // loaded by LoadLookUp
  std::vector<std::unique_ptr<CEUserLibrary>> libraries;  // declaration order
  std::vector<std::unique_ptr<CEUserFunction>> functions;
  std::vector<std::unique_ptr<CELookupDecl>> lookups;  // newest first

  const CEUserFunction* FindFunction(const char* name) const;  // ignoring case
  CELookupDecl* FindLookup(const char* name) const;            // ignoring case
  CEUserLibrary* FindLibrary(const char* name) const;          // exact
};

// ------------------------------------------------------------ loaded lookups
// The search of a loaded lookup table: fills the result with the attribute of
// the matching entry, or the default; returns the call's status.
using LookupSearchFn = int (*)(void* table, int32_t keys, const CEValue* const* keyNames,
                               const CEValue* const* keyValues, const CEValue* attribute,
                               const CEValue* defaultValue, CEValue* result);
// The process-wide list of loaded lookup tables by name (ignoring case).
void RegisterLoadedLookup(const char* name, void* table, LookupSearchFn search);
void UnregisterLoadedLookup(void* table);

// GENKEYCOL's date, time and timestamp key texts: the client type (4, 7 or
// 11), the field text; writes a NUL-terminated text and returns 0, or a
// status when the text is not such a value.
using ColumnKeyTextFn = int (*)(int clientType, const char* text, int32_t length, char* out, size_t size);
// The driver sets the session's conversions; null puts back the stand-in
// (the default pictures, time zone +00).
void SetColumnKeyTextHook(ColumnKeyTextFn hook);
// The key text of a column value by the column's client type; false when the
// text is kept as it is. out holds 256 bytes.
bool ColumnKeyText(int clientType, int32_t precision, int32_t scale, const char* text, int32_t length,
                   char* out, int32_t* outLength);

}  // namespace loader
