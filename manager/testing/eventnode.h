// A node of the tree below the database list for the event handler's tests,
// standing in for the database, snapshot and instance nodes: it records the
// reactions the handler asks of it and keeps an instance's message log.
#pragma once

#include <string>
#include <vector>

#include "manager/eventhandler.h"
#include "platform/com/comimpl.h"

class RecordingEventNode : public ComObjectRoot,
                           public CItemTalvo,
                           public CItemResultImpl<CMmcXNodeResultChild>,
                           public CEventReactions {
 public:
  static const ComInterfaceEntry* Interfaces();
  // A new node of that kind, added below parent (attached there).
  static RecordingEventNode* Add(CItemTalvo* parent, CemNode kind, const char16_t* name, int32_t handle);
  RecordingEventNode(CemNode kind, const char16_t* name, CItemTalvo* parent, int32_t handle);
  ~RecordingEventNode() override;

  void AddInstanceLogLine(const std::u16string& text, COLORREF colour) override;
  void TakeInstanceLog(std::vector<CLogStr> lines) override;
  void OnNotification(int32_t eventType) override;
  void AddSnapshotLogLine(const std::u16string& text) override;
  void AddChildNode(int32_t childHandle) override;
  void RefreshFromService() override;
  int32_t ConfigurationHandle() override { return configuration; }

  // An instance's taskpad: the lines kept for it taken over first.
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;

  std::vector<std::string> reactions;  // "notify 4", "snapshot <text>", "add 7", "refresh"
  std::vector<CLogStr> log;
  int32_t configuration = -1;
  bool* deleted = nullptr;  // set true by the destructor

 protected:
  CemNode ResultKind() override { return Kind(); }
};
