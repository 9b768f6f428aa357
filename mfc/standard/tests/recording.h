// Test doubles of the layer's services: a message-box service that records
// every box and answers from a script, a key state with Shift held or not,
// and a clock the test sets. Installed for the life of the object.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"

struct RecordedBox {
  CWnd* owner;
  std::string text;
  std::string caption;
  UINT type;
};

class RecordingBoxes final : public CMessageBoxServiceA, public CKeyStateA {
 public:
  RecordingBoxes() {
    m_prevBoxes = AfxSetMessageBoxService(this);
    m_prevKeys = AfxSetKeyState(this);
  }
  ~RecordingBoxes() {
    AfxSetMessageBoxService(m_prevBoxes);
    AfxSetKeyState(m_prevKeys);
    CMessageBox::Reset();
    CMessageBox::SetCommonTitle("");
    CMessageBox::SetWindowMode(true);
  }
  int Show(CWnd* owner, const CString& text, const CString& caption, UINT type) override {
    boxes.push_back({owner, text.str(), caption.str(), type});
    if (answers.empty()) return IDOK;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  bool IsKeyDown(int vk) override { return shift && vk == VK_SHIFT; }

  std::vector<RecordedBox> boxes;
  std::deque<int> answers;
  bool shift = false;

 private:
  CMessageBoxServiceA* m_prevBoxes;
  CKeyStateA* m_prevKeys;
};
