// The catalog function's statement text (columns, six pattern strings)
// against one hand-written concatenation of the same pieces with the same
// quote doubling.
#include <benchmark/benchmark.h>

#include <string>

#include "server/jastrel/api/api.h"

namespace {

// Only entries 1 to 3 appear in the hand-built text; the other entries go to the catalog call
// alone.
const char* const kStrings[6] = {"", "SHOP", "EMP%", "NAME_", "", ""};

// Appends to what is already in out, folding ASCII a-z to upper case by subtracting 32 and writing
// each quote twice: it's becomes 'IT''S'. Bytes outside a-z pass through unchanged, and s must be
// a non-null, terminated string.
void doubled(std::string* out, const char* s) {
  out->push_back('\'');
  for (; *s; s++) {
    const char c = *s >= 'a' && *s <= 'z' ? static_cast<char>(*s - 32) : *s;
    out->push_back(c);
    if (c == '\'') out->push_back('\'');
  }
  out->push_back('\'');
}

void BM_catalog_text_columns(benchmark::State& state) {
  CatalogInfo info{};
  info.Function = 2;
  info.szParam1 = kStrings[0];
  info.szParam2 = kStrings[1];
  info.szParam3 = kStrings[2];
  info.szParam4 = kStrings[3];
  info.szParam5 = kStrings[4];
  info.szParam6 = kStrings[5];
  // Declared outside the loop, as in the hand-written version, so both sides can reuse one buffer
  // across iterations.
  std::string out;
  const char* error = nullptr;
  for (auto _ : state) {
    CorvaneCatalogText(&info, true, &out, &error);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_catalog_text_columns);

void BM_hand_concatenation(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    // The appends below only add text, so without this the statement would grow with each
    // iteration.
    out.clear();
    out += "SELECT S.name TABLE_SCHEM, T.name TABLE_NAME, C.name COLUMN_NAME, C.datatype DATA_TYPE, "
           "C.length COLUMN_SIZE, C.scale DECIMAL_DIGITS, NN.type NULLABLE, C.remarks REMARKS, "
           "C.colno ORDINAL_POSITION, D.type TYPE_NAME FROM system.schemas S JOIN system.tables T ON "
           "S.schemaid = T.schemaid JOIN system.columns C ON T.tableid = C.tableid LEFT JOIN (SELECT K.tableid, "
           "K.colno, N.type FROM system.constraintcols K, system.constraints N WHERE K.constraintid = "
           "N.constraintid AND N.type = 'NN') NN ON NN.tableid = C.tableid AND NN.colno = C.colno JOIN "
           "system.datatypes D ON D.datatype = C.datatype WHERE S.name = ";
    // The schema is compared with =, so % and _ are ordinary characters here; the table and column
    // patterns below go through LIKE, where NAME_ matches NAME1.
    doubled(&out, kStrings[1]);
    out += " AND T.name LIKE ";
    doubled(&out, kStrings[2]);
    out += " ESCAPE '\\' AND C.name LIKE ";
    doubled(&out, kStrings[3]);
    // Sort key 9 is the ninth selected column, C.colno, so columns come out in table order within
    // each schema and table.
    out += " ESCAPE '\\' ORDER BY 1, 2, 9";
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_hand_concatenation);

}  // namespace
