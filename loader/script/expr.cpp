// Expression templates, their typing and linking, families and evaluation.
#include "loader/script/expr.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "loader/script/userlib.h"

namespace loader {

namespace {
// Chunk sizes in bytes: the space's global arena starts with one large chunk and grows by
// kGlobalChunk, while a family's arena uses kFamilyChunk for both. Reset raises a smaller request
// to kMinChunk.
constexpr size_t kGlobalFirstChunk = 5242880;
constexpr size_t kGlobalChunk = 524288;
constexpr size_t kFamilyChunk = 1048576;
constexpr size_t kMinChunk = 262144;
// Rounds up to a multiple of 8, so 5 gives 8, 8 stays 8 and 13 gives 16. Alloc and Shrink must
// both use it, or their positions would disagree.
constexpr size_t Round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Shared by every script in the process. Starting at -1 makes the first add of 1 return 0.
std::atomic<int32_t> g_RecordCounter{-1};
}  // namespace

// ------------------------------------------------------------ type names
const char* ScriptTypeMaskName(uint32_t mask) {
  // Kind bits above the low 16 are cut off first, so an operand's whole kind word may be passed.
  // kTypeAny and kTypeColumn have no name here and give "unknown".
  switch (mask & 0xFFFF) {
    case 0: return "null";
    case 1: return "int";
    case 2: return "float";
    case 4: return "char";
    case 8: return "key";
    case 3: return "int|float";
    case 5: return "int|char";
    case 9: return "int|key";
    case 6: return "float|char";
    case 10: return "float|key";
    case 12: return "key|char";
    case 7: return "int|float|char";
    case 11: return "int|float|key";
    case 15: return "int|float|char|key";
    default: return "unknown";
  }
}

// ------------------------------------------------------------ arena
CEArena::~CEArena() { FreeAll(); }

// Both the chunks in use and the free ones go back to the heap. The arena then has no current
// chunk, so Reset must run before the next Alloc.
void CEArena::FreeAll() {
  for (Chunk* list : {m_pFirst, m_pFree}) {
    while (list) {
      Chunk* next = list->next;
      free(list);
      list = next;
    }
  }
  m_pFirst = m_pCurrent = m_pFree = nullptr;
  m_pPos = m_pEnd = nullptr;
}

// Has to run once before the first Alloc, because growing links the new chunk behind m_pCurrent.
// Everything handed out earlier becomes invalid.
void CEArena::Reset(size_t firstSize, size_t chunkSize) {
  FreeAll();
  m_nFirstSize = firstSize < kMinChunk ? kMinChunk : firstSize;
  m_nChunkSize = chunkSize < kMinChunk ? kMinChunk : chunkSize;
  auto* c = static_cast<Chunk*>(malloc(sizeof(Chunk) + m_nFirstSize));
  if (!c) AllocFailure("exprarena", __LINE__);
  ++m_nChunks;
  c->size = m_nFirstSize;
  c->next = nullptr;
  m_pFirst = m_pCurrent = c;
  m_pPos = reinterpret_cast<char*>(c + 1);
  m_pEnd = m_pPos + c->size;
}

// Bumps the position in the current chunk. When the piece does not fit, the rest of that chunk
// stays unused and a new one is linked. The memory is not cleared.
void* CEArena::Alloc(size_t bytes) {
  bytes = Round8(bytes);
  if (static_cast<size_t>(m_pEnd - m_pPos) < bytes) {
    Chunk* c = nullptr;
    // Only the head of the free list is tried. If it is too small it stays there and the heap is
    // asked instead, which keeps this step constant in time.
    if (m_pFree && m_pFree->size >= bytes) {
      c = m_pFree;
      m_pFree = c->next;
    } else {
      // A piece larger than the usual chunk gets a chunk of exactly its own rounded size.
      size_t size = bytes > m_nChunkSize ? bytes : m_nChunkSize;
      c = static_cast<Chunk*>(malloc(sizeof(Chunk) + size));
      if (!c) AllocFailure("exprarena", __LINE__);
      ++m_nChunks;
      c->size = size;
    }
    c->next = nullptr;
    m_pCurrent->next = c;
    m_pCurrent = c;
    m_pPos = reinterpret_cast<char*>(c + 1);
    m_pEnd = m_pPos + c->size;
  }
  void* p = m_pPos;
  m_pPos += bytes;
  return p;
}

void CEArena::Shrink(void* piece, size_t reserved, size_t used) {
  char* p = static_cast<char*>(piece);
  // Works only while the piece is the last one allocated; otherwise nothing is given back. With
  // 262144 bytes reserved and 5 used, the position moves back to 8 bytes after the start of the
  // piece.
  if (p + Round8(reserved) == m_pPos) m_pPos = p + Round8(used);
}

void CEArena::ReleaseTo(const Mark& mark) {
  // A default mark, as in a context not yet evaluated on this family, releases nothing.
  if (!mark.chunk) return;
  // Chunks after the mark's go to the free list in their order.
  Chunk* after = mark.chunk->next;
  if (after) {
    // With chunks A, B, C in use and the mark in A, the free list becomes B, C and then whatever
    // was free before. A mark taken later in B or C must not be used after this, so nested marks
    // are released innermost first.
    Chunk* last = after;
    while (last->next) last = last->next;
    last->next = m_pFree;
    m_pFree = after;
    mark.chunk->next = nullptr;
  }
  m_pCurrent = mark.chunk;
  m_pPos = mark.pos;
  m_pEnd = reinterpret_cast<char*>(mark.chunk + 1) + mark.chunk->size;
}

// ------------------------------------------------------------ the space
class CExprSpace::FamilySlot final : public CTlsBase {
 public:
  explicit FamilySlot(CExprSpace& space) : m_Space(space) {}
  // Done in this body and not left to the base: once it has finished, a virtual call to Delete
  // would no longer reach the override below.
  ~FamilySlot() override {
    if (HasIndex()) Release();
    DeleteAll();
  }
  CEFamilyImpl* Get() { return static_cast<CEFamilyImpl*>(GetObject()); }

