/*
 * Keeps each block as a small header pointing to separately allocated bytes, so the handle stays
 * the same when GlobalReAlloc moves the data. The header holds the size the caller asked for, and
 * a count that GlobalLock raises and GlobalUnlock lowers.
 */
#include "platform/afx/afxmem.h"

#include <cstdlib>
#include <cstring>
#include <memory>

struct HGLOBAL__ {
  BYTE* data = nullptr;
  size_t size = 0;
  int locks = 0;
};

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > AFX_MAX_GLOBAL_BLOCK) return nullptr;
  // A zero-byte block still has an address, as the system gives one.
  void* data = (flags & GMEM_ZEROINIT) != 0 ? calloc(bytes == 0 ? 1 : bytes, 1) : malloc(bytes == 0 ? 1 : bytes);
  if (data == nullptr) return nullptr;
  auto block = std::make_unique<HGLOBAL__>();
  block->data = static_cast<BYTE*>(data);
  block->size = bytes;
  return block.release();
}

HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags) {
  if (block == nullptr || bytes > AFX_MAX_GLOBAL_BLOCK) return nullptr;
  void* data = realloc(block->data, bytes == 0 ? 1 : bytes);
  if (data == nullptr) return nullptr;
  block->data = static_cast<BYTE*>(data);
  // Has to run while block->size is still the old one: growing from 10 to 16 clears the last 6
  // bytes.
  if ((flags & GMEM_ZEROINIT) != 0 && bytes > block->size) memset(block->data + block->size, 0, bytes - block->size);
  block->size = bytes;
  return block;
}

void* GlobalLock(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL block) {
  if (block == nullptr || block->locks == 0) return FALSE;
  // TRUE means still locked: after two locks the first unlock gives TRUE and the second FALSE.
  return --block->locks != 0;
}

size_t GlobalSize(HGLOBAL block) { return block == nullptr ? 0 : block->size; }

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block != nullptr) {
    free(block->data);
    std::unique_ptr<HGLOBAL__> owner(block);
  }
  return nullptr;
}

