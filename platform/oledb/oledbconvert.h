// The data conversion library (CLSID_OLEDB_CONVERSIONLIBRARY): IDataConvert
// and IDCInfo over one matrix of (source, destination) routines among I1,
// I2, I4, I8, UI1, UI2, UI4, UI8, R4, R8, BOOL, NUMERIC, DECIMAL, STR, WSTR,
// BSTR, BYTES, DBDATE, DBTIME and DBTIMESTAMP. One object per creation,
// free-threaded: its only state is the version IDCInfo sets.
//
// DataConvert: a source status ISNULL gives ISNULL, length 0, nothing
// written; OK and TRUNCATED sources are converted and the status tells this
// conversion (OK whole, TRUNCATED cut). Results S_OK (OK, TRUNCATED,
// ISNULL), DB_E_UNSUPPORTEDCONVERSION (status BADACCESSOR) outside the
// matrix, DB_E_CANTCONVERTVALUE for a text that is no number or date or a
// date that does not exist, DB_E_DATAOVERFLOW for a number outside the
// destination's range or digits beyond the precision; E_INVALIDARG for a
// null source that is not ISNULL. A null destination computes only the
// length. STR is the process's narrow codeset (LC_CTYPE), WSTR and BSTR
// UTF-16; a text destination keeps room for its terminator and never cuts
// a character; the length is the full length in bytes without it.
#pragma once

#include "platform/com/comsrv.h"
#include "platform/oledb/oledbiface.h"

HRESULT OleDbCreateDataConvert(ComModule* module, IUnknown* outer, REFIID iid, void** object);

// Today's date, for DBTIME to DBTIMESTAMP; tests replace it (null: the clock).
void OleDbSetConvertToday(void (*today)(DBDATE* date));
