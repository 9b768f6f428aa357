// The recorder of the diagnostics area and the catalog's blob reader for the
// tests of the layers below them. Linking this library installs the recorder
// (diagSetRecorder): the real area records as always, and the last condition
// asked for is kept field by field; a test's bare header (a diagHeader of its
// own, no records) counts its conditions in sNumber and diagInit zeroes it.
// The first standinBlobPut installs the blob reader. Tests only.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/util/diagmng.h"

// The recorder (a test's own recorder calls it to keep these accessors).
const diagRecorder& standinRecorder();

// Last condition diagAddCond was asked for.
struct StandinCond {
  std::string sqlstate;
  int64_t objtype;
  std::string text;
  int64_t objid = 0;
  std::string schema;
  int64_t optid = 0;
};
const StandinCond& standinLastCond();
// Object name of that condition.
const std::string& standinLastCondObjname();
// Kind of the last diagInit.
int64_t standinLastDiagKind();

// Blobs the double's catalog serves through XSetBlobQuery; an unknown blob
// raises "blob not found in system.blobs". The reset forgets them all and
// the last condition.
void standinBlobPut(int64_t blobid, const std::string& bytes);
void standinBlobReset();

// Points x_dbdesc (while null) at four zeroed database slots of the tests,
// as the global allocation would; their contents stay the tests' to reset.
void standinTables();
