// Client queries of the router sessions.
#pragma once

void InitQuery();
void QueryCleaner();
