// Phase 0 of the column loader: the table-to-load object and the accumulator.
#include "loader/columnload/tabledata.h"
