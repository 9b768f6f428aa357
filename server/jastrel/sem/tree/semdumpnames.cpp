// The name tables of the tree dumps: tags, operations, aggregate and OLAP
// functions, data types. The names are trace vocabulary, padded so that
// dumped node lines line up.
#include <cstdint>

#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/tree/semdumpint.h"

namespace {

// Tags 7 to 60 are node types: their enumerator names.
constexpr int kFirstTypeTag = 7;
// The range is closed at both ends. A tag inside it is named from kTypeNames alone, so a row for
// it in kTagNames would never be found.
constexpr int kLastTypeTag = 60;

struct TypeName {
  XLONG value;
  const char* name;
};
// Each row macro that semnodes.def may use is mapped to the same SEM_NODE_NAME, so a node of
// whatever kind contributes one row: its value and the spelling of its type. The trailing dots
// absorb the columns a name table has no use for.
constexpr TypeName kTypeNames[] = {
#define SEM_NODE_NAME(value, type, ...) {value, #type},
#define REAL SEM_NODE_NAME
#define CSTRUCT SEM_NODE_NAME
#define EXCEPTIONAL SEM_NODE_NAME
#define SELF SEM_NODE_NAME
#define ARRAY SEM_NODE_NAME
#define VIRTUAL SEM_NODE_NAME
#define VIRTCODE SEM_NODE_NAME
#include "server/jastrel/sem/tree/semnodes.def"
#undef SEM_NODE_NAME
};

// Linear search, constexpr so that the assertion below can run it during compilation. A tag
// without a row gives null.
constexpr const char* type_name(XLONG tag) {
  for (const TypeName& t : kTypeNames)
    if (t.value == tag) return t.name;
  return nullptr;
}
// Proves at compile time that each tag from 7 to 60 has a name. GetTagName relies on this when it
// returns the result of type_name without a null test; a node type dropped from semnodes.def stops
// the build instead of handing null to a "%s".
static_assert([] {
  for (int tag = kFirstTypeTag; tag <= kLastTypeTag; tag++)
    if (!type_name(tag)) return false;
  return true;
}());

// Names of tags outside the node type range. This table has no closing row, so GetTagName runs off
// its end for an unlisted tag and supplies the fallback text itself.
constexpr pair kTagNames[] = {
    {81, "semCOLUMN_REF"}, {110, "semPREDINLIST "}, {119, "semCOL_REF"}, {133, "semMETATABLE"},
    {139, "semMETAREF    "}, {140, "semMETACOL    "}, {156, "semNESTEDTABLE "}, {157, "optNESTEDTABLE "},
    {1006, "PREDIN        "}, {1029, "POR           "}, {1034, "PREDEXPR      "}, {1035, "PREDEXIN      "},
    {1043, "CONT          "}, {1067, "PREDINLST     "}, {1096, "HOSTVAR       "}, {1125, "PNOT          "},
    {1193, "PANDN         "}, {2014, "QUERY         "}, {2015, "PINSERT       "}, {2016, "PUPDATE       "},
    {2017, "PDELETE       "}, {2033, "PINSERTSEL    "}, {2093, "PFUNCTION     "}, {2097, "PCALL         "},
    {2105, "PSM_EXPR      "}, {2106, "PVAR          "}, {2107, "PCOL"}, {2109, "PCASE         "},
    {2113, "PVCOMPV       "}, {2124, "PROJCOL"}, {2125, "PROJEXPR"}, {2128, "PSELECT_INTO  "},
    {2146, "PREDRANGE     "}, {2162, "PROJAGG"}, {2163, "PROJAGGT"}, {2164, "PROJEXPR_AGG"},
    {2165, "PAGG          "}, {2166, "PAGGT         "}, {2167, "PCSL          "}, {2168, "PROJCOLT"},
    {2195, "PROJCON"}, {2196, "PROJVAR"}, {2197, "NESTEDQUERY   "}, {2201, "PREDEXISTS"},
    {2515, "SCALARSUBQUERY"}, {2516, "SCALARSUBQ    "}, {2517, "PWINDOW       "},
};

// The row with code 0 matches whatever is asked for, which makes it the stopper: it has to stay
// last, since rows behind it could not be reached. Code 9999 in astOperations passes all the other
// rows and ends at "UNKNOWN".
template <size_t N>
const char* search(const pair (&table)[N], XLONG code) {
  for (const pair& p : table)
    if (p.value == code || p.value == 0) return p.string;
  // Only a table without a zero row would get here; both tables searched this way have one.
  return "UNKNOWN";
}

}  // namespace

