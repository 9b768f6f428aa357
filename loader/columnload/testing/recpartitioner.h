// A partitioner that records every domain and column piece it is given, as
// copies, under a lock (two agents call it). Tests only.
#pragma once

#include <stdint.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"

namespace loader::dcltesting {

// Stands in for a real partitioner by storing instead of sending: imports append a piece under the
// domain or column name, while the other logged calls become text lines in one list. Tests set the
// public result fields beforehand to steer what the caller sees, then read the maps afterwards.
// The lock covers the interface calls that record, but not Tokens or direct reads of the public
// fields, so read those only once the loading threads have finished.
class RecordingPartitioner : public IDataPartitioner {
 public:
  struct DomainPiece {
    int32_t maxLen, nbEle, chunkSize;
    std::string bytes;
  };
  struct ColumnPiece {
    int32_t nbRows, tokenSize;
    std::string bytes;
  };
  int32_t SetDestinations(std::unique_ptr<CPartDestination[]>, int32_t n, std::unique_ptr<IPartDestIdx>) override {
    return n;
  }
  int32_t Rollback() override { return 0; }
  int32_t End() override { return 0; }
  int32_t ImportDom(DOMAIN_HEADER* d) override {
    std::lock_guard<std::mutex> g(m_Lock);
    DomainPiece p{d->MaxLen, d->NbEle, d->ChunkSize, {}};
    // A null or empty chunk still records a piece, with its header numbers and no bytes, so
    // joining the pieces adds nothing for it.
    if (d->DataPtr && d->ChunkSize > 0) p.bytes.assign(static_cast<const char*>(d->DataPtr), d->ChunkSize);
    domains[d->DomName].push_back(p);
    return 0;
  }
  int32_t ImportCol(COLUMN_HEADER* c) override {
    std::lock_guard<std::mutex> g(m_Lock);
    ColumnPiece p{c->NbRows, c->TokenSize, {}};
    if (c->DataPtr && c->ChunkSize > 0) p.bytes.assign(static_cast<const char*>(c->DataPtr), c->ChunkSize);
    columns[c->ColName].push_back(p);
    return 0;
  }
  int32_t Begin(int32_t, const char* ddlFile, const char* table) override {
    std::lock_guard<std::mutex> g(m_Lock);
    calls.push_back(std::string("Begin ") + (ddlFile ? ddlFile : "") + "," + (table ? table : ""));
    return beginResult;
  }
  SESSION_PARAMS* GetTableHeader(int32_t destination) override {
    std::lock_guard<std::mutex> g(m_Lock);
    calls.push_back("GetTableHeader " + std::to_string(destination));
    // Null for any number but 0 shows a caller walking the destinations that there is just one.
    return destination == 0 ? &destination0 : nullptr;
  }
  int32_t IndexAndCommit(int32_t argument) override {
    std::lock_guard<std::mutex> g(m_Lock);
    calls.push_back("IndexAndCommit " + std::to_string(argument));
    return indexResult;
  }
  // The tokens of a column, all pieces joined (4-byte tokens).
  std::vector<uint32_t> Tokens(const std::string& column) {
    std::vector<uint32_t> t;
    // The lookup inserts an empty entry for an unknown name, so a misspelled column gives an empty
    // result, not an error.
    for (const ColumnPiece& p : columns[column]) {
      const size_t n = p.bytes.size() / 4;
      const size_t at = t.size();
      t.resize(at + n);
      // Pieces of 12 and 8 bytes give 3 and 2 tokens, the second copied to index 3. For an empty
      // piece, at equals the vector's size, and indexing there would be out of range.
      if (n) memcpy(&t[at], p.bytes.data(), n * 4);
    }
    return t;
  }
  std::map<std::string, std::vector<DomainPiece>> domains;
  std::map<std::string, std::vector<ColumnPiece>> columns;
  std::vector<std::string> calls;  // Begin, GetTableHeader, IndexAndCommit in order
  SESSION_PARAMS destination0{};   // its Table: the table to load
  int32_t beginResult = 0, indexResult = 0;

 private:
  std::mutex m_Lock;
};

}  // namespace loader::dcltesting