 protected:
  void* Create() override { return m_Space.CreateFamily(); }
  // The temporary unique_ptr takes over the family that CreateFamily released and destroys it at
  // the end of the statement.
  void Delete(void* object) override { std::unique_ptr<CEFamilyImpl>(static_cast<CEFamilyImpl*>(object)); }

 private:
  CExprSpace& m_Space;
};

// The slot only stores the reference to the unfinished space; a family is first built when a
// thread asks for one.
CExprSpace::CExprSpace() : m_pSlot(std::make_unique<FamilySlot>(*this)) {
  m_GlobalArena.Reset(kGlobalFirstChunk, kGlobalChunk);
}

CExprSpace::~CExprSpace() {
  m_pSlot.reset();  // the families copy the templates: they go first
  m_Owned.clear();
}

char* CExprSpace::CopyText(const char* text, int32_t length) {
  // A negative length counts as zero and yields an empty string, and then text is not read at all.
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  auto* p = static_cast<char*>(m_GlobalArena.Alloc(n + 1));
  if (n) memcpy(p, text, n);
  p[n] = 0;
  return p;
}

CEFamily* CExprSpace::GetThreadFamily() { return m_pSlot->Get(); }

// The lock makes the number and the count move together, so two threads cannot get the same
// number; the first family is 0. Ownership of the returned object passes to the slot.
CEFamilyImpl* CExprSpace::CreateFamily() {
  CCritSectGuard guard(m_FamilyLock);
  auto family = std::make_unique<CEFamilyImpl>(*this, static_cast<uint32_t>(m_nFamilies.load()));
  // Raised only after the constructor has copied the templates. From here on CheckBuilding refuses
  // new ones.
  m_nFamilies.fetch_add(1);
  return family.release();
}

void CExprSpace::CheckBuilding() const {
  // Families copy the templates by position once; nothing may be added after.
  if (m_nFamilies.load() != 0) PrintFatal("%s", "expression built after its families");
}

// The returned position is also the index of the clone in every family, which is why templates are
// only appended.
int32_t CExprSpace::AddTemplate(CExp* exp) {
  CheckBuilding();
  m_Templates.push_back(exp);
  return static_cast<int32_t>(m_Templates.size()) - 1;
}

int32_t CExprSpace::AddContext(CEContext* context) {
  CheckBuilding();
  m_Contexts.push_back(context);
  return static_cast<int32_t>(m_Contexts.size()) - 1;
}

int32_t CExprSpace::Register(CEOpr* operand) {
  // An equal operand gets the existing entry, so both references share one value and it is
  // computed once for a row. The new operand is the one asked, since Equals tests its kind bits
  // against the registered one's. A match is found before CheckBuilding and so is still allowed
  // once families exist.
  for (size_t i = 0; i < m_Registry.size(); ++i)
    if (operand == m_Registry[i]->pOpr || operand->Equals(*m_Registry[i]->pOpr)) return static_cast<int32_t>(i);
  CheckBuilding();
  // Entries are allocated one by one so that their addresses stay put when the vector grows;
  // PushOperand keeps pointers to the value inside.
  auto entry = std::make_unique<RegistryEntry>();
  entry->pOpr = operand;
  // Until a family replaces it, the type field carries the static mask, which Compile reads as the
  // operand's type.
  entry->value = CEValue{operand->StaticMask(), {}, 0};
  m_Registry.push_back(std::move(entry));
  return static_cast<int32_t>(m_Registry.size()) - 1;
}

// ------------------------------------------------------------ families
CEFamilyImpl::CEFamilyImpl(CExprSpace& space, uint32_t number) : CEFamily(number), m_Space(space) {
  m_Arena.Reset(kFamilyChunk, kFamilyChunk);
  // 4096 x 320 is 1310720 bytes, more than kFamilyChunk, so Alloc gives this block a chunk of its
  // own. It is allocated before any context takes a mark and therefore survives every release.
  m_pColumnValues = static_cast<char*>(m_Arena.Alloc(static_cast<size_t>(kMaxColumns) * kColumnSlotSize));
  const int32_t n = space.RegistrySize();
  // Sized once and for all: the context and expression clones below keep pointers into this
  // vector, and a later resize would leave them dangling.
  m_Holders.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    CEHolder& h = m_Holders[static_cast<size_t>(i)];
    h.value = CEValue{kNotComputed, {}, 0};
    h.pBuffer = nullptr;
    if (space.RegistryOperand(i)->Kind() & (kTypeChar | kTypeKey | kOprVariable))
      h.pBuffer = static_cast<char*>(m_Arena.Alloc(kVarBufferSize));
  }
  // Clones are appended in template order, so a context's index finds its clone directly.
  for (CEContext* t : space.Contexts()) {
    CEContextClone c;
    for (const CEOprRef& r : t->Refs()) {
      CEHolder& h = m_Holders[static_cast<size_t>(r.nRegistry)];
      // Only a variable reference passes its buffer on. A char or key operand has one in its
      // holder, but gets null here so that EvaluateOperands hands it the column table.
      c.refs.push_back({r.pOpr, &h.value, (r.pOpr->Kind() & kOprVariable) ? h.pBuffer : nullptr});
    }
    m_Contexts.push_back(std::move(c));
  }
  for (CExp* t : space.Templates()) {
    auto c = std::make_unique<CExpClone>();
    c->status = CEStatusRecord{};
    c->szError[0] = 0;
    // Takes the typed and linked nodes as they are now, so an expression must be compiled before
    // the first family is made.
    c->nodes = t->Nodes();
    // Registered operands are pointed at this family's own holders. Constants have entry -1 and
    // keep the template's record in the global arena, which all families share and only read.
    for (CENode& node : c->nodes)
      if ((node.flags & kNodeOperand) && node.nRegistry >= 0)
        node.pValue = &m_Holders[static_cast<size_t>(node.nRegistry)].value;
    m_Exps.push_back(std::move(c));
  }
}

