// The session's compressed column file: the writer opened by the first
// import chunk, fed every chunk, finished and checked by the index phase or
// the commit, discarded otherwise.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "loader/columnload/dclint.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

namespace {

// The DCL settings of the file layer, read when a writer opens.
void applySettings() {
  int32_t v = 0;
  if (CliConfigGetInt(&v, "DCL", "VERBOSE") > 0 && v >= 0 && v <= 4) SetKVFVerbose(v);
  v = 0;
  if (CliConfigGetInt(&v, "DCL", "KVFCODER") > 0 && (v == 0 || v == 1 || v == 2 || v == 9)) SetKVFCoderLimit(v);
}

// CHECK_KVF: 0 goes to the writer as it is (its default check).
int32_t checkLevel() {
  int32_t v = 0;
  if (CliConfigGetInt(&v, "DCL", "CHECK_KVF") <= 0 || v < 0 || v > 3) return 3;
  return v;
}

int32_t refusal(SESSION_PARAMS* s, const DCL_HANDLE* h, const void* chunk, const char* missing, bool import) {
  if (!h) return DclFail(s, "Invalid session");
  if (!chunk) return DclFail(s, missing);
  if (import && !h->Import) return DclFail(s, "Not in import mode");
  if (!import && !h->Export) return DclFail(s, "Not in export mode");
  return kDclOk;
}

}  // namespace

int32_t KVF_BeginWrite(SESSION_PARAMS* s, DCL_HANDLE* h) {
  if (!h) return DclFail(s, "Invalid session");
  if (!s->Table) return DclFail(s, "No TABLE_HEADER");
  std::lock_guard<std::mutex> guard(h->mutex);
  if (h->KvfStarted || !h->Import) return kDclOk;
  applySettings();
  KVF_KEY key{};
  if (h->KeyBits > 0) {
    memcpy(key.key, h->Key, sizeof key.key);
    key.bits = static_cast<uint32_t>(h->KeyBits);
    key.level = static_cast<uint32_t>(h->KeyLevel);
  }
  int32_t rc = KVFWriterBegin(s, h->KvfPath, &key);
  memset(&key, 0, sizeof key);
  if (rc < 0) return DclFailf(s, "KVF: Cannot initialize (%.264s)", s->Table->name);
  h->KvfStarted = 1;
  return kDclOk;
}

int32_t KVF_ImportDomain(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* chunk) {
  int32_t rc = refusal(s, h, chunk, "No DOMAIN_HEADER", true);
  if (rc == kDclOk) rc = KVF_BeginWrite(s, h);
  if (rc < 0) return rc;
  if (KVFWriterImportDomain(s, chunk) < 0) return DclFail(s, "KVF: Write error (ImportDomain)");
  return kDclOk;
}

int32_t KVF_ImportColumn(SESSION_PARAMS* s, DCL_HANDLE* h, COLUMN_HEADER* chunk) {
  int32_t rc = refusal(s, h, chunk, "No COLUMN_HEADER", true);
  if (rc == kDclOk) rc = KVF_BeginWrite(s, h);
  if (rc < 0) return rc;
  if (KVFWriterImportColumn(s, chunk) < 0) return DclFail(s, "KVF: Write error (ImportColumn)");
  return kDclOk;
}

int32_t KVF_Finish(SESSION_PARAMS* s, DCL_HANDLE* h) {
  if (!h) return DclFail(s, "Invalid session");
  int32_t rc = kDclOk;
  if (h->Import && h->KvfStarted && !KVFWriterEnd(s, true, checkLevel()))
    rc = DclFail(s, "KVF: An error occurred when saving");
  h->KvfStarted = 0;
  return rc;
}

int32_t KVF_EndTransaction(SESSION_PARAMS* s, DCL_HANDLE* h, int32_t option) {
  if (!h) return DclFail(s, "Invalid session");
  if (option == 2) return KVF_Finish(s, h);
  if (option != 0 && option != 1) return DclFail(s, "Invalid transaction option");
  if (h->KvfStarted) KVFWriterEnd(s, false, 0);
  h->KvfStarted = 0;
  return kDclOk;
}

int32_t KVF_ExportDomain(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* domain) {
  int32_t rc = refusal(s, h, domain, "No DOMAIN_HEADER", false);
  return rc < 0 ? rc : DclFail(s, "Cannot export from KVF");
}

int32_t KVF_ExportColumn(SESSION_PARAMS* s, DCL_HANDLE* h, COLUMN_HEADER* column) {
  int32_t rc = refusal(s, h, column, "No COLUMN_HEADER", false);
  return rc < 0 ? rc : DclFail(s, "Cannot export from KVF");
}

int32_t KVF_ExportBlob(SESSION_PARAMS* s, DCL_HANDLE* h, DOMAIN_HEADER* domain) {
  int32_t rc = refusal(s, h, domain, "No DOMAIN_HEADER", false);
  return rc < 0 ? rc : DclFail(s, "Cannot export blob from KVF file");
}

// A library call must not end the loader mid-load (a server load may be
// open on another session): the text is printed and the call refused; the
// caller rolls back.
int32_t KVF_ImportBlob(SESSION_PARAMS* s, DCL_HANDLE*) {
  fputs("dcl_kvf KVF_ImportBlob(); not supported\n", stdout);
  fflush(stdout);
  return DclFail(s, "Operation not supported", "HYC00");
}

}  // namespace loader
