// The functions tree: four categories of the functions the data source
// reports by SQLGetInfo masks, filled on a worker thread.
#include <span>

#include "worksheet/app/wscatalogodbc.h"
#include "worksheet/app/wstrees.h"

namespace {

// A function: its label and text (string id), its bit in the category's
// mask (the ODBC standard's), its tip (string id).
struct FunctionRow {
  UINT label;
  uint32_t bit;
  UINT tip;
};

constexpr FunctionRow kAggregate[] = {
    {103, 0x00000001, 196},  // SQL_AF_AVG
    {104, 0x00000002, 197},  // SQL_AF_COUNT
    {105, 0x00000020, 198},  // SQL_AF_DISTINCT
    {106, 0x00000004, 199},  // SQL_AF_MAX
    {107, 0x00000008, 200},  // SQL_AF_MIN
    {108, 0x00000010, 201},  // SQL_AF_SUM
};
constexpr FunctionRow kNumeric[] = {
    {110, 0x00000001, 202},  // SQL_FN_NUM_ABS
    {111, 0x00000002, 203},  // SQL_FN_NUM_ACOS
    {112, 0x00000004, 204},  // SQL_FN_NUM_ASIN
    {113, 0x00000008, 205},  // SQL_FN_NUM_ATAN
    {114, 0x00000010, 206},  // SQL_FN_NUM_ATAN2
    {115, 0x00000020, 207},  // SQL_FN_NUM_CEILING
    {116, 0x00000040, 208},  // SQL_FN_NUM_COS
    {117, 0x00000080, 209},  // SQL_FN_NUM_COT
    {118, 0x00040000, 210},  // SQL_FN_NUM_DEGREES
    {119, 0x00000100, 211},  // SQL_FN_NUM_EXP
    {120, 0x00000200, 212},  // SQL_FN_NUM_FLOOR
    {121, 0x00000400, 213},  // SQL_FN_NUM_LOG
    {122, 0x00080000, 214},  // SQL_FN_NUM_LOG10
    {123, 0x00000800, 215},  // SQL_FN_NUM_MOD
    {124, 0x00010000, 216},  // SQL_FN_NUM_PI
    {125, 0x00100000, 217},  // SQL_FN_NUM_POWER
    {126, 0x00200000, 218},  // SQL_FN_NUM_RADIANS
    {127, 0x00020000, 219},  // SQL_FN_NUM_RAND
    {128, 0x00400000, 220},  // SQL_FN_NUM_ROUND
    {129, 0x00001000, 221},  // SQL_FN_NUM_SIGN
    {130, 0x00002000, 222},  // SQL_FN_NUM_SIN
    {131, 0x00004000, 223},  // SQL_FN_NUM_SQRT
    {132, 0x00008000, 224},  // SQL_FN_NUM_TAN
    {133, 0x00800000, 225},  // SQL_FN_NUM_TRUNCATE
};
constexpr FunctionRow kDateTime[] = {
    {136, 0x00020000, 226},  // SQL_FN_TD_CURRENT_DATE
    {137, 0x00040000, 227},  // SQL_FN_TD_CURRENT_TIME
    {138, 0x00080000, 228},  // SQL_FN_TD_CURRENT_TIMESTAMP
    {140, 0x00000002, 229},  // SQL_FN_TD_CURDATE
    {141, 0x00000200, 229},  // SQL_FN_TD_CURTIME
    {142, 0x00008000, 230},  // SQL_FN_TD_DAYNAME
    {143, 0x00000004, 231},  // SQL_FN_TD_DAYOFMONTH
    {144, 0x00000008, 232},  // SQL_FN_TD_DAYOFWEEK
    {145, 0x00000010, 233},  // SQL_FN_TD_DAYOFYEAR
    {146, 0x00100000, 234},  // SQL_FN_TD_EXTRACT
    {147, 0x00000400, 235},  // SQL_FN_TD_HOUR
    {148, 0x00000800, 236},  // SQL_FN_TD_MINUTE
    {149, 0x00000020, 237},  // SQL_FN_TD_MONTH
    {150, 0x00010000, 238},  // SQL_FN_TD_MONTHNAME
    {151, 0x00000001, 229},  // SQL_FN_TD_NOW
    {152, 0x00000040, 239},  // SQL_FN_TD_QUARTER
    {153, 0x00001000, 240},  // SQL_FN_TD_SECOND
    {154, 0x00002000, 241},  // SQL_FN_TD_TIMESTAMPADD
    {155, 0x00004000, 242},  // SQL_FN_TD_TIMESTAMPDIFF
    {156, 0x00000080, 243},  // SQL_FN_TD_WEEK
    {157, 0x00000100, 244},  // SQL_FN_TD_YEAR
};
constexpr FunctionRow kString[] = {
    {158, 0x00002000, 245},  // SQL_FN_STR_ASCII
    {159, 0x00080000, 229},  // SQL_FN_STR_BIT_LENGTH
    {160, 0x00004000, 246},  // SQL_FN_STR_CHAR
    {161, 0x00100000, 229},  // SQL_FN_STR_CHAR_LENGTH
    {162, 0x00200000, 229},  // SQL_FN_STR_CHARACTER_LENGTH
    {163, 0x00000001, 247},  // SQL_FN_STR_CONCAT
    {164, 0x00008000, 248},  // SQL_FN_STR_DIFFERENCE
    {165, 0x00000002, 249},  // SQL_FN_STR_INSERT
    {166, 0x00000040, 250},  // SQL_FN_STR_LCASE
    {167, 0x00000004, 251},  // SQL_FN_STR_LEFT
    {168, 0x00000010, 252},  // SQL_FN_STR_LENGTH
    {169, 0x00000020, 253},  // SQL_FN_STR_LOCATE
    {170, 0x00000008, 254},  // SQL_FN_STR_LTRIM
    {171, 0x00400000, 229},  // SQL_FN_STR_OCTET_LENGTH
    {172, 0x00800000, 255},  // SQL_FN_STR_POSITION
    {173, 0x00000080, 256},  // SQL_FN_STR_REPEAT
    {174, 0x00000100, 257},  // SQL_FN_STR_REPLACE
    {175, 0x00000200, 258},  // SQL_FN_STR_RIGHT
    {176, 0x00000400, 259},  // SQL_FN_STR_RTRIM
    {177, 0x00020000, 260},  // SQL_FN_STR_SOUNDEX
    {178, 0x00040000, 261},  // SQL_FN_STR_SPACE
    {179, 0x00000800, 262},  // SQL_FN_STR_SUBSTRING
    {180, 0x00001000, 263},  // SQL_FN_STR_UCASE
};
constexpr FunctionRow kString92[] = {
    {181, 0x00000001, 229},  // SQL_SSF_CONVERT
    {166, 0x00000002, 250},  // SQL_SSF_LOWER
    {180, 0x00000004, 264},  // SQL_SSF_UPPER
    {179, 0x00000008, 262},  // SQL_SSF_SUBSTRING
    {182, 0x00000010, 265},  // SQL_SSF_TRANSLATE
    {183, 0x00000020, 266},  // SQL_SSF_TRIM_BOTH
    {184, 0x00000040, 266},  // SQL_SSF_TRIM_LEADING
    {185, 0x00000080, 266},  // SQL_SSF_TRIM_TRAILING
};

// The categories' names and the information types asked (SQLGetInfo).
constexpr UINT kAggregateName = 102, kNumericName = 109, kDateTimeName = 135, kStringName = 139, kNoteText = 134;
constexpr uint16_t kInfoAggregate = 169, kInfoNumeric = 49, kInfoTimeDate = 52, kInfoString = 50, kInfoString92 = 164;
constexpr uint32_t kAllAggregates = 0x40;  // SQL_AF_ALL alone: all six
constexpr uint32_t kSixAggregates = 0x3F;

std::string Text(UINT id) {
  const char* s = GetString(WorksheetModule(), id);
  return s != nullptr ? s : "";
}

}  // namespace

