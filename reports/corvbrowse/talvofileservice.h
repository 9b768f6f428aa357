// A remote file service over the remote administration client's folder
// manager (talvojni's CDirectoryManager), for hosts that hold a session:
// the object a host hands to ShowOpen, ShowSave or ShowBrowse.
//
// Names that are not paths (no leading separator, for a "\" host no drive)
// are taken in the current folder; the filter "Directories." is the
// service's own (folders only) and is offered beside the host's filters;
// Size is the entry's bytes in millions; a refusal of the service becomes a
// failure whose description is its message (and detail). Used on the
// thread that made the folder manager, which the host keeps alive for the
// object's life.
#pragma once

#include "reports/corvbrowse/remotefileservice.h"

class CDirectoryManager;

// A new object with one reference, null on a short memory.
RemoteFileService* NewTalvoFileService(CDirectoryManager* directories);
