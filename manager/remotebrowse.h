// The remote file dialogs of the nodes, in place of the maker's remote
// browse library: a caption, a path field, the filters as a drop-down list,
// OK and Cancel. The typed path is checked on the service
// (CFileN::checkFileState); the service's file system is not listed.
#pragma once

#include <string>
#include <vector>

#include "manager/cem.h"
#include "manager/itemtalvo.h"

// A file to open (open true) or save: 1 when the user confirmed a path,
// *dir then holding its folder (with its last separator) and *file its
// name; 0 on Cancel. initialDir, initialFile and filter may be null; flags
// is kept for the callers' form (0xffff).
int OpenRemoteFile(std::u16string* dir, std::u16string* file, CTalvo* talvo, bool open, int flags,
                   const char16_t* initialDir, const char16_t* initialFile, const char16_t* caption,
                   const char16_t* filter, const std::vector<RemoteFilter>& filters);
// A target folder or file: 1 with *path when the user confirmed one.
int BrowseRemoteTarget(std::u16string* path, CTalvo* talvo, const char16_t* current, const char16_t* host,
                       const char16_t* title);

// The dialog of both (template of the unit, ids below).
constexpr int IDC_REMOTE_PATH = 1101, IDC_REMOTE_FILTER = 1102;
class CDlgRemoteFile : public CDlgTalvo {
 public:
  // requireFile: the typed path must name a file the service has.
  CDlgRemoteFile(CTalvo* talvo, std::u16string caption, std::u16string path, std::vector<RemoteFilter> filters,
                 int filter, bool requireFile, CWnd* parent = nullptr);
  const std::u16string& Path() const { return m_path; }
  const std::u16string& Caption() const { return m_caption; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CTalvo* m_talvo;
  std::u16string m_caption, m_path;
  std::vector<RemoteFilter> m_filters;
  int m_filter;
  bool m_requireFile;
};
