// TABLE and SQL lookup sources on a client-library connection: the calls
// of LookupServerCalls through the engine API, with the loader's
// communication area and its report of every call's result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "loader/script/script.h"

namespace loader {

struct LookupConnection {
  // Copies the loader session's communication area; called before each call.
  std::function<void(engapica* out)> copyArea;
  // Reports a call's result on the loader's error output and returns it;
  // null: the report goes to standard error in the same form.
  std::function<int32_t(int32_t code, const engapica& ca, const char* sql)> report;
  // The text widths of the session's date and time pictures.
  int32_t dateWidth = 10;
  int32_t timeWidth = 8;
};

// The loader's report of a client-library result: nothing for success
// without a state (or 00000, 02000); a failure as "STATE text", the text
// alone, or "Unspecified API error"; the statement text above it.
std::string ApiErrorText(int32_t code, const engapica& ca, const char* sql);

class EngApiLookupServer : public LookupServerCalls {
 public:
  explicit EngApiLookupServer(LookupConnection connection);
  ~EngApiLookupServer() override;
  int Prepare(const char* sql) override;
  int Describe(std::vector<LookupServerColumn>* columns) override;
  int64_t Execute() override;
  int Fetch(std::vector<std::string>* values, std::vector<bool>* nulls) override;
  void Qend() override;

 private:
  int32_t Report(int32_t code);
  LookupConnection m_Connection;
  engapica m_Area{};
  std::string m_Sql;
  int32_t m_Query = -1;
  int32_t m_Columns = 0;
  std::vector<uint64_t> m_Described;  // sqlda storage, 8-byte aligned
  std::vector<uint64_t> m_Target;
  std::vector<std::vector<char>> m_Values;
  std::vector<int32_t> m_Indicators;
};

}  // namespace loader
