// The failing plug-in of the tests; see wexitest.h.
#include <memory>

#include "server/lib/wexi/testing/wexitest.h"
#include "server/lib/wexi/wexi.h"

namespace {

WexiTestState state;

WexiErrorCode initialize(WexiInitializeParams*, void** handle) {
  state.inits++;
  *handle = std::make_unique<int>(7).release();  // returned although it fails
  return WEXI_FAILURE;
}

WexiErrorCode destroy(void* handle) {
  state.destroys++;
  std::unique_ptr<int> gone(static_cast<int*>(handle));
  return WEXI_SUCCESS;
}

// No authentication capability and a record that ends before its entries.
WexiPlugIn record{offsetof(WexiPlugIn, pIsOnLine), 3, nullptr, nullptr, "INITFAIL", "fails", 1.0, 0.0, 0, 0.0, 0.0,
                  initialize, destroy, nullptr, nullptr, nullptr};

}  // namespace

extern "C" WexiPlugIn* WexiSetup(const char*) { return &record; }
extern "C" WexiTestState* wexiTestState() { return &state; }
