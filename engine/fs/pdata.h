// State of the snapshot file system: the settings block FSENV and the state
// block FSDATA, one fixed mapping made at start-up.
#pragma once

#include <cstdint>

#include <cstddef>

#include "engine/fm/fconfig.h"
#include "engine/fm/fenv.h"
#include "engine/tst/tmem.h"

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
constexpr UINT FS_SNAP_MUTEX = 2;  // the snapshot mutex: held around every tree and file call

// Snapshot number fields.
constexpr uint32_t FS_RENUMBERED = 0x40000000u;
inline uint32_t fs_snap_major(SNAPNUM s) { return (s >> 16) & 0x3FFF; }
inline uint32_t fs_snap_minor(SNAPNUM s) { return s & 0xFFFF; }

// Header of an UPDATE, TEMPORARY or change file (68 bytes at offset 0).
struct UFILE {
  char fileid[32];        // "CORVANE PVDB UPDATE FILE V5.0"; version after the last 'V'
  SNAPNUM prev_snapshot;  // the snapshot the changes lie on
  UINT checkpoint0;       // checkpoint the changes begin at; 0xFFFFFFFF unset
  UINT checkpoint1;       // checkpoint the changes end at; 0xFFFFFFFF unset
  UINT filler[5];
  int32_t reccnt;  // physical records = map entries; 0: no map yet
};
static_assert(sizeof(UFILE) == 68);
static_assert(offsetof(UFILE, prev_snapshot) == 32 && offsetof(UFILE, reccnt) == 64);

// An open UPDATE file.
struct FSFILE {
  UFILE ufile;
  UINT version;    // 4 or 5
  int fd;          // -1 closed
  int64_t offset;  // byte offset of physical record 0: 1048576 (version 5) or 68 (version 4)
};

// A node of the snapshot tree, as stored in the TREE file.
struct SNAPINFO {
  SNAPNUM prev_snapshot;  // FS_NOSNAP for the root
  SNAPNUM snapshot;
  char pathname[FM_PATHLEN];  // folder of the UPDATE file, ending in '/'
  char userinfo[FM_PATHLEN];
  int32_t x;
  int32_t y;
  UINT deletef;
  SNAPNUM mergesrc;  // being merged into this one; 0 none
  SNAPNUM mergedst;  // this one is being merged into it; 0 none
  UINT checkpoint0;
  UINT checkpoint1;
};
static_assert(sizeof(SNAPINFO) == 556);
static_assert(offsetof(SNAPINFO, userinfo) == 268 && offsetof(SNAPINFO, x) == 528 &&
              offsetof(SNAPINFO, deletef) == 536 && offsetof(SNAPINFO, checkpoint1) == 552);

// A TEMPORARY file in use or left behind, as stored in the TREE file.
struct HOSTINFO {
  UINT major;                 // TEMPORARY file number, from 1
  char pathname[FM_PATHLEN];  // its folder, ending in '/' (empty: current folder)
  char hostname[256];         // the computer whose server made it
};
static_assert(sizeof(HOSTINFO) == 520);

// Where a database record lies in the snapshot layers.
struct PRECDATA {
  UINT physrec;   // physical record in the layer's file
  UINT ndx;       // index in fileary; FS_NOLAYER: in no UPDATE or TEMPORARY file
  SNAPNUM minor;  // minor version that placed it (0 for maps read from files)
};

constexpr UINT FS_NOLAYER = 0xFFFFFFFFu;

// One entry of a minor version: where a database record lies in the
// TEMPORARY file. Empty: both words 0xFFFFFFFF. 8 bytes in INDEX files.
struct RECMAP {
  RECORD dbrec;
  UINT physrec;
};
static_assert(sizeof(RECMAP) == 8);

constexpr UINT FS_MAXSTATES = 100;
constexpr UINT FS_MAXFRECS = 0x100000;
constexpr SNAPNUM FS_NOSTATE = 0xFFFFFFFEu;  // empty slot, or no current map yet

// A kept minor version (its INDEX file's entries, ascending by physrec).
struct FS_STATE {
  char filename[FM_PATHLEN];  // the TEMPORARY file
  SNAPNUM minor;
  UINT ref_count;
  int fd;  // INDEX file kept open after reading; -1
  UINT delf;
  RECMAP* refs;
};

// The current map of the TEMPORARY file, by database record.
struct FS_CURSTATE {
  char filename[FM_PATHLEN];
  SNAPNUM minor;  // the next minor version's number; 0: none used
  UINT chunk_count;
  UINT ref_count;
  RECMAP* ref_table[209715];
};
constexpr UINT FS_MAXSNAPS = 4096;
constexpr UINT FS_MAXHOSTS = 1024;
constexpr UINT FS_MAXUPDF = 4098;
constexpr UINT FS_PRP_CHUNKS = 209715;
constexpr UINT FS_PRP_CHUNK = 10240;
constexpr UINT FS_TREE_HEAD = 16;

constexpr int FS_ERR_UPDOPEN = -3242;
constexpr int FS_ERR_UPDHEAD = -3243;
constexpr int FS_ERR_NOMASTER = -3244;
constexpr int FS_ERR_UPDREPAIR = -3248;
constexpr int FS_ERR_TMPOPEN = -3000;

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
  FSFILE fileary[FS_MAXUPDF];  // snapshot layers, oldest first, TEMPORARY file last
  SNAPINFO* snapary[FS_MAXSNAPS];
  SNAPINFO newsnap;
  corblk* snapblk;
  HOSTINFO* hostary[FS_MAXHOSTS];
  corblk* hostblk;
  PRECDATA* prpary[FS_PRP_CHUNKS];  // record map, FS_PRP_CHUNK entries a chunk
  corblk* prpblk;
  UINT prec_count;
  UINT frec_count;
  UINT state_count;
  FS_STATE state[FS_MAXSTATES];
  FS_CURSTATE cur_state;
  corblk* stateblk;
  corblk* curblk;
  UINT frecs[FS_MAXFRECS];  // free physical records of the TEMPORARY file, a stack
};
static_assert(sizeof(FSDATA) <= FSDATA_LEN);

// The state block; null before fs_startup and after fs_shutdown.
extern FSDATA* fsdata;

inline wdbconfig* fs_cnf() { return reinterpret_cast<wdbconfig*>(fsdata->cnf_buf); }
