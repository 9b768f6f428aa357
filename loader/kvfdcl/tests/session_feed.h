// A load session played the way the DCL layer drives the file writer: the
// table description, each domain's values in chunks, each column's tokens
// in chunks, then the end.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loader/kvfdcl/kvfdcl.h"

namespace kvftest {

struct ColSpec {
  std::string name;
  std::vector<uint32_t> tokens;
  bool close = true;  // a closing empty chunk; else the end closes it
};

struct DomSpec {
  std::string name;
  int32_t type = 0;     // 0 regular, 1 QBD, 2 Cardinal
  int32_t maxLen = 16;  // slot width of the chunks
  std::vector<std::string> values;
  std::vector<ColSpec> columns;
  bool close = true;     // a closing empty chunk; else its first column chunk ends it
  bool compress = false;  // slots without their NUL
};

class SessionTable {
 public:
  SessionTable(std::vector<DomSpec> domains, int64_t rows, void* handle) : domains_(std::move(domains)) {
    memset(&table_, 0, sizeof table_);
    strcpy(table_.name, "S.T");
    table_.Rows = rows;
    doms_.resize(domains_.size());
    cols_.resize(domains_.size());
    int32_t colId = 0;
    for (size_t i = 0; i < domains_.size(); ++i) {
      loader::DOMAIN_HEADER& d = doms_[i];
      memset(&d, 0, sizeof d);
      snprintf(d.DomName, sizeof d.DomName, "%s", domains_[i].name.c_str());
      d.DomIdx = static_cast<int32_t>(i) + 1;
      d.DomID = 100 + static_cast<int32_t>(i);
      d.MaxLen = domains_[i].maxLen;
      d.DomainType = domains_[i].type;
      d.NbColumns = static_cast<int32_t>(domains_[i].columns.size());
      cols_[i].resize(domains_[i].columns.size());
      for (size_t j = 0; j < cols_[i].size(); ++j) {
        loader::COLUMN_HEADER& c = cols_[i][j];
        memset(&c, 0, sizeof c);
        snprintf(c.DomName, sizeof c.DomName, "%s", domains_[i].name.c_str());
        snprintf(c.ColName, sizeof c.ColName, "%s", domains_[i].columns[j].name.c_str());
        c.DataType = 9;
        c.DataLen = domains_[i].maxLen;
        c.Scale = -1;
        c.Nulls = 1;
        c.DomIdx = d.DomIdx;
        c.ColId = colId++;
        c.ColIdx = c.ColId + 1;
        c.TokenSize = 4;
      }
      d.pColHdr = cols_[i].data();
    }
    table_.NbDomains = static_cast<int32_t>(domains_.size());
    table_.NbColumns = colId;
    table_.pDomHdr = doms_.data();
    session_.Table = &table_;
    session_.Handle = handle;
  }

  loader::SESSION_PARAMS* Session() { return &session_; }
  loader::TABLE_HEADER* Table() { return &table_; }
  loader::COLUMN_HEADER& Column(size_t d, size_t c) { return cols_[d][c]; }

  int32_t SendValues(size_t d, size_t from, size_t n) {
    const DomSpec& s = domains_[d];
    size_t w = static_cast<size_t>(s.maxLen);
    std::vector<char> slots(w * n, 0);
    for (size_t i = 0; i < n; ++i)
      memcpy(slots.data() + w * i, s.values[from + i].data(), std::min(w, s.values[from + i].size()));
    loader::DOMAIN_HEADER chunk = doms_[d];
    chunk.NbEle = static_cast<int32_t>(n);
    chunk.ChunkSize = static_cast<int32_t>(w * n);
    chunk.DataPtr = n ? slots.data() : nullptr;
    chunk.Compress = s.compress;
    return loader::KVFWriterImportDomain(&session_, &chunk);
  }

  int32_t SendTokens(size_t d, size_t c, const uint32_t* tokens, size_t n) {
    loader::COLUMN_HEADER chunk = cols_[d][c];
    chunk.NbRows = static_cast<int32_t>(n);
    chunk.ChunkSize = static_cast<int32_t>(4 * n);
    chunk.DataPtr = const_cast<uint32_t*>(tokens);
    return loader::KVFWriterImportColumn(&session_, &chunk);
  }

  // Every chunk after the begin: values in three chunks, tokens in chunks
  // of rowsPerChunk; false at the first failing import.
  bool SendAll(size_t rowsPerChunk = 100000) {
    for (size_t d = 0; d < domains_.size(); ++d) {
      const DomSpec& s = domains_[d];
      size_t n = s.values.size(), third = (n + 2) / 3;
      for (size_t at = 0; at < n; at += third)
        if (SendValues(d, at, std::min(third, n - at)) != 0) return false;
      if (n && s.close && SendValues(d, 0, 0) != 0) return false;
      for (size_t c = 0; c < s.columns.size(); ++c) {
        const std::vector<uint32_t>& t = s.columns[c].tokens;
        for (size_t at = 0; at < t.size(); at += rowsPerChunk)
          if (SendTokens(d, c, t.data() + at, std::min(rowsPerChunk, t.size() - at)) != 0)
            return false;
        if (s.columns[c].close && SendTokens(d, c, nullptr, 0) != 0) return false;
      }
    }
    return true;
  }

  // Begin, every chunk, end with ok and the level.
  bool Write(const std::string& path, const loader::KVF_KEY* key, int32_t level = 3) {
    if (loader::KVFWriterBegin(&session_, path.c_str(), key) != 0) return false;
    bool sent = SendAll();
    return loader::KVFWriterEnd(&session_, sent, level) && sent;
  }

 private:
  std::vector<DomSpec> domains_;
  loader::TABLE_HEADER table_;
  std::vector<loader::DOMAIN_HEADER> doms_;
  std::vector<std::vector<loader::COLUMN_HEADER>> cols_;
  loader::SESSION_PARAMS session_{};
};

// n sorted values "v0000000" ... and rows tokens cycling over 1 to n.
inline DomSpec SortedDomain(const std::string& name, size_t n, const std::vector<std::string>& cols,
                            size_t rows) {
  DomSpec d;
  d.name = name;
  for (size_t i = 0; i < n; ++i) {
    char v[32];
    snprintf(v, sizeof v, "v%07zu", i);
    d.values.push_back(v);
  }
  for (size_t c = 0; c < cols.size(); ++c) {
    ColSpec col;
    col.name = cols[c];
    for (size_t r = 0; r < rows; ++r)
      col.tokens.push_back(static_cast<uint32_t>((r * (c + 7) + r / 3) % (n + 1)));
    d.columns.push_back(std::move(col));
  }
  return d;
}

}  // namespace kvftest
