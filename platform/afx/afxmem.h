// Movable memory blocks (GlobalAlloc and its companions): headless, so the
// component object layer's streams and data objects and the window layer's
// clipboard and DIBs share one kind of block.
#pragma once

#include <cstddef>

#include "platform/afx/afxtypes.h"

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
constexpr UINT GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040, GHND = 0x0042;
// The largest block the layer hands out; a larger request answers null as an
// exhausted memory would (the DIB code relies on null for out of memory).
constexpr size_t AFX_MAX_GLOBAL_BLOCK = size_t{1} << 30;

// A block of `bytes` (zero-filled with GMEM_ZEROINIT); null when out of
// memory or above AFX_MAX_GLOBAL_BLOCK. The caller frees it with GlobalFree.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Resizes keeping the content (growth zero-filled with GMEM_ZEROINIT); the
// same handle, or null with the block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);
// The block's bytes (counted locks; the address never moves here).
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Frees; returns null.
HGLOBAL GlobalFree(HGLOBAL block);

