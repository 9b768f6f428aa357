// The frame dialog's layout as a pure function: where its buttons, details
// toggle, separator and pages go and how large its client area is, from
// the flags, the margin, the labels' sizes and the pages' sizes. The
// dialog (with the window layer's dialog framework) applies it.
#pragma once

#include "platform/afx/afxtypes.h"

// Flags of the frame dialog.
constexpr DWORD FRAME_BUTTON_ROW = 0x0001, FRAME_CANCEL = 0x0010, FRAME_HELP = 0x0020, FRAME_SPRING = 0x0040,
                FRAME_CONTEXT_HELP = 0x0080, FRAME_EXTRA = 0x0100, FRAME_SEPARATOR = 0x0200,
                FRAME_HIDE_TOGGLE_SHOWN = 0x0400, FRAME_HIDE_TOGGLE_HIDDEN = 0x0800, FRAME_FLASH = 0x1000,
                FRAME_CREATE_DETAILS = 0x2000, FRAME_BALLOON = 0x4000;

struct FrameLayoutInput {
  DWORD flags;
  int margin;  // 5 to 10; anything else counts as 5
  // The labels' measured sizes (the details label: the one for the current state).
  CSize ok, cancel, help, details, extra;
  CSize mainPage, detailsPage;
  bool detailsShown;
};

struct FrameLayout {
  CRect ok, cancel, help, toggle, extra, separator, mainPage, detailsPage;
  bool toggleVisible;
  CSize client;
  int buttonWidth, buttonHeight;
};

FrameLayout FrameDialogLayout(const FrameLayoutInput& in);
