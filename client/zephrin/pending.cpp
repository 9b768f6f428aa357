// Placeholders until the layers that own them land.
#include "client/zephrin/SetupDialogs.h"


// Missing (S28g): the data-source list dialog (150) behind the Connect
// dialog's Configure button; the button shows nothing.
void VornSetup::RunSourceListDialog(void*) {}

// Missing (S28g): the connections and connection dialogs (155, 156) behind
// the General page's "<Configure>" entry, and the trace dialog (154) behind
// the Advanced page's Trace button; they show nothing.
void VornSetup::RunConnectionsDialog(void*, Atomic::OdbcConfig::Source*) {}
void VornSetup::RunTraceDialog(void*) {}
