// Placeholders of bootsplash until the splash lands.
#include "desktop/bootsplash/pending.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "desktop/bootsplash/versions.h"

namespace bootsplash {

// S43b: the splash, the option "--qel" and the started program replace
// this; until then every command line opens the Versions dialog.
int Start(int, char**) {
  char here[PATH_MAX];
  std::string programs = getcwd(here, sizeof here) != nullptr ? here : ".";
  CVersionsDlg dialog(programs, DriverFolder());
  dialog.DoModal();
  return 0;
}

}  // namespace bootsplash
