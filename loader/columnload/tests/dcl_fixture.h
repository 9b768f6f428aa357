// A small table description and session for the DCL tests, and a dcl.trc
// switched on at a chosen level in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"

namespace dcltest {

struct ColumnSpec {
  const char* name;
  int32_t dataType;
  int32_t nulls;
};

struct DomainSpec {
  const char* name;
  int32_t maxLen;
  int32_t domainType;
  int32_t collTab;
  std::vector<ColumnSpec> columns;
};

// The caller's description (flag 0x2) of one table.
class TestTable {
 public:
  // Builds linked headers: the table points into doms_, and each domain into its own vector in
  // cols_. Both outer vectors get their full size before a pointer is taken, since later growth
  // would move the headers. A copy of the object would still point at the original's headers.
  explicit TestTable(std::vector<DomainSpec> domains) : specs_(std::move(domains)) {
    doms_.resize(specs_.size());
    cols_.resize(specs_.size());
    int32_t colId = 0;
    for (size_t i = 0; i < specs_.size(); i++) {
      const DomainSpec& s = specs_[i];
      loader::DOMAIN_HEADER& d = doms_[i];
      d = {};
      snprintf(d.DomName, sizeof d.DomName, "%s", s.name);
      // Domains count from 1. ColId runs from 0 across the whole table and ColIdx is one higher,
      // so the first column of a second domain follows on from the last one of the first.
      d.DomIdx = d.DomID = static_cast<int32_t>(i + 1);
      d.CollTab = s.collTab;
      d.collationTable = loader::CollationTable(s.collTab);
      d.MaxLen = s.maxLen;
      d.DomainType = s.domainType;
      d.NbColumns = static_cast<int32_t>(s.columns.size());
      cols_[i].resize(s.columns.size());
      for (size_t c = 0; c < s.columns.size(); c++) {
        loader::COLUMN_HEADER& h = cols_[i][c];
        h = {};
        snprintf(h.DomName, sizeof h.DomName, "%s", s.name);
        snprintf(h.ColName, sizeof h.ColName, "%s", s.columns[c].name);
        h.DataType = s.columns[c].dataType;
        h.DataLen = s.maxLen;
        h.Nulls = s.columns[c].nulls;
        h.DomIdx = d.DomIdx;
        h.ColId = colId++;
        h.ColIdx = h.ColId + 1;
        h.TokenSize = 4;
      }
      d.pColHdr = cols_[i].data();
    }
    table_ = {};
    snprintf(table_.name, sizeof table_.name, "T");
    table_.NbDomains = static_cast<int32_t>(doms_.size());
    table_.NbColumns = colId;
    table_.pDomHdr = doms_.data();
  }

  loader::TABLE_HEADER* Table() { return &table_; }
  loader::DOMAIN_HEADER& Domain(size_t d) { return doms_[d]; }
  loader::COLUMN_HEADER& Column(size_t d, size_t c) { return cols_[d][c]; }

  // A domain chunk of fixed-width slots holding the given values.
  loader::DOMAIN_HEADER DomainChunk(size_t d, const std::vector<std::string>& values, int32_t slot = 0) {
    // Starts from a copy of the described header, so a test can change the chunk's name or flags
    // without touching the description. The data stays in buffers_, so the chunk must not outlive
    // this object.
    loader::DOMAIN_HEADER h = doms_[d];
    h.pColHdr = nullptr;
    h.NbColumns = 0;
    // A slot of 0 means the domain's own MaxLen. Longer values are cut to the slot and shorter
    // ones padded with zero bytes.
    if (slot == 0) slot = h.MaxLen;
    auto& buf = buffers_.emplace_back(values.size() * static_cast<size_t>(slot), '\0');
    for (size_t i = 0; i < values.size(); i++)
      memcpy(buf.data() + i * static_cast<size_t>(slot), values[i].data(),
             std::min(values[i].size(), static_cast<size_t>(slot)));
    // In a chunk MaxLen is the distance between slots, so it has to follow a slot width given by
    // the caller.
    h.MaxLen = slot;
    h.NbEle = static_cast<int32_t>(values.size());
    h.ChunkSize = static_cast<int32_t>(buf.size());
    h.DataPtr = values.empty() ? nullptr : buf.data();
    return h;
  }

