// Test doubles of the layer's services: a message-box service that records
// every box and answers from a script, a key state with Shift held or not,
// and a clock the test sets. Installed for the life of the object. And a
// byte storage in memory.
#pragma once

#include <cstring>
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

using Bytes = std::vector<BYTE>;

// A byte stream in memory; a read past its end gives nothing.
class MemStream final : public CVirtualStorage {
 public:
  explicit MemStream(Bytes b = {}) : bytes(std::move(b)) {}
  int SetPos(long p) override { return pos = static_cast<size_t>(p), 1; }
  long GetPos() override { return static_cast<long>(pos); }
  int Read(long n, void* data) override {
    if (n < 0 || pos + static_cast<size_t>(n) > bytes.size()) return 0;
    memcpy(data, bytes.data() + pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return 1;
  }
  int Write(long n, const void* data) override {
    const BYTE* b = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), b, b + n);
    return 1;
  }
  Bytes bytes;
  size_t pos = 0;
};

// Answers file dialogs from a script and keeps what they asked.
class ScriptedFileDialogs final : public CFileDialogServiceA {
 public:
  ScriptedFileDialogs() { m_prev = AfxSetFileDialogService(this); }
  ~ScriptedFileDialogs() { AfxSetFileDialogService(m_prev); }
  bool Choose(const AfxFileDialogRequest& r, CString& path) override {
    asked.push_back(r);
    if (answers.empty() || answers.front().empty()) {
      if (!answers.empty()) answers.pop_front();
      return false;
    }
    path = answers.front().c_str();
    answers.pop_front();
    return true;
  }
  std::vector<AfxFileDialogRequest> asked;
  std::deque<std::string> answers;  // "" cancels

 private:
  CFileDialogServiceA* m_prev;
};
