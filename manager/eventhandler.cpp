#include "manager/eventhandler.h"

#include <utility>

#include "manager/cem.h"
#include "manager/dlgclientconnect.h"
#include "manager/talvoclient.h"
#include "platform/win/wnd.h"

namespace {

CEventReactions* reactionsOf(CItemTalvo* node) { return dynamic_cast<CEventReactions*>(node); }

bool isInstance(const CItemTalvo* node) {
  return node != nullptr && (node->Kind() == CemNode::Instance || node->Kind() == CemNode::SkarvelInstance);
}
bool isSnapshot(const CItemTalvo* node) { return node != nullptr && node->Kind() == CemNode::PVDB; }
bool isDatabase(const CItemTalvo* node) {
  return node != nullptr && (node->Kind() == CemNode::Database || node->Kind() == CemNode::PVDB);
}

std::u16string nameOf(const CItemTalvo* node) { return node != nullptr ? node->Name() : std::u16string(); }

void processThunk(void* handler) { static_cast<CEventHandler*>(handler)->ProcessQueuedEvent(); }

// The reference that keeps a node alive while its event is handled (a
// reaction may remove it from the tree).
ComPtr<IXNode> hold(CItemTalvo* node) {
  ComPtr<IXNode> ref;
  if (node != nullptr) ref = ComPtr<IXNode>(static_cast<IXNode*>(node));
  return ref;
}

}  // namespace

int CemVisibleCount(CItemTalvo* node) {
  if (auto* child = dynamic_cast<CItemResultImpl<CMmcXNodeResultChild>*>(node)) return child->VisibleCount();
  if (auto* list = dynamic_cast<CItemResultImpl<CMmcXNodeResultList>*>(node)) return list->VisibleCount();
  return 0;
}

CEventHandler::CEventHandler(CTalvoClient* root) : m_root(root) {}

CEventHandler::~CEventHandler() = default;

// ---------------------------------------------------------------- the event thread

void CEventHandler::Queue(CEventObj event) {
  bool post;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_front(std::move(event));
    post = !m_posted;
    m_posted = true;
  }
  if (post) m_root->MessageWindow().PostCallback(&processThunk, this);
}

namespace {

CEventObj fromLog(int32_t kind, CLogEvent* event) {
  CEventObj e;
  e.kind = kind;
  e.clientHandle = event->getClientHandle();
  e.handle = event->getHandle();
  JavaString text = event->getLog();
  if (const char16_t* t = text.GetBuffer()) e.text = t;
  return e;
}

CEventObj fromNotify(int32_t kind, CNotifyEvent* event) {
  CEventObj e;
  e.kind = kind;
  e.clientHandle = event->getClientHandle();
  e.handle = event->getHandle();
  e.eventType = event->getEventType();
  return e;
}

}  // namespace

void CEventHandler::performedLogEvent(CLogEvent* event) { Queue(fromLog(1, event)); }
void CEventHandler::performedNotifyEvent(CNotifyEvent* event) { Queue(fromNotify(2, event)); }
void CEventHandler::performedPVDBLogEvent(CLogEvent* event) { Queue(fromLog(4, event)); }
void CEventHandler::performedPVDBNotifyEvent(CNotifyEvent* event) { Queue(fromNotify(5, event)); }

void CEventHandler::performedModifyEvent(CModifyEvent* event) {
  CEventObj e;
  e.kind = 3;
  e.clientHandle = event->getClientHandle();
  e.handle = event->getHandle();
  e.childHandle = event->getChildHandle();
  e.action = event->getAction();
  Queue(std::move(e));
}

size_t CEventHandler::QueuedCount() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_queue.size();
}

// ---------------------------------------------------------------- the console thread

void CEventHandler::AttachToNode(CItemTalvo* databases) {
  m_logs.clear();
  m_databases = databases;
  m_databasesRef = hold(databases);
}

void CEventHandler::ProcessQueuedEvent() {
  // A box's loop of the event being handled may run posted work: the
  // events wait for the outer call, which posts again when they remain.
  if (m_processing) return;
  m_processing = true;
  for (int n = 0; n < CEM_EVENT_BATCH; ++n) {
    CEventObj event;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_queue.empty()) break;
      event = std::move(m_queue.back());
      m_queue.pop_back();
    }
    try {
      switch (event.kind) {
        case 1:
        case 4: HandleLogEvent(event); break;
        case 2:
        case 5: HandleNotifyEvent(event); break;
        case 3: HandleModifyEvent(event); break;
        default: break;
      }
    } catch (const CTalvoError& e) {
      ShowTalvoError(e, u"Service Message");
    }
  }
  m_processing = false;
  bool post;
  {
    std::lock_guard<std::mutex> g(m_lock);
    post = !m_queue.empty();
    m_posted = post;
  }
  if (post) m_root->MessageWindow().PostCallback(&processThunk, this);
}

void CEventHandler::HandleLogEvent(const CEventObj& event) {
  CItemTalvo* node = CemFindByHandle(m_databases, event.handle);
  ComPtr<IXNode> keep = hold(node);
  if (event.kind == 1) {
    if (!isInstance(node)) {
      BufferLogLine(event.handle, event.text, 0);
      return;
    }
    AnnounceEvent(event, node, nullptr);
    if (CEventReactions* r = reactionsOf(node)) r->AddInstanceLogLine(event.text, 0);
  } else if (isSnapshot(node)) {
    AnnounceEvent(event, node, nullptr);
    if (CEventReactions* r = reactionsOf(node)) r->AddSnapshotLogLine(event.text);
  }
}