CEFamilyImpl::~CEFamilyImpl() = default;

CEFamilyImpl* FamilyOf(CEFamily* family, const CExprSpace& space) {
  // The family must not be null here; callers that accept null test for it first.
  auto* f = static_cast<CEFamilyImpl*>(family);
  if (&f->Space() != &space) PrintFatal("%s", "family of another script's expressions");
  return f;
}

CEFamily* GetThreadFamily(CSyntBlock& script) {
  CExprSpace* space = script.ExprSpace();
  return space ? space->GetThreadFamily() : nullptr;
}

int32_t ScriptRowCounterAdd(CEFamily* family, int32_t n) {
  family->m_nRecNum += n;
  return family->m_nRecNum;
}

// Stores one less than the wanted start: with start 1 the counter holds 0 and the next add of 1
// returns 1.
void InitRecordCounter(int32_t start) { g_RecordCounter.store(start - 1); }

int32_t ScriptGlobalRowCounterAdd(CEFamily* family, int32_t n, bool serialized) {
  int32_t sum;
  // The caller promises that no other thread counts at the same time. Without that promise two
  // threads could both read 10 and both store 11, losing a row.
  if (serialized) {
    sum = g_RecordCounter.load(std::memory_order_relaxed) + n;
    g_RecordCounter.store(sum, std::memory_order_relaxed);
  } else {
    // fetch_add returns the value before the addition, so n is added again to get this call's own
    // sum.
    sum = g_RecordCounter.fetch_add(n) + n;
  }
  family->m_nRecNum = sum;
  return sum;
}

