// Accessors: the owner's append-only list of bindings.
#include <cstring>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

namespace {

// Gives commands and rowsets their accessors, which are checked copies of a consumer's bindings. A
// handle is the record's position in the owner's list plus one, so records stay in place for the
// owner's other handles to remain right. CreateAccessor checks the bindings and appends a record,
// AddRefAccessor and ReleaseAccessor move its count, and GetBindings copies the bindings out
// again. Each of them finds the list through Owner() and touches it only under that owner's lock.
DBBINDSTATUS checkBinding(const DBBINDING& b, const AccessorOwner& owner) {
  if (owner.checkOrdinals && (b.iOrdinal == 0 || b.iOrdinal > owner.columns)) return DBBINDSTATUS_BADORDINAL;
  if (b.pObject != nullptr) return DBBINDSTATUS_NOINTERFACE;
  constexpr DBPART kParts = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
  // At least one of value, length and status must be asked for, and no other part bit may be set.
  if ((b.dwPart & kParts) == 0 || (b.dwPart & ~kParts) != 0) return DBBINDSTATUS_BADBINDINFO;
  if (b.wType == DBTYPE_EMPTY || b.wType == DBTYPE_NULL) return DBBINDSTATUS_BADBINDINFO;
  // With the modifier bits removed, the next test also catches a by-reference EMPTY or NULL, which
  // the exact comparison above lets through.
  DBTYPE base = DBTYPE(b.wType & ~(DBTYPE_VECTOR | DBTYPE_ARRAY | DBTYPE_BYREF));
  if ((b.wType & DBTYPE_BYREF) && (base == DBTYPE_EMPTY || base == DBTYPE_NULL || (b.wType & DBTYPE_RESERVED)))
    return DBBINDSTATUS_BADBINDINFO;
  // VECTOR, ARRAY and BYREF exclude one another here: DBTYPE_BYREF | DBTYPE_ARRAY counts 2 and is
  // refused.
  int modifiers = ((b.wType & DBTYPE_VECTOR) != 0) + ((b.wType & DBTYPE_ARRAY) != 0) + ((b.wType & DBTYPE_BYREF) != 0);
  if (modifiers > 1 || b.dwMemOwner != DBMEMOWNER_CLIENTOWNED) return DBBINDSTATUS_BADBINDINFO;
  return DBBINDSTATUS_OK;
}

}  // namespace

// The object's kind decides the cast and the rules. A command's bindings are accepted with any
// ordinal, while a rowset's must lie between 1 and its column count.
AccessorOwner CImpIAccessor::Owner() const {
  if (m_pObj->m_iKind == kObjCommand) {
    auto* c = static_cast<CCommand*>(m_pObj);
    return AccessorOwner{&c->m_accessors, &c->m_lock, false, 0};
  }
  auto* rs = static_cast<CRowset*>(m_pObj);
  return AccessorOwner{&rs->m_accessors, &rs->RowsetLock, true, rs->m_cColumns};
}

