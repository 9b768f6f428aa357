// Streamed fetch: a whole result handed to the caller's row callback while
// it arrives. The calling thread sends the request and waits in the round
// trip; a reader thread owns the connection from the send until the data
// packets have ended; a consumer thread hands complete rows over.
#pragma once

#include <cstdint>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"

// The caller's row callback (EngApiSuperFetch's).
using CliRowCallback = EngApiRowCallback;

constexpr int32_t kCliStreamSlots = 2;
constexpr int32_t kCliStreamPiece = 4 * 1024 * 1024;  // the most received before the consumer hears

// One packet body. Only the reader writes into a slot, and only while it
// is free (length 0) or behind `received`; the consumer reads below it.
struct CliStreamSlot {
  char* buffer;
  int64_t capacity;
  int64_t length;    // body length of the packet held; 0: free
  int64_t received;  // bytes of it that have arrived
  int64_t consumed;  // start of the first row not yet handed over
};

struct CliStreamRing {
  CliSession* session;
  const CliStatement* statement;
  int32_t columns;
  CliRowCallback callback;
  CliHandle reader;
  CliHandle consumer;
  CliHandle dataEvent;  // a piece arrived, the reader ended or the stream failed (the consumer waits)
  CliHandle slotEvent;  // a slot was freed, the callback stopped or the stream failed (the reader waits)
  CliHandle handBack;   // the connection is the round trip's again
  CliMutex lock;        // every field below
  int32_t status;       // 0 or a negative client code
  char error[128];      // the status's own text
  int32_t bReaderDone;
  int32_t bStopped;     // the callback asked to stop: the reader drops what follows
  int32_t handBackResult;  // 0: the round trip reads the reply; negative: it ends with this
  int32_t current;      // the consumer's slot
  int64_t total;        // rows the callback accepted
  CliStreamSlot slots[kCliStreamSlots];
};

// SUPERFETCH for the statement: its rows go to `callback` as they arrive.
// The number of rows handed over, or a negative code (text in ca). A
// statement without result columns is refused (-10000); when the callback
// stops, the rest of the stream is read and dropped and the session stays
// usable; a body that ends inside a row ends the stream with "Invalid
// packet size" (-10000) and closes the connection.
int64_t CliSuperFetch(engapica* ca, CliSession* session, CliStatement* statement, CliRowCallback callback,
                      const char* text);
// Thread bodies.
uint32_t CliStreamReaderThread(void* ring);
uint32_t CliStreamConsumerThread(void* ring);
// One pass over the slots: 1, or 0 when the callback stopped or the stream failed.
int32_t CliStreamConsume(CliStreamRing* ring);
// The round trip's hand-over after SUPERFETCH was sent: runs the reader and
// waits until the data packets have ended. 0: read the reply as usual (a
// header the reader took waits in the session); negative: the request ends
// with that code.
int32_t CliStreamHandOver(CliSession* session);
