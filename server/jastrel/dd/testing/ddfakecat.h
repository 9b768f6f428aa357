// The numbered catalog queries analysis runs, answered from canned rows a
// test registers, for programs linked with the fake dictionary in place of
// the catalog library. Inputs and outputs are integers of the widths the
// caller passes. catRunQueryMultRows answers every row registered for its
// inputs, in the order registered; a query left unfinished is released with
// the qepQdFreeQep entry of the catalog's service table (catUp), which this
// library defines for such programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One row of query queryId for the inputs in (several rows are kept in order).
void ddFakeCatRow(int64_t queryId, std::vector<int64_t> in, std::vector<int64_t> out);
// Forgets every canned row; the runs counted so far restart at 0.
void ddFakeCatReset();
int64_t ddFakeCatRuns(int64_t queryId);
// Every catRunQuery of queryId since the reset, in order: its inputs (a blob
// input as its size) and the bytes of its blob input, if any.
struct ddFakeCatCall {
  std::vector<int64_t> in;
  std::string blob;
};
std::vector<ddFakeCatCall> ddFakeCatCalls(int64_t queryId);
// Multi-row queries still open (neither read to their end nor released).
int64_t ddFakeCatOpen();
// Unfinished multi-row queries released through qepQdFreeQep.
int64_t ddFakeCatReleased();
