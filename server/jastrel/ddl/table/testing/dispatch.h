// A statement dispatch for the DDL's tests until the request front end
// exists: ddlTestDispatch parses the text with the real ParseSQL, finds the root's statement kind in ddlTestStatements and
// calls its entry with the chunk source and the text. It answers the row's
// completion code, or the code of an error the entry raised (-1 for any
// other exception), or -1 for a kind without a row. ddlTestDispatchInstall
// hands it to the dictionary's ProcCmd double (ddNeighbours().dispatch).
// CREATE TABLE (2010, 2047) runs ddlCreateTable, CREATE TABLE AS SELECT
// (2022) ddlCreSelect with the headings, DROP TABLE (2012)
// ddlDropTable, ALTER TABLE (2026) ddlAlterTable, CREATE VIEW (1059) ddlCreateView with the parser's
// headings, CREATE ... PARTITION BY (2021) ddlCreatePartition, DROP VIEW
// (1100) ddlDropView, the dimension statements (2031, 2034, 2032, 2019), CREATE SNAPSHOT TABLE (1081)
// ddlCreateSnapshot with the headings, REFRESH (2018) and DROP SNAPSHOT
// TABLE (1083); the data changes INSERT (2015, 2033) and DELETE (2017) are
// recorded in ddlTestChanges and answered as it is set; SET TRANSACTION (2509)
// runs dclSetIsolation, GRANT (352) ddlGrantPriv, REVOKE (353) ddlRevokePriv;
// the routine entries: 2091, 2092, 2080, 2099, 2097, 2161 and 2112; the
// domain statements; CREATE SCHEMA (2150), SET SCHEMA (2508), DROP SCHEMA
// (2229).
// Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/util/chunk.h"

struct envblock;

using DdlTestEntry = int64_t (*)(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery);
struct DdlTestStatement {
  int64_t tag;         // the root's statement kind
  DdlTestEntry entry;  // the DDL entry
  int64_t completion;  // the completion code reported on success
};
std::vector<DdlTestStatement>& ddlTestStatements();

// The data changes the dispatch received: each text with the session's
// current schema and superuser flag as it ran; the one numbered failAt
// (from 1) raises failCode. ddlTestDispatchInstall clears it.
struct DdlTestChange {
  std::string text, schema;
  int64_t supper;
};
struct DdlTestChanges {
  std::vector<DdlTestChange> seen;
  int64_t failAt = 0;
  int64_t failCode = -61;
};
DdlTestChanges& ddlTestChanges();

int64_t ddlTestDispatch(envblock* envptr, const char* pszQuery);
// Installs the dispatch and puts the table back as it starts.
void ddlTestDispatchInstall();
