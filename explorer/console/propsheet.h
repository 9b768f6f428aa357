// The console's property sheets: the node manager (CLSID_NodeManager), an
// IPropertySheetProvider that is also the IPropertySheetCallback the
// snap-ins add their pages to. The pages are the window layer's page
// handles (snap-ins make them with CreatePropertySheetPageA) and show in
// its sheet window (PropertySheetA): OK, Cancel, Apply, PSM_CHANGED and
// PSN_APPLY are the layer's. A handle asked for with AddPrimaryPages lets
// the pages tell the snap-in MMCN_PROPERTY_CHANGE (MMCPropertyChangeNotify).
#pragma once

#include "platform/mmc/mmc.h"

// A help topic "<file>::<topic>" (or a file alone) through the window
// layer's help service; the node manager's and the console's IDisplayHelp
// (and so MMCPropertyHelp) come here.
HRESULT ConsoleShowHelpTopic(LPCOLESTR topic);

// The receiver of a taskpad number (the node manager's table, shared by
// every node manager of the process); null when none.
ComPtr<IXReceiver> ConsoleFindReceiver(DWORD number);

// Makes a node manager (the provider's interface `iid`).
HRESULT ConsoleCreateNodeManager(REFIID iid, void** object);

// Makes CLSID_NodeManager creatable in the process (the class table) while
// at least one registration is held: snap-ins create it to show sheets of
// their own.
class ConsoleNodeManagerRegistration {
 public:
  ConsoleNodeManagerRegistration();
  ~ConsoleNodeManagerRegistration();
  ConsoleNodeManagerRegistration(const ConsoleNodeManagerRegistration&) = delete;
  ConsoleNodeManagerRegistration& operator=(const ConsoleNodeManagerRegistration&) = delete;
};
