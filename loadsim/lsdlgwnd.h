// The dialogs' windows over their models (lsdialogs.h): each shows the
// model's controls as they start, hands clicks and OK to the model, and
// closes when the model accepts. Modal; true for OK.
#pragma once

#include "loadsim/childview.h"
#include "platform/win/dlg.h"

bool RunGoToWindow(CGoToDlg& model, CWnd* parent);
bool RunRejectedByWindow(CFindRejMaskDlg& model, CWnd* parent);
bool RunOptionsWindow(COptionsDialog& model, CWnd* parent);
bool RunSaveDataWindow(CSaveToDlg& model, CWnd* parent);
bool RunExtractToWindow(CExtractToFileDlg& model, CWnd* parent);

// Fills the view's dialog hooks with these windows, owned by parent.
void ConnectDialogWindows(CChildView& view, CWnd* parent);