void CEventHandler::HandleNotifyEvent(const CEventObj& event) {
  CItemTalvo* node = CemFindByHandle(m_databases, event.handle);
  ComPtr<IXNode> keep = hold(node);
  if (event.kind == 2 ? !isInstance(node) : !isSnapshot(node)) return;
  AnnounceEvent(event, node, nullptr);
  if (CEventReactions* r = reactionsOf(node)) r->OnNotification(event.eventType);
}

void CEventHandler::HandleModifyEvent(const CEventObj& event) {
  CItemTalvo* node = CemFindByHandle(m_databases, event.handle);
  CItemTalvo* child = CemFindByHandle(m_databases, event.childHandle);
  ComPtr<IXNode> keepNode = hold(node), keepChild = hold(child);
  if (node == nullptr) {
    // A configuration's handle: its database was reconfigured.
    if (m_databases == nullptr) return;
    for (CItemTalvo* database : m_databases->TalvoChildren()) {
      CEventReactions* r = reactionsOf(database);
      if (r != nullptr && r->ConfigurationHandle() == event.handle) {
        ComPtr<IXNode> keep = hold(database);
        AnnounceReconfigured(event.clientHandle, database);
        return;
      }
    }
    return;
  }
  if (event.action == 2 && child == nullptr) return;
  AnnounceEvent(event, node, child);
  CEventReactions* r = reactionsOf(node);
  if (node == m_databases) {
    if (event.action == 1) {
      if (r != nullptr) r->AddChildNode(event.childHandle);
    } else if (event.action == 2) {
      DeleteDatabaseCredentials(m_root->HostName(), child->Name());
      RemoveDatabaseDataSources(child);
      child->RemoveFromParent();
    } else if (r != nullptr) {
      r->RefreshFromService();
    }
  } else if (isDatabase(node)) {
    if (event.action == 1) {
      if (r != nullptr) r->AddChildNode(event.childHandle);
    } else if (event.action == 2) {
      child->RemoveFromParent();
    } else if (r != nullptr) {
      if (isSnapshot(node))
        r->OnNotification(0);
      else
        r->RefreshFromService();
    }
  } else if (isInstance(node)) {
    if (r != nullptr) r->OnNotification(0);
  } else if (r != nullptr) {
    r->RefreshFromService();
  }
}

bool CEventHandler::Own(int32_t clientHandle) const { return clientHandle == m_root->ClientHandle(); }

void CEventHandler::AnnounceEvent(const CEventObj& event, CItemTalvo* node, CItemTalvo* child) {
  bool own = Own(event.clientHandle);
  std::u16string name = nameOf(node);
  switch (event.kind) {
    case 2:
    case 5:
      if (!own) {
        MessageBeep(MB_OK);
        SetStatusText((u"Received notification of state change for <" + name + u">").c_str());
      }
      return;
    case 1:
    case 4:
      if (!own) SetStatusText((u"Received log for <" + name + u">").c_str());
      return;
    case 3: break;
    default: return;
  }
  std::u16string text;
  if (node == m_databases) {
    if (event.action == 1)
      text = u"A new database was added";
    else if (event.action == 2)
      text = u"Database <" + nameOf(child) + u"> was deleted";
    else
      text = u"The database list was modified";
  } else if (isDatabase(node)) {
    if (event.action == 1)
      text = u"A new instance was created for database <" + name + u">";
    else if (event.action == 2)
      text = u"Instance <" + nameOf(child) + u"> was deleted from database <" + name + u">";
    else
      text = u"Database <" + name + u"> was modified";
  } else if (event.action != 1 && event.action != 2) {
    text = isInstance(node) ? u"Settings were modified for instance <" + name + u">"
                            : u"The item <" + name + u"> was modified";
  }
  // The table has no text for an addition or deletion below an instance or
  // another node: nothing to announce.
  if (text.empty()) return;
  if (own) {
    SetStatusText(text.c_str());
    return;
  }
  MessageBeep(MB_OK);
  text += u" by another user";
  if (CemVisibleCount(node) > 0)
    ShowMessageBox(text.c_str(), u"Attention", MB_ICONEXCLAMATION);
  else
    SetStatusText(text.c_str());
}

void CEventHandler::AnnounceReconfigured(int32_t clientHandle, CItemTalvo* database) {
  std::u16string text = u"Database <" + nameOf(database) + u"> was reconfigured";
  if (Own(clientHandle)) {
    SetStatusText(text.c_str());
    return;
  }
  text += u" by another user";
  MessageBeep(MB_OK);
  ShowMessageBox(text.c_str(), u"Attention", MB_ICONEXCLAMATION);
}

void CEventHandler::BufferLogLine(int32_t handle, const std::u16string& text, COLORREF colour) {
  for (CLogObj& log : m_logs) {
    if (log.handle == handle) {
      log.lines.push_back({text, colour});
      return;
    }
  }
  m_logs.push_back({handle, {{text, colour}}});
}

void CEventHandler::HandOverBufferedLogs(CItemTalvo* instance) {
  if (instance == nullptr) return;
  for (auto it = m_logs.begin(); it != m_logs.end(); ++it) {
    if (it->handle != instance->GetHandle()) continue;
    std::vector<CLogStr> lines = std::move(it->lines);
    m_logs.erase(it);
    if (CEventReactions* r = reactionsOf(instance)) r->TakeInstanceLog(std::move(lines));
    return;
  }
}
