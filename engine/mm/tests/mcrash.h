// Crash-consistency runs of the page manager: a forked child changes frames
// (or vector blocks inside frames) and takes checkpoints until it is killed
// (at a planned record write, inside a CONFIG write, or by SIGKILL after a
// random delay); the parent
// remounts, which rolls back, and compares the frames (or every block) with
// a model of the last completed checkpoint.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// torn_config: killed inside a write of the CONFIG record, after its first
// pages (1 to 11, the whole of its fields) are on disk.
enum class CrashKill { at_write, sigkill, torn_config };
// frames: whole frames made, rewritten and deleted directly; blocks: vector
// blocks placed, grown, shrunk, written and removed through registers;
// upper: a layer above the page manager brings its own load; versions:
// frames changed by a master in mode 4 that freezes a minor version after
// each checkpoint, killed, recovered in mode 5 by a second master that
// writes on until it is killed too, then recovered once more (each
// recovery must find the last version frozen or a later one).
enum class CrashLoad { frames, blocks, upper, versions };

// A load of a layer above: its mount (which mounts the page manager), its
// dismount and crash, the child's work, and the parent's check (through
// GoogleTest) that the remounted database holds what checkpoint k held;
// `forget` removes what work saved about checkpoint k.
struct CrashUpperLoad {
  int (*mount)(const char* db);
  void (*dismount)();
  void (*crash)();
  void (*work)(const std::string& dir, const std::string& db, uint64_t seed);
  void (*check)(const std::string& dir, uint32_t k, const char* when);
  void (*forget)(const std::string& dir, uint32_t k);
  // Not 0: the work arms the round's kill itself (mm_crash_arm_planned) once
  // its set-up is done, so that the kill falls in what it tests: at one of
  // the first `arm_writes` record writes after that, or by SIGKILL within
  // `arm_delay_us`.
  uint64_t arm_writes = 0;
  uint64_t arm_delay_us = 150'000;
};

// Runs `seeds` rounds from `first_seed` on a fresh database in `dir` each.
// Failures are reported through GoogleTest; returns the rounds that ended
// with the child killed (rather than finishing its work).
int mm_crash_rounds(const std::string& dir, uint64_t first_seed, int seeds, CrashKill mode,
                    CrashLoad load = CrashLoad::frames, const CrashUpperLoad* upper = nullptr);

// Arms the kill of the calling (child) process as a round does: at its
// `at`-th record write, or by SIGKILL after `delay_us`.
void mm_crash_arm_kill(CrashKill mode, uint64_t at, uint64_t delay_us);
// In the child of a round whose load arms its own kill: arms the kill the
// round planned.
void mm_crash_arm_planned();

// (frame, offset in paragraphs) of every block allocated in the frames in
// use, only of frames of `pool` when it is 0 or more.
std::vector<std::pair<uint32_t, uint32_t>> allocated_blocks(int pool = -1);
