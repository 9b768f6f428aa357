// The dispatch's diagnostics area and the catalog's blob reader for the tests
// of the layers below them. Linking this library installs its diagnostics
// double (the first condition kept, the last one recorded field by field);
// the first standinBlobPut installs its blob reader. Tests only.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/util/diagmng.h"

// The double's diagnostics entries (a double of a higher layer that records
// conflicts of its own combines them with its entries).
const diagServices& standinDiagServices();

// Last condition the double recorded.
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
// Kind of the last area the double started.
int64_t standinLastDiagKind();

// Blobs the double's catalog serves through XSetBlobQuery; an unknown blob
// raises "blob not found in system.blobs". The reset forgets them all and
// the last condition.
void standinBlobPut(int64_t blobid, const std::string& bytes);
void standinBlobReset();

// Points x_dbdesc (while null) at four zeroed database slots of the tests,
// as the global allocation would; their contents stay the tests' to reset.
void standinTables();
