// Storing one fetched row: the fetch form of each value turned into its
// row-buffer form.
#include <cstring>

#include "client/oledb/oledbprovider.h"

namespace {

// Each 32-bit value is cut to its low 16 bits: 2024 held in four bytes becomes 2024 in two. memcpy
// is used so that neither side has to be aligned.
void lowHalves(const BYTE* src, int count, BYTE* dst) {
  for (int i = 0; i < count; ++i) {
    int32_t v;
    memcpy(&v, src + 4 * i, 4);
    auto h = static_cast<uint16_t>(v);
    memcpy(dst + 2 * i, &h, 2);
  }
}

}  // namespace

HRESULT StoreFetchedRow(CRowset* rowset, int32_t r, std::vector<BYTE>* buffer, std::vector<int32_t>* offsets,
                        std::vector<int32_t>* indicators, RowRecord* record) {
  const sqlda* area = rowset->m_pSqlda;
  int32_t n = area->sqld;
  HRESULT result = S_OK;
  size_t total = 0;
  // A negative size counts as 0 here and in the loop below, so the offsets handed out never pass
  // this total.
  for (int32_t c = 0; c < n; ++c) total += size_t(std::max(0, ConsumerValueSize(area->sqlvar[c])));
  try {
    // GetNextRows reuses this buffer for row after row. Zeroing it wipes the previous row, so a
    // NULL or a short VARCHAR leaves zeros and not old bytes.
    buffer->assign(total, 0);
    offsets->resize(size_t(n));
    indicators->resize(size_t(n));
  } catch (const std::bad_alloc&) {
    record->ReleaseArrays();  // stored with no data
    return S_OK;
  }
  size_t at = 0;
  for (int32_t c = 0; c < n; ++c) {
    const sqlvar& v = area->sqlvar[c];
    // The fetch area is laid out column by column: row r of a column starts r * stride bytes into
    // its sqldata.
    int32_t stride = FetchValueSize(v), size = std::max(0, ConsumerValueSize(v));
    const BYTE* src = static_cast<const BYTE*>(v.sqldata) + int64_t(r) * stride;
    BYTE* dst = buffer->data() + at;
    (*offsets)[size_t(c)] = int32_t(at);
    int32_t indicator = v.sqlind[r];
    (*indicators)[size_t(c)] = indicator;
    at += size_t(size);
    if (indicator == -1) continue;  // NULL: its place stays
    switch (v.sqltype) {
      case CORVANE_TYPE_DATE:
      case CORVANE_TYPE_TIME:
        lowHalves(src, 3, dst);
        break;
      case CORVANE_TYPE_TIMESTAMP: {
        // Six parts fill 12 bytes. The seventh, at byte 24, is multiplied by 1000 to give the
        // nanoseconds at byte 12: 250000 becomes 250000000.
        lowHalves(src, 6, dst);
        int32_t fraction;
        memcpy(&fraction, src + 24, 4);
        auto ns = static_cast<uint32_t>(fraction) * 1000u;
        memcpy(dst + 12, &ns, 4);
        break;
      }
      case CORVANE_TYPE_CHAR:
        memcpy(dst, src, size_t(v.sqllen));
        break;
      case CORVANE_TYPE_VARCHAR: {
        // The text after its length word; the rest of the place stays zero.
        int32_t length;
        memcpy(&length, src, 4);
        length = std::max(0, std::min(length, v.sqllen));
        memcpy(dst, src + 4, size_t(length));
        break;
      }
      case CORVANE_TYPE_DECIMAL: {
        IDataConvert* convert = DataConvert();
        DBSTATUS status = 0;
        DBLENGTH length = 0;
        // DECIMAL arrives as text within its stride. sqllen packs the precision above the scale:
        // 0x0A02 gives 10 and 2.
        size_t textLength = strnlen(reinterpret_cast<const char*>(src), size_t(stride));
        HRESULT hr = convert == nullptr ? E_FAIL
                                        : convert->DataConvert(DBTYPE_STR, DBTYPE_NUMERIC, textLength, &length,
                                                               const_cast<BYTE*>(src), dst, 19, DBSTATUS_S_OK, &status,
                                                               BYTE(v.sqllen >> 8), BYTE(v.sqllen & 0xFF), 0);
        // Anything but S_OK counts as a failure, a success code with a warning included. The loop
        // goes on, so the row still gets its other columns.
        if (hr != S_OK) {
          CopyTextCut(rowset->m_szErrorText, sizeof rowset->m_szErrorText, "Error converting numeric data");
          char name[kOleDbNameSize];
          OleDbTrace(1, "> IRowset::GetNextRows, Error converting numeric data: hr=%s", HResultName(hr, name));
          result = FAILED(hr) ? hr : E_FAIL;
        }
        break;
      }
      default:
        memcpy(dst, src, size_t(std::min(size, stride)));
        break;
    }
  }
  record->Fill(offsets->data(), buffer->data(), int32_t(total), indicators->data(), n);
  return result;
}
