// Thin wrappers over the platform: time, processors, whole-file locks, file
// size, path search, host name, sockets and the check program. Names that the
// C library also uses live in namespace cor so they never shadow it.
#pragma once

#include <sys/select.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

constexpr int COR_FLOCK_FAILED = -1009;

namespace cor {

// Seconds and microseconds of the calendar clock, taken at millisecond
// resolution; always 0.
int gettimeofday(struct timeval* tp, void* tz);

// Sleeps the given number of seconds.
void sleep(uint32_t seconds);

// Sets the end of the file at len; 0, or 1 on failure.
int ftruncate(int fd, int64_t len);

// Does nothing.
void endprotoent();

}  // namespace cor

// Processors this process may run on.
uint32_t cor_cpucnt_nt();

// Locks the file from offset 0 to its current size (an empty file: its first
// byte), shared or exclusive, without waiting. The lock belongs to the open
// file description and ends when its last descriptor closes. 0, or -1009.
int cor_flock_nt(int fd, uint32_t exclusivef);

// Finds `filename` (as given, then along PATH when it has no '/') and writes
// the folder it was found in, ending in '/', to `dir` (FM_PATHLEN bytes).
// `drive` (at least 1 byte) is always emptied. 0, or -1 (both emptied) when
// nothing was found or the folder does not fit.
int searchpath_nt(const char* filename, char* drive, char* dir);

// Official name of this host (`namp` holds 260 bytes), "localhost" when the
// host name does not resolve. 1, or 0 on failure.
int cor_gethostname_nt(char* namp);

// "<errstr> : <system text>" through cor_printf, then perror.
void cor_perror_nt(const char* errstr);

int startup_net_nt();
int get_errno_nt();
int fd_isset_nt(int fd, fd_set* set);

// One receive; the count, 0 also when the system had no buffer space.
int cor_readsocket_nt(int soc, void* buffer, size_t length);

// Sends every buffer in pieces of at most 1 MiB; stops at the first send that
// sends nothing or fails. The total sent.
int64_t cor_writesocketv_nt(int filedes, const struct iovec* iov, int iov_count);

// Runs cmdp[0] with the arguments cmdp[1..3] (no shell), waits for it and
// returns its exit code; -1 when it cannot be started, the wait fails or it
// ends without an exit code.
int cor_exec_corvcheck_nt(const char* const* cmdp);
