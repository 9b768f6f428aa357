// The executors' thread records: the per-execution state each node keeps in
// the plan's thread memory at its record's lThread, inside the state object
// the plan generator reserved for it. Every field is one 8-byte word, in
// the order the executors document; each record is checked against the
// state object's size (qepStateObjSize) for any column count.
#pragma once
// One family header each; this header gathers them for the units that read
// several families.

#include <type_traits>

#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/exec/qep/qeptoqry.h"
#include "server/jastrel/exec/qep/qeptopred.h"
#include "server/jastrel/exec/qep/qeptodml.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/exec/qep/qeptofinish.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/exec/qep/qeptomap.h"
#include "server/jastrel/exec/qep/qeptoaggr.h"
#include "server/jastrel/exec/qep/qeptounion.h"
#include "server/jastrel/exec/qep/qeptoolap.h"

// Every thread record qepnodes.def names is one of these, laid out as a C
// record: thread memory is raw words.
#define QEP_NODE_THREAD_CHECK(...) __VA_OPT__(static_assert(std::is_standard_layout_v<__VA_ARGS__>);)
#define QEP_NODE(kind, opcode, name, record, member, thread, ...) QEP_NODE_THREAD_CHECK thread
#include "server/jastrel/exec/qep/qepnodes.def"
#undef QEP_NODE_THREAD_CHECK
