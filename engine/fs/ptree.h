// The snapshot tree and its TREE file, TEMPORARY files with the host table,
// and the MASTER file. Callers hold the snapshot mutex (2). Between servers
// the TREE file is the tree's lock: it is held open exclusively while the
// tree is read and changed, and others wait for it.
#pragma once

#include <string>
#include <vector>

#include "engine/fs/pdata.h"

// ---- tree ----
// 0, or -1 when the TREE file could not be made.
int fs_tree_open();
// Rewrites the TREE file whole when `writef` (a new file renamed over the old
// one, so a crash leaves the old tree or the new one), then closes it.
void fs_tree_close(UINT writef);
// Loads an existing TREE file whole (nodes and host table) and holds it, as
// fs_tree_open does, but never makes one: 0, or -1 when there is none.
int fs_tree_reload();
// Writes the tree as fs_tree_close does and keeps holding the file.
void fs_tree_write();
// Makes a TREE file with the root node when none exists; another server
// making it at the same time is not an error.
void fs_tree_create(const char* treefilename);
int fs_update_snapary();
// Opens a TREE file exclusively, waiting while another holds it.
int fs_openwait(const char* filename);

SNAPINFO* fs_tree_getnode(SNAPNUM snapshot, UINT errf);
SNAPNUM fs_tree_getparent(SNAPNUM snapshot);
SNAPNUM fs_tree_first_child(SNAPNUM snapshot);
SNAPNUM fs_tree_next_child(SNAPNUM snapshot, SNAPNUM prev_snapshot);
void fs_tree_initnode(SNAPINFO* nodep, const char* path, SNAPNUM prev_snapshot, SNAPNUM snapshot);
SNAPINFO* fs_tree_addnode(const SNAPINFO* nodep);
SNAPINFO* fs_tree_newnode(SNAPNUM snapshot, SNAPNUM prev_majmin, const char* path);
SNAPINFO* fs_tree_createnode(SNAPNUM prev_snapshot, SNAPNUM curr_snapshot);
void fs_tree_normalize();
void fs_tree_delnode(SNAPNUM snapshot0, SNAPNUM holdbranch, SNAPNUM holdnode);
// As fs_tree_delnode, but the UPDATE files of the removed nodes stay: their
// names are added to `files`, for fs_remove_unnamed once the written TREE
// file no longer names them (a kill between leaves files, never a tree that
// names files that are gone). A file already gone counts as removed.
void fs_tree_delnode_deferred(SNAPNUM snapshot0, SNAPNUM holdbranch, SNAPNUM holdnode,
                              std::vector<std::string>& files);
void fs_remove_unnamed(const std::vector<std::string>& files);
// With `deferred`, the removed nodes' files are collected as by
// fs_tree_delnode_deferred instead of removed at once.
void fs_del_marked_nodes(std::vector<std::string>* deferred = nullptr);
void fs_testdependencies();
void fs_tree_movechildren(SNAPINFO* nodep, SNAPNUM new_prev_snapshot);

// ---- TEMPORARY files ----
void fs_tmpf_setpath(const char* tfpath);
UINT fs_tmpf_create();
// 0, or -3244 when recovering without a MASTER file.
int fs_tmpf_init(char* tmpfilename, UINT* tmpmajor, UINT recoverf);
// 0, or -3000.
int fs_tmpf_open(const char* filename, UINT minorf);
void fs_tmpf_readhead(UINT recoverf);
void fs_tmpf_writehead(UINT checkpoint);
void fs_tmpf_delete(UINT major);
// Removes this server's TEMPORARY file and host entry from the TREE file as
// it is on disk now (entries and nodes others added meanwhile are kept).
void fs_tmpf_zero(UINT tmpmajor);
void fs_tmpf_delunused();
void fs_tree_deletefiles();
int fs_delhostnode(UINT major);

// ---- MASTER file ----
int fs_master_open(const char* masterfilename);
int fs_master_write(const char* tmpfilename, UINT major, int fd);
void fs_master_read(const char* masterfilename, char* tmpfilename, UINT len);
// 1 when the MASTER file holds its whole record (name and major), else 0.
int fs_master_whole(const char* masterfilename);
UINT fs_master_read_major();
void fs_master_close();