// ------------------------------------------------------------ contexts
CEContext::CEContext(CExprSpace& space) : m_Space(space), m_nIndex(space.AddContext(this)) {}
CEContext::~CEContext() = default;

// The order of m_Refs is the order in which operands are evaluated and also the order of the
// clone's refs, which EvaluateOperands relies on to name a failed one.
void CEContext::AddOperand(CEOpr* operand, int32_t registry) {
  for (CEOprRef& r : m_Refs)
    if (r.nRegistry == registry) {
      ++r.nCount;
      return;
    }
  m_Refs.push_back({operand, registry, 1});
}

bool CEContext::EvaluateOperands(const CRowImage* row, bool invalidate, CEFamily* family,
                                 const CEColumnTable* columns, int32_t* failed) {
  CEFamilyImpl* f = FamilyOf(family, m_Space);
  CEContextClone& clone = f->ContextClone(m_nIndex);
  // This resets the holders of the whole family, not just this context's. Pass true for the first
  // context of a row; later contexts of the same row can pass false and reuse values already
  // computed.
  if (invalidate)
    for (CEHolder& h : f->Holders()) h.value.type = kNotComputed;
  f->SetRowImage(row);
  f->SetColumns(columns);
  // Taken before any operand runs, so Release frees what the operands allocated as well as the
  // results computed from them.
  clone.mark = f->Arena().GetMark();
  void* table = const_cast<CEColumnTable*>(columns);
  for (size_t i = 0; i < clone.refs.size(); ++i) {
    CEContextRefClone& r = clone.refs[i];
    if (r.pValue->type != kNotComputed) continue;
    // On failure the operand is marked as not computed, so that the next call tries it again and
    // does not take a half-written value.
    if (!r.pOpr->Evaluate(*r.pValue, row, f, r.pBuffer ? r.pBuffer : table)) {
      r.pValue->type = kNotComputed;
      f->Arena().ReleaseTo(clone.mark);
      if (failed) *failed = m_Refs[i].nRegistry;
      return false;
    }
  }
  return true;
}