HRESULT CImpIAccessor::CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                      const DBBINDING rgBindings[], DBLENGTH, HACCESSOR* phAccessor,
                                      DBBINDSTATUS rgStatus[]) {
  OleDbTrace(2, "> IAccessor::CreateAccessor, enter: cBindings=%lld\n", static_cast<long long>(cBindings));
  m_pObj->ClearError();
  constexpr const char* kFormat = "[Vorn OLE DB Provider][IAccessor::CreateAccessor()]:>> %s\n";
  HRESULT hr = S_OK;
  HACCESSOR handle = 0;
  if ((cBindings > 0 && rgBindings == nullptr) || phAccessor == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *phAccessor = 0;
    // The statuses start as OK, so after a failure the consumer can tell the bad bindings from the
    // good ones.
    if (rgStatus != nullptr)
      for (DBCOUNTITEM i = 0; i < cBindings; ++i) rgStatus[i] = DBBINDSTATUS_OK;
    AccessorOwner owner = Owner();
    CMTLockHeld held(*owner.lock);
    // Owner() read the count before the lock was taken. BuildRowsetColumns can change it under
    // this same lock, so it is read again here.
    if (owner.checkOrdinals) owner.columns = static_cast<CRowset*>(m_pObj)->m_cColumns;
    for (DBCOUNTITEM i = 0; i < cBindings; ++i) {
      DBBINDSTATUS status = checkBinding(rgBindings[i], owner);
      // The loop goes on after a bad binding so that each one gets its own status. A single bad
      // one is enough for no record to be made.
      if (status == DBBINDSTATUS_OK) continue;
      if (rgStatus != nullptr) rgStatus[i] = status;
      hr = DB_E_ERRORSOCCURRED;
    }
    if (SUCCEEDED(hr)) {
      AccessorRecord record;
      record.flags = dwAccessorFlags;
      record.count = cBindings;
      record.refCount = 1;
      try {
        record.bindings.assign(rgBindings, rgBindings + cBindings);
      } catch (const std::bad_alloc&) {
        record.copyStatus = -1;  // kept, and unusable
      }
      // Taken before the append: an empty list gives handle 1 for index 0. Zero is left to mean no
      // accessor.
      handle = HACCESSOR(owner.list->size() + 1);
      record.handle = handle;
      try {
        owner.list->push_back(std::move(record));
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        // Nothing was appended, so the handle must not point past the end of the list.
        handle = 0;
      }
      *phAccessor = handle;
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IAccessor::CreateAccessor, return: hAccessor=%lld, hr=%s\n", static_cast<long long>(handle),
             HResultName(hr, name));
  // Reported once the owner's lock is released; FailWith takes the object's error lock itself.
  if (FAILED(hr)) FailWith(m_pObj, hr, IID_IAccessor, kFormat, "Cannot create accessor.");
  return hr;
}

HRESULT CImpIAccessor::AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
  OleDbTrace(2, "> IAccessor::AddRefAccessor, enter: hAccessor=%lld\n", static_cast<long long>(hAccessor));
  if (pcRefCount != nullptr) *pcRefCount = 0;
  HRESULT hr = DB_E_BADACCESSORHANDLE;
  DBREFCOUNT count = 0;
  if (hAccessor != 0) {
    AccessorOwner owner = Owner();
    CMTLockHeld held(*owner.lock);
    // Handles are dense from 1, so comparing with the size is enough to reject one that was not
    // given out.
    if (hAccessor <= owner.list->size()) {
      count = DBREFCOUNT(++(*owner.list)[hAccessor - 1].refCount);  // a released one stays unusable
      if (pcRefCount != nullptr) *pcRefCount = count;
      hr = S_OK;
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IAccessor::AddRefAccessor, return: RefCounts=%d, hr=%s\n", int(count), HResultName(hr, name));
  return hr;
}

HRESULT CImpIAccessor::ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
  OleDbTrace(2, "> IAccessor::ReleaseAccessor, enter: hAccessor=%lld\n", static_cast<long long>(hAccessor));
  if (pcRefCount != nullptr) *pcRefCount = 0;
  HRESULT hr = DB_E_BADACCESSORHANDLE;
  {
    AccessorOwner owner = Owner();
    CMTLockHeld held(*owner.lock);
    // The count test makes a release after the last one fail with a bad handle instead of taking
    // the count below zero.
    if (hAccessor != 0 && hAccessor <= owner.list->size() && (*owner.list)[hAccessor - 1].refCount > 0) {
      AccessorRecord& record = (*owner.list)[hAccessor - 1];
      // Swapping with an empty vector gives the memory back, which clear() need not do. The record
      // itself stays: after handle 2 of 3 is released, handle 3 is still at index 2.
      if (--record.refCount == 0) std::vector<DBBINDING>().swap(record.bindings);
      if (pcRefCount != nullptr) *pcRefCount = DBREFCOUNT(record.refCount);
      hr = S_OK;
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IAccessor::ReleaseAccessor, return: hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpIAccessor::GetBindings(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                                   DBBINDING** prgBindings) {
  OleDbTrace(2, "> IAccessor::GetBindings, enter: hAccessor=%lld\n", static_cast<long long>(hAccessor));
  HRESULT hr = S_OK;
  DBCOUNTITEM written = 0;
  if (pdwAccessorFlags == nullptr || pcBindings == nullptr || prgBindings == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *pdwAccessorFlags = 0;
    *pcBindings = 0;
    *prgBindings = nullptr;
    AccessorOwner owner = Owner();
    CMTLockHeld held(*owner.lock);
    if (hAccessor == 0 || hAccessor > owner.list->size() || !(*owner.list)[hAccessor - 1].HasBindings()) {
      hr = DB_E_BADACCESSORHANDLE;
    } else {
      const AccessorRecord& record = (*owner.list)[hAccessor - 1];
      // An accessor without bindings succeeds with a count of 0 and a null array.
      if (record.count > 0) {
        *prgBindings = static_cast<DBBINDING*>(CoTaskMemAlloc(sizeof(DBBINDING) * record.count));
        if (*prgBindings == nullptr) hr = E_OUTOFMEMORY;
      }
      if (SUCCEEDED(hr)) {
        // The copy comes from CoTaskMemAlloc and belongs to the consumer, who frees it with
        // CoTaskMemFree. The count and flags are set only after it exists, so running out of
        // memory leaves them 0.
        if (record.count > 0) memcpy(*prgBindings, record.bindings.data(), sizeof(DBBINDING) * record.count);
        *pdwAccessorFlags = record.flags;
        *pcBindings = written = record.count;
      }
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IAccessor::GetBindings, return: cBindings=%lld, hr=%s\n", static_cast<long long>(written),
             HResultName(hr, name));
  if (FAILED(hr)) {
    const char* text = "Cannot return the bindings in the accessor.";
    char line[kOleDbErrorLineSize];
    FormatLine(line, sizeof line, "[IAccessor::GetBindings()] Vorn OLE DB Provider:>> %s\n", text);
    OleDbTrace(1, "%s \n", line);
    // Unlike FailWith, this replaces the thread's error object and leaves the text kept in the
    // object as it was.
    SetPlainErrorInfo(text, line);
  }
  return hr;
}
