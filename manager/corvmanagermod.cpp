// The exports of libcorvmanager.so.
#include "manager/cemsnapin.h"

namespace {
CCemSnapInApp g_app;
}  // namespace

COM_SERVER_EXPORTS_WHILE(g_app, g_app.Started())
