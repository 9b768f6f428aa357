// Events of the launchers: the default sink is syslog under the display
// name (the Windows event log's source), "<id> <text>" a message.
#include <syslog.h>

#include <string>

#include "talvo/launcher/launcher.h"

namespace talvo_launcher {

void syslogSink(const char* source, int type, int id, const std::string& text) {
  openlog(source, LOG_PID, LOG_DAEMON);
  syslog(type == kEventError ? LOG_ERR : LOG_INFO, "%d %s", id, text.c_str());
  closelog();
}

}  // namespace talvo_launcher
