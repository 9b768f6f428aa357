// The administration client and agent supervision, and the status answers
// of the control table.
#pragma once

struct Con;
struct Stats;
struct StrMsg;

// Connects the node's agent (a node that is not stopped: -1 without a
// call). 0, or -1.
int MgtmNodeConnect(int node);
// The supervision pass: stopped nodes are connected again (O0303W, their
// slots refreshed on new ports), the others pinged.
void MgtmCheckAgents();
// -1 for a node outside the table, -2 while it has engines, else the
// agent's connection is closed and the node stopped: 0.
int MgtmNodeDisconnect(int node);

// Control-table operations of the administration functions (results as
// the functions answer them).
// `status` 0..9: the section's own database (`database`, ignoring case)
// sets `Status` (version unchanged): 0; another database stops that
// on-demand instance.
int MgtmShutdown(int status, const char* database);
// State changes: a node's (2 only to 1, 1 only to 2), a class's or
// subclass's (not between 1 and 2), a slot's (not from -1 or 0, not to -1,
// 0, 2, 4, 5 or 7; -3 for 1 while busy). The new state, or -2 / -3.
int MgtmSetNodeState(int node, int state);
int MgtmSetClassState(int cls, int state);
int MgtmSetSubClassState(int subclass, int state);
int MgtmSetServerStatus(int slot, int status);
// Every idle engine recycled to snapshot major `version` (-1 the newest);
// waits until `Status` is 0 again (at most 361 s), then logs O0404I. 0, or
// -1 for a version below -1.
int MgtmRefresh(int version);
// A subclass ("CLASS" on node 0, or "NODE CLASS") gets `cache` and `engines`
// (-1 keeps; a non-zero change is added to the current value instead):
// engines added or marked to stop, O0400I-O0403I logged. 0; -3 no such
// subclass, -4 a bad engine count, -5 a bad cache.
int MgtmSetSubClass(const char* name, int engines, int cache, int cacheChange, int engineChange);

// Status answers, each for a caller of message version `version` (9 for
// this system's tools; lower versions leave fields out as the thresholds
// below say). The functions that "start" the answer make it a new message
// of `version` first; the others append.
//
// Records (field order is the wire's; the tools read it so):
//   manager   start date, five file names, three ports, six counts, five
//             names, seven settings, the version, four states, two folders,
//             the update-exclusive user, (v >= 7) the bound users and their
//             exclusive timeout, the statistics block;
//   node      id, host, (v >= 9) on-demand figures and banner, (v >= 2)
//             name, path, port, state, engine count, an unset date, the
//             block; an undefined node answers only the version field;
//   class     id, name, update flag, engine count, statistics type, block;
//   subclass  eleven settings, delta path, statistics type, (v >= 9) the
//             on-demand flag, block;
//   server    see `MgtmSerialiseServer`.
// Lists are a count then the records in table order.
void MgtmSerialiseStats(int version, const Stats* stats, StrMsg* answer);
void MgtmSerialiseManager(int version, StrMsg* answer);
// 0 for an undefined node, else 1 (likewise for classes and subclasses).
int MgtmSerialiseNode(int version, int node, StrMsg* answer);
void MgtmSerialiseNodes(int version, StrMsg* answer);
int MgtmSerialiseClass(int version, int cls, StrMsg* answer);
void MgtmSerialiseClasses(int version, StrMsg* answer);
int MgtmSerialiseSubClass(int version, int subclass, StrMsg* answer);
void MgtmSerialiseSubClasses(int version, StrMsg* answer);
// Appends one slot's record, written under the slot's lock (the session
// list lock taken first, so that bound sessions stay): ids and class,
// (v >= 8) the database served, node, port, cache, (v >= 2) the subclass's
// current cache, (v >= 3) update flag, the state as clients see it and its
// session, else the raw state and session, (v < 2) the allocation date,
// delta settings, node name, statistics type, reschedule timeout, fetch
// holds, the version, three dates, (v >= 7) the bound sessions and their
// statements (`selector` not 0: every committed non-persistent statement
// too), the block. 0 when skipped (a free slot, an on-demand slot without
// instance), else 1.
int MgtmSerialiseServer(int version, int slot, int selector, StrMsg* answer);
void MgtmSerialiseServers(int version, int selector, StrMsg* answer);
// The manager record, then the node, class, subclass, server and session
// lists (the sessions the caller may see).
void MgtmSerialiseAll(int version, int selector, const Con* caller, StrMsg* answer);
