// Message boxes for the options' tests: each one recorded, answered as told.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/afxwin.h"

class RecordingBoxes final : public CMessageBoxServiceA {
 public:
  struct Box {
    std::string text, caption;
    UINT style;
    bool owned;
  };
  // Takes over as the message box service for the object's lifetime and puts the former one back
  // afterwards, so nested recorders must end in reverse order.
  RecordingBoxes() : m_prev(AfxSetMessageBoxService(this)) {}
  ~RecordingBoxes() { AfxSetMessageBoxService(m_prev); }
  // A copy's destructor would restore the former service a second time.
  RecordingBoxes(const RecordingBoxes&) = delete;
  RecordingBoxes& operator=(const RecordingBoxes&) = delete;
  int Show(CWnd* owner, const CString& text, const CString& caption, UINT type) override {
    shown.push_back({text.str(), caption.str(), type, owner != nullptr});
    return answer;
  }
  std::vector<Box> shown;
  int answer = IDOK;

 private:
  CMessageBoxServiceA* m_prev;
};
