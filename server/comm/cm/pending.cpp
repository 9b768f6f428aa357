// Placeholders until the layers they stand for land.
#include "server/comm/cm/cm.h"

// S23e replaces this with the logout that also ends the user in the engine
// (EngApiEnduser) before deregistering the slot.
void CmLogoutSession(CmUser* pstCmUser) {
  int64_t lReceipt = 0;
  {
    CmListGuard g;
    lReceipt = pstCmUser->lReceipt;
  }
  if (lReceipt != 0) WdbEventReset(pstCmUser->hEventThisCmUser);
  CmDeRegisterUser(pstCmUser);
}
