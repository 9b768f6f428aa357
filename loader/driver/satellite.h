// The satellite record stream and the partitioned load's state: both ends
// of the TCP stream between the planet loader and a satellite loader, the
// destinations, the partition rules and the satellite processes. Private to
// the driver.
//
// Wire: records one after another, each the length in decimal digits (no
// sign, no padding, at most 10), ";", the bytes, ";EOR;"; the end is a
// record of length 0, sent as the 32-byte text "0;0;...0;". The first record
// a sender sends is the stream's 32-byte secret, which the receiver compares
// and never counts; a connection whose first record is not the secret is
// closed and the receiver accepts again until its wait ends.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/driver/driver.h"

namespace loader {

constexpr size_t kStreamSecretSize = 32;

class COutputStreamSatellite {
 public:
  // Empty texts, host "localhost", sockets -1, a zeroed 8192-byte buffer
  // (threshold 6553); out of memory ends the process with -43.
  COutputStreamSatellite();
  ~COutputStreamSatellite();  // CloseStream, then DeleteStream
  COutputStreamSatellite(const COutputStreamSatellite&) = delete;
  COutputStreamSatellite& operator=(const COutputStreamSatellite&) = delete;

  void SetSender() { m_bSender = true; }
  // The buffer holds at least 25 records of n bytes (and, for speed, at
  // least 256 KiB); the threshold is 80 % of it.
  void setBuffersize(int32_t n);
  // Sender: connects (60 tries 1 s apart, given up early once the child
  // ended) and sends the secret. Receiver: binds 127.0.0.1 (every address
  // with remote set) and accepts a connection that sends the secret, within
  // the accept wait. 0, or -1 when the name has no port or nothing could be
  // set up (the stream stays closed).
  int32_t OpenStream(int32_t flag, int32_t mode);
  // Receiver: why the last OpenStream gave -1, for the user ("" when it did
  // not).
  const std::string& OpenFailure() const { return m_OpenFailure; }
  // Frames one record under the lock, sending the buffer above its
  // threshold: 0, or 120 (stream closed or send failed: an error row).
  int32_t SendBuffer(const void* data, int32_t length);
  int32_t FlushStream();  // 0 or 120
  // One record into destination: 0 with *length, 11 at the end record,
  // -1 longer than capacity (dropped), -2 a bad length prefix or end
  // marker, or the socket's code (102: closed before the end record).
  int32_t ReadBuffer(void* destination, int32_t capacity, int32_t* length);
  // Receiver: closes. Sender: drops what is buffered (traced), sends the end
  // text; returns the send result.
  int32_t CloseStream();
  // Sender: removes the script and login files; closes the socket.
  void DeleteStream();
  void printStats(FILE* file);

  // Planet: starts "Spawning Satellite" on threads, which starts the child
  // from /proc/self/exe with the option words, "-a", the stream, the
  // connection, the database, "@" and the login file, and the script; then
  // "Monitoring Satellite", which waits for it.
  bool Spawn(CThreadMan* threads, const std::vector<std::string>& options);
  static void threadStartSpawned(void* self);
  static void threadMonitorSpawned(void* self);
  bool IsSpawned() const { return m_bSpawned.load(); }
  bool IsChildEnded() const { return m_bChildEnded.load(); }
  bool IsFinished() const { return m_bFinished.load(); }
  // Waits up to ms for a spawned or ended flag to change (the planet's loops).
  static void WaitForChange(int32_t ms);

  // Planet: the login file (O_EXCL, 0600, first TEMPDRIVE folder) with the
  // user, the password and the secret drawn from getrandom. False when it
  // cannot be written.
  bool WriteLoginFile(const std::string& folder, int32_t index);

  // The stream's texts and state.
  std::string m_StreamName;
  char m_szConnection[kLoginTextSize] = {};
  char m_szDatabase[kLoginTextSize] = {};
  char m_szUser[kLoginTextSize] = {};
  char m_szPassword[kLoginTextSize] = {};
  std::string m_Host = "localhost";
  int32_t m_nPort = 0;
  std::string m_ScriptFile;
  std::string m_LoginFile;
  bool m_bRemote = false;       // receiver: ALLOW_REMOTE_LOAD
  int32_t m_nAcceptWait = 60;   // receiver: seconds to wait for a sender
  uint8_t m_Secret[kStreamSecretSize] = {};
  bool m_bSecret = false;
  int32_t m_nRowsSent = 0, m_nRowsReceived = 0, m_nErrorRows = 0;
  int64_t m_nBytes = 0;
  std::atomic<pid_t> m_Pid{0};
  pid_t m_nLastPid = 0;
  int32_t m_nExitCode = 0;
  int64_t m_StartTime = 0, m_EndTime = 0;
  int32_t m_nElapsed = 0;

