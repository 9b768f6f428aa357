// The forward-only rowset: its row list, handles, row limit and restart.
#include <cstring>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

namespace {

// The cast is unchecked. It holds because InitRowset creates these interface objects with the
// rowset itself as their object.
CRowset* owner(CBaseObj* obj) { return static_cast<CRowset*>(obj); }

// The %s takes m_szErrorText, and the finished line goes to m_szErrorLine, the trace and the
// posted error record.
constexpr const char* kGetNextRowsFormat = "[Vorn OLE DB Provider][IRowset::GetNextRows()]:>> %s\n";
constexpr const char* kRestartFormat = "[Vorn OLE DB Provider][IRowset::RestartPosition()]:>> %s\n";

// The client library's message of the last call.
std::string messageOf(const engapica& ca) { return ca.szMessage[0] != 0 ? ca.szMessage : ca.szError; }

// A schema rowset's next rows from its stored records: the position of its
// kind, lRowsOffset once before the first row, each record's values copied
// at their widths into a new row; the position saved back, also at the end.
HRESULT serveSchemaRows(CRowset* rs, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, bool allocated, size_t* capacity,
                        HROW** prghRows, DBCOUNTITEM* obtained) {
  int32_t kind = rs->m_eCreator;
  SchemaColumns list = SchemaColumnList(kind);
  // The offsets are running sums of the column widths, the same sums Record used when it wrote the
  // bytes. Widths of 4, 2 and 8 give offsets 0, 4 and 6.
  std::vector<int32_t> offsets;
  int32_t values = 0;
  for (int32_t c = 0; c < list.count; ++c) {
    offsets.push_back(values);
    values += list.columns[c].width;
  }
  const auto recordBytes = size_t(SchemaRecordBytes(kind)), indicatorsAt = size_t(SchemaValuesBytes(kind));
  // A reference into the rowset, so the position outlives the call. The schema kinds must stay
  // consecutive from CREATOR_IS_PROVIDER_TYPES, since the difference is the index.
  int64_t& saved = rs->m_savedPositions[kind - CREATOR_IS_PROVIDER_TYPES];
  int64_t position = saved + (lRowsOffset > 0 ? lRowsOffset : 0);
  HRESULT hr = S_OK;
  std::vector<int32_t> indicators(size_t(list.count));
  while (DBROWCOUNT(*obtained) < cRows) {
    // For a schema rowset m_cRowsPerFetch holds the number of stored records, not a block size. A
    // skip beyond the last record also ends here, with no row made.
    if (position >= rs->m_cRowsPerFetch) {
      hr = DB_S_ENDOFROWSET;
      break;
    }
    // Only an array allocated for this call may be moved by a realloc. An array brought by the
    // caller is taken to have room for cRows handles.
    if (allocated && *obtained + 1 > *capacity) {
      size_t grown = 2 * *capacity;
      auto* bigger = static_cast<HROW*>(CoTaskMemRealloc(*prghRows, sizeof(HROW) * grown));
      if (bigger == nullptr) {
        hr = E_OUTOFMEMORY;
        break;
      }
      *prghRows = bigger;
      *capacity = grown;
    }
    const BYTE* record = rs->m_schemaRows.data() + size_t(position) * recordBytes;
    // The indicators lie behind the values in the record. They are copied out so that Fill gets an
    // aligned int32_t array wherever the record starts.
    memcpy(indicators.data(), record + indicatorsAt, 4 * indicators.size());
    rs->m_rows.emplace_back();
    RowRecord& row = rs->m_rows.back();
    // Handles count from 1 and follow the list: the row with handle h is m_rows[h - 1]. This holds
    // only while each new row raises m_cRowsFetched by one and no record is taken out of the list.
    row.handle = HROW(++rs->m_cRowsFetched);
    row.Fill(offsets.data(), record, values, indicators.data(), list.count);
    row.refCount = 1;
    (*prghRows)[(*obtained)++] = row.handle;
    ++position;
  }
  saved = position;
  return hr;
}

}  // namespace

