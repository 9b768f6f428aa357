/*
 * Turns the event handler's calls into records a test can compare: instance log lines go to log
 * with their colour, the other reactions to reactions as short texts in order of arrival. Add
 * creates a node and hangs it in the tree, and opening its result view first asks the handler for
 * the lines it has buffered.
 */
#include "manager/testing/eventnode.h"

#include "platform/lang/lang.h"

const ComInterfaceEntry* RecordingEventNode::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<RecordingEventNode, IDataObject>(IID_IDataObject),
                                           ComEntry<RecordingEventNode, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<RecordingEventNode, IXNode>(IID_IXNode),
                                           ComEntry<RecordingEventNode, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

RecordingEventNode* RecordingEventNode::Add(CItemTalvo* parent, CemNode kind, const char16_t* name, int32_t handle) {
  ComObject<RecordingEventNode>* made = nullptr;
  if (FAILED(ComObject<RecordingEventNode>::New(nullptr, nullptr, &made, kind, name, parent, handle))) return nullptr;
  // The false lets node take over the existing reference, so a failed AddChild releases the new
  // object. The pointer returned carries no reference of its own and is good only while the tree
  // keeps the node.
  ComPtr<IXNode> node(made, false);
  if (FAILED(parent->AddChild(node.get()))) return nullptr;
  return made;
}

RecordingEventNode::RecordingEventNode(CemNode kind, const char16_t* name, CItemTalvo* parent, int32_t handle)
    : CItemTalvo(kind, name, 0, parent), CItemResultImpl<CMmcXNodeResultChild>(0) {
  SetHandle(handle);
}

RecordingEventNode::~RecordingEventNode() {
  // The flag belongs to the test and must outlive the node.
  if (deleted != nullptr) *deleted = true;
}

void RecordingEventNode::AddInstanceLogLine(const std::u16string& text, COLORREF colour) { log.push_back({text, colour}); }
// Replaces the log, so lines added earlier are dropped.
void RecordingEventNode::TakeInstanceLog(std::vector<CLogStr> lines) { log = std::move(lines); }
void RecordingEventNode::OnNotification(int32_t eventType) { reactions.push_back("notify " + std::to_string(eventType)); }
void RecordingEventNode::AddSnapshotLogLine(const std::u16string& text) {
  reactions.push_back("snapshot " + AfxUtf8FromUtf16(text));
}
void RecordingEventNode::AddChildNode(int32_t childHandle) { reactions.push_back("add " + std::to_string(childHandle)); }
void RecordingEventNode::RefreshFromService() { reactions.push_back("refresh"); }

HRESULT RecordingEventNode::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  if (CEventHandler* events = GetEventHandler()) events->HandOverBufferedLogs(this);
  return CItemResultImpl<CMmcXNodeResultChild>::GetResultViewType(view, viewType, options);
}
