// Partitioned tables: what the DDL calls of the distributed layer.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Drops every table of partition PartitionId of view ViewId (DROP TABLE ...
// CASCADE of each member). Until partitioned tables exist a placeholder
// (ddl/table/pending.cpp) raises "0A000" -64; no partition view exists
// before then.
int64_t XApiPartitionDrop(envblock* env, int64_t ViewId, int64_t PartitionId);
