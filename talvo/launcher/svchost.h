// The service layer of the launchers, our own, written from what the
// launcher expects of a service control manager: status reports to
// systemd's notify socket in service mode, and the unit's install and
// removal. Outside service mode every report succeeds and says nothing.
#pragma once

#include <string>
#include <vector>

#include "talvo/launcher/launcher.h"

namespace talvo_launcher {

enum class SvcState { StartPending, Running, StopPending, Stopped };

void svcSetServiceMode(bool on);
bool svcServiceMode();
// START_PENDING: "STATUS=START_PENDING checkpoint=N" and
// "EXTEND_TIMEOUT_USEC=<hint>"; RUNNING: "READY=1"; STOP_PENDING:
// "STOPPING=1"; STOPPED: "STATUS=STOPPED <exit code>". The check point grows
// with each pending report and is 0 for RUNNING and STOPPED. False when the
// report could not be sent (no notify socket).
bool svcReport(SvcState state, int exitCode, int waitHintMs);
SvcState svcState();
// Blocks while the service is still START_PENDING; true once RUNNING.
bool svcWaitPastStart();
bool svcHasNotifySocket();

// talvoserver -i: the unit file, the parameters value, the PAM service
// file when missing, systemctl daemon-reload and enable. -r: stop, wait
// while deactivating, disable, the unit and the Parameters key deleted.
// Silent on success (0); a failing step prints one line on standard error
// and gives 1.
int svcInstall(const LauncherKind& kind, const std::vector<std::string>& args);
int svcRemove(const LauncherKind& kind);

// The parameters value split at line feeds (at most 1024 bytes read); none
// when the value is missing.
std::vector<std::string> svcParameters();

}  // namespace talvo_launcher
