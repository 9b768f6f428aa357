// Placeholders until the layers that own them land.
#include "client/zephrin/SetupDialogs.h"

// Missing (S28g): the configuration dialog of ConfigDSNW (the expandable
// dialog with the General and Advanced pages); an add or configure request
// shows nothing and stores nothing.
bool VornSetup::RunConfigDialog(void*, const char16_t*, const char16_t*) { return false; }

// Missing (S28g): the data-source list dialog (150) behind the Connect
// dialog's Configure button; the button shows nothing.
void VornSetup::RunSourceListDialog(void*) {}
