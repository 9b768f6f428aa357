// The double of the optimizer's plan recompilation (optRecompileQep) for the
// dictionary's tests, apart from the other neighbours so that a program with
// the real optimizer installs that one instead. It records into
// ddNeighbours() (recompiled, sems) and answers as recompileTables and
// recompileFails say. Tests only.
#pragma once

// Installs the dictionary's current service table with the double as its
// optRecompileQep (after ddNeighboursReset).
void ddRecompileFakeInstall();