void RowRecord::Fill(const int32_t* rowOffsets, const BYTE* rowData, int32_t length, const int32_t* rowIndicators,
                     int32_t n) {
  // The record gets its own copies, so the caller may reuse its buffers for the next row. When
  // memory runs out part way, the arrays already copied are dropped too, so no record is left half
  // filled.
  try {
    offsets.assign(rowOffsets, rowOffsets + n);
    data.assign(rowData, rowData + length);
    indicators.assign(rowIndicators, rowIndicators + n);
    columns = n;
    dataLength = length;
  } catch (const std::bad_alloc&) {
    ReleaseArrays();
  }
}

// Swapping with empty temporaries gives the memory back, where clear() would keep the capacity.
// The record itself stays in the list, so the handles after it keep their index.
void RowRecord::ReleaseArrays() {
  std::vector<int32_t>().swap(offsets);
  std::vector<BYTE>().swap(data);
  std::vector<int32_t>().swap(indicators);
  refCount = 0;
  columns = 0;
  dataLength = 0;
}

CRowset::CRowset(IUnknown* outer) : CBaseObj(kObjRowset, outer) {
  OleDbTrace(2, "> CRowset::CRowset enter.\n");
  ModuleObjectCount.fetch_add(1);
  OleDbTrace(2, "> CRowset::CRowset return.\n");
}

CRowset::~CRowset() {
  OleDbTrace(2, "> CRowset::~CRowset, enter.\n");
  m_rows.clear();
  m_accessors.clear();
  DescribeResultSetFree(m_pSqlda);
  m_pSqlda = nullptr;
  // A rowset's query always returned columns: it is ended whatever the call
  // area shows now (another statement of the session may have run since).
  // A command's rowset leaves the command first, under its lock, so that the
  // command never ends the query again (nor a new one under the same id).
  if (m_pCommand != nullptr) {
    CMTLockHeld commandHeld(m_pCommand->m_lock);
    // The command may already point to a newer rowset, so the pointer is cleared only when it is
    // still this one.
    if (m_pCommand->m_pCurrentRowset == this) m_pCommand->m_pCurrentRowset = nullptr;
    // -1 means no open query. The session's call area is shared, so its lock is held around the
    // call that ends the query.
    if (m_iQueryId != -1) {
      CMTLockHeld held(m_pSession->m_callLock);
      int32_t rc = EngApiQend(&m_pSession->m_ca, uint32_t(m_iQueryId));
      OleDbTrace(3, "> CRowset::~CRowset, EngApiQend() (CREATOR_IS_COMMAND) returned %d\n", int(rc));
      if (m_pCommand->m_iQueryId == m_iQueryId) m_pCommand->m_iQueryId = -1;
    }
  } else if (m_pSession != nullptr && m_iQueryId != -1) {
    CMTLockHeld held(m_pSession->m_callLock);
    int32_t rc = EngApiQend(&m_pSession->m_ca, uint32_t(m_iQueryId));
    OleDbTrace(3, "> CRowset::~CRowset, EngApiQend() (CREATOR_IS_OPENROWSET) returned %d\n", int(rc));
  }
  // The references go last, because the code above still uses the command's lock and the session's
  // call area. The lock guards have left their blocks by now, so no lock is held on an object that
  // may go away here.
  if (m_pCommand != nullptr) m_pCommand->Controlling()->Release();
  if (m_pSession != nullptr) m_pSession->Controlling()->Release();
  if (m_pCreator != nullptr) m_pCreator->Controlling()->Release();
  ModuleObjectCount.fetch_sub(1);
  OleDbTrace(2, "> CRowset::~CRowset, return.\n");
}

