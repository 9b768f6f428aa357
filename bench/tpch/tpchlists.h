// The value lists of the TPC-H specification that the generator draws from
// and the substitution parameters pick: colours, part types and
// containers, market segments, order priorities, ship instructions and
// modes, nations with their regions, and regions.
#pragma once

namespace tpch {

// Query 9 looks for a colour anywhere in p_name, query 20 only at its start.
inline constexpr const char* kColors[] = {
    "almond",    "antique",   "aquamarine", "azure",    "beige",     "bisque",    "black",    "blanched",
    "blue",      "blush",     "brown",      "burlywood", "burnished", "chartreuse", "chiffon", "chocolate",
    "coral",     "cornflower", "cornsilk",  "cream",    "cyan",      "dark",      "deep",     "dim",
    "dodger",    "drab",      "firebrick",  "floral",   "forest",    "frosted",   "gainsboro", "ghost",
    "goldenrod", "green",     "grey",       "honeydew", "hot",       "indian",    "ivory",    "khaki",
    "lace",      "lavender",  "lawn",       "lemon",    "light",     "lime",      "linen",    "magenta",
    "maroon",    "medium",    "metallic",   "midnight", "mint",      "misty",     "moccasin", "navajo",
    "navy",      "olive",     "orange",     "orchid",   "pale",      "papaya",    "peach",    "peru",
    "pink",      "plum",      "powder",     "puff",     "purple",    "red",       "rose",     "rosy",
    "royal",     "saddle",    "salmon",     "sandy",    "seashell",  "sienna",    "sky",      "slate",
    "smoke",     "snow",      "spring",     "steel",    "tan",       "thistle",   "tomato",   "turquoise",
    "violet",    "wheat",     "white",      "yellow",
};
// A comma lost between two names would join them into one string without an error; the count
// catches that.
static_assert(sizeof kColors / sizeof kColors[0] == 92);

// A part type is one word of each of the three lists, 6 * 5 * 5 = 150 in all. Query 8 compares all
// three words, query 16 the first two as a prefix, query 2 the last one as a suffix.
inline constexpr const char* kTypes1[] = {"STANDARD", "SMALL", "MEDIUM", "LARGE", "ECONOMY", "PROMO"};
inline constexpr const char* kTypes2[] = {"ANODIZED", "BURNISHED", "PLATED", "POLISHED", "BRUSHED"};
inline constexpr const char* kTypes3[] = {"TIN", "NICKEL", "BRASS", "STEEL", "COPPER"};
// A container joins a word of each list, as in "MED BOX", which gives 5 * 8 = 40.
inline constexpr const char* kContainers1[] = {"SM", "LG", "MED", "JUMBO", "WRAP"};
inline constexpr const char* kContainers2[] = {"CASE", "BOX", "BAG", "JAR", "PKG", "PACK", "CAN", "DRUM"};
inline constexpr const char* kSegments[] = {"AUTOMOBILE", "BUILDING", "FURNITURE", "MACHINERY", "HOUSEHOLD"};
// The leading digit makes text order the order of urgency, which query 4's ORDER BY relies on.
// Query 12 spells out the first two values itself, so they must change together.
inline constexpr const char* kPriorities[] = {"1-URGENT", "2-HIGH", "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW"};
inline constexpr const char* kInstructions[] = {"DELIVER IN PERSON", "COLLECT COD", "NONE", "TAKE BACK RETURN"};
// tpchParams draws positions 0 to 6 here by number, so a longer or shorter list needs those bounds
// changed too.
inline constexpr const char* kModes[] = {"REG AIR", "AIR", "RAIL", "SHIP", "TRUCK", "MAIL", "FOB"};

struct Nation {
  // The name goes between quotes into the SQL as it stands.
  const char* name;
  // Position in kRegions: JAPAN has 2, which is ASIA.
  int region;
};
// tpchParams draws positions 0 to 24 by number, so the list must keep 25 entries.
inline constexpr Nation kNations[] = {
    {"ALGERIA", 0}, {"ARGENTINA", 1}, {"BRAZIL", 1},  {"CANADA", 1},         {"EGYPT", 4},
    {"ETHIOPIA", 0}, {"FRANCE", 3},   {"GERMANY", 3}, {"INDIA", 2},          {"INDONESIA", 2},
    {"IRAN", 4},    {"IRAQ", 4},      {"JAPAN", 2},   {"JORDAN", 4},         {"KENYA", 0},
    {"MOROCCO", 0}, {"MOZAMBIQUE", 0}, {"PERU", 1},   {"CHINA", 2},          {"ROMANIA", 3},
    {"SAUDI ARABIA", 4}, {"VIETNAM", 2}, {"RUSSIA", 3}, {"UNITED KINGDOM", 3}, {"UNITED STATES", 1},
};
// The order is fixed by the region numbers in kNations; moving a name here would move its nations
// to another region.
inline constexpr const char* kRegions[] = {"AFRICA", "AMERICA", "ASIA", "EUROPE", "MIDDLE EAST"};

}  // namespace tpch
