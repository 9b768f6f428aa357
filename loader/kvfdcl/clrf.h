// Internals of the file object: the block buffer pool and the checker's
// per-thread object.
#pragma once

#include "loader/kvfdcl/lrf.h"

namespace loader {

// A name or path into a field of size bytes, cut there; null gives "".
void CopyName(char* to, size_t size, const char* from);

// Elements of kKVFBlockBufferSize bytes, shared by every file object.
CLFMem1Pool& KVFBlockBufferPool();

// One checker thread's view of the file.
class CKVFChecker : public CCLRF {
 public:
  CKVFChecker(int32_t mode, CCritSect* printLock) : m_Mode(mode), m_pPrintLock(printLock) {
    m_Line[0] = m_Error[0] = 0;
  }
  bool CheckDomain(int32_t domain);
  bool CheckColumn(int32_t domain, int32_t column);
  bool CheckBlockDescs(int64_t listPos, int64_t expected, bool column);
  // The bounds record read into texts (two per block) and checked in itself.
  int32_t CheckBounds(CStringStore* texts);
  bool VerifyStoredBlocks();
  // Order and length of the values, and each block's first and last value
  // against its bounds.
  bool CheckDomainValues(const CStringStore& bounds);
  bool CheckColumnTokens();
  void FlushReport();
  void SetFileSize(int64_t size) { m_FileSize = size; }
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  int32_t m_Mode;
  CCritSect* m_pPrintLock;
  int64_t m_FileSize = 0;
  char m_Line[2048];
  char m_Error[2048];
};

}  // namespace loader
