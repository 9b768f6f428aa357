// The headless core of the class-library layer, whole.
#pragma once

#include "platform/afx/afxtypes.h"
#include "platform/afx/afxstr.h"
#include "platform/afx/afxobj.h"
#include "platform/afx/afxexc.h"
#include "platform/afx/afxfile.h"
#include "platform/afx/afxarch.h"
#include "platform/afx/afxcoll.h"
#include "platform/afx/afxtime.h"
#include "platform/afx/afxdate.h"
#include "platform/afx/afxwin.h"
#include "platform/afx/afxsync.h"
#include "platform/afx/afxproc.h"
#include "platform/afx/afxres.h"
#include "platform/afx/afxmem.h"
#include "platform/afx/afxbuild.h"