 private:
  int32_t SendLocked(const char* bytes, size_t n);
  int32_t SendUsedLocked(const char* caller);
  int32_t Fill();  // receiver: more bytes into the read buffer; 0 or the socket's code
  int32_t ReadExact(char* out, size_t n);
  int32_t ReadRecord(char* out, int32_t capacity, int32_t* length, bool counted);
  bool Connect();
  bool Accept();

  bool m_bSender = false;
  int m_Socket = -1;
  int m_Listen = -1;
  std::vector<char> m_Buffer;
  size_t m_nUsed = 0;
  char m_Prefix[16] = {};
  size_t m_nPrefixLength = 0, m_nPrefixFor = SIZE_MAX;
  size_t m_nThreshold = 6553;
  std::vector<char> m_In;  // receiver: bytes read ahead
  size_t m_nInCur = 0, m_nInEnd = 0;
  std::string m_OpenFailure;
  std::atomic<bool> m_bSpawned{false}, m_bChildEnded{false}, m_bFinished{false};
  std::vector<std::string> m_Args;
  CThreadMan* m_pThreads = nullptr;
  CSpinFlag m_Lock;  // the buffer and the socket writes
};

// One destination of a partitioned load as the settings or the server name it.
struct PartDestSpec {
  int32_t kind = kPartDestServer;
  std::string connection, database, user, password, table, text;
};

// The partitioned load of the run: rules, destinations, the partitioner
// (loads by the loader itself) or the satellite streams (planet).
struct PartitionState {
  PartitionState();
  ~PartitionState();
  int32_t rule = kPartRuleRoundRobin;
  std::vector<PartDestSpec> dests;
  std::string rangeColumn;
  std::vector<std::string> rangeBounds;
  std::vector<std::string> hashColumns;
  CPartitonParams params;
  CDestIndexer indexer;
  CPartDestIdx* index = nullptr;  // owned by the partitioner
  std::unique_ptr<CDataPartitioner> partitioner;
  // Each destination's description session (its Table is the header).
  std::vector<std::unique_ptr<SESSION_PARAMS>> described;
  std::vector<std::unique_ptr<COutputStreamSatellite>> streams;
  CThreadMan threads;  // the satellites' start and monitor threads
  CLoadTimer timer;
  int32_t rows = 0;  // rows given a destination by the planet
  bool planet() const { return !streams.empty(); }
  bool kvfDestinations() const { return !dests.empty() && dests[0].kind == kPartDestKvf; }
  void EndDescriptions();
};

// MakeUniqueFileName: folder (its first TEMPDRIVE entry), "/", name, "-",
// the local time "%Y-%m-%d_%H-%M-%S", "_%02i_%05i" (number, process id),
// ".", extension.
std::string MakeUniqueFileName(const char* name, const char* extension, const std::string& tempDrive, int32_t number);

// The partitioned load's steps (partition.cpp). Each status is printed
// where it arises.
// The [PARTITIONING] section: *defined when NUMBER_OF_DESTINATIONS is set
// (even faultily); 0 or -1 after a fault's message.
int32_t ReadPartitionSettings(CDataLoader& l, bool* defined);
// Destinations, parameters and the partitioner of a load by the loader
// itself (KVF files): true when ready (the failure printed).
bool InitPartitioning(CDataLoader& l);
// Planet: descriptions, streams, scripts and satellites started.
bool InitSatelliteTYLD(CDataLoader& l);
// Every row of the chunk given its destination into the index: false when
// the index cannot be written.
bool ApplyRuleToRows(CDataLoader& l, const sqlda* values, int32_t rows);
// The row's destination (planet), or -1.
int32_t RowDestination(CDataLoader& l, const char* const* fields, const int32_t* lengths);
// Planet, after the readers ended: waits for the satellites, prints their
// statistics, deletes the streams; a satellite that failed (exit code other
// than 0, 3, 4) or a stream with error rows makes the status 114.
int32_t FinishPlanet(CDataLoader& l, int32_t status);
// The server's partition description into the run's: 1, or 0 (printed)
// for a rule, count (1 to 256) or RANGE column it cannot use.
int32_t PartitionFromServer(CDataLoader& l, const DCL_PARTITIONS* parts);
// The table header of a partitioned load (destination 0's description).
TABLE_HEADER* PartitionTable(CDataLoader& l);
// Sends one row to its destination's stream (the planet's internal buffer):
// the stream's result.
int32_t SendRowsToSatellite(CDataLoader& l, int32_t destination, const char* const* values, const int32_t* lengths,
                            int32_t columns, std::vector<char>* buffer);

}  // namespace loader
