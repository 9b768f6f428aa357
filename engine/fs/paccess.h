// Database file names and locked access. Every name buffer holds FM_PATHLEN
// bytes; a name that would not fit is refused (-1, buffer emptied). Callers
// hold the snapshot mutex (2).
#pragma once

#include <cstdint>

#include "engine/fs/pdata.h"

constexpr uint32_t FS_MAXINDEX = 100;  // INDEX files one search reports

int fs_gen_dbpathname(char* bufp);
int fs_gen_treefilename(char* bufp);
int fs_gen_masterfname(char* bufp);
int fs_gen_indexfname(char* bufp, const char* filename, UINT num);
// UPDATE file of a snapshot of the tree ("<folder><db>.U%02x", ".M%02x" for a
// renumbered one, the first data file for snapshot 0); a snapshot missing
// from the tree is fatal.
int fs_gen_updfname(char* bufp, SNAPNUM snapshot);
// TEMPORARY file of a host entry: "<its folder><db>.T%02x"; fatal without one.
int fs_gen_tmpfname(char* bufp, UINT major);
// Change file "<base>.C<checkpoint>" from the TEMPORARY file's end
// checkpoint; nothing for a null base (1); "" (0) and " " (1) take the
// database path name.
int fs_gen_chgfname(char* changefile, const char* basename);
// Data file `filenum` of the database whose file name is `dbfilename`, in the
// folder of its drive in the CONFIG record copy. -1 also when the record has
// no valid drive for that file.
int fs_gen_dbfilename(char* bufp, const char* dbfilename, UINT filenum);
// "3", "3.2" or "(none)"; `bufp` holds at least 12 characters.
char* fs_gen_snapnum(char* bufp, SNAPNUM snapshot);

int64_t fs_getfilesize(const char* filename);
int fs_remove(const char* filename);
int fs_read_configrec(wdbconfig* xcnfp, const char* dbname);

// Opens with a sharing mode that every process using these calls honours:
// access 0 reads and refuses writers, access 1 reads and writes and refuses
// everybody. create_arg 2 creates a missing file (owner read and write), 3
// also empties it; both open for reading and writing. A descriptor, or -1
// with errno EACCES on a sharing conflict, the open's errno otherwise.
int fs_openlock(const char* filename, UINT create_arg, UINT access_arg, UINT diof);
// An open that refuses nobody (data files): it still counts as a reader or
// writer for the sharing opens above, and fails (EACCES) where one of them
// refuses it. `create` creates a missing file for writing.
int fs_openshared(const char* filename, bool writes, bool create);
int fs_openlockDIO(const char* filename, UINT create_arg, UINT access_arg);
void fs_closelock(int fd);

// 0: exists; 1: can be opened with access 0; 2: can be opened with access 1
// and locked exclusively.
int fs_accessfile(const char* filename, UINT flag);

int fs_getrealpath(char* bufp, const char* filename);
int fs_getdrivepath(char* bufp);
// Renames; a file already named `newpath` is removed first when nobody has it
// open, and the rename is refused (-1, EEXIST) when it cannot be.
int fs_rename(const char* newpath, const char* oldpath);
// Minor numbers of the INDEX files of TEMPORARY file `tfname`, at most
// FS_MAXINDEX of them into `ndxary`.
int fs_search_indexfiles(int* ndxary, const char* tfname, UINT sortf);
int intcmp(const void* a, const void* b);

// Path parts: `drive` is always empty; `dir` ends in '/'; `ext` starts at the
// last '.' of the file name. Null outputs are skipped.
int fs_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
int fs_makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

// Forces the folder that holds `filename` to disk (after a create or rename).
void fs_syncdir(const char* filename);
