// The table and input of the column loader tests: three VARCHAR(7)
// columns over two domains, rows with nulls, and the model the domain
// values and tokens must match.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/engine.h"
#include "loader/columnload/tabledata.h"
#include "loader/columnload/testing/recpartitioner.h"

namespace loader::accum_fixture {

namespace fs = std::filesystem;
using loader::dcltesting::RecordingPartitioner;

inline const std::string kNullValue = "\x7f";

// Three VARCHAR(7) columns: C0 and C1 over domain D0, C2 over D1; phase 0
// then phase 1 into a recording partitioner.
struct Table {
  Table() {
    CreateErrorManager(nullptr);
    char tmpl[] = "/tmp/accum_tests_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    const char* dn[2] = {"D0", "D1"};
    const int32_t per[2] = {2, 1};
    int32_t c = 0;
    for (int32_t d = 0; d < 2; d++) {
      DOMAIN_HEADER& h = doms[d];
      snprintf(h.DomName, sizeof h.DomName, "%s", dn[d]);
      h.DomIdx = d + 1;
      h.NbColumns = per[d];
      h.pColHdr = &cols[c];
      for (int32_t k = 0; k < per[d]; k++, c++) {
        COLUMN_HEADER& ch = cols[c];
        snprintf(ch.ColName, sizeof ch.ColName, "C%d", c);
        snprintf(ch.DomName, sizeof ch.DomName, "%s", dn[d]);
        ch.DataType = 9;
        ch.DataLen = 7;
        ch.Nulls = 1;
        ch.DomIdx = d + 1;
        ch.ColId = c;
      }
    }
    snprintf(table.name, sizeof table.name, "T");
    table.NbColumns = 3;
    table.NbDomains = 2;
    table.pDomHdr = doms;
  }
  ~Table() {
    CAccumulator::SetBlockSizeForTests(0);
    DestroyErrorManager();
    fs::remove_all(root);
  }
  std::string root;
  DOMAIN_HEADER doms[2] = {};
  COLUMN_HEADER cols[3] = {};
  TABLE_HEADER table{};
};

// The driver's side: rows[c] of table column c, sent in chunks with the
// input columns in the given order and widths.
struct Input {
  std::vector<std::vector<std::string>> rows{3};
  std::vector<int32_t> order{0, 1, 2};
  std::vector<int32_t> width{8, 6, 8};

  sqlda* Describe(int32_t at, int32_t n, std::vector<std::string>* store) {
    area.assign(SQLDASIZE(3), 0);
    auto* a = reinterpret_cast<sqlda*>(area.data());
    a->sqln = a->sqld = 3;
    a->sqlrows = n;
    store->assign(3, {});
    for (int32_t i = 0; i < 3; i++) {
      const int32_t c = order[static_cast<size_t>(i)], w = width[static_cast<size_t>(i)];
      std::string& s = (*store)[static_cast<size_t>(i)];
      s.assign(static_cast<size_t>(n * w), '\0');
      for (int32_t r = 0; r < n; r++) {
        const std::string& v = rows[static_cast<size_t>(c)][static_cast<size_t>(at + r)];
        memcpy(&s[static_cast<size_t>(r * w)], v.data(), std::min<size_t>(v.size(), static_cast<size_t>(w)));
      }
      snprintf(a->sqlvar[i].sqlname, sizeof a->sqlvar[i].sqlname, "C%d", c);
      a->sqlvar[i].sqllen = w;
      a->sqlvar[i].sqldata = s.data();
    }
    return a;
  }
  std::vector<char> area;
};

inline std::vector<std::string> MixedRows(std::mt19937& g, int32_t n, int32_t distinct) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < n; i++) {
    const uint32_t r = g() % static_cast<uint32_t>(distinct + 1);
    rows.push_back(r == 0 ? kNullValue : "v" + std::to_string(r * 7919 % 10000));
  }
  return rows;
}

// Domain values and every row's token against a model: sorted distinct
// non-null values, tokens their ranks, 0 for null.
inline void ExpectLoaded(RecordingPartitioner& rec, const Input& in, const std::string& dom, std::vector<int32_t> columns) {
  std::map<std::string, uint32_t> model;
  for (int32_t c : columns)
    for (const std::string& v : in.rows[static_cast<size_t>(c)])
      if (v != kNullValue) model[v] = 0;
  uint32_t t = 0;
  std::string values;
  for (auto& [v, tok] : model) {
    tok = ++t;
    values += v + std::string(8 - v.size(), '\0');
  }
  std::string sent;
  for (const auto& p : rec.domains[dom]) sent += p.bytes;
  EXPECT_EQ(sent, values) << dom;
  for (int32_t c : columns) {
    std::vector<uint32_t> want;
    for (const std::string& v : in.rows[static_cast<size_t>(c)]) want.push_back(v == kNullValue ? 0 : model[v]);
    EXPECT_EQ(rec.Tokens("C" + std::to_string(c)), want) << c;
  }
}

}  // namespace loader::accum_fixture
