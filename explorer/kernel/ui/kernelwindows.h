// What the kernel module does for its windows when it starts: the two
// global window classes its dialogs and clients use, and the kernel's UI
// table (message boxes through the window layer, the error dialog for an
// error that carries its statement).
#pragma once

#include "platform/win/win32.h"

constexpr char kRuxSpringClass[] = "RuxkernelSpringControl", kRuxEditorClass[] = "RuxkernelSQLEditorControl";

// Registers "RuxkernelSpringControl" (the spring control) and
// "RuxkernelSQLEditorControl" (the SQL editor control) with the kernel as
// instance and CS_GLOBALCLASS added; a registration that fails (a class of
// that name already there) is passed over. Then installs the UI table.
// Once per process; later calls do nothing.
void RuxKernelWindowsAttach(HINSTANCE kernel);