// Goes back to the mark of the last EvaluateOperands on this family. Values returned by Evaluate
// in between may point into the freed part and must not be used afterwards.
void CEContext::Release(CEFamily* family) {
  CEFamilyImpl* f = FamilyOf(family, m_Space);
  f->Arena().ReleaseTo(f->ContextClone(m_nIndex).mark);
}

// ------------------------------------------------------------ building
CExp::CExp(CExprSpace& space, CEContext* context)
    : m_Space(space), m_pContext(context), m_nIndex(space.AddTemplate(this)) {}
CExp::~CExp() = default;

void CExp::PushOperand(CEOpr* operand) {
  CENode node{};
  node.flags = kNodeOperand;
  node.object.pOpr = operand;
  node.nSibling = node.nFirstChild = node.nParent = -1;
  // A constant is evaluated once, here, with no row, family or buffer, so its Evaluate must not
  // touch those arguments.
  if (operand->IsConstant()) {
    auto* v = static_cast<CEValue*>(m_Space.GlobalArena().Alloc(sizeof(CEValue)));
    *v = CEValue{kTypeNull, {}, 0};
    operand->Evaluate(*v, nullptr, nullptr, nullptr);
    node.pValue = v;
    node.nRegistry = -1;
  } else {
    int32_t entry = m_Space.Register(operand);
    node.nRegistry = entry;
    node.pValue = m_Space.RegistryValue(entry);
    // The context gets the registered operand, which may be an earlier equal one, while the node
    // keeps the operand that was pushed.
    m_pContext->AddOperand(m_Space.RegistryOperand(entry), entry);
  }
  m_Nodes.push_back(node);
}

void CExp::PushAction(CEAct* action) {
  CENode node{};
  node.flags = kNodeAction;
  node.object.pAct = action;
  node.nRegistry = -1;
  node.nSibling = node.nFirstChild = node.nParent = -1;
  m_Nodes.push_back(node);
}

