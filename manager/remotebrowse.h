// The remote file dialogs of the nodes: the remote browse component
// (CorvaneBrowse, reports/corvbrowse) over the session's folder manager, so
// the user lists and walks the service's folders. Without the component
// registered the failure is shown and the dialogs answer 0.
#pragma once

#include <string>
#include <vector>

#include "manager/cem.h"
#include "manager/itemtalvo.h"

// A file to open (open true) or save: 1 when the user confirmed a file,
// *dir then holding its folder (with its last separator) and *file its
// name; 0 on Cancel. initialDir, initialFile and filter may be null; flags
// are the component's (cdlFileOpenConstants: 0xffff asks for an existing
// file to open and before replacing one). The filters join the session's
// for the dialog; filter names the one it starts with.
int OpenRemoteFile(std::u16string* dir, std::u16string* file, CTalvo* talvo, bool open, int flags,
                   const char16_t* initialDir, const char16_t* initialFile, const char16_t* caption,
                   const char16_t* filter, const std::vector<RemoteFilter>& filters);
// A target folder or file: 1 with *path when the user confirmed one.
int BrowseRemoteTarget(std::u16string* path, CTalvo* talvo, const char16_t* current, const char16_t* host,
                       const char16_t* title);
