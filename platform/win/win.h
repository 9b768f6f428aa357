// The window layer, whole.
#pragma once

#include "platform/win/winmsg.h"
#include "platform/win/dc.h"
#include "platform/win/wnd.h"
#include "platform/win/ctrls.h"
#include "platform/win/menu.h"
#include "platform/win/dlg.h"
#include "platform/win/help.h"
#include "platform/win/imagelist.h"
#include "platform/win/filedlg.h"
#include "platform/win/locale.h"
#include "platform/win/tooltip.h"
