// The catalogue access library: ODBC connections through the driver
// manager, the catalogue read into keyed maps, name checks and SQL.
#pragma once

#include "tasks/tablegate/catalog.h"
#include "tasks/tablegate/dbclient.h"
#include "tasks/tablegate/dbmanager.h"
#include "tasks/tablegate/dbnames.h"
