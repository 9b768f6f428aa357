// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "manager/cem.h"
#include "manager/eventhandler.h"
#include "manager/itemdb.h"
#include "manager/iteminstance.h"
#include "manager/itempvdb.h"
#include "manager/dlgvdb.h"
#include "platform/com/comimpl.h"

// S40f deletes these: the snapshot document (the tree text the service
// keeps per database) is not built yet: nothing to invalidate, nobody holds it.
void CemInvalidateSnapshotDocument(CItemPVDB*) {}
int CemSnapshotDocumentLocks(CItemPVDB*) { return 0; }

// S40f deletes this: the snapshot document is not built yet: every
// snapshot number is taken as existing.
bool CemSnapshotExists(CItemDB*, int) { return true; }
// S40f deletes these: the ODBC connection nodes are not built yet.
void CemConnectInstance(CItemInstance*) {
  ShowMessageBox(u"ODBC connections are not available.", u"Warning", MB_ICONEXCLAMATION);
}
void CemDisconnectInstance(CItemInstance*) {}
// S40f deletes this: the drive configuration dialog is not built yet.
void CemDriveConfigurationDialog(CItemDB*, bool) {
  ShowMessageBox(u"The drive configuration dialog is not available.", u"Warning", MB_ICONEXCLAMATION);
}
