// Placeholders for the parts of the column load engine not built yet, each
// naming the issue that deletes it.
#include "loader/columnload/kvfcompat.h"

namespace loader {

// L4l deletes: the import driver's row iterator over a file's rows.
CRowsIter* CColRef::CreateRowsIter() { return nullptr; }

}  // namespace loader
