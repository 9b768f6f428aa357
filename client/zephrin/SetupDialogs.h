// The setup library's dialogs and resource numbers, for its own units.
// Windows are void* here as in SetupLibrary.h; the units that build the
// dialogs include the window layer.
#pragma once

#include <cstdint>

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

// ConfigDSNW's dialog for an add or configure request: true when it ended
// with OK and the data source was saved.
bool RunConfigDialog(void* parent, const char16_t* driver, const char16_t* attributes);

}  // namespace VornSetup