  // A column chunk of tokens of the given width.
  loader::COLUMN_HEADER ColumnChunk(size_t d, size_t c, const std::vector<int64_t>& tokens, int32_t width = 4) {
    loader::COLUMN_HEADER h = cols_[d][c];
    auto& buf = buffers_.emplace_back(tokens.size() * static_cast<size_t>(width), '\0');
    for (size_t i = 0; i < tokens.size(); i++) {
      int64_t v = tokens[i];
      char* at = buf.data() + i * static_cast<size_t>(width);
      // Each token is narrowed to the width before its bytes are copied, which keeps its sign: -5
      // at width 1 is the byte 0xFB. Any width other than 1, 2, 4 or 8 leaves zeros.
      if (width == 1) { int8_t x = static_cast<int8_t>(v); memcpy(at, &x, 1); }
      if (width == 2) { int16_t x = static_cast<int16_t>(v); memcpy(at, &x, 2); }
      if (width == 4) { int32_t x = static_cast<int32_t>(v); memcpy(at, &x, 4); }
      if (width == 8) memcpy(at, &v, 8);
    }
    h.TokenSize = width;
    h.NbRows = static_cast<int32_t>(tokens.size());
    h.ChunkSize = static_cast<int32_t>(buf.size());
    h.DataPtr = tokens.empty() ? nullptr : buf.data();
    return h;
  }

 private:
  std::vector<DomainSpec> specs_;
  std::vector<loader::DOMAIN_HEADER> doms_;
  std::vector<std::vector<loader::COLUMN_HEADER>> cols_;
  std::deque<std::string> buffers_;  // a deque: earlier chunks keep their bytes where they are
  loader::TABLE_HEADER table_{};
};

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A zeroed session record with the caller's table.
inline std::unique_ptr<loader::SESSION_PARAMS> NewSession(loader::TABLE_HEADER* table) {
  auto s = std::make_unique<loader::SESSION_PARAMS>();
  // Leaves Handle null, the state of a session that has not begun.
  memset(s.get(), 0, sizeof *s);
  s->Table = table;
  return s;
}

// Keeps the path pointer as it is, so the caller's string must live as long as the parameters are
// used.
inline loader::DCL_PARAMS Params(int32_t flags, const char* kvfPath = nullptr) {
  loader::DCL_PARAMS p{};
  p.Flags = flags;
  p.szTable = "T";
  p.szKVFPath = kvfPath;
  return p;
}

// dcl.trc at a level in a fresh folder; Text() closes it and gives its bytes.
class TraceScope {
 public:
  explicit TraceScope(int level) {
    // Closes any open trace and drops the cached configuration first, so that the next call reads
    // the settings written below.
    loader::DCL_TraceReset();
    CliConfigCacheReset();
    // The stream is a temporary, so the file is closed and complete before the environment points
    // to it.
    std::ofstream(dir_.file("corvane.ini"))
        << "[Trace]\nDCLTrace=" << level << "\nTraceDestination=" << dir_.path() << "\n";
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
  }
  ~TraceScope() {
    // The trace is closed while its folder still exists. The environment is restored before the
    // cache is dropped, since a cache filled in between would keep the test's settings.
    loader::DCL_TraceReset();
    env_.reset();
    CliConfigCacheReset();
  }
  std::string Text() {
    // The reset closes the trace, so its text is complete on disk before it is read.
    loader::DCL_TraceReset();
    return ReadWholeFile(dir_.file("dcl.trc"));
  }

 private:
  TempDir dir_;
  std::unique_ptr<EnvScope> env_;
};

// Addresses, start and end stamps and elapsed times vary from run to run.
inline std::string Masked(std::string text) {
  // The replacements keep the labels and their spacing, so the layout is still compared: "Handle:
  // 0x7f12" becomes "Handle:  <handle>".
  text = std::regex_replace(text, std::regex("Tracing (started|terminated) on [^\n]*"), "Tracing $1 on <time>");
  text = std::regex_replace(text, std::regex("(Handle: +)0x[0-9a-f]+"), "$1<handle>");
  text = std::regex_replace(text, std::regex("[0-9A-F]{16}"), "<addr>");
  text = std::regex_replace(text, std::regex("Total time: +[0-9.]+s"), "Total time: <secs>s");
  return text;
}

}  // namespace dcltest
