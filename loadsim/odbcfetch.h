// The sampler's ODBC calls, apart from the class library's headers (the
// driver manager's types clash with them).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// What the fetch hands its caller: the columns once, then one line per row.
class OdbcSampleSink {
 public:
  // Names, column sizes (S) and slot widths (S + 1); false stops the fetch.
  virtual bool Columns(const std::vector<std::string>& names, const std::vector<uint32_t>& sizes,
                       const std::vector<uint32_t>& slots) = 0;
  virtual void Line(const std::string& line) = 0;

 protected:
  ~OdbcSampleSink() = default;
};

// Connects (no prompt), runs the query and fetches at most budget(W) + 1
// rows, each column right-aligned in its size, CR LF after each line. False
// when nothing was fetched because a step before the columns failed.
bool FetchOdbcSample(const std::string& connection, const std::string& sql, OdbcSampleSink& sink);
