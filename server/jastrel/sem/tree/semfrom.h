// FROM-clause analysis: table kinds.
#pragma once

// Whether a table of that type letter is stored as such rather than standing
// for a query: false for views ('R', 'U') and derived tables ('Q').
bool IsTableBase(char cTabType);
