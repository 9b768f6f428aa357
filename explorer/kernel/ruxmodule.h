// The kernel module's state: the server module, the resource module (the
// language bundle), the start that loads it and the registration flag.
#pragma once

#include <string>

#include "explorer/kernel/ruxkernel.h"

// The kernel's server module (lock count, object table); every array,
// object and string of the kernel holds its lock while it lives.
ComModule& RuxModule();

// The resource module: the language bundle, or null before the start and
// while registering.
HINSTANCE RuxResourceModule();

// Registration runs without a bundle: the registration entries and the
// registration tool set this before the module's first start.
void RuxSetRegistering(bool registering);
bool RuxRegistering();

// The module's start, run by the first entry point (never by a shared
// object constructor): finds the bundle beside `modulePath` for the user's
// language, else the English one. Without one, outside registration, one
// message box with string 1 in the user's language (no caption,
// MB_ICONERROR | MB_TOPMOST, no owner) and E_FAIL; a later entry point
// tries again. S_OK once started (later calls do nothing).
HRESULT RuxModuleAttach(const std::string& modulePath);
// Forgets the start (tests); the bundle stays open.
void RuxModuleReset();

// The kernel's own string 1 ("A valid language file could not be found.")
// in the language (German, Italian, Brazilian Portuguese, Spanish,
// Canadian French, else English).
const char* RuxNoLanguageText(UINT langId);

// GetRuxDataSources behind the module's start.
HRESULT RuxGetDataSourcesCore(IRuxDataSources** out);

// The version the registration tool prints.
constexpr const char* RUX_FILE_VERSION = "8.1.3498.0";
constexpr const char* RUX_FILE_DESCRIPTION = "Vorn Analytic Explorer Kernel";
