// How the schema, domain and routine id objects are laid out in the cache: sizes, the
// record filled with its names behind it, and where the keys lie. The
// loaders and the fake of testing/ both build their objects here, so a
// description looks the same whichever of them answered.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"

inline int64_t ddRound8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// A new object comes zeroed with its first key in place; lookups of other
// requests read the key bytes meanwhile, so fillers never write them: a key
// field is set only when it differs (a zeroed image, not a cache object),
// and copies go around the key.
inline void ddSetKeyField(int64_t& field, int64_t value) {
  if (field != value) field = value;
}
inline void ddCopyAroundKey(void* obj, const void* src, size_t size, size_t keyOffset, size_t keySize) {
  auto* d = static_cast<char*>(obj);
  const auto* s = static_cast<const char*>(src);
  memcpy(d, s, keyOffset < size ? keyOffset : size);
  if (keyOffset + keySize < size) memcpy(d + keyOffset + keySize, s + keyOffset + keySize, size - keyOffset - keySize);
}

// ---- Schema: the record, then the name and its NUL -------------------------------
inline int64_t ddSchemaSize(const char* name) { return static_cast<int64_t>(sizeof(ddSchema) + strlen(name) + 1); }
constexpr int64_t DD_SCHEMA_NAME_OFFSET = sizeof(ddSchema);
inline void ddFillSchema(void* obj, int64_t schemaId, const char* name, int64_t authId) {
  auto* s = static_cast<ddSchema*>(obj);
  ddSetKeyField(s->lSchemaId, schemaId);
  s->pszName = static_cast<char*>(obj) + DD_SCHEMA_NAME_OFFSET;
  memcpy(s->pszName, name, strlen(name) + 1);
  s->lAuthId = authId;
}

// ---- Domain: the record, name, NUL, schema name, NUL, then at the next
// multiple of 8 the default image and one more byte --------------------------------
struct ddDomainDesc {
  int64_t DomId;
  const char* name;    // trimmed, at most 128
  const char* schema;  // trimmed, at most 128
  const char* type;    // trimmed, at most 9
  int64_t length;
  int64_t scale;
  int64_t check;
  int64_t schemaId;
  int64_t creator;
  const char* defImage;  // null: no default
  int64_t defSize;
  int64_t collation;
};
constexpr int64_t DD_DOMAIN_NAME_OFFSET = sizeof(ddDomain);
inline int64_t ddDomainNameKeySize(const char* name, const char* schema) {
  return static_cast<int64_t>(strlen(name) + 1 + strlen(schema) + 1);
}
inline int64_t ddDomainDefaultOffset(const ddDomainDesc& d) {
  return ddRound8(DD_DOMAIN_NAME_OFFSET + ddDomainNameKeySize(d.name, d.schema));
}
inline int64_t ddDomainSize(const ddDomainDesc& d) {
  return ddDomainDefaultOffset(d) + (d.defImage ? d.defSize : 0) + 1;
}
inline void ddFillDomain(void* obj, const ddDomainDesc& d) {
  auto* base = static_cast<char*>(obj);
  auto* r = static_cast<ddDomain*>(obj);
  ddSetKeyField(r->DomId, d.DomId);
  r->pszName = base + DD_DOMAIN_NAME_OFFSET;
  memcpy(r->pszName, d.name, strlen(d.name) + 1);
  r->pszSchemaName = r->pszName + strlen(d.name) + 1;
  memcpy(r->pszSchemaName, d.schema, strlen(d.schema) + 1);
  memset(r->acDataType, 0, sizeof r->acDataType);
  memcpy(r->acDataType, d.type, strnlen(d.type, sizeof r->acDataType - 1));
  r->sLength = d.length;
  r->sScale = d.scale;
  r->sFlags = d.check == -1 ? 0 : d.check;
  r->lSchemaId = d.schemaId;
  r->lCreatorId = d.creator;
  r->pstDefaultVal = nullptr;
  if (d.defImage) {
    char* image = base + ddDomainDefaultOffset(d);
    memcpy(image, d.defImage, static_cast<size_t>(d.defSize));
    image[d.defSize] = '\0';
    r->pstDefaultVal = reinterpret_cast<ddlColDefault*>(image);
  }
  r->lCollation = d.collation;
}

// ---- Routine id record: the values, then name, NUL, owner, NUL, location id -------
struct ddRoutineIdRecord {
  int64_t RoutineId;
  int64_t ResultType;  // -1 for a procedure
  int64_t ParmCount;
};
// The key name, NUL, owner, NUL, location id; on the stack for catalog-sized names.
struct ddRoutineKey {
  ddRoutineKey(const char* name, const char* owner, int64_t locId) {
    const size_t ln = strlen(name), lo = strlen(owner);
    size = static_cast<int64_t>(ln + 1 + lo + 1 + sizeof locId);
    if (static_cast<size_t>(size) > sizeof small) {
      big.resize(static_cast<size_t>(size));
      data = big.data();
    }
    memcpy(data, name, ln + 1);
    memcpy(data + ln + 1, owner, lo + 1);
    memcpy(data + ln + 1 + lo + 1, &locId, sizeof locId);
  }
  ddRoutineKey(const ddRoutineKey&) = delete;
  ddRoutineKey& operator=(const ddRoutineKey&) = delete;
  char small[2 * 129 + 8];
  std::vector<char> big;
  char* data = small;
  int64_t size = 0;
};
