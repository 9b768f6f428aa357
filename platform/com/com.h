// The component object layer: types, interfaces, in-process servers and the
// helpers objects are implemented with.
#pragma once

#include "platform/com/comtypes.h"
#include "platform/com/comobj.h"
#include "platform/com/comsrv.h"
#include "platform/com/comimpl.h"