// The declared bound is exactly filled, so a new row needs kNum_astOperations raised with it and
// must go before the closing row. Order otherwise matters only for duplicate codes, where the
// first row wins.
const pair astOperations[kNum_astOperations] = {
    {1, "NULLEQCOMP"}, {2, "NULLNECOMP"}, {11, "LIKE (PMATCH)"}, {12, "NOT LIKE (PNMATCH)"},
    {13, "LIKE (SOUNDMATCH)"}, {14, "UNLIKE (SOUNDNMATCH)"}, {15, "LIKE (REGEXPMATCH)"},
    {16, "UNLIKE (REGEXPNMATCH)"}, {17, "LIKE (SPELLMATCH)"}, {18, "UNLIKE (SPELLNMATCH)"},
    {19, "LIKE (TEXTMATCH)"}, {20, "UNLIKE (TEXTNMATCH)"}, {5, "EQCOMP"}, {6, "GTCOMP"}, {7, "LTCOMP"},
    {8, "NECOMP"}, {9, "LECOMP"}, {10, "GECOMP"}, {1056, "INCOMP"}, {1057, "NICOMP"}, {21, "NOT_EQCOMP"},
    {22, "NOT_GTCOMP"}, {23, "NOT_LTCOMP"}, {24, "NOT_NECOMP"}, {25, "NOT_LECOMP"}, {26, "NOT_GECOMP"},
    {1204, "OP_RELEVANCE"}, {51, "OP_PLUS"}, {52, "OP_MINUS"}, {53, "OP_TIMES"}, {54, "OP_DIV"},
    {5723, "OP_ABSOLUTE"}, {5722, "OP_SQRT"}, {1078, "OP_MID (SUBSTR)"}, {1200, "OP_MID3 (SUBSTR)"},
    {1082, "OP_UPPER"}, {1087, "OP_LOWER"}, {5712, "OP_LENGTH"}, {1122, "OP_DIGITS"}, {1142, "OP_CHAR"},
    {1143, "OP_DATE1"}, {1158, "OP_HEX"}, {1126, "OP_TRIM"}, {1162, "OP_LEADTRIM"}, {1203, "OP_TRAILTRIM"},
    {5724, "OP_SIGN"}, {5726, "OP_FLOOR"}, {5725, "OP_CEILING"}, {5727, "OP_FACTORIAL"}, {5729, "OP_ASCII"},
    {5728, "OP_CHR"}, {5730, "OP_INITCAP"}, {5731, "OP_SIN"}, {5732, "OP_SIND"}, {5733, "OP_SINH"},
    {5734, "OP_COS"}, {5735, "OP_COSD"}, {5736, "OP_COSH"}, {5737, "OP_TAN"}, {5738, "OP_TAND"},
    {5739, "OP_TANH"}, {5740, "OP_ASIN"}, {5741, "OP_ASIND"}, {5742, "OP_ASINH"}, {5743, "OP_ACOS"},
    {5744, "OP_ACOSD"}, {5745, "OP_ACOSH"}, {5746, "OP_ATAN"}, {5747, "OP_ATAND"}, {5748, "OP_ATANH"},
    {1174, "OP_REPLICATE"}, {5711, "OP_LASTDAY"}, {5710, "OP_FIRSTDAY"}, {5715, "OP_QUARTERBEG"},
    {5717, "OP_YEARBEG"}, {5718, "OP_QUARTER"}, {5719, "OP_WEEKDAY"}, {5720, "OP_DAYOFYEAR"},
    {5721, "OP_WEEKOFYEAR"}, {1187, "OP_REVCHAR"}, {1188, "OP_PICCHAR"}, {5714, "OP_EXPONENT"},
    {5709, "OP_LOGLN"}, {5713, "OP_LOG10"}, {5701, "OP_DAY"}, {5702, "OP_MONTH"}, {5703, "OP_YEAR"},
    {5704, "OP_HOUR"}, {5705, "OP_MINUTE"}, {5706, "OP_SECOND"}, {5707, "OP_MICROSECOND"}, {5708, "OP_DAYS"},
    {71, "OP_DECIMAL"}, {1201, "OP_DECIMAL2"}, {1202, "OP_DECIMAL3"}, {72, "OP_FLOAT"}, {1206, "OP_FLOAT2"},
    {73, "OP_INTEGER"}, {1169, "OP_PI"}, {1075, "OP_POWER"}, {1166, "OP_MOD"}, {1167, "OP_ROUND"},
    {1168, "OP_TRUNCATE"}, {1144, "OP_VALUE"}, {56, "OP_AGE"}, {1176, "OP_MONSBTWN"}, {1181, "OP_WKSBTWN"},
    {74, "OP_TIME"}, {75, "OP_TIMESTAMP"}, {1074, "OP_DATE3"}, {1079, "OP_CONCAT"}, {1118, "XCURDATE"},
    {1119, "XCURTIME"}, {1120, "XCURUSER"}, {1121, "XCURTIMESTAMP"}, {1123, "XCURTIMEZONE"},
    {1175, "OP_CHARINDEX"}, {1185, "OP_FINDANY  "}, {1186, "OP_FINDNOTIN"}, {77, "OP_LDYEARS"},
    {78, "OP_LDMONTHS"}, {79, "OP_LDDAYS"}, {80, "OP_LDHOURS"}, {81, "OP_LDMINUTES"}, {82, "OP_LDSECONDS"},
    {83, "OP_LDMICROSECONDS"}, {1135, "OP_ENCRYPT"}, {1136, "OP_DECRYPT"}, {86, "OP_AGE1"},
    {87, "OP_TIMESTAMP1"}, {1117, "SPEC_CONT"}, {5685, "OP_ATAN2"}, {5686, "OP_ATAN2D"}, {5687, "OP_GCD"},
    {5688, "OP_LCM"}, {1205, "OP_LOGB"}, {5689, "OP_NTHROOT"}, {1207, "OP_SCALAR"}, {1210, "OP_LPAD"},
    {1211, "OP_RPAD"}, {0, "UNKNOWN"},
};
// These codes overlap those of astOperations: 5 is SUMFUN here and EQCOMP there, 21 is COUNTALLFUN
// here and NOT_EQCOMP there. The caller has to know which kind of code it holds and pick the
// lookup to match.
const pair astAggrOperations[kNum_astAggrOperations] = {
    {21, "COUNTALLFUN"}, {22, "CNTDSTNCTFUN"}, {2, "COUNTFUN"}, {23, "SUMDSTNCTFUN"}, {5, "SUMFUN"},
    {24, "AVGDSTNCTFUN"}, {6, "AVGFUN"}, {3, "MAXFUN"}, {4, "MINFUN"}, {8, "VARFUN"}, {7, "STDFUN"},
    {9, "SKEWFUN"}, {10, "KRTSFUN"}, {12, "SUMSQFUN"}, {13, "MEDFUN"}, {14, "MDEVFUN"}, {15, "SUMCUBEFUN"},
    {16, "SUMQUADFUN"}, {17, "CTRMOM2FUN"}, {18, "CTRMOM3FUN"}, {19, "CTRMOM4FUN"}, {20, "ONEOFFUN"},
    {0, "UNKNOWN"},
};
// None of these codes occurs in astAggrOperations, so GetOlapName can try this table first and the
// aggregates after it without ambiguity.
const pair astOlapOperations[kNum_astOlapOperations] = {
    {1025, "ROW_NUMBER"}, {1026, "CUME_DIST"}, {1027, "RANK"}, {1028, "DENSE_RANK"},
    {1029, "PERCENT_RANK"}, {1030, "NTILE"}, {0, "UNKNOWN"},
};
// Code 0 is a real type here, so the closing row is -1 instead. For the same reason this table
// can't go through search(), which would stop at the first row and answer "nullT" for everything.
const pair astDataTypes[kNum_astDataTypes] = {
    {0, "nullT"},
    {0x1080000, "unsignedT"},
    {0x2020000, "smallintT"},
    {0x2080000, "integerT"},
    {0x3040000, "floatT"},
    {0x3080000, "double_floatT"},
    {0x4060000, "dateT"},
    {0x4030000, "timeT"},
    {0x40C0000, "timestampT"},
    {0x10000000, "decimalT"},
    {0x20000000, "intervalT"},
    {0x40000000, "characterT"},
    {0x60000000, "varcharT"},
    {0x50000000, "binaryT"},
    {0x70000000, "varbinaryT"},
    {-1, "UNKNOWN"},
};