// Two passes over the postfix nodes: the first types every action, the second links parents and
// children. True is also returned for an expression that is statically null, which stays unlinked
// and which Evaluate answers with null.
bool CExp::Compile() {
  m_Status = CEStatusRecord{};
  m_bLinked = false;
  m_nRoot = -1;
  // Type check over a stack of masks.
  std::vector<uint32_t> stack;
  stack.reserve(m_Nodes.size());
  for (CENode& node : m_Nodes) {
    if (node.flags & kNodeOperand) {
      stack.push_back(node.pValue->type);  // a registered operand's static mask, or a constant's type
      continue;
    }
    CEAct* act = node.object.pAct;
    const bool h = act->HandlesNulls();
    const int32_t n = act->GetArgCount();
    // The upper limit protects the fixed arrays of masks here and of arguments in EvalGeneric.
    if (n < 1 || n > kMaxActionArgs) {
      m_Status.nStatus = kCompileType;
      m_Status.pAction = act;
      return false;
    }
    if (stack.size() < static_cast<size_t>(n)) {
      m_Status.nStatus = kCompileStack;
      m_Status.pAction = act;
      return false;
    }
    uint32_t masks[kMaxActionArgs] = {};
    // The last argument is on top of the stack, so filling from the end puts the masks in argument
    // order.
    for (int32_t i = n - 1; i >= 0; --i) {
      masks[i] = stack.back();
      stack.pop_back();
    }
    for (int32_t i = 0; i < n; ++i) {
      if (masks[i] != 0) continue;
      if (!h) {
        // For example, adding a constant null to 1 ends here. The nodes after this action are not
        // checked.
        m_nResultType = 0;  // statically null: no linking needed
        return true;
      }
      // A mask of zero would fit no type, so an action that handles nulls sees all type bits set
      // instead.
      masks[i] = kTypeAny;
    }
    uint32_t result = 0;
    EvalFunc func = act->GetEvalFunc(&result, masks);
    if (!func) {
      m_Status.nStatus = kCompileType;
      m_Status.pAction = act;
      for (int32_t i = 0; i < n; ++i) m_Status.aMasks[i] = static_cast<int32_t>(masks[i]);
      return false;
    }
    // Assigned rather than added, which drops kNodeAction and any flags left by an earlier
    // Compile.
    node.flags = kNodeTyped;
    node.bHandlesNulls = h;
    node.nResultType = result;
    node.nArgs = n;
    node.pFunc = func;
    node.pUserEntry = act->GetUserEntry();
    stack.push_back(result);
  }
  // An empty expression leaves 0 masks and two operands without an action leave 2; both are
  // refused, with no action to blame.
  if (stack.size() != 1) {
    m_Status.nStatus = kCompileStack;
    return false;
  }
  m_nResultType = stack.back();

  // Linking: every action takes the n nodes before it as its children.
  std::vector<int32_t> chain;
  // For the postfix a b + c *, nodes 0 to 4: at node 2 the chain is 0, 1, which become its
  // children, and the chain shrinks to 2. Node 4 then takes 2 and 3 and is the root.
  for (int32_t i = 0; i < static_cast<int32_t>(m_Nodes.size()); ++i) {
    CENode& node = m_Nodes[static_cast<size_t>(i)];
    node.nSibling = node.nFirstChild = node.nParent = -1;
    if (node.flags & kNodeTyped) {
      const char* name = node.object.pAct->GetName();
      // Exactly one evaluation flag is set, chosen by the action's name. Whatever is not one of
      // these three evaluates all its children before it is called.
      node.flags |= strcmp(name, "&&") == 0   ? kEvalAnd
                    : strcmp(name, "||") == 0 ? kEvalOr
                    : strcmp(name, "?:") == 0 ? kEvalCond
                                              : kEvalGeneric;
      // Cannot go below zero, because the first pass has already checked that enough values
      // precede every action.
      size_t first = chain.size() - static_cast<size_t>(node.nArgs);
      if (node.nArgs > 0) node.nFirstChild = chain[first];
      for (size_t k = first; k < chain.size(); ++k) {
        CENode& child = m_Nodes[static_cast<size_t>(chain[k])];
        child.nParent = i;
        if (k + 1 < chain.size()) child.nSibling = chain[k + 1];
      }
      chain.resize(first);
    }
    node.flags |= kNodeLinked;
    chain.push_back(i);
  }
  m_nRoot = chain.back();
  m_bLinked = true;
  return true;
}

int32_t CExp::FirstNode(int* kind, const void** object) const {
  return m_Nodes.empty() ? -1 : NextNode(-1, kind, object);
}

// Passing -1 starts at node 0. After the last node, kind and object are left as they were.
int32_t CExp::NextNode(int32_t node, int* kind, const void** object) const {
  int32_t i = node + 1;
  if (i >= static_cast<int32_t>(m_Nodes.size())) return -1;
  const CENode& n = m_Nodes[static_cast<size_t>(i)];
  if (n.flags & kNodeOperand) {
    *kind = 1;
    *object = n.object.pOpr;
  } else if (n.flags & kNodeTyped) {
    *kind = 3;
    *object = reinterpret_cast<const void*>(n.pFunc);
  } else {
    *kind = 2;
    *object = n.object.pAct;
  }
  return i;
}

