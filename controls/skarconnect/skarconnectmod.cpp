// The exports of libskarconnect.so.
#include "controls/skarconnect/skarconnectreg.h"

COM_SERVER_EXPORTS(SkarconnectModule())
