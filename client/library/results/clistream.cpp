// Streamed fetch (SUPERFETCH): the server answers with data packets (flag
// word 2) of whole rows as NUL-ended texts, an empty data packet, then the
// ordinary reply. The reader receives the bodies into a ring of two slots,
// the consumer hands complete rows to the caller's callback.
#include "client/library/results/clistream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/library/wire/cliwire.h"

namespace {

constexpr const char* kInvalidPacketSize = "Invalid packet size";

// The first failure wins; both threads hear of it.
void failStream(CliStreamRing* ring, int32_t status, const char* text) {
  CliMutexLock(&ring->lock);
  if (ring->status >= 0) {
    ring->status = status;
    std::snprintf(ring->error, sizeof ring->error, "%s", text ? text : "");
  }
  CliMutexUnlock(&ring->lock);
  CliEventSet(ring->slotEvent);
  CliEventSet(ring->dataEvent);
}

int32_t streamStatus(CliStreamRing* ring) {
  CliMutexLock(&ring->lock);
  int32_t status = ring->status;
  CliMutexUnlock(&ring->lock);
  return status;
}

// Waits until slot i may take the next packet: 1, or 0 when the stream failed.
// Once the callback stopped, what a slot holds is dropped.
bool awaitFreeSlot(CliStreamRing* ring, CliStreamSlot* slot) {
  for (;;) {
    CliMutexLock(&ring->lock);
    if (ring->bStopped) slot->length = 0;
    bool free = slot->length == 0;
    int32_t status = ring->status;
    CliMutexUnlock(&ring->lock);
    if (status < 0) return false;
    if (free) return true;
    // Every change the reader waits for sets the event; the bound only
    // guards against a change that raced the wait.
    CliEventWait(ring->slotEvent, 1000);
  }
}

uint32_t bodyLength(const CliSession* session, const uint8_t* header) {
  uint32_t body = 0;
  for (int i = 0; i < 4; ++i) body = (body << 8) | header[session->bBigEndian ? 2 + i : 5 - i];
  return body;
}

// Receives one data packet body into the slot: 0, or a negative code.
int32_t receiveBody(CliStreamRing* ring, CliStreamSlot* slot, int64_t length) {
  CliSession* session = ring->session;
  CliMutexLock(&ring->lock);
  slot->received = 0;
  slot->consumed = 0;
  if (slot->capacity < length) {
    CliMemFree(slot->buffer);
    slot->buffer = static_cast<char*>(CliMemAlloc(static_cast<int32_t>(length)));
    slot->capacity = slot->buffer ? length : 0;
  }
  char* buffer = slot->buffer;
  if (buffer) slot->length = length;
  CliMutexUnlock(&ring->lock);
  if (!buffer) return -10001;
  for (int64_t received = 0; received < length;) {
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(length - received, kCliStreamPiece));
    int32_t got = CliSockRecvSome(&session->Connection, buffer + received, piece);
    if (got <= 0) return -10511;
    received += got;
    CliMutexLock(&ring->lock);
    slot->received = received;
    CliMutexUnlock(&ring->lock);
    CliEventSet(ring->dataEvent);
  }
  return 0;
}

// The reader's loop: where the stream ended for the round trip.
int32_t readStream(CliStreamRing* ring) {
  CliSession* session = ring->session;
  int64_t limit = static_cast<int64_t>(CliSessionReplyLimit(session)) - ENGAPI_HEADER_SIZE;
  for (int32_t i = 0;; i = (i + 1) % kCliStreamSlots) {
    CliStreamSlot* slot = &ring->slots[i];
    // A failure of the consumer leaves the connection inside the stream.
    if (!awaitFreeSlot(ring, slot)) return streamStatus(ring);
    uint8_t header[ENGAPI_HEADER_SIZE];
    if (!CliSockRecv(&session->Connection, header, ENGAPI_HEADER_SIZE)) {
      failStream(ring, -10511, nullptr);
      return -10511;
    }
    uint32_t body = bodyLength(session, header);
    int32_t total = CliUnpackHeader(session, header);
    if (total == 0 || session->ReplyFlags != 2) {
      // The reply itself (or an error reply at once): the round trip reads it.
      std::memcpy(session->streamHeader, header, ENGAPI_HEADER_SIZE);
      session->bStreamHeader = 1;
      return 0;
    }
    if (body == 0) return 0;  // the end of the data packets
    if (static_cast<int64_t>(body) > limit) {
      failStream(ring, -10512, nullptr);
      return -10512;
    }
    int32_t received = receiveBody(ring, slot, body);
    if (received < 0) {
      failStream(ring, received, nullptr);
      return received;
    }
  }
}

}  // namespace

uint32_t CliStreamReaderThread(void* argument) {
  auto* ring = static_cast<CliStreamRing*>(argument);
  CliSession* session = ring->session;
  int32_t ended = readStream(ring);
  if (ended < 0) {
    // The connection stands somewhere inside the stream: nothing after it
    // can be read. A broken link goes on to the round trip's own handling.
    CliSessionDropConnection(session);
    session->bStreamHeader = 0;
  }
  ring->handBackResult = ended == -10511 ? 0 : ended;
  CliMutexLock(&ring->lock);
  ring->bReaderDone = 1;
  CliMutexUnlock(&ring->lock);
  CliEventSet(ring->dataEvent);
  CliEventSet(ring->handBack);
  return 0;
}

