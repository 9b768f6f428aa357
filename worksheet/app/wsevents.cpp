// Event sources: listeners hear a source's events, the last added first.
#include "worksheet/app/wsmessages.h"

void EventSource::AddListener(EventListener* listener) {
  if (listener != nullptr) m_listeners.push_back(listener);
}

void EventSource::Broadcast(const SourceEvent& event) {
  for (size_t i = m_listeners.size(); i-- > 0;) m_listeners[i]->OnEvent(event);
}

void EventSource::Notify(uint32_t code, uintptr_t data) { Broadcast(SourceEvent{this, code, data}); }
