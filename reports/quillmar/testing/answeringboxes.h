// Message boxes answered with one button and recorded ("caption|text"),
// for the report wizard's tests. Installed for the life of the object.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/afxwin.h"

namespace quillmar_testing {

class AnsweringBoxes final : public CMessageBoxServiceA {
 public:
  explicit AnsweringBoxes(int answer) : answer(answer), m_before(AfxSetMessageBoxService(this)) {}
  ~AnsweringBoxes() { AfxSetMessageBoxService(m_before); }
  AnsweringBoxes(const AnsweringBoxes&) = delete;
  AnsweringBoxes& operator=(const AnsweringBoxes&) = delete;
  int Show(CWnd*, const CString& text, const CString& caption, UINT) override {
    shown.push_back(std::string(caption.GetString()) + "|" + text.GetString());
    return answer;
  }
  int answer;
  std::vector<std::string> shown;

 private:
  CMessageBoxServiceA* m_before;
};

}  // namespace quillmar_testing
