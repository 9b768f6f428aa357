// Error collections: RuxErrors of RuxError items, and the functions every
// ODBC caller of the kernel records diagnostics with.
#pragma once

#include "explorer/kernel/ruxenum.h"
#include "explorer/kernel/ruxodbc.h"

// Kernel error code: the ODBC environment could not be allocated (State
// "ODBC001", native error E_OUTOFMEMORY, no text).
inline constexpr const OLECHAR* RUX_STATE_NO_ENVIRONMENT = u"ODBC001";

// The creatable classes (aggregatable).
HRESULT RuxCreateErrors(ComModule* module, IUnknown* outer, REFIID iid, void** object);
HRESULT RuxCreateError(ComModule* module, IUnknown* outer, REFIID iid, void** object);

// Appends one item (S_FALSE and nothing without a collection; E_OUTOFMEMORY
// when a string could not be made: the item is added all the same).
HRESULT AddRuxError(IRuxErrors* errors, LONG nativeError, const OLECHAR* state, const OLECHAR* text,
                    const OLECHAR* statement);
// One item per diagnostic record of the handle (SQLGetDiagRecW, 2,048
// characters of message); the statement text in each item's Stmt for the
// statement form. The result of the last AddRuxError (S_OK for none).
HRESULT AddOdbcDiagnostics(IRuxErrors* errors, int16_t handleType, void* handle);
HRESULT AddStatementDiagnostics(IRuxErrors* errors, void* statement, const OLECHAR* text);

// An ODBC 3 environment; when it cannot be allocated, the kernel's
// "ODBC001" item and E_OUTOFMEMORY.
HRESULT RuxAllocEnvironment(void** env, IRuxErrors* errors, RuxAllocHandleFn allocate = nullptr);
