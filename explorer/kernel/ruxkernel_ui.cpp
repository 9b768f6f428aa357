/*
 * Routes the kernel's message box and frame dialog through one replaceable table held in an atomic
 * pointer; null restores the built-in table, so RuxUi can dereference without a check.
 */
#include "explorer/kernel/ruxkernel_ui.h"

#include <atomic>

namespace {

int defaultBox(HWND, const char* text, const char* caption, UINT style) {
  return AfxShowMessageBox(nullptr, CString(text != nullptr ? text : ""), CString(caption != nullptr ? caption : ""),
                           style);
}

const RuxKernelUi kDefault = {defaultBox, nullptr};
std::atomic<const RuxKernelUi*> g_ui{&kDefault};

}  // namespace

void RuxSetUi(const RuxKernelUi* ui) { g_ui.store(ui != nullptr ? ui : &kDefault); }

const RuxKernelUi& RuxUi() { return *g_ui.load(); }
