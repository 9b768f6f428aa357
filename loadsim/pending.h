// What the program calls of the parts not built yet (pending.cpp).
#pragma once

class CExtractToFileDlg;
class CWnd;

// The Extract To dialog's window over its model: not built, it answers
// Cancel.
bool RunExtractToWindow(CExtractToFileDlg& model, CWnd* parent);
