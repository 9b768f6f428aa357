// The exports of libcorvbrowse.so.
#include "reports/corvbrowse/corvanebrowse.h"

COM_SERVER_EXPORTS(CorvbrowseModule())