// ------------------------------------------------------------ evaluation
//
// Without recursion, so an expression of any length evaluates on any stack:
// the nodes are in postfix order, a subtree is the run of nodes ending at
// its root and beginning with its leftmost leaf, and the values of finished
// children wait on the clone's value stack. The logic and conditional
// actions decide after their first child which of the others to evaluate.
namespace {

// Borrowed pointers into one family's clone and arena, valid for a single Evaluate call. As no
// other thread uses that family, no lock is needed.
struct EvalState {
  CENode* nodes;
  CEArena* arena;
  char* error;  // the clone's error text
  std::vector<CEValue*>* values;
};

// A function over the values of its children (none of them null unless it
// takes nulls).
int EvalGeneric(const EvalState& s, CENode& node, CEValue** children, CEValue** out) {
  CEValue* args[kMaxActionArgs];
  const int32_t n = std::min(node.nArgs, kMaxActionArgs);
  for (int32_t k = 0; k < n; ++k) args[k] = children[k];
  // The record is allocated before the text, which leaves the text as the last piece so that
  // Shrink can take back its unused end.
  auto* result = static_cast<CEValue*>(s.arena->Alloc(sizeof(CEValue)));
  *result = CEValue{node.nResultType, {}, 0};
  const bool text = node.nResultType == kTypeChar || node.nResultType == kTypeKey;
  if (text) result->value.pText = static_cast<char*>(s.arena->Alloc(kMaxResultText));
  int status = node.pUserEntry ? CallUserEntry(node.pUserEntry, node.nArgs, result, args) : node.pFunc(result, args);
  if (status != kEvalOk) return status;
  if (text) {
    if (result->length > kMaxResultText) {
      // Refused as an overflow of this row: the value is not kept.
      snprintf(s.error, sizeof(CExpClone::szError),
               "The result of a function was too long ( %d characters). Maximum allowed is %d.\n",
               result->length, kMaxResultText);
      return kEvalOverflow;
    }
    // The full room was reserved because the length is known only after the call. A result of 3
    // characters keeps 8 bytes; a negative length keeps none.
    s.arena->Shrink(result->value.pText, kMaxResultText, result->length > 0 ? static_cast<size_t>(result->length) : 0);
  }
  *out = result;
  return kEvalOk;
}

// Makes a new record and does not overwrite the child's, which may be an operand's holder or a
// constant shared between families.
CEValue* IntValue(const EvalState& s, int32_t value) {
  auto* v = static_cast<CEValue*>(s.arena->Alloc(sizeof(CEValue)));
  *v = CEValue{kTypeInt, {}, 0};
  v->value.nInt = value;
  return v;
}

// Traced for a && b, nodes 0, 1, 2: if a is 0, the walk up pushes 0 for node 2 and ends without
// touching b. If a is 5, node 1 runs next and the result is 1 or 0 by b.
int EvalTree(const EvalState& s, int32_t root, CEValue** out) {
  std::vector<CEValue*>& values = *s.values;
  const size_t base = values.size();  // an inner evaluation works above it
  int32_t i = root;
  while (s.nodes[i].nFirstChild >= 0) i = s.nodes[i].nFirstChild;
  for (;;) {
    // Node i is a leaf or a function whose children are done.
    CENode& node = s.nodes[i];
    CEValue* value = nullptr;
    if (node.flags & kNodeOperand) {
      // From here on null is a null pointer on the stack, so the later tests need not look at the
      // type.
      value = node.pValue->type == kTypeNull ? nullptr : node.pValue;
    } else {
      const size_t n = static_cast<size_t>(node.nArgs);
      // The children's values are the top n entries, in argument order.
      int status = EvalGeneric(s, node, values.data() + values.size() - n, &value);
      if (status != kEvalOk) {
        // The stack outlives this call, so every way out cuts it back to base; leftovers would
        // otherwise pile up.
        values.resize(base);
        return status;
      }
      values.resize(values.size() - n);
    }
    values.push_back(value);
    // Walk up while a finished child finishes its parent too.
    int32_t done = i, next = -1;
    while (next < 0) {
      if (done == root) {
        *out = values.back();
        values.resize(base);
        return kEvalOk;
      }
      CEValue* top = values.back();
      const int32_t p = s.nodes[done].nParent;
      CENode& parent = s.nodes[p];
      if (parent.flags & kEvalGeneric) {
        // A null ends the whole evaluation at once, not just this function, and its remaining
        // arguments are not computed.
        if (!top && !parent.bHandlesNulls) {
          values.resize(base);
          return kEvalNull;
        }
        // In postfix order the node after a finished child is the leftmost leaf of its next
        // sibling or, after the last child, the parent itself.
        next = done + 1;  // the next child's first node, or the parent
        continue;
      }
      const bool first = done == parent.nFirstChild;
      const bool isAnd = (parent.flags & kEvalAnd) != 0;
      if (isAnd || (parent.flags & kEvalOr)) {
        if (!top) {
          values.resize(base);
          return kEvalNull;
        }
        const int32_t a = top->value.nInt;
        if (first && (isAnd ? a != 0 : a == 0)) {
          next = done + 1;
          continue;
        }
        // If the first child decided, only its value is on the stack; otherwise both are. Either
        // way one result of 0 or 1 takes their place, so 1 && 7 gives 1.
        values.resize(values.size() - (first ? 1 : 2));
        values.push_back(IntValue(s, first ? (isAnd ? 0 : 1) : (a != 0 ? 1 : 0)));
        done = p;
        continue;
      }
      // The conditional: its condition picks one branch; that branch's
      // value is the conditional's.
      if (first) {
        if (!top) {
          values.resize(base);
          return kEvalNull;
        }
        const int32_t second = s.nodes[done].nSibling;
        // The second child starts right after the condition, and the third right after the second
        // child's root. The branch not chosen is skipped and cannot raise an error.
        next = top->value.nInt != 0 ? done + 1 : second + 1;
        values.pop_back();
        continue;
      }
      // The branch's value is already on top and simply becomes the conditional's. If it is null,
      // it can travel up to the root, which gives a null result with status kEvalOk.
      done = p;
    }
    i = next;
  }
}

}  // namespace