// Creates one object per interface and then ties the rowset to its creator. The caller must
// discard the rowset when this returns false.
bool CRowset::InitRowset(CBaseObj* creator) {
  OleDbTrace(2, "> CRowset::InitRowset(), enter\n");
  bool ok = true;
  try {
    m_prop = CProp();
    m_pIRowset = std::make_unique<CImpIRowset>(this, m_pUnkOuter);
    m_pIAccessor = std::make_unique<CImpIAccessor>(this, m_pUnkOuter);
    m_pIColumnsInfo = std::make_unique<CImpIColumnsInfo>(this, m_pUnkOuter);
    m_pIConvertType = std::make_unique<CImpIConvertType>(this, m_pUnkOuter);
    m_pIRowsetInfo = std::make_unique<CImpIRowsetInfo>(this, m_pUnkOuter);
    m_pIRowsetIdentity = std::make_unique<CImpIRowsetIdentity>(this, m_pUnkOuter);
    m_pISupportErrorInfo = std::make_unique<CImpISupportErrorInfo>(this, m_pUnkOuter);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) {
    // The creator is stored only together with its new reference. After a failed allocation it
    // stays unset, so the destructor does not release a reference that was never taken.
    m_pCreator = creator;
    creator->Controlling()->AddRef();
  }
  OleDbTrace(2, "> CRowset::InitRowset(), return res=%d\n", ok ? 1 : 0);
  return ok;
}

HRESULT CRowset::QueryInterface(REFIID iid, void** object) {
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, "> Rowset::QueryInterface, enter: riid=%s\n", GuidName(iid, a));
  HRESULT hr = S_OK;
  if (object == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *object = nullptr;
    // IUnknown is answered with the rowset object itself and the other interfaces with their
    // member objects. COM needs the same IUnknown pointer each time, since callers compare it to
    // tell objects apart.
    if (IsEqualIID(iid, IID_IUnknown))
      *object = static_cast<IUnknown*>(this);
    else if (IsEqualIID(iid, IID_IAccessor))
      *object = static_cast<IAccessor*>(m_pIAccessor.get());
    else if (IsEqualIID(iid, IID_IRowset))
      *object = static_cast<IRowset*>(m_pIRowset.get());
    else if (IsEqualIID(iid, IID_IColumnsInfo))
      *object = static_cast<IColumnsInfo*>(m_pIColumnsInfo.get());
    else if (IsEqualIID(iid, IID_IConvertType))
      *object = static_cast<IConvertType*>(m_pIConvertType.get());
    else if (IsEqualIID(iid, IID_IRowsetInfo))
      *object = static_cast<IRowsetInfo*>(m_pIRowsetInfo.get());
    else if (IsEqualIID(iid, IID_IRowsetIdentity))
      *object = static_cast<IRowsetIdentity*>(m_pIRowsetIdentity.get());
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(m_pISupportErrorInfo.get());
    // The reference is added through the pointer being handed out, so it is counted by the same
    // object on which the caller will later call Release.
    if (*object == nullptr)
      hr = E_NOINTERFACE;
    else
      static_cast<IUnknown*>(*object)->AddRef();
  }
  OleDbTrace(2, "> Rowset::QueryInterface, return hr=%s\n", HResultName(hr, b));
  return hr;
}

ULONG CRowset::AddRef() {
  LONG n = m_cRef.fetch_add(1) + 1;
  OleDbTrace(2, "> Rowset::AddRef, returning m_cRef=%d\n", int(n));
  return ULONG(n);
}

ULONG CRowset::Release() {
  OleDbTrace(2, "> Rowset::Release, enter: m_cRef=%d\n", int(m_cRef.load()));
  // fetch_sub returns the value before the change, so n is the count that remains. Only the thread
  // that brings it to 0 goes on to destroy the rowset.
  LONG n = m_cRef.fetch_sub(1) - 1;
  if (n != 0) {
    OleDbTrace(2, "> Rowset::Release, return: m_cRef=%d\n", int(n));
    return ULONG(n);
  }
  // A command's rowset has a session as well, so the command is asked first and just one of the
  // two counters goes down. This must come before Destroy, while both pointers are still held.
  if (m_pCommand != nullptr)
    m_pCommand->m_cOpenRowsets.fetch_sub(1);
  else if (m_pSession != nullptr)
    m_pSession->m_iOpenRowsets.fetch_sub(1);
  Destroy();
  OleDbTrace(2, "> Rowset::Release, return: Rowset object deleted.\n");
  return 0;
}

// ---------------------------------------------------------------- IRowset

HRESULT CImpIRowset::GetData(HROW hRow, HACCESSOR hAccessor, void* pData) {
  return RowsetGetData(owner(m_pObj), hRow, hAccessor, pData);
}

