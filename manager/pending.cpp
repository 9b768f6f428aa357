// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include <string>

#include "manager/cem.h"

// S40e deletes this: the message-details dialog (CDlgMsgDetails). Until it
// lands the message and its details go to one console box.
int ShowMessageDetails(LPCOLESTR message, LPCOLESTR details, LPCOLESTR caption, UINT style) {
  std::u16string text(message != nullptr ? message : u"");
  if (details != nullptr && *details != 0) text += std::u16string(u"\n\n") + details;
  return ShowMessageBox(text.c_str(), caption, style != 0 ? style : MB_ICONERROR);
}
