// On-demand database instances.
#pragma once

struct Con;
struct MsgCon;

void InitDBInstance();
// The instance of the database a login names, started when needed (null
// when it cannot be had).
void* DBInstanceGetDBInstance(Con* c, const char* database, MsgCon* msg);
void DBInstanceEndDBInstance(Con* c);
void DBInstanceCleaner();
