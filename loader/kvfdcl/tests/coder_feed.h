// Writer chunks and a coder run the way the writer channel drives one: for
// the coders' tests and their benchmark.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loader/kvfdcl/codedata.h"

namespace kvftest {

using Chunk = std::vector<uint8_t>;

inline Chunk MakeChunk(uint32_t width, uint32_t count, const void* data) {
  Chunk c(sizeof(loader::KVF_CHUNK_HEAD) + size_t{width} * count);
  loader::KVF_CHUNK_HEAD head{width, count};
  memcpy(c.data(), &head, sizeof head);
  memcpy(c.data() + sizeof head, data, size_t{width} * count);
  return c;
}

// Table "T": domain "D" (kind, nVal) with columns "C1" to "Cn".
inline void DescribeTable(loader::AbHeader* h, int32_t kind, int32_t nVal, int32_t columns) {
  h->format.SetCurrent();
  h->domainCount = 1;
  strcpy(h->tableName, "T");
  h->AllocDomains();
  loader::AbDomain& d = h->domains[0];
  strcpy(d.name, "D");
  d.DomID = 1;
  d.nCol = columns;
  d.kind = kind;
  d.nVal = nVal;
  d.AllocColumns();
  for (int32_t i = 0; i < columns; ++i)
    snprintf(d.columns[static_cast<size_t>(i)].name, loader::kKVFNameSize, "C%d", i + 1);
}

struct CoderRun {
  int32_t status = 0;
  std::string message;
  std::vector<loader::KVF_BLOCK_DESC> descs;
  std::vector<std::string> bounds;
};

// Every chunk and the end item queued, then one run; column -1 codes the
// domain's values.
template <class Coder>
CoderRun FeedCoder(loader::CIO* io, loader::AbHeader* h, loader::CCritSect* writeLock,
                   int32_t column, std::vector<Chunk>& chunks, int32_t nExe) {
  loader::CLFFifo filled(static_cast<int32_t>(chunks.size()) + 2);
  loader::CLFFifo free(static_cast<int32_t>(chunks.size()) + 2);
  bool closed = false;
  for (Chunk& c : chunks) filled.Put(c.data(), closed);
  filled.Put(nullptr, closed);
  loader::CData3 source;
  Coder coder;
  coder.SetQueues(&filled, &free);
  CoderRun r;
  if (!coder.Init(io, &source, h, nExe)) return r.status = -100, r;
  coder.SetWriteLock(writeLock);
  if (!coder.Start(0, &h->domains[0], 0, column, true)) return r.status = -101, r;
  coder.Wait();
  r.status = coder.Status();
  r.message = coder.GetErrorText();
  for (uint32_t i = 0; i < coder.Descs().Count(); ++i) r.descs.push_back(coder.Descs()[i]);
  for (uint32_t i = 0; i < coder.Bounds().Count(); ++i) r.bounds.push_back(coder.Bounds()[i]);
  coder.FreeBuffers();
  return r;
}

}  // namespace kvftest
