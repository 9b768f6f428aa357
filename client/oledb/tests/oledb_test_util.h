// Shared helpers of the provider's tests: the service classes in the
// process's class table, a settings folder for oledb.trc, the last error record.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "client/library/support/cliinternal.h"
#include "platform/afx/afxstr.h"
#include "client/tests/support_helpers.h"
#include "platform/com/comimpl.h"
#include "platform/oledb/testing/inprocess_services.h"

namespace oledbtest {

// oledb.trc opened under a settings folder of its own at `level`.
class TraceFolder {
 public:
  explicit TraceFolder(int level) {
    std::ofstream(dir_.file("corvane.ini")) << "[Trace]\nOLEDBTrace=" << level
                                            << "\nTraceDestination=" << dir_.path() << "\n";
    corvane_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
    OleDbTraceOpen();
  }
  ~TraceFolder() {
    OleDbTraceClose();
    corvane_.reset();
    CliConfigCacheReset();
  }
  std::string text() {
    std::ifstream in(dir_.file("oledb.trc"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists() { return std::ifstream(dir_.file("oledb.trc")).good(); }

 private:
  TempDir dir_;
  std::unique_ptr<EnvScope> corvane_;
};

// The description of the thread's last error record ("<none>", "<plain>" or
// "<empty>" when there is none).
inline std::string LastDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.out()) != S_OK) return "<none>";
  ComPtr<IErrorRecords> records;
  if (FAILED(info->QueryInterface(IID_IErrorRecords, records.outVoid()))) return "<plain>";
  ULONG n = 0;
  records->GetRecordCount(&n);
  ComPtr<IErrorInfo> last;
  if (n == 0 || FAILED(records->GetErrorInfo(n - 1, 0, last.out()))) return "<empty>";
  BSTR b = nullptr;
  last->GetDescription(&b);
  std::string s = AfxUtf8FromBstr(b).str();
  SysFreeString(b);
  return s;
}

}  // namespace oledbtest
