// State of the snapshot file system: the settings block FSENV and the state
// block FSDATA, one fixed mapping made at start-up.
#pragma once

#include <cstdint>

#include "engine/fm/fconfig.h"
#include "engine/fm/fenv.h"

using SNAPNUM = uint32_t;
using FSFD = uint32_t;   // index of a data file, 0 to 4095
using DBREC = uint32_t;  // record number inside one data file

constexpr SNAPNUM FS_NOSNAP = 0xFFFFFFFFu;
constexpr uint32_t FS_NOMINOR = 0xFFFFFFFFu;
constexpr FSFD FS_BADFD = 0xFFFFFFFFu;
constexpr int FS_NOFILE = -1;     // fdary: free slot
constexpr int FS_LAYERFD = 666;   // fdary: data file that exists only in the snapshot layers
constexpr uint32_t FS_MAXMODE = 5;
constexpr uint64_t FSDATA_LEN = 0x900000;

constexpr int FS_ERR_MOUNT = -1000;

// Snapshot number fields.
constexpr uint32_t FS_RENUMBERED = 0x40000000u;
inline uint32_t fs_snap_major(SNAPNUM s) { return (s >> 16) & 0x3FFF; }
inline uint32_t fs_snap_minor(SNAPNUM s) { return s & 0xFFFF; }

struct FSENV {
  UINT mode;     // 0 no snapshots, 1 to 5 snapshot modes
  UINT master;   // this server is the master of the database
  UINT mtfs;     // limit of TEMPORARY file records; 0: none from this field
  UINT mtfr;     // the same as a percentage of the database's record count
  UINT pathf;    // new snapshots keep their UPDATE file in the TEMPORARY folder
  UINT dio;      // direct I/O: a partial transfer is redone whole
  UINT deltmpf;  // mode 2: the TEMPORARY file's name goes once it is open
  char tfpath[FM_PATHLEN];
  char NFSlockpath[FM_PATHLEN];
};

// The state block. Snapshot layers, nodes, hosts and minor versions join it
// with the snapshot modes; the mapping is sized for all of them.
struct FSDATA {
  UINT cnf_buf[FM_RECSIZE / 4];  // copy of the CONFIG record
  int fdary[FM_MAXFILES];
  RECORD startrec[FM_MAXFILES];
  char dbname[FM_PATHLEN];
  char dbpath[FM_PATHLEN];
  char snapshotpath[FM_PATHLEN];
  char nfslockpath[FM_PATHLEN];
  UINT fs_snapshot_set;
  UINT fs_mode;
  SNAPNUM fs_major;
  UINT fs_minor;
  UINT fs_crashf;
  UINT fs_directf;
  UINT fs_deltmpf;
  int treefd;
  int masterfd;
  UINT user_count;
  UINT snap_count;
  char treef_name[FM_PATHLEN];
  SNAPNUM curr_snapshot;
  UINT master;
  UINT maxrecord;
  UINT file_count;
  UINT fs_kc_pathf;
  char tmpf_name[FM_PATHLEN];
  UINT tmpmajor;
  UINT host_count;
  FSENV fsenvback;
  char filname[FM_PATHLEN];
};
static_assert(sizeof(FSDATA) <= FSDATA_LEN);

// The state block; null before fs_startup and after fs_shutdown.
extern FSDATA* fsdata;

inline wdbconfig* fs_cnf() { return reinterpret_cast<wdbconfig*>(fsdata->cnf_buf); }
