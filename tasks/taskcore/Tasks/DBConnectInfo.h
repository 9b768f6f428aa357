// What a task knows of its database connection. The class belongs to the
// catalogue library below this one; the task library names it from here.
#pragma once

#include "tasks/tablegate/dbclient.h"
