// The module of libskarconnect.so: its two classes, their registration
// rows and the type library.
#pragma once

#include "platform/com/comsrv.h"

ComModule& SkarconnectModule();