int32_t CliStreamConsume(CliStreamRing* ring) {
  // Packets fill the slots in turn and are freed in the same order, so the
  // current slot always holds the oldest packet not yet handed over.
  for (int32_t k = 0; k < kCliStreamSlots; ++k) {
    int32_t i = ring->current;
    CliStreamSlot* slot = &ring->slots[i];
    CliMutexLock(&ring->lock);
    int64_t start = slot->consumed;
    int64_t length = slot->length;
    int64_t received = slot->received;
    const char* base = slot->buffer;
    bool stopped = ring->bStopped;
    CliMutexUnlock(&ring->lock);
    if (stopped) return 0;
    if (length == 0) return 1;
    // Values are complete when their NUL has arrived; rows when their last value is.
    int64_t position = start;
    int64_t rowEnd = start;
    int64_t values = 0;
    while (position < received) {
      const void* nul = std::memchr(base + position, 0, static_cast<size_t>(received - position));
      if (!nul) break;
      position = static_cast<const char*>(nul) - base + 1;
      if (++values % ring->columns == 0) rowEnd = position;
    }
    auto rows = static_cast<int32_t>(values / ring->columns);
    if (rows > 0) {
      if (ring->callback(ring->session->Number, ring->statement->Number, ring->columns, rows, base + start) == 0) {
        CliMutexLock(&ring->lock);
        ring->bStopped = 1;
        CliMutexUnlock(&ring->lock);
        CliEventSet(ring->slotEvent);
        return 0;
      }
      CliMutexLock(&ring->lock);
      ring->total += rows;
      slot->consumed = rowEnd;
      CliMutexUnlock(&ring->lock);
    }
    if (rowEnd == length) {
      CliMutexLock(&ring->lock);
      slot->length = 0;
      slot->consumed = 0;
      CliMutexUnlock(&ring->lock);
      CliEventSet(ring->slotEvent);
      ring->current = (i + 1) % kCliStreamSlots;
      continue;
    }
    // A whole body whose last row is cut would hold its slot for ever.
    if (received == length) {
      failStream(ring, -10000, kInvalidPacketSize);
      return 0;
    }
    return 1;
  }
  return 1;
}

uint32_t CliStreamConsumerThread(void* argument) {
  auto* ring = static_cast<CliStreamRing*>(argument);
  for (;;) {
    CliMutexLock(&ring->lock);
    bool last = ring->bReaderDone || ring->status < 0;
    CliMutexUnlock(&ring->lock);
    if (last) {
      CliStreamConsume(ring);
      return 0;
    }
    CliEventWait(ring->dataEvent, 30000);
    if (CliStreamConsume(ring) == 0) return 0;
  }
}

int32_t CliStreamHandOver(CliSession* session) {
  CliStreamRing* ring = session->stream;
  if (!ring) return 0;
  session->bStreamHeader = 0;
  if (!CliThreadStart(CliStreamReaderThread, ring, &ring->reader)) {
    // Without a thread of its own the reader runs here: the caller only waits anyway.
    CliStreamReaderThread(ring);
  }
  CliEventWait(ring->handBack, 0);
  return ring->handBackResult;
}

namespace {

void destroyRing(CliStreamRing* ring) {
  for (CliStreamSlot& slot : ring->slots) CliMemFree(slot.buffer);
  CliHandleClose(&ring->dataEvent);
  CliHandleClose(&ring->slotEvent);
  CliHandleClose(&ring->handBack);
  CliMutexDestroy(&ring->lock);
}

int32_t fail(engapica* ca, int32_t code, const char* text) {
  CliSessionMessageSet(ca, text);
  return code;
}

}  // namespace

int64_t CliSuperFetch(engapica* ca, CliSession* session, CliStatement* statement, CliRowCallback callback,
                      const char* text) {
  if (!callback) return fail(ca, -10000, "Invalid parameter");
  const sqlda* output = statement->Output;
  int32_t columns = output ? std::max(0, std::min(output->sqld, output->sqln)) : 0;
  // Rows are counted in whole columns: without columns there are none.
  if (columns == 0) return fail(ca, -10000, "Streamed fetch needs result columns");
  CliStreamRing ring{};
  ring.session = session;
  ring.statement = statement;
  ring.columns = columns;
  ring.callback = callback;
  CliMutexCreate(&ring.lock);
  CliEventCreate(&ring.dataEvent);
  CliEventCreate(&ring.slotEvent);
  CliEventCreate(&ring.handBack);
  if (!ring.lock.valid || !ring.dataEvent || !ring.slotEvent || !ring.handBack ||
      !CliThreadStart(CliStreamConsumerThread, &ring, &ring.consumer)) {
    destroyRing(&ring);
    return fail(ca, -10001, "Memory allocation error");
  }
  session->stream = &ring;
  CliQueryValues q{};
  q.Command = EngApiSuperFetchCmd;
  q.szString1 = const_cast<char*>(text);
  int32_t result = CliRequestSend(ca, session, statement, &q);
  session->stream = nullptr;
  session->bStreamHeader = 0;
  if (ring.reader) {
    CliHandleWait(ring.reader);
    CliHandleClose(&ring.reader);
  } else {
    // The request never reached the hand-over (not sent, no connection).
    CliMutexLock(&ring.lock);
    ring.bReaderDone = 1;
    CliMutexUnlock(&ring.lock);
    CliEventSet(ring.dataEvent);
  }
  CliHandleWait(ring.consumer);
  CliHandleClose(&ring.consumer);
  int32_t status = ring.status;
  int64_t total = ring.total;
  if (status == -10000) {
    // Rows were lost inside a packet: nothing more from this link is trusted.
    CliSessionDropConnection(session);
  }
  destroyRing(&ring);
  if (status < 0) {
    if (ring.error[0]) CliSessionMessageSet(ca, ring.error);
    return status;
  }
  if (result < 0) return result;
  return total;
}
