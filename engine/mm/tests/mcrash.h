// Crash-consistency runs of the page manager: a forked child changes frames
// (or vector blocks inside frames) and takes checkpoints until it is killed
// (at a planned record write, or by SIGKILL after a random delay); the parent
// remounts, which rolls back, and compares the frames (or every block) with
// a model of the last completed checkpoint.
#pragma once

#include <cstdint>
#include <string>

enum class CrashKill { at_write, sigkill };
// frames: whole frames made, rewritten and deleted directly; blocks: vector
// blocks placed, grown, shrunk, written and removed through registers.
enum class CrashLoad { frames, blocks };

// Runs `seeds` rounds from `first_seed` on a fresh database in `dir` each.
// Failures are reported through GoogleTest; returns the rounds that ended
// with the child killed (rather than finishing its work).
int mm_crash_rounds(const std::string& dir, uint64_t first_seed, int seeds, CrashKill mode,
                    CrashLoad load = CrashLoad::frames);
