// CEventHandler: the listener of the service's database storage. Its five
// callbacks run on the client library's event thread and only queue a copy
// of the event and post ProcessQueuedEvent to the root's message window;
// everything else (the node lookup, the nodes' reactions, status texts and
// boxes, the buffered instance logs) runs on the console's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "manager/itemtalvo.h"
#include "platform/win/winmsg.h"

class CTalvoClient;

// One queued event: kind 1 log, 2 notification, 3 modification, 4 snapshot
// log, 5 snapshot notification.
struct CEventObj {
  int32_t kind = 0;
  int32_t clientHandle = 0;  // the service's number of the client that caused it
  int32_t handle = 0;        // the object concerned
  std::u16string text;       // kinds 1 and 4
  int32_t eventType = 0;     // kinds 2 and 5
  int32_t childHandle = 0;   // kind 3
  int32_t action = 0;        // kind 3: 1 added, 2 deleted, else modified
};

// A line of an instance's message log and its colour.
struct CLogStr {
  std::u16string text;
  COLORREF colour = 0;
  bool operator==(const CLogStr&) const = default;
};
// The lines kept for an instance whose node did not exist yet.
struct CLogObj {
  int32_t handle = 0;
  std::vector<CLogStr> lines;
};

// What the handler asks of the nodes it reports to. The node classes derive
// it and answer the reactions of their kind; the defaults do nothing. The
// handler tells the kinds apart by CItemTalvo::Kind (Databases, Database,
// PVDB, Instance, SkarvelInstance).
class CEventReactions {
 public:
  // Instance: a line for the message log (and its listeners).
  virtual void AddInstanceLogLine(const std::u16string& text, COLORREF colour) { (void)text, (void)colour; }
  // Instance: the buffered lines replace the node's own.
  virtual void TakeInstanceLog(std::vector<CLogStr> lines) { (void)lines; }
  // Instance: the state-change reaction; snapshot database: its snapshot
  // notification.
  virtual void OnNotification(int32_t eventType) { (void)eventType; }
  // Snapshot database: a line for its open time-travel log window.
  virtual void AddSnapshotLogLine(const std::u16string& text) { (void)text; }
  // Databases or database node: the node of a new child (a database, an
  // instance) added.
  virtual void AddChildNode(int32_t childHandle) { (void)childHandle; }
  // Fresh values from the service.
  virtual void RefreshFromService() {}
  // Database: the handle of its configuration (-1: none known).
  virtual int32_t ConfigurationHandle() { return -1; }

 protected:
  ~CEventReactions() = default;
};

// The events one posted ProcessQueuedEvent handles before it posts itself
// again (the console's other messages run in between).
constexpr int CEM_EVENT_BATCH = 256;

// One ProcessQueuedEvent is posted at a time, by the callback that finds
// none posted: the message window runs posted work at once only while the
// console's queue is idle and otherwise one record per 100 ms tick, so a
// post per event would hold a burst of log lines back for minutes.
class CEventHandler final : public CDatabaseEventHandler {
 public:
  explicit CEventHandler(CTalvoClient* root);
  ~CEventHandler();
  CEventHandler(const CEventHandler&) = delete;
  CEventHandler& operator=(const CEventHandler&) = delete;

  // Any thread (the client library's event thread): copy, queue at the
  // head, post ProcessQueuedEvent unless it is posted. They never touch
  // nodes or windows.
  void performedLogEvent(CLogEvent* event) override;
  void performedNotifyEvent(CNotifyEvent* event) override;
  void performedModifyEvent(CModifyEvent* event) override;
  void performedPVDBLogEvent(CLogEvent* event) override;
  void performedPVDBNotifyEvent(CNotifyEvent* event) override;

  // Console thread. The databases node the events are looked up below;
  // the buffered logs are emptied.
  void AttachToNode(CItemTalvo* databases);
  // Handles the oldest events, up to CEM_EVENT_BATCH, and posts itself
  // again while events remain. A call made while an event is being handled
  // (a box's loop runs posted work) returns at once, so order holds and no
  // handler runs nested.
  void ProcessQueuedEvent();
  // The lines kept for the instance's handle handed to it (and forgotten).
  void HandOverBufferedLogs(CItemTalvo* instance);
  void BufferLogLine(int32_t handle, const std::u16string& text, COLORREF colour);

  CItemTalvo* Databases() const { return m_databases; }
  const std::vector<CLogObj>& BufferedLogs() const { return m_logs; }
  size_t QueuedCount();

 private:
  void Queue(CEventObj event);
  void HandleLogEvent(const CEventObj& event);
  void HandleNotifyEvent(const CEventObj& event);
  void HandleModifyEvent(const CEventObj& event);
  void AnnounceEvent(const CEventObj& event, CItemTalvo* node, CItemTalvo* child);
  void AnnounceReconfigured(int32_t clientHandle, CItemTalvo* database);
  bool Own(int32_t clientHandle) const;

  CTalvoClient* m_root;
  CItemTalvo* m_databases = nullptr;
  ComPtr<IXNode> m_databasesRef;  // keeps m_databases while attached
  std::mutex m_lock;              // guards m_queue and m_posted
  std::deque<CEventObj> m_queue;  // the head is the newest
  bool m_posted = false;          // a ProcessQueuedEvent is posted or running
  std::vector<CLogObj> m_logs;    // console thread
  bool m_processing = false;      // console thread
};

// The item's result pane count (0 for a node without the result part).
int CemVisibleCount(CItemTalvo* node);
// The ODBC data sources the manager made for a deleted database removed;
// the number removed, -1 on failure.
int RemoveDatabaseDataSources(CItemTalvo* database);
