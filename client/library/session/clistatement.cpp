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

int32_t CliCommandFunction(engapica* ca, CliSession* session, int32_t command, int32_t returnCode,
                           int32_t keepTransaction) {
  static const struct {
    int32_t code, function;
  } kFunctions[] = {{10001, 4},  {10002, 3},  {10005, 14}, {10006, 13}, {10009, 13}, {10007, 2},
                    {10010, 15}, {10013, 16}, {10014, 17}, {10015, 18}, {10016, 19}, {10020, 20},
                    {10021, 21}, {10040, 22}, {10061, 11}, {10064, 5},  {10066, 9},  {10070, 12},
                    {10072, 10}};
  int32_t function = 0;
  if (command == CORVANE_API_COMMAND && returnCode >= 0) {
    function = ca->nColumns > 0 ? 1 : 0;
    for (const auto& f : kFunctions)
      if (f.code == returnCode) function = f.function;
  }
  ca->Function = function;
  // The statement ended the transaction on the server.
  if ((returnCode == 10020 || returnCode == 10021) && !keepTransaction) CliSessionResetTransaction(session);
  return function;
}