// Hands out up to cRows new handles, either from the stored schema records or by fetching blocks
// from the server. Each returned row becomes a RowRecord with one reference, which ReleaseRows
// gives back.
HRESULT CImpIRowset::GetNextRows(HCHAPTER, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, DBCOUNTITEM* pcRowsObtained,
                                 HROW** prghRows) {
  CRowset* rs = owner(m_pObj);
  OleDbTrace(2, "> IRowset::GetNextRows, enter: cRows = %lld, RowOffset = %lld\n", static_cast<long long>(cRows),
             static_cast<long long>(lRowsOffset));
  rs->ClearError();
  // Set before the argument checks, so the caller reads 0 rows after an early failure too.
  if (pcRowsObtained != nullptr) *pcRowsObtained = 0;
  if (pcRowsObtained == nullptr || prghRows == nullptr) return E_INVALIDARG;
  if (cRows < 0) return DB_E_CANTFETCHBACKWARDS;
  if (lRowsOffset < 0) return DB_E_CANTSCROLLBACKWARDS;
  bool allocated = false;
  size_t capacity = 0;
  // A null array pointer asks the provider to allocate. The block comes from the COM task
  // allocator, as the caller frees it with CoTaskMemFree.
  if (*prghRows == nullptr) {
    capacity = size_t(rs->m_cRowsPerFetch > 0 ? rs->m_cRowsPerFetch : 1);
    *prghRows = static_cast<HROW*>(CoTaskMemAlloc(sizeof(HROW) * capacity));
    if (*prghRows == nullptr) return E_OUTOFMEMORY;
    allocated = true;
  }
  HRESULT hr = S_OK;
  DBCOUNTITEM obtained = 0;
  if (rs->m_eCreator >= CREATOR_IS_PROVIDER_TYPES) {
    CMTLockHeld rowsHeld(rs->RowsetLock);
    hr = serveSchemaRows(rs, lRowsOffset, cRows, allocated, &capacity, prghRows, &obtained);
  } else {
    CMTLockHeld rowsHeld(rs->RowsetLock);
    // The lock order is rowset, then call area. The second lock is held over all fetches of the
    // call, so that an error message read after a failed fetch belongs to that fetch.
    CMTLockHeld callHeld(rs->m_pSession->m_callLock);
    engapica* ca = rs->CallArea();
    int32_t last = 0;
    // The skip: rows read past without handles.
    for (DBROWOFFSET i = 0; i < lRowsOffset; ++i) {
      ca->MaxRows = 0;
      last = EngApiFetch(ca, uint32_t(rs->m_iQueryId), rs->m_pSqlda, 0, 0, 1);
      // 100 is the end of the data. It stays in last, so the main loop below is not entered after
      // a skip that ran out of rows.
      if (last == 100) {
        hr = DB_S_ENDOFROWSET;
        break;
      }
      if (last < 0) {  // a failure is a failure, not an empty success
        CopyTextCut(rs->m_szErrorText, sizeof rs->m_szErrorText, ("Error fetching data: " + messageOf(*ca)).c_str());
        hr = E_FAIL;
        break;
      }
    }
    std::vector<BYTE> buffer;
    std::vector<int32_t> offsets, indicators;
    while (last != 100 && last >= 0 && DBROWCOUNT(obtained) < cRows) {
      if (rs->m_lRowLimit > 0 && rs->m_cRowsFetched >= rs->m_lRowLimit) {
        hr = DB_S_ENDOFROWSET;
        break;
      }
      // No block is larger than m_cRowsPerFetch, the figure that belongs to the described area.
      // With 100 there, a request for 250 rows fetches 100, 100 and 50.
      int64_t n = std::min<int64_t>(cRows - DBROWCOUNT(obtained), rs->m_cRowsPerFetch);
      ca->MaxRows = 0;
      last = EngApiFetch(ca, uint32_t(rs->m_iQueryId), rs->m_pSqlda, 0, 0, uint32_t(n));
      if (last < 0) {
        CopyTextCut(rs->m_szErrorText, sizeof rs->m_szErrorText, ("Error fetching data: " + messageOf(*ca)).c_str());
        hr = E_FAIL;
        break;
      }
      // The count comes from the area and not from n: the last block can be short, and a fetch
      // that returns 100 may still bring rows, which are stored before the loop ends.
      int64_t t = rs->m_pSqlda->sqlrows;
      // The row limit cuts the block. With a limit of 10, 8 rows handed out and 5 fetched, t
      // becomes 2 and the loop ends. Reaching the limit exactly also reports the end of the
      // rowset.
      if (rs->m_lRowLimit > 0 && rs->m_cRowsFetched + t >= rs->m_lRowLimit) {
        t = rs->m_lRowLimit - rs->m_cRowsFetched;
        last = 100;
        hr = DB_S_ENDOFROWSET;
      } else if (last == 100) {
        hr = DB_S_ENDOFROWSET;
      }
      if (allocated && obtained + DBCOUNTITEM(t) > capacity) {
        auto* grown = static_cast<HROW*>(CoTaskMemRealloc(*prghRows, sizeof(HROW) * (obtained + DBCOUNTITEM(t))));
        // A failed realloc leaves the old block as it was, so *prghRows is replaced only on
        // success.
        if (grown == nullptr) {
          hr = E_OUTOFMEMORY;
          break;
        }
        *prghRows = grown;
        capacity = obtained + DBCOUNTITEM(t);
      }
      for (int64_t r = 0; r < t; ++r) {
        rs->m_rows.emplace_back();
        RowRecord& record = rs->m_rows.back();
        record.handle = HROW(++rs->m_cRowsFetched);
        HRESULT conv = StoreFetchedRow(rs, int32_t(r), &buffer, &offsets, &indicators, &record);
        if (FAILED(conv)) hr = conv;  // the later of the two stands
        record.refCount = 1;
        (*prghRows)[obtained++] = record.handle;
      }
    }
  }
  *pcRowsObtained = obtained;
  // With no rows the caller gets a null pointer and has nothing to free. An array of its own is
  // left alone.
  if (allocated && obtained == 0) {
    CoTaskMemFree(*prghRows);
    *prghRows = nullptr;
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IRowset::GetNextRows, return: , RowsObtained=%lld, hr=%s\n", static_cast<long long>(obtained),
             HResultName(hr, name));
  // DB_S_ENDOFROWSET is a success code, so running out of rows posts no error record.
  if (FAILED(hr)) {
    FormatLine(rs->m_szErrorLine, sizeof rs->m_szErrorLine, kGetNextRowsFormat, rs->m_szErrorText);
    OleDbTraceStatement(1, "%s \n", rs->m_szErrorLine);
    PostErrorRecord(rs->m_szErrorLine, hr, IID_IRowset);
  }
  return hr;
}

