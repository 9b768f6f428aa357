// What the program calls of the parts not built yet (pending.cpp).
#pragma once

class CChildView;

// The dialogs' windows (Extract To, Save Data As, Options, Rejected By,
// Go To) over their models: the view's hooks stay empty, so each of these
// commands ends as a Cancel would.
void ConnectDialogWindows(CChildView& view);