// Both ends of the range belong to type_name: 7 and 60 are answered there, while 61 goes on to
// kTagNames and, having no row, comes back as "unknown tag!!!!".
const char* GetTagName(XLONG tag) {
  if (tag >= kFirstTypeTag && tag <= kLastTypeTag) return type_name(tag);
  for (const pair& p : kTagNames)
    if (p.value == tag) return p.string;
  return "unknown tag!!!!";
}

const char* GetOperationName(XLONG typeID) { return search(astOperations, typeID); }
const char* GetAggrName(XLONG typeID) { return search(astAggrOperations, typeID); }

// Here the zero row means "not a window function", so it ends the loop instead of giving its text.
// Code 1027 returns "RANK"; code 5 stops at the zero row and GetAggrName returns "SUMFUN"; a code
// in neither table gets "UNKNOWN" from the aggregate table.
const char* GetOlapName(XLONG typeID) {
  for (const pair& p : astOlapOperations) {
    if (p.value == typeID && p.value != 0) return p.string;
    if (p.value == 0) break;
  }
  return GetAggrName(typeID);
}

const char* GetDataTypeName(XLONG typeID) {
  // Going through uint32_t drops the upper half and leaves the key non-negative, so it can never
  // equal the closing -1 by value.
  XLONG key = static_cast<uint32_t>(typeID);
  // If one of the top four bits is set, they alone name the family and the rest is cleared:
  // 0x40000014 becomes 0x40000000, "characterT". A code without them, such as 0x2080000, must
  // match a row in full.
  if (key & 0xF0000000) key &= 0xF0000000;
  // The test for a negative value catches the closing row, so it must stay last.
  for (const pair& p : astDataTypes)
    if (p.value == key || p.value < 0) return p.string;
  return "UNKNOWN";
}
