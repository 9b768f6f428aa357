// IRowset::GetData: each bound column converted from its row-buffer form by
// the conversion library.
#include <cstring>

#include "client/oledb/oledbprovider.h"

namespace {

template <class T>
void put(void* pData, DBBYTEOFFSET offset, T value) {
  // Copied byte by byte because the consumer chooses the offsets, so the target need not be
  // aligned for T.
  memcpy(static_cast<BYTE*>(pData) + offset, &value, sizeof value);
}

}  // namespace

HRESULT RowsetGetData(CRowset* rs, HROW hRow, HACCESSOR hAccessor, void* pData) {
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IRowset::GetData, enter hRow=%lld, hAccessor=%lld\n", static_cast<long long>(hRow),
             static_cast<long long>(hAccessor));
  auto done = [&](HRESULT hr) {
    OleDbTrace(2, "> IRowset::GetData, return hr=%s\n", HResultName(hr, name));
    return hr;
  };
  // Held until return: row and accessor below are references into the rowset's vectors, so they
  // are read under RowsetLock throughout.
  CMTLockHeld held(rs->RowsetLock);
  // Handles are one-based positions: handle 1 is element 0, and 0 is no handle.
  if (hAccessor == 0 || hAccessor > rs->m_accessors.size()) return done(DB_E_BADACCESSORHANDLE);
  if (hRow == 0 || hRow > rs->m_rows.size()) return done(DB_E_BADROWHANDLE);
  const RowRecord& row = rs->m_rows[hRow - 1];
  if (row.refCount == 0 || !row.HasData()) return done(DB_E_BADROWHANDLE);
  const AccessorRecord& accessor = rs->m_accessors[hAccessor - 1];
  if (!accessor.HasBindings()) return done(DB_E_BADACCESSORHANDLE);
  if (accessor.count == 0) return done(S_OK);  // a null accessor
  if (pData == nullptr) return done(E_INVALIDARG);
  if (rs->m_columns.empty() && !BuildRowsetColumns(rs)) return done(DB_S_ERRORSOCCURRED);
  IDataConvert* convert = DataConvert();
  DBCOUNTITEM failed = 0;
  char message[1024] = "";
  for (DBCOUNTITEM i = 0; i < accessor.count; ++i) {
    const DBBINDING& b = accessor.bindings[i];
    bool status = (b.dwPart & DBPART_STATUS) != 0;
    // A handed-on binding may name no column of this rowset: nothing is read.
    if (b.iOrdinal == 0 || b.iOrdinal > rs->m_columns.size() || b.iOrdinal > DBORDINAL(row.columns)) {
      if (status) put<DBSTATUS>(pData, b.obStatus, DBSTATUS_E_BADACCESSOR);
      ++failed;
      continue;
    }
    size_t c = size_t(b.iOrdinal - 1);
    // An indicator of -1 marks NULL. Only the status is written; the value and length parts stay
    // as the consumer left them, and the column does not count as failed.
    if (row.indicators[c] == -1) {
      if (status) put<DBSTATUS>(pData, b.obStatus, DBSTATUS_S_ISNULL);
      continue;
    }
    const ColumnDescription& column = rs->m_columns[c];
    DBTYPE source = ServerTypeToDbType(column.serverType);
    const BYTE* value = row.data.data() + row.offsets[c];
    DBLENGTH sourceLength = DbTypeColumnSize(source, column.length);
    DBSTATUS sourceStatus = DBSTATUS_S_OK;
    // sourceLength starts as the column's full size. With 21 and a cbMaxLen of 50, the text "abc"
    // gives 3 + 1 = 4, terminator included; with a cbMaxLen of 10 it stays 21 and the source is
    // marked truncated.
    if (column.serverType == CORVANE_TYPE_VARCHAR) {
      if (sourceLength > b.cbMaxLen)
        sourceStatus = DBSTATUS_S_TRUNCATED;
      else
        sourceLength = strnlen(reinterpret_cast<const char*>(value), sourceLength) + 1;
    }
    DBLENGTH length = 0;
    DBSTATUS got = 0;
    // Without a value part the target is null, yet the conversion still runs, since the status and
    // length parts are filled from its results.
    void* target = (b.dwPart & DBPART_VALUE) ? static_cast<BYTE*>(pData) + b.obValue : nullptr;
    HRESULT hr = convert == nullptr ? E_FAIL
                                    : convert->DataConvert(source, b.wType, sourceLength, &length,
                                                           const_cast<BYTE*>(value), target, b.cbMaxLen, sourceStatus,
                                                           &got, b.bPrecision, b.bScale,
                                                           source == DBTYPE_STR ? DBDATACONVERT(DBDATACONVERT_LENGTHFROMNTS) : DBDATACONVERT(0));
    // Anything but S_OK is a failure, other success codes included. The loop goes on, so one bad
    // column does not cost the consumer the rest.
    if (hr != S_OK) {
      if (status) put<DBSTATUS>(pData, b.obStatus, DBSTATUS_E_CANTCONVERTVALUE);
      ++failed;
      char hrName[kOleDbNameSize];
      // Each failure overwrites message, so the text posted below is that of the last failed
      // conversion.
      snprintf(message, sizeof message,
               "IRowset::GetData()- data conversion error:%s, hRow:%d, hAccessor:%d, cBindings:%d, curBinding:%d,  "
               "column:%s, status:%d \n",
               HResultName(hr, hrName), int(hRow), int(hAccessor), int(accessor.count), int(i), column.name,
               status ? int(DBSTATUS_E_CANTCONVERTVALUE) : 0);
      OleDbTrace(1, "> %s\n", message);
      continue;
    }
    if (status) put<DBSTATUS>(pData, b.obStatus, got);
    if (b.dwPart & DBPART_LENGTH) put<DBLENGTH>(pData, b.obLength, length);
  }
  // Of three bindings, none failed gives S_OK, one or two give DB_S_ERRORSOCCURRED, three give
  // DB_E_ERRORSOCCURRED.
  HRESULT hr = failed == 0 ? S_OK : failed < accessor.count ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
  // An error record is posted only when every binding failed; after a partial failure the consumer
  // has to look at the single statuses.
  if (hr == DB_E_ERRORSOCCURRED) {
    CopyTextCut(rs->m_szErrorText, sizeof rs->m_szErrorText, message);
    FormatLine(rs->m_szErrorLine, sizeof rs->m_szErrorLine, "[Vorn OLE DB Provider][IRowset::GetData()]:>> %s\n",
               rs->m_szErrorText);
    OleDbTrace(1, "%s \n", rs->m_szErrorLine);
    PostErrorRecord(rs->m_szErrorLine, hr, IID_IRowset);
  }
  return done(hr);
}
