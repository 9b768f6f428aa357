// Message boxes answered from a script and beeps counted, for the browse
// dialog's tests. Installed for the life of the object.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/win/wnd.h"

namespace browse_testing {

class RecordingUi final : public CMessageBoxServiceA, public CBeepServiceA {
 public:
  RecordingUi() : m_boxes(AfxSetMessageBoxService(this)), m_beeps(AfxSetBeepService(this)) {}
  ~RecordingUi() {
    AfxSetMessageBoxService(m_boxes);
    AfxSetBeepService(m_beeps);
  }
  RecordingUi(const RecordingUi&) = delete;
  RecordingUi& operator=(const RecordingUi&) = delete;

  int Show(CWnd*, const CString& text, const CString& caption, UINT type) override {
    boxes.push_back(std::string(caption.GetString()) + "|" + text.GetString());
    types.push_back(type);
    return answer;
  }
  void Beep(UINT) override { ++beeps; }

  int answer = IDOK;
  std::vector<std::string> boxes;  // "caption|text"
  std::vector<UINT> types;
  int beeps = 0;

 private:
  CMessageBoxServiceA* m_boxes;
  CBeepServiceA* m_beeps;
};

}  // namespace browse_testing