FunctionsTree::~FunctionsTree() { WaitForFill(); }

bool FunctionsTree::Refresh(HTREEITEM) {
  if (IsBusy() != 0) return false;
  DeleteAllItems();
  InsertRoot();
  if (m_connection == nullptr) return false;
  return StartFill(&FunctionsTree::Fill);
}

void FunctionsTree::Fill(CatalogTree* base) {
  auto* t = static_cast<FunctionsTree*>(base);
  auto functions = [&](HTREEITEM category, std::span<const FunctionRow> rows, uint32_t mask) {
    for (const FunctionRow& f : rows) {
      if ((mask & f.bit) == 0) continue;
      auto* data = new TreeItemData{0, Text(f.label), Text(f.tip), Text(f.label), kTreeFunction};
      t->Insert(category, data->label, kTreeImageFunction, data, false);
    }
  };
  auto note = [&](HTREEITEM category) { t->Insert(category, Text(kNoteText), kTreeImageNote, nullptr, false); };
  struct Category {
    UINT name;
    uint16_t info;
    std::span<const FunctionRow> rows;
  };
  const Category simple[] = {{kAggregateName, kInfoAggregate, kAggregate},
                             {kNumericName, kInfoNumeric, kNumeric},
                             {kDateTimeName, kInfoTimeDate, kDateTime}};
  for (const Category& c : simple) {
    HTREEITEM category = t->Insert(t->Root(), Text(c.name), kTreeImageFunctions, nullptr, true);
    uint32_t mask = 0;
    if (t->IsBusy() == 1 && CatalogInfoMask(t->Connection(), c.info, &mask) && mask != 0) {
      if (c.info == kInfoAggregate && mask == kAllAggregates) mask = kSixAggregates | kAllAggregates;
      functions(category, c.rows, mask);
    } else {
      note(category);
    }
  }
  // Strings: the SQL-92 mask only when the first request fails.
  HTREEITEM strings = t->Insert(t->Root(), Text(kStringName), kTreeImageFunctions, nullptr, true);
  uint32_t first = 0, second = 0;
  bool answered = false;
  if (t->IsBusy() == 1) {
    if (CatalogInfoMask(t->Connection(), kInfoString, &first)) answered = true;
    else answered = CatalogInfoMask(t->Connection(), kInfoString92, &second), first = 0;
  }
  if (answered && (first != 0 || second != 0)) {
    functions(strings, kString, first);
    functions(strings, kString92, second);
  } else {
    note(strings);
  }
  t->EndBusy();
}