// The context's EvaluateOperands must have succeeded on this family for the current row, since
// operand nodes only read the holders it filled.
const CEValue* CExp::Evaluate(CEFamily* family) {
  CEFamilyImpl* f = FamilyOf(family, m_Space);
  CExpClone& clone = f->ExpClone(m_nIndex);
  clone.status.nStatus = kEvalOk;
  clone.szError[0] = 0;
  if (m_nResultType == 0 || !m_bLinked) {
    clone.status.nStatus = kEvalNull;
    return nullptr;
  }
  CENode& root = clone.nodes[static_cast<size_t>(m_nRoot)];
  if (root.flags & kNodeOperand) {
    if (root.pValue->type == kTypeNull) {
      clone.status.nStatus = kEvalNull;
      return nullptr;
    }
    // A lone operand's record is returned without a copy, so it changes when the operand is
    // computed again.
    return root.pValue;
  }
  EvalState s{clone.nodes.data(), &f->Arena(), clone.szError, &clone.values};
  CEValue* value = nullptr;
  int status = EvalTree(s, m_nRoot, &value);
  if (status != kEvalOk) {
    clone.status.nStatus = static_cast<uint32_t>(status);
    return nullptr;
  }
  return value;
}

uint32_t CExp::GetStatus(CEFamily* family) const { return GetStatusRecord(family).nStatus; }

const CEStatusRecord& CExp::GetStatusRecord(CEFamily* family) const {
  // Without a family this is the status of Compile; with one, that of the last Evaluate on it.
  return family ? FamilyOf(family, m_Space)->ExpClone(m_nIndex).status : m_Status;
}

const char* CExp::GetErrorText(CEFamily* family) const {
  return family ? FamilyOf(family, m_Space)->ExpClone(m_nIndex).szError : "";
}

bool CLogicExp::IsTrue(CEFamily* family) {
  const CEValue* v = Evaluate(family);
  // A null and a failed evaluation both count as false; GetStatus tells them apart from a real
  // zero.
  return v && v->value.nInt != 0;
}

void CFieldExp::SetSourceText(const char* text, int32_t length) { m_pszSource = m_Space.CopyText(text, length); }

}  // namespace loader
