// Statements of the router's client queries.
#pragma once

void InitStatement();
void StCleaner();
