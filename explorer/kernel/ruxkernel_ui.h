// What the kernel shows: a table of functions the module fills at its
// start (the window layer's services when a GUI runs, else the headless
// message-box service), so the kernel's core stays headless. Tests install
// their own table.
#pragma once

#include "platform/afx/afx.h"

struct RuxKernelUi {
  // A message box; a null caption shows none. The answer (IDOK, ...).
  int (*MessageBox)(HWND owner, const char* text, const char* caption, UINT style);
  // The frame dialog of an error that carries a statement (null: not offered).
  int (*FrameDialog)(HWND owner, const void* params);
};

// Installs a table (null: the default, which shows boxes through
// AfxShowMessageBox and offers no frame dialog). The table must outlive
// its use.
void RuxSetUi(const RuxKernelUi* ui);
const RuxKernelUi& RuxUi();
