// The sample of an ODBC import: the script's query run through the driver
// manager, a bounded sample of its rows written as a fixed-width text file
// in the temporary folder, and a text-import script that reads that file
// the way the ODBC script reads its source.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "loadsim/ffscript.h"

// Connects with text 1 (trailing white space removed, no prompt), runs text
// 2, writes at most 3,145,728 / (W + 4) + 1 rows (W the sum of the column
// sizes plus one each) into a new file "drt..." whose path becomes text 10,
// then the script text 10 + ".tyld". A failure before the query's columns
// are known writes nothing and leaves text 10 as it was. Always 1; a file
// that cannot be written throws the file exception.
int SampleOdbcImport(OdbcImportDescription& description);

// The generated script's bytes (see the README for its layout); names and
// sizes in result order (sizes are the column sizes, without the slot's
// terminating byte).
std::string TextImportScript(const OdbcImportDescription& description, const std::vector<std::string>& names,
                             const std::vector<uint32_t>& sizes);
// Writes TextImportScript to text 10 + ".tyld"; 1.
int WriteTextImportScript(const OdbcImportDescription& description, const char* names,
                          const std::vector<uint32_t>& nameOffsets, const std::vector<uint32_t>& slotWidths,
                          int32_t columns);
// The row budget of a sample: 3,145,728 / (W + 4).
int64_t SampleRowBudget(int64_t rowWidth);