HRESULT CImpIRowset::ReleaseRows(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS[], DBREFCOUNT rgRefCounts[],
                                 DBROWSTATUS rgRowStatus[]) {
  CRowset* rs = owner(m_pObj);
  OleDbTrace(2, "> IRowset::ReleaseRows, enter: cRows=%lld\n", static_cast<long long>(cRows));
  if (cRows > 0 && rghRows == nullptr) return E_INVALIDARG;
  DBCOUNTITEM errors = 0;
  {
    CMTLockHeld held(rs->RowsetLock);
    for (DBCOUNTITEM i = 0; i < cRows; ++i) {
      HROW h = rghRows[i];
      // The range test comes first, as h - 1 is the index. A row released earlier is still in the
      // list but has no data, so its handle is refused here.
      bool valid = h >= 1 && h <= rs->m_rows.size() && rs->m_rows[h - 1].HasData();
      if (!valid) {
        if (rgRefCounts != nullptr) rgRefCounts[i] = 0;
        if (rgRowStatus != nullptr) rgRowStatus[i] = DBROWSTATUS_E_INVALID;
        ++errors;
        continue;
      }
      RowRecord& row = rs->m_rows[h - 1];
      if (row.refCount > 0) --row.refCount;
      if (rgRefCounts != nullptr) rgRefCounts[i] = DBREFCOUNT(row.refCount);
      if (rgRowStatus != nullptr) rgRowStatus[i] = DBROWSTATUS_S_OK;
      // At zero only the arrays are freed. The empty record keeps its place, as later handles
      // depend on it.
      if (row.refCount == 0) row.ReleaseArrays();
    }
  }
  // Of three handles, one bad gives DB_S_ERRORSOCCURRED and three bad give DB_E_ERRORSOCCURRED. No
  // handles at all gives S_OK.
  HRESULT hr = errors == 0 ? S_OK : errors < cRows ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IRowset::ReleaseRows, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpIRowset::AddRefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT[], DBROWSTATUS[]) {
  CRowset* rs = owner(m_pObj);
  OleDbTrace(2, "> IRowset::AddRefRows, enter, cRows=%lld\n", static_cast<long long>(cRows));
  if (cRows > 0 && rghRows == nullptr) return E_INVALIDARG;
  HRESULT hr = S_OK;
  {
    CMTLockHeld held(rs->RowsetLock);
    for (DBCOUNTITEM i = 0; i < cRows; ++i) {
      HROW h = rghRows[i];
      // A row counted down to 0 has already lost its arrays, so a new reference cannot bring it
      // back.
      if (h == 0 || h > rs->m_rows.size() || !rs->m_rows[h - 1].HasData() || rs->m_rows[h - 1].refCount == 0) {
        hr = E_INVALIDARG;
        break;
      }
      ++rs->m_rows[h - 1].refCount;
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IRowset::AddRefRows, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// Drops the rows handed out and starts again from the first one. A schema rowset only resets its
// position, while the others end their query and run the same statement text once more.
HRESULT CImpIRowset::RestartPosition(HCHAPTER) {
  CRowset* rs = owner(m_pObj);
  OleDbTrace(2, "> IRowset::RestartPosition, enter\n");
  rs->ClearError();
  HRESULT hr = S_OK;
  {
    // A command's rowset: the command's lock first (the order is command,
    // rowset, call area), since the command follows the query it holds.
    std::unique_ptr<CMTLockHeld> commandHeld;
    // The guard is on the heap because only some rowsets have a command. It is declared before the
    // other guards, so it is released last.
    if (rs->m_pCommand != nullptr) commandHeld = std::make_unique<CMTLockHeld>(rs->m_pCommand->m_lock);
    CMTLockHeld rowsHeld(rs->RowsetLock);
    // Kept for the end of the block, where it shows whether the command was holding this rowset's
    // old query.
    int32_t before = rs->m_iQueryId;
    // The records stay and only their data goes. Old handles thus become invalid, and rows read
    // after the restart go on with higher numbers.
    for (RowRecord& row : rs->m_rows) row.ReleaseArrays();
    if (rs->m_eCreator >= CREATOR_IS_PROVIDER_TYPES) {
      rs->m_savedPositions[rs->m_eCreator - CREATOR_IS_PROVIDER_TYPES] = 0;
      OleDbTrace(2, "> IRowset::RestartPosition, return hr=%s\n", "S_OK");
      return S_OK;
    }
    CMTLockHeld callHeld(rs->m_pSession->m_callLock);
    engapica* ca = rs->CallArea();
    int32_t ended = 0;
    if (rs->m_iQueryId != -1) {
      ended = EngApiQend(ca, uint32_t(rs->m_iQueryId));
      // Cleared whether or not ending the query worked, so the destructor does not try to end the
      // same id again.
      rs->m_iQueryId = -1;
      if (ended < 0) {
        CopyTextCut(rs->m_szErrorText, sizeof rs->m_szErrorText, messageOf(*ca).c_str());
        hr = E_FAIL;
      }
    }
    if (SUCCEEDED(hr)) {
      ca->nRows = 0;
      OleDbTrace(2, ">IRowset::RestartPosition, executing command:\n");
      OleDbTraceStatement(2, ">%s\n", rs->m_sqlText.c_str());
      int32_t query = EngApiCommand(ca, rs->m_sqlText.c_str());
      if (query < 0) {
        OleDbTrace(2, ">IRowset::RestartPosition: Error during command execution, RetCode=iQueryId=%d\n", int(ended));
        CopyTextCut(rs->m_szErrorText, sizeof rs->m_szErrorText, messageOf(*ca).c_str());
        hr = DB_E_CANNOTRESTART;
      } else {
        // Stored before the describe step: if that fails, the destructor or the next restart still
        // finds the new query and ends it.
        rs->m_iQueryId = query;
        DescribeResultSetFree(rs->m_pSqlda);
        rs->m_pSqlda = nullptr;
        int64_t rows = 0;
        int32_t rc = DescribeResultSet(uint32_t(query), ca, rs->m_cRowsPerFetch, &rs->m_pSqlda, &rows);
        if (rc < 0) {
          OleDbTrace(2, ">IRowset::RestartPosition: Error during DescribeResultSet(), RetCode=%d\n", int(rc));
          CopyTextCut(rs->m_szErrorText, sizeof rs->m_szErrorText, messageOf(*ca).c_str());
          hr = DB_E_CANNOTRESTART;
        } else {
          // The new area comes with its own block figure, and later fetches must keep to that one.
          rs->m_cRowsPerFetch = rows;
        }
      }
    }
    // The command follows only if it held the old query. When that was 7 and the new one is 9, a
    // command at 7 moves to 9 and a command already at 8 is left alone. After a failed run it gets
    // -1.
    if (rs->m_pCommand != nullptr && before != -1 && rs->m_pCommand->m_iQueryId == before)
      rs->m_pCommand->m_iQueryId = rs->m_iQueryId;
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IRowset::RestartPosition, return hr=%s\n", HResultName(hr, name));
  if (FAILED(hr)) {
    FormatLine(rs->m_szErrorLine, sizeof rs->m_szErrorLine, kRestartFormat, rs->m_szErrorText);
    OleDbTraceStatement(1, "%s \n", rs->m_szErrorLine);
    PostErrorRecord(rs->m_szErrorLine, hr, IID_IRowset);
  }
  return hr;
}

// ---------------------------------------------------------------- IRowsetInfo, IRowsetIdentity

HRESULT CImpIRowsetInfo::GetProperties(const ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets,
                                       DBPROPSET** prgSets) {
  CRowset* rs = owner(m_pObj);
  OleDbTrace(2, "> IRowsetInfo::GetProperties, enter: cPropertySets=%d\n", int(cSets));
  CMTLockHeld held(rs->RowsetLock);
  // The leading :: is needed, as the method's own name hides the free function.
  HRESULT hr = ::GetProperties(rs->m_prop, kScopeRowset, cSets, rgSets, pcSets, prgSets);
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IRowsetInfo::GetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpIRowsetInfo::GetReferencedRowset(DBORDINAL iOrdinal, REFIID, IUnknown** ppReferencedRowset) {
  OleDbTrace(2, "> IRowsetInfo::GetReferencedRowset, enter: iOrdinal=%lld\n", static_cast<long long>(iOrdinal));
  if (ppReferencedRowset != nullptr) *ppReferencedRowset = nullptr;
  OleDbTrace(2, "> IRowsetInfo::GetReferencedRowset, return\n");
  return DB_E_BADORDINAL;  // no bookmark column
}

HRESULT CImpIRowsetInfo::GetSpecification(REFIID riid, IUnknown** ppSpecification) {
  CRowset* rs = owner(m_pObj);
  OleDbTrace(2, "> IRowsetInfo::GetSpecification, enter\n");
  if (ppSpecification == nullptr) return E_INVALIDARG;
  // The specification is the object that created the rowset, asked through its controlling
  // IUnknown. A failed query leaves the caller with a null pointer.
  HRESULT hr = rs->m_pCreator->Controlling()->QueryInterface(riid, reinterpret_cast<void**>(ppSpecification));
  if (FAILED(hr)) *ppSpecification = nullptr;
  char name[kOleDbNameSize];
  OleDbTrace(2, "> CImpIRowsetInfo::GetSpecification, return hr=%s\n", HResultName(hr, name));
  return FAILED(hr) ? hr : S_OK;
}

// Each stored row gets a number of its own, so comparing the handles is enough. The same server
// row read again after a restart has another handle and counts as a different row.
HRESULT CImpIRowsetIdentity::IsSameRow(HROW hThisRow, HROW hThatRow) { return hThisRow == hThatRow ? S_OK : S_FALSE; }
