// The plug-in's module-wide objects: its fallback text, its catalogue and
// the internal-error report of its units.
#pragma once

#include "mfc/standard/standard.h"

// "INTERNAL ERROR", the lookup's answer for a number without a message.
const CString& FFImportInternalErrorText();
// The catalogue of 160 numbers, built when the module loads.
const CMessageManager& FFImportCatalogue();
// The short text of message `number`, or "INTERNAL ERROR" when the number,
// taken as signed, is negative, not below 160 or unused.
const CString& GetFFImportMsg(UINT number);

// Explanations of the import's own, kept beside the catalogue so that its
// numbers stay as they are. Filled with StringFormat.
extern const char kFFNoDestinationColumn[];  // %i: the relation, from 1
extern const char kFFFileNameRefused[];      // %s: the path
extern const char kFFKVFFileNameRefused[];   // %s: the path
extern const char kFFNullTextRefused[];
extern const char kFFTableNameRefused[];     // %s: schema.name
extern const char kFFColumnNameRefused[];    // %s: the column
extern const char kFFExpressionRefused[];    // %s: the column, %s: the checker's explanation
extern const char kFFSchemaNameRefused[];    // %s: the schema, %s: the checker's reason

#define FF_INTERNAL_ERROR(unit) ShowInternalError(unit, __LINE__)
