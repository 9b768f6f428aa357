// The script-check library: loader control scripts, single expressions of
// the script language and pictures checked without the
// loader. It carries the loader's script language (loader/script), whose
// script driver calls (sdInit ... sdDone) it also exports.
//
// CheckScript keeps the settings of the last accepted script in one record
// per process; the GetScript accessors read it back into buffers the caller
// owns (texts zero-terminated; records in the byte layouts below, integers
// 32-bit little-endian). The record, the engine's parse state and the
// expression lexer are process-wide and unguarded: calls must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ScriptTypeInfo {
  char szName[257];
  int32_t nType;  // 1 INT, 2 FLOAT, 4 CHAR
};
struct ScriptVarInfo {
  char szName[257];
  char szExpression[1025];
};
struct ScriptFieldInfo {
  char szName[257];
  int32_t nKind;      // 1 cut from the row, 2 remaps part of another field
  int32_t nBase;      // kind 2: the remapped field's number (0-based)
  int32_t nBasePos;   // kind 2: position within it
  int32_t nBaseLen;   // kind 2: length
  int32_t nPos;       // kind 1: position, -1 when none is given
  int32_t nLen;       // kind 1: length, -1 when none is given
  char szDelim1[257];  // kind 1: first delimiter
  char szDelim2[257];  // kind 1: second delimiter (CSVFORMAT: the separator)
  char szNullIf[1025];
  char szMissingIf[1025];
  char szPicture[1025];
};
struct ScriptColumnInfo {
  char szName[257];
  char szExpression[1025];  // or the name of the field it takes
};
#pragma pack(pop)
static_assert(sizeof(ScriptTypeInfo) == 261 && offsetof(ScriptTypeInfo, nType) == 257);
static_assert(sizeof(ScriptVarInfo) == 1282 && offsetof(ScriptVarInfo, szExpression) == 257);
static_assert(sizeof(ScriptFieldInfo) == 3870 && offsetof(ScriptFieldInfo, nKind) == 257 &&
              offsetof(ScriptFieldInfo, nBase) == 261 && offsetof(ScriptFieldInfo, nBasePos) == 265 &&
              offsetof(ScriptFieldInfo, nBaseLen) == 269 && offsetof(ScriptFieldInfo, nPos) == 273 &&
              offsetof(ScriptFieldInfo, nLen) == 277 && offsetof(ScriptFieldInfo, szDelim1) == 281 &&
              offsetof(ScriptFieldInfo, szDelim2) == 538 && offsetof(ScriptFieldInfo, szNullIf) == 795 &&
              offsetof(ScriptFieldInfo, szMissingIf) == 1820 && offsetof(ScriptFieldInfo, szPicture) == 2845);
static_assert(sizeof(ScriptColumnInfo) == 1282 && offsetof(ScriptColumnInfo, szExpression) == 257);

// Capacities of the result record; a buffer of capacity + 1 bytes always
// holds a text.
constexpr int kScriptFilesListSize = 263168;
constexpr int kScriptNulStrSize = 1024;
constexpr int kScriptSkipIfSize = 1024;
constexpr int kScriptTableNameSize = 256;
constexpr int kScriptMaxTypes = 1024, kScriptMaxVars = 1024, kScriptMaxFields = 4096, kScriptMaxColumns = 4096;

extern "C" {
// Parses the script file (its #include lines expanded) and accepts only
// IMPORT and ODBCIMPORT: 1, the result record replaced; else 0 with the
// reason in errorText (callers give 10,240 bytes), the record unchanged.
// sourceName is the syntax block's field separator (callers pass "\x7F").
// A script beyond the record's capacities is refused with its reason.
int CheckScript(const char* path, const char* sourceName, int caseSensitive, char* errorText);
// 1 when the expression is well formed; else 0 with the offset and length
// of the offending token (0 and 0 at the end of input).
int CheckExpr(const char* expression, int* errorPosition, int* errorLength);
// Non-zero when the picture is valid.
int CheckPict(const char* picture);

// The accessors do no checks: index below the count, buffers large enough.
int GetScriptType();
void GetScriptFilesList(char* buffer);
int GetScriptMaxErr();
int GetScriptErrInc();
int GetScriptSelfRef();
int GetScriptSkipBytes();
int GetScriptSkipRows();
int GetScriptProcRows();
void GetScriptNulStr(char* buffer);
int GetScriptTypesAmount();
int GetScriptVarsAmount();
int GetScriptFieldsAmount();
int GetScriptColumnsAmount();
void GetScriptTypeInfo(int index, ScriptTypeInfo* info);
void GetScriptVarInfo(int index, ScriptVarInfo* info);
void GetScriptFieldInfo(int index, ScriptFieldInfo* info);
void GetScriptColumnInfo(int index, ScriptColumnInfo* info);
void GetScriptSkipIfStr(char* buffer);
void GetScriptTableName(char* buffer);
}
