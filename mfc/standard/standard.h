// The base of the standard library, whole.
#pragma once

#include "mfc/standard/BitVector.h"
#include "mfc/standard/Error.h"
#include "mfc/standard/IOStorage.h"
#include "mfc/standard/MsgBox.h"
#include "mfc/standard/RegItem.h"
#include "mfc/standard/SafeArray.h"
#include "mfc/standard/Standard_Messages.h"
#include "mfc/standard/st_classes.h"
#include "mfc/standard/WndPlace.h"
#include "mfc/standard/ListCtrls.h"
#include "mfc/standard/cshelp/Help.h"
#include "mfc/standard/HelperDlgs/LogDlg.h"
#include "mfc/standard/Log/LogFrame.h"
#include "mfc/standard/HelperDlgs/DetailsMsgDlg.h"
#include "mfc/standard/HelperDlgs/StringPreviewDlg.h"
