// Statement sizing: how many rows of a described result one fetch block holds.
#include "client/library/session/clisession.h"

int32_t CliFetchRowsPerBlock(engapica* ca, const CliSession* session, int64_t rowSize, int32_t fetchRows,
                             int64_t rowLimit, int32_t oneRow, int32_t* rows) {
  *rows = 0;
  if (rowSize < 1) rowSize = 1;
  int64_t limit = CliSessionReplyLimit(session);
  int64_t count = fetchRows > 0 ? fetchRows : session->FetchBufferSize / rowSize;
  if (rowLimit > 0 && rowLimit < count) count = rowLimit;
  if (count < 1) count = 1;
  if (count > 65535) count = 65535;
  if (oneRow) count = 1;
  // A server may describe rows far wider than any reply it could send.
  if (rowSize > limit || rowSize * count > limit) {
    CliSessionMessageSet(ca, "Memory allocation error");
    return -10001;
  }
  *rows = static_cast<int32_t>(count);
  return 0;
}
