// The setup library's dialogs and resource numbers, for its own units.
// Windows are void* here as in SetupLibrary.h; the units that build the
// dialogs include the window layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/zephrin/OdbcConfig/OdbcConfig.h"
#include "client/zephrin/vornodbcsetup.h"

namespace VornSetup {

// Strings of the library's table (SetupStrings.cpp).
constexpr uint32_t kStringConnectionColumn = 4, kStringDescriptionColumn = 5, kStringGeneral = 6,
                   kStringAdvanced = 7, kStringTypeColumn = 8, kStringDataSourceColumn = 9, kStringUser = 10,
                   kStringSystem = 11, kStringErrorCaption = 12, kStringTraceFolder = 16,
                   kStringConfigureEntry = 17, kStringTraceLevel0 = 20, kStringTcpIp4 = 51,
                   kStringCommit = 60, kStringRollback = 61, kStringRegional = 70, kStringIso = 71,
                   kStringNoConfigDriver = 101, kStringNoConfigTranslator = 102, kStringNeedConnection = 103,
                   kStringInvalidName = 104, kStringSelectConnection = 105, kStringConnectionInUse = 106,
                   kStringNameUsed = 108, kStringUnicodeOnly = 109, kStringWhatsThis = 110,
                   kStringExpandTip = 111, kStringIniNotModified = 112, kStringConnected = 200,
                   kStringSuccess = 201;

// The progress control's window class.
inline constexpr char kProgressClass[] = "TccCoolProgressControl";
// The expandable dialog's chevron's window class.
inline constexpr char kChevronClass[] = "TccChevron";
// Registers and unregisters the library's window classes.
void RegisterWindowClasses();
void UnregisterWindowClasses();

// Whether a dialog can be answered in this process: a window system's loop
// runs (or a test's modal hook stands in for the user). Without one a modal
// dialog would wait for ever, so the exports show none.
bool DialogsCanRun();
// Inserts text into a combo box's list before the first entry that sorts
// after it (ASCII case ignored); its index.
int InsertSorted(void* box, const std::string& text);
// Runs task on the GUI thread (directly when called there) and waits.
void RunOnGuiThread(const std::function<void()>& task);

// The Connect dialog's callback of the connection test: the output string
// tried by LoginTryW in a child process; its exit code (1 connected), or 0
// when the child could not be started.
int32_t ConnectionTestLauncher(void* dialog, int32_t action, LoginWindowInfoW* info);

// The data-source list dialog (150) over parent.
void RunSourceListDialog(void* parent);
// The connections dialog (155) for the data source; the trace dialog (154).
void RunConnectionsDialog(void* parent, Atomic::OdbcConfig::Source* source);
void RunTraceDialog(void* parent);

// ConfigDSNW's dialog for an add or configure request: true when it ended
// with OK and the data source was saved.
bool RunConfigDialog(void* parent, const char16_t* driver, const char16_t* attributes);

}  // namespace VornSetup

// The library's own exports its dialogs call.
extern "C" int32_t LoginWindowW(LoginWindowInfoW* info);
extern "C" int32_t ConfigDSNW(void* parent, uint16_t request, const char16_t* driver, const char16_t* attributes);
extern "C" char16_t* GetCorvaneIniW();
