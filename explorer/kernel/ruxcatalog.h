// The statement layer a collection reads the catalog through: the
// connection hands one out per refresh (ODBC there; a catalog double in
// the tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "explorer/kernel/ruxkernel.h"

// One column of a fetched row.
struct RuxCatalogValue {
  bool null = true;
  int64_t number = 0;
  std::u16string text;
};
using RuxCatalogRow = std::vector<RuxCatalogValue>;

class RuxCatalogStatement {
 public:
  virtual ~RuxCatalogStatement() = default;
  // Prepares the query (the connection replaces "$CSFU%"), binds the
  // parent's object id as parameter 1 and executes. A failure keeps its
  // diagnostics for RecordDiagnostics.
  virtual HRESULT Execute(const std::u16string& query, LONG parentId) = 0;
  // S_OK and the next row, S_FALSE at the end, or a failure.
  virtual HRESULT Fetch(RuxCatalogRow* row) = 0;
  // The diagnostics of the last failure, with the query text, into errors
  // (nothing when errors is null).
  virtual void RecordDiagnostics(IRuxErrors* errors, const std::u16string& query) = 0;
};

// A name as a string literal of generated SQL: quotes around, each single
// quote doubled.
std::u16string RuxQuoteLiteral(const std::u16string& text);
// Upper case as the kernel compares and stores names (ASCII and Latin-1).
char16_t RuxUpper(char16_t c);
// Names compare without regard to RuxUpper's case.
bool RuxSameName(const char16_t* a, size_t an, const char16_t* b, size_t bn);
