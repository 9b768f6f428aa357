// The service tables of the program: what the layers below the dispatch call
// upward (the dictionary's, the catalog's, the bridge's, the login's, the
// open's and the update node's file values, the evaluator's stored-function
// call) filled with the real entries of the layers above them. The server program installs them once at its start,
// before the global allocation; tests of the whole stack do the same.
#pragma once

// Installs every table (each kept by address; the tables are this unit's
// constants); every entry is the real one of its layer.
void apiInstallServices();
