/*
 * Makes random tables, queries and data changes, runs each statement on a server session and on
 * SQLite, and reports where the two answers differ. fuzz drives it: Gen builds a statement as a
 * tree of fragments, each written in both dialects at once, the renderers turn it into two texts,
 * and Runner runs both and compares rows or change counts. The tables of a case serve all its
 * tries, so a data change is undone on both sides before the next statement. A disagreement is
 * replayed on fresh tables while shrink removes parts of it, and the smallest case that still
 * fails is reported as a script. Draws come from generators seeded by numbers alone, so the order
 * of the draws is part of what makes a case repeatable.
 */
#include "server/jastrel/exec/qep/tests/sqlfuzz.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "server/jastrel/exec/qep/tests/sqlite_model.h"
#include "server/jastrel/exec/qep/tests/sqlscript.h"

namespace qep_fuzz {

const std::set<Shape> kAwaitingMends = {};

const std::set<Shape> kEndTheProcess = {};

// The switch has no default, so a compiler can warn when a new Shape lacks a name; the "?" after
// it answers for a value outside the enumeration.
const char* shapeName(Shape s) {
  switch (s) {
    case Shape::kSumWithoutColumn: return "SUM without a column";
    case Shape::kCartesianFactor: return "Cartesian factor";
    case Shape::kKeyJoinChain: return "key join chain";
    case Shape::kInListWithMarkers: return "IN list beside markers";
    case Shape::kMarkerInCase: return "marker in CASE or COALESCE";
    case Shape::kProductBesideSubquery: return "product beside a subquery";
    case Shape::kGroupedJoin: return "GROUP BY over a join";
    case Shape::kMarkerQuotientOperand: return "a marker's quotient as an operand";
    case Shape::kJoinOfThreeOrMore: return "a join of three or more tables";
  }
  return "?";
}

namespace {

// The type a generated expression is taken to have. kDec also labels numbers that are not columns
// of that type: SUM and AVG results and the differences of two temporal values.
enum Ty { kInt, kDec, kStr, kDate, kTime, kTs };

bool temporal(Ty t) { return t == kDate || t == kTime || t == kTs; }

// A temporal literal of this dialect ('10.11.12', '2024-03-07-10.11.12') as
// SQLite writes it ('10:11:12', '2024-03-07 10:11:12').
std::string liteTemporal(Ty t, std::string v) {
  if (v == "NULL" || !temporal(t)) return v;
  // The literal still has its quotes: in '2024-03-07-10.11.12' index 0 is the quote, 1 to 10 the
  // date and 11 the dash before the time. From index 12 on, the dots become colons; a plain time
  // starts at index 1.
  if (t == kTs) v[11] = ' ';
  const size_t from = t == kTs ? 12 : 1;
  for (size_t i = from; i < v.size(); i++)
    if (v[i] == '.') v[i] = ':';
  return v;
}

// SQLite's value x of a temporal type in the text this system fetches:
// dates as 02/29/2024, times as 10:11 AM, timestamps with six fraction digits.
std::string liteFetched(Ty t, const std::string& x) {
  if (t == kDate) return "strftime('%m/%d/%Y', " + x + ")";
  // SQLite's %S gives whole seconds, and the generated values have no fraction, so the six digits
  // are constant zeros.
  if (t == kTs) return "strftime('%Y-%m-%d-%H.%M.%S.000000', " + x + ")";
  if (t != kTime) return x;
  const std::string h = "CAST(strftime('%H', " + x + ") AS INTEGER)";
  // The NULL test comes first because SQLite's printf would turn a NULL into text. Hour 0 prints
  // as 00 with AM, 12 stays 12 with PM, and 23 becomes 11 with PM. The seconds are dropped, which
  // is why select avoids DISTINCT over times.
  return "CASE WHEN " + x + " IS NULL THEN NULL ELSE printf('%02d:%s %s', CASE WHEN " + h + " > 12 THEN " + h + " - 12 ELSE " + h + " END, strftime('%M', " +
         x + "), CASE WHEN " + h + " < 12 THEN 'AM' ELSE 'PM' END) END";
}

// An expression as this system reads it (markers as \x01value\x02) and as
// SQLite does (the value in place).
struct X {
  // Both texts are built side by side from the same draws, so they must keep the same meaning at
  // each step; o is this system's, l is SQLite's.
  std::string o, l;
  Ty ty = kInt;
  bool agg = false;     // holds an aggregate
  // For a temporal value this decides how SQLite's result is rendered: without a column it is a
  // plain string here, and no fetch format is applied to it.
  bool column = false;  // reads a column
};

struct Column {
  std::string name;
  Ty ty = kInt;
  // A key is created as NOT NULL PRIMARY KEY even though notNull stays false for it, so code that
  // looks for nullable columns has to test both flags.
  bool key = false, notNull = false;
};
struct Table {
  std::string name;
  std::vector<Column> cols;
  std::vector<std::vector<std::string>> rows;  // literals, "NULL"
};
// One entry of a FROM list. A base table is an index into the case's tables, which must be
// renumbered when a table is removed; a derived table is finished text in both dialects.
struct FromItem {
  int table = 0;        // -1: a derived table
  std::string sub, subLite;  // a derived table's query
  std::string alias;
  bool left = false;  // LEFT JOIN ... ON on, else a comma
  X on;
};
// The item is a zero-based index into Select::items and is rendered as a position from 1, so
// removing an item means renumbering these.
struct Order {
  int item;
  bool desc;
};
// The entries of where and having are conjuncts joined by AND when rendered. Keeping them apart
// lets shrink drop one at a time.
struct Select {
  bool distinct = false;
  std::vector<X> items, where, group, having;
  std::vector<FromItem> from;
  std::vector<Order> order;
};
// The column and value have a meaning for an UPDATE; a DELETE leaves them empty. An empty where
// changes all rows of the table.
struct Change {
  bool update = false;
  int table = 0;
  std::string column;
  X value;
  std::vector<X> where;
};
// The flag selects which of the two members is rendered and run; the other stays at its defaults.
struct Stmt {
  bool change = false;
  Select q;
  Change c;
};
struct Case {
  std::vector<Table> tables;
  Stmt st;
};

// ---- Rendering -----------------------------------------------------------------------------

std::string tyName(Ty t, bool lite) {
  // SQLite has no date or time types. As ISO text, such as 2024-02-29, the values still compare in
  // order of time.
  if (temporal(t) && lite) return "TEXT";
  switch (t) {
    case kInt: return "INTEGER";
    case kDec: return "DECIMAL(8,2)";
    case kStr: return "VARCHAR(8)";
    case kDate: return "DATE";
    case kTime: return "TIME";
    case kTs: return "TIMESTAMP";
  }
  return "?";
}

// Builds the same table for either system; apart from the temporal types the two texts are equal.
// No column list is used by the inserts, so the order here is also the order of the literals in
// each row.
std::string createSql(const Table& t, bool lite = false) {
  std::string s = "CREATE TABLE " + t.name + " (";
  for (size_t i = 0; i < t.cols.size(); i++) {
    const Column& c = t.cols[i];
    s += (i ? ", " : "") + c.name + " " + tyName(c.ty, lite) + (c.notNull || c.key ? " NOT NULL" : "") +
         (c.key ? " PRIMARY KEY" : "");
  }
  return s + ")";
}

// One statement per row, in row order. setUp pairs the two dialects' lists by position, so both
// must come out with the same length.
std::vector<std::string> insertSql(const Table& t, bool lite = false) {
  std::vector<std::string> out;
  for (const auto& r : t.rows) {
    std::string s = "INSERT INTO " + t.name + " VALUES (";
    for (size_t i = 0; i < r.size(); i++) s += (i ? ", " : "") + (lite ? liteTemporal(t.cols[i].ty, r[i]) : r[i]);
    out.push_back(s + ")");
  }
  return out;
}

std::string join(const std::vector<X>& xs, const char* sep, bool lite) {
  std::string s;
  for (size_t i = 0; i < xs.size(); i++) s += (i ? sep : "") + (lite ? xs[i].l : xs[i].o);
  return s;
}

std::string selectSql(const Case& c, const Select& q, bool lite) {
  std::string items;
  // SQLite's temporal items get this system's fetch format when they read a column. A temporal
  // literal standing alone is a string here and comes back as written, so SQLite is given this
  // system's spelling of it, dots included.
  for (size_t i = 0; i < q.items.size(); i++)
    items += (i ? ", " : "") + (!lite ? q.items[i].o : !temporal(q.items[i].ty) ? q.items[i].l
                                   : q.items[i].column ? liteFetched(q.items[i].ty, q.items[i].l)
                                                       : q.items[i].o);
  std::string s = std::string("SELECT ") + (q.distinct ? "DISTINCT " : "") + items + " FROM ";
  for (size_t i = 0; i < q.from.size(); i++) {
    const FromItem& f = q.from[i];
    if (i) s += f.left ? " LEFT JOIN " : ", ";
    // A derived table's text goes into parentheses; a base table is written by name. Both are
    // followed by a space and the alias, and shrink's search for a table name relies on that
    // space.
    s += (f.table < 0 ? "(" + (lite ? f.subLite : f.sub) + ")" : c.tables[static_cast<size_t>(f.table)].name) + " " +
         f.alias;
    if (i && f.left) s += " ON " + (lite ? f.on.l : f.on.o);
  }
  if (!q.where.empty()) s += " WHERE " + join(q.where, " AND ", lite);
  if (!q.group.empty()) s += " GROUP BY " + join(q.group, ", ", lite);
  if (!q.having.empty()) s += " HAVING " + join(q.having, " AND ", lite);
  if (!q.order.empty()) {
    s += " ORDER BY ";
    for (size_t i = 0; i < q.order.size(); i++) {
      // SQLite orders a temporal item by its value, not by its fetched text.
      const X& x = q.items[static_cast<size_t>(q.order[i].item)];
      // Fetched dates sort wrongly as text: 02/29/2024 comes before 12/31/2023. So SQLite orders
      // by the underlying expression there and by position otherwise. NULLS LAST is written for
      // both directions, since SQLite on its own puts NULLs first in ascending order.
      s += (i ? ", " : "") + (lite && temporal(x.ty) && x.column ? x.l : std::to_string(q.order[i].item + 1)) +
           (q.order[i].desc ? " DESC" : "") +
           (lite ? " NULLS LAST" : "");
    }
  }
  return s;
}

// The one place that turns a statement into text, for running, for scripts and for the text
// searches in shrink. This system's text still holds the marker bytes; withMarkers has to take
// them out before it is run.
std::string stmtSql(const Case& c, bool lite) {
  if (!c.st.change) return selectSql(c, c.st.q, lite);
  const Change& ch = c.st.c;
  const std::string& t = c.tables[static_cast<size_t>(ch.table)].name;
  std::string s = ch.update ? "UPDATE " + t + " SET " + ch.column + " = " + (lite ? ch.value.l : ch.value.o)
                            : "DELETE FROM " + t;
  if (!ch.where.empty()) s += " WHERE " + join(ch.where, " AND ", lite);
  return s;
}

// This system's text with markers, and their values in order.
std::string withMarkers(const std::string& o, std::vector<int64_t>* params) {
  // Values travel inside the text, so fragments can be combined or repeated freely and the
  // parameters still come out in the order of their question marks. For example "a1 = " followed
  // by a marked 5 gives "a1 = ?" and appends 5. Each opening byte needs its closing byte.
  std::string out;
  for (size_t i = 0; i < o.size(); i++) {
    if (o[i] != '\x01') {
      out += o[i];
      continue;
    }
    const size_t end = o.find('\x02', i);
    params->push_back(std::strtoll(o.substr(i + 1, end - i - 1).c_str(), nullptr, 10));
    out += '?';
    // Leaves i on the closing byte, and the loop's own increment steps past it.
    i = end;
  }
  return out;
}

// ---- Generation ----------------------------------------------------------------------------

struct Scope {
  // The names an expression may refer to. A negative number stands for a derived table, and tab
  // translates it back: -1 is derived_[0], -2 is derived_[1].
  std::vector<std::pair<std::string, int>> items;  // alias, table (-1 - k: the statement's derived table k)
};

// Holds references to the generator, the tables and the skip set, so all three must outlive it,
// and it sees tables assigned after it was built. Before each statement the caller resets
// aliases_, derived_ and scopeOf_, because they describe a single statement.
class Gen {
 public:
  Gen(std::mt19937_64& r, std::vector<Table>& tables, const std::set<Shape>& skip) : r_(r), t_(tables), skip_(skip) {}

  // Gives 0 to n - 1, and 0 without drawing when n is 0. Each added, removed or reordered draw
  // changes the rest of the statement made from the same seed.
  int pick(size_t n) { return n ? static_cast<int>(r_() % n) : 0; }
  bool coin(int percent) { return pick(100) < percent; }
  bool allowed(Shape s) { return !skip_.count(s); }

  // Makes n tables named t1 to tn. Column names carry the table's number, as in b2 for the second
  // column of t2, so a name belongs to one table alone; shrink's search for unused columns depends
  // on this.
  std::vector<Table> schema(int n) {
    std::vector<Table> out;
    for (int i = 1; i <= n; i++) {
      Table t;
      t.name = "t" + std::to_string(i);
      const char* names = "abcdef";
      const int ncols = 1 + pick(4);
      for (int k = 0; k < ncols; k++) {
        Column c;
        c.name = std::string(1, names[k]) + std::to_string(i);
        // The first column is an integer, so two base tables can always be joined on something. Of
        // the others, half are integers, 22.5 percent temporal, and the remaining 27.5 percent are
        // split evenly between strings and decimals.
        c.ty = k == 0 ? kInt : coin(50) ? kInt : coin(45) ? someTemporal() : coin(50) ? kStr : kDec;
        c.key = k == 0 && coin(35);
        c.notNull = !c.key && coin(10);
        t.cols.push_back(c);
      }
      const int nrows = coin(5) ? 0 : 1 + pick(6);
      // Eight shuffled values for at most six rows give unique primary keys without a retry. A
      // limit above eight rows would read past the end of this list.
      std::vector<int> keys = {0, 1, 2, 3, 4, 5, 6, 7};
      std::shuffle(keys.begin(), keys.end(), r_);
      for (int k = 0; k < nrows; k++) {
        std::vector<std::string> row;
        for (const Column& c : t.cols) {
          if (c.key) row.push_back(std::to_string(keys[static_cast<size_t>(k)]));
          else if (!c.notNull && coin(15)) row.push_back("NULL");
          else row.push_back(value(c.ty));
        }
        t.rows.push_back(row);
      }
      out.push_back(t);
    }
    return out;
  }

  Ty someTemporal() { return coin(45) ? kDate : coin(50) ? kTs : kTime; }

  // Draws from short lists on purpose: few distinct values make joins, duplicates and equal
  // comparisons likely. Integers run from -2 to 6. Strings are taken from the first five in nine
  // draws of ten, so the empty one stays rare.
  std::string value(Ty t) {
    static const char* strs[] = {"'a'", "'b'", "'ab'", "'ba'", "'c'", "''"};
    static const char* decs[] = {"1.5", "0.25", "-2", "3.75", "10", "2"};
    static const char* dates[] = {"'2024-02-29'", "'2023-12-31'", "'2024-01-01'", "'2000-03-01'", "'1999-12-31'",
                                  "'2024-03-01'"};
    static const char* times[] = {"'10.11.12'", "'23.59.59'", "'00.00.00'", "'12.30.00'", "'11.59.59'", "'09.05.00'"};
    static const char* stamps[] = {"'2024-03-07-10.11.12'", "'2024-02-29-23.59.59'", "'2023-12-31-00.00.00'",
                                   "'2024-03-07-09.00.00'", "'2000-01-01-12.00.00'", "'2024-02-29-23.59.59'"};
    if (t == kDate) return dates[pick(6)];
    if (t == kTime) return times[pick(6)];
    if (t == kTs) return stamps[pick(6)];
    if (t == kInt) return std::to_string(pick(9) - 2);
    if (t == kStr) return strs[pick(coin(90) ? 5 : 6)];
    return decs[pick(6)];
  }

  X lit(Ty t) {
    const std::string v = value(t);
    return {v, liteTemporal(t, v), t, false, false};
  }

  // A temporal expression: a column or literal, a column moved by a labeled
  // duration now and then, or one of two chosen by a CASE. A literal stands
  // alone: without a column beside it, it is a string.
  X moment(const Scope& s, Ty t, int depth) {
    X a;
    // Falls back to a literal a quarter of the time, and whenever the scope has no column of the
    // type. Callers must look at the column flag before doing arithmetic on the result.
    if (!coin(75) || !col(s, t, &a)) return lit(t);
    if (depth <= 0 || coin(40)) return a;
    if (coin(15)) {
      // Both branches must read a column. If the second turned out as a literal, the plain column
      // is returned instead, because a literal would bring a string into a temporal CASE.
      X b = moment(s, t, depth - 1), p = pred(s, 0, false);
      if (!b.column) return a;
      return {"CASE WHEN " + p.o + " THEN " + a.o + " ELSE " + b.o + " END",
              "CASE WHEN " + p.l + " THEN " + a.l + " ELSE " + b.l + " END", t, false, true};
    }
    static const char* units[] = {"DAYS", "HOURS", "MINUTES", "SECONDS"};
    static const char* lite[] = {"days", "hours", "minutes", "seconds"};
    // Dates move by days, times by hours, minutes or seconds, and timestamps by any of the four.
    // The index is shared by the two unit lists, so their order must agree.
    const int u = t == kDate ? 0 : t == kTime ? 1 + pick(3) : pick(4);
    const char* fn = t == kDate ? "date" : t == kTime ? "time" : "datetime";
    X n;
    // A duration taken from an integer column. SQLite builds its modifier by concatenation, so a
    // value of 3 becomes '3 days'; a NULL in the column makes the result NULL.
    if (coin(25) && col(s, kInt, &n))
      return {"(" + a.o + " + " + n.o + " " + units[u] + ")",
              std::string(fn) + "(" + a.l + ", " + n.l + " || ' " + lite[u] + "')", t, false, true};
    const int k = 1 + pick(40);
    const bool minus = coin(40);
    // With k = 3 and minus set, a date column gives "(q1.b1 - 3 DAYS)" here and "date(q1.b1, '-3
    // days')" for SQLite. The function is chosen by type so its result has the same text form as
    // the stored values.
    return {"(" + a.o + (minus ? " - " : " + ") + std::to_string(k) + " " + units[u] + ")",
            std::string(fn) + "(" + a.l + ", '" + (minus ? "-" : "+") + std::to_string(k) + " " + lite[u] + "')", t,
            false, a.column};
  }

  // An integer from temporal values: a difference (days, or seconds) or a
  // part of one.
  X fromMoment(const Scope& s, int depth) {
    const Ty t = someTemporal();
    X a = moment(s, t, depth - 1);
    // Subtraction and the part functions need a real temporal operand. A literal would be a string
    // to this system, so an integer literal is returned in its place.
    if (!a.column) return lit(kInt);
    if (coin(50)) {
      X b = moment(s, t, depth - 1);
      // julianday gives floating numbers, so the difference is rounded and cast to a whole number
      // of days.
      if (t == kDate)
        return {"(" + a.o + " - " + b.o + ")", "CAST(ROUND(julianday(" + a.l + ") - julianday(" + b.l + ")) AS INTEGER)",
                kDec, false, a.column || b.column};
      // Counts seconds for both times and timestamps. SQLite places a bare time on a fixed date,
      // which cancels out in the subtraction.
      return {"(" + a.o + " - " + b.o + ")", "(strftime('%s', " + a.l + ") - strftime('%s', " + b.l + "))", kDec, false,
              a.column || b.column};
    }
    static const char* dayParts[] = {"YEAR", "MONTH", "DAY"};
    static const char* timeParts[] = {"HOUR", "MINUTE", "SECOND"};
    static const char* dayLite[] = {"%Y", "%m", "%d"};
    static const char* timeLite[] = {"%H", "%M", "%S"};
    const int k = pick(3);
    // Dates have day parts only and times have time parts only; a timestamp uses either. The cast
    // matters for SQLite, where strftime gives the text '03' and the comparison needs the number
    // 3.
    const bool day = t == kDate || (t == kTs && coin(50));
    return {std::string(day ? dayParts[k] : timeParts[k]) + "(" + a.o + ")",
            std::string("CAST(strftime('") + (day ? dayLite[k] : timeLite[k]) + "', " + a.l + ") AS INTEGER)", kInt,
            false, a.column};
  }
  X param() {
    // Values run from -1 to 6. SQLite's text gets the value in place, so only this system's
    // handling of parameters is exercised.
    const std::string v = std::to_string(pick(8) - 1);
    return {"\x01" + v + "\x02", v, kInt, false, false};
  }

  // A column of type t (kDec also takes an integer) in scope, or nullptr.
  bool col(const Scope& s, Ty t, X* out) {
    // Collects the candidates from the whole scope first and then draws once, so columns are
    // equally likely. On failure out is left alone and nothing is drawn. An integer column offered
    // for kDec keeps the type kInt in the result.
    std::vector<X> all;
    for (const auto& [alias, ti] : s.items)
      for (const Column& c : tab(ti).cols)
        if (c.ty == t || (t == kDec && c.ty == kInt)) all.push_back({alias + "." + c.name, alias + "." + c.name, c.ty, false, true});
    if (all.empty()) return false;
    *out = all[static_cast<size_t>(pick(all.size()))];
    return true;
  }

  // Makes an expression of roughly type t; the ty of the result is what counts, since an integer
  // request can yield a kDec difference of moments. The depth falls with each nested call and at 0
  // a leaf is returned, which ends the recursion.
  X expr(const Scope& s, Ty t, int depth) {
    X c;
    const int k = pick(100);
    if (depth <= 0 || k < 45) {
      // A leaf is a column in four cases of five. Otherwise an integer may become a parameter,
      // unless a surrounding CASE or COALESCE forbids it, and the rest are literals.
      if (coin(80) && col(s, t, &c)) return c;
      if (t == kInt && !inCase_ && coin(15)) return param();
      return lit(t);
    }
    if (temporal(t)) return moment(s, t, depth);
    if (t == kStr) {
      X a = expr(s, kStr, depth - 1);
      switch (pick(4)) {
        case 0: {
          const X b = lit(kStr);
          return {a.o + " || " + b.o, a.l + " || " + b.l, kStr, a.agg, a.column};
        }
        case 1: return {"UPPER(" + a.o + ")", "UPPER(" + a.l + ")", kStr, a.agg, a.column};
        case 2: return {"LOWER(" + a.o + ")", "LOWER(" + a.l + ")", kStr, a.agg, a.column};
        default: return {"SUBSTR(" + a.o + ", 1, 1)", "SUBSTR(" + a.l + ", 1, 1)", kStr, a.agg, a.column};
      }
    }
    // CASE and COALESCE operands: markers only when their shape may be made.
    const int kind = pick(8);
    // The ban is a counter and not a flag because operands nest: an inner CASE that ends must not
    // lift the ban its outer one still needs.
    const bool branches = (kind == 5 || kind == 6) && !allowed(Shape::kMarkerInCase);
    inCase_ += branches;
    X a = expr(s, t, depth - 1), b = expr(s, t == kDec && coin(50) ? kInt : t, depth - 1);
    inCase_ -= branches;
    // Either decimal operand makes the result decimal. A decimal request can still come out as
    // integer when both sides happen to be integer columns.
    const Ty ty = a.ty == kDec || b.ty == kDec ? kDec : kInt;
    // The parentheses keep the grouping of the tree when this text becomes an operand of a
    // stronger operator.
    auto bin = [&](const char* op) {
      return X{"(" + a.o + " " + op + " " + b.o + ")", "(" + a.l + " " + op + " " + b.l + ")", ty, a.agg || b.agg,
               a.column || b.column};
    };
    switch (kind) {
      case 0: return bin("+");
      case 1: return bin("-");
      case 2: return bin("*");
      // Without the parentheses a negated -2 would read "--2", which starts a comment in SQL.
      case 3: return {"-(" + a.o + ")", "-(" + a.l + ")", a.ty, a.agg, a.column};
      case 4:
        if (a.ty == kInt && !a.agg &&
            (a.o.find('\x01') == std::string::npos || allowed(Shape::kMarkerQuotientOperand))) {
          // Integers divide rounding half away from zero.
          const std::string d = std::to_string(coin(50) ? 2 + pick(3) : -2);
          // SQLite truncates integer quotients, so its text divides as floating numbers and
          // rounds: 5 / -2 gives -2.5 and then -3, where plain division would give -2. The divisor
          // is 2, 3, 4 or -2, so it is never zero. This holds for integer operands, hence the type
          // test above.
          return {"(" + a.o + " / " + d + ")", "CAST(ROUND((" + a.l + ") * 1.0 / " + d + ") AS INTEGER)", kInt, false,
                  a.column};
        }
        return bin("+");
      case 5: {
        X p = pred(s, depth - 1, false);
        return {"CASE WHEN " + p.o + " THEN " + a.o + " ELSE " + b.o + " END",
                "CASE WHEN " + p.l + " THEN " + a.l + " ELSE " + b.l + " END", ty, a.agg || b.agg || p.agg,
                a.column || b.column || p.column};
      }
      case 6: return {"COALESCE(" + a.o + ", " + b.o + ")", "COALESCE(" + a.l + ", " + b.l + ")", ty, a.agg || b.agg,
                      a.column || b.column};
      default: {
        if (t == kInt && coin(40)) return fromMoment(s, depth);
        if (t == kInt) {
          X str = expr(s, kStr, depth - 1);
          return {"LENGTH(" + str.o + ")", "LENGTH(" + str.l + ")", kInt, str.agg, str.column};
        }
        return bin("-");
      }
    }
  }

  // A predicate; sub: it may hold a subquery.
  X pred(const Scope& s, int depth, bool sub) {
    // One draw decides among the forms, so the limits are cumulative: 12 percent AND, 12 OR, 6
    // NOT. A permitted subquery then takes 30 to 49, that is 20 percent; at depth 0 the first
    // three are off and it takes all of 0 to 49.
    const int k = pick(100);
    if (depth > 0 && k < 12) {
      X a = pred(s, depth - 1, sub), b = pred(s, depth - 1, sub);
      return {"(" + a.o + " AND " + b.o + ")", "(" + a.l + " AND " + b.l + ")", kInt, a.agg || b.agg, a.column || b.column};
    }
    if (depth > 0 && k < 24) {
      X a = pred(s, depth - 1, sub), b = pred(s, depth - 1, sub);
      return {"(" + a.o + " OR " + b.o + ")", "(" + a.l + " OR " + b.l + ")", kInt, a.agg || b.agg, a.column || b.column};
    }
    if (depth > 0 && k < 30) {
      X a = pred(s, depth - 1, sub);
      return {"NOT (" + a.o + ")", "NOT (" + a.l + ")", kInt, a.agg, a.column};
    }
    if (sub && k < 50) return subPred(s);
    const Ty t = coin(50) ? kInt : coin(40) ? someTemporal() : coin(50) ? kStr : kDec;
    X a = expr(s, t, depth);
    switch (pick(6)) {
      case 0: return nullTest(a);
      case 1: {
        if (t == kStr) {
          const char* pats[] = {"'a%'", "'%b'", "'_'", "'%'"};
          const std::string p = pats[pick(4)];
          const char* no = coin(25) ? " NOT" : "";
          return {a.o + no + " LIKE " + p, a.l + no + " LIKE " + p, kInt, a.agg, a.column};
        }
        // The bounds are drawn independently, so the lower one may exceed the upper one; such a
        // range holds no value, and both systems have to agree on that.
        X lo = lit(t), hi = lit(t);
        const char* no = coin(25) ? " NOT" : "";
        return {a.o + no + " BETWEEN " + lo.o + " AND " + hi.o, a.l + no + " BETWEEN " + lo.l + " AND " + hi.l, kInt,
                a.agg, a.column};
      }
      case 2: {
        std::string lo, ll;
        const int n = 1 + pick(3);
        // Markers are decided for the list first and then for each element, so lists with both
        // markers and literals occur. SQLite's list has the same values written out.
        const bool markers = t == kInt && coin(30);
        for (int i = 0; i < n; i++) {
          X v = markers && coin(60) ? param() : lit(t);
          lo += (i ? ", " : "") + v.o;
          ll += (i ? ", " : "") + v.l;
        }
        const char* no = coin(30) ? " NOT" : "";
        return {a.o + no + " IN (" + lo + ")", a.l + no + " IN (" + ll + ")", kInt, a.agg, a.column};
      }
      default: {
        static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = ops[pick(6)];
        // Strings and temporal values are compared with their own type, while integers and
        // decimals may be mixed. Three of the six draws end here, so comparisons are the most
        // common simple predicate.
        X b = coin(50) ? expr(s, t == kStr || temporal(t) ? t : coin(50) ? kInt : kDec, depth) : lit(t);
        return {a.o + " " + op + " " + b.o, a.l + " " + op + " " + b.l, kInt, a.agg || b.agg, a.column || b.column};
      }
    }
  }
  X nullTest(const X& a) {
    const char* t = coin(50) ? " IS NULL" : " IS NOT NULL";
    return {a.o + t, a.l + t, kInt, a.agg, a.column};
  }

  // A subquery's FROM of one or two tables with fresh aliases, correlated
  // to the outer scope now and then.
  Scope subFrom(const Scope& outer, std::string* fo, std::string* fl, std::vector<X>* where) {
    // Appends to the caller's FROM texts and conjuncts and returns the subquery's own tables. The
    // outer scope is visible while the conjuncts are made but is not returned, so a selected
    // column comes from the subquery itself.
    Scope in;
    const int n = coin(75) ? 1 : 2;
    for (int i = 0; i < n; i++) {
      // A data change's subqueries read other tables: SQLite's would see
      // the rows the statement has changed so far.
      int ti = pick(t_.size());
      // Stepping to the next table works because schema is asked for at least two; with a single
      // table the step would lead back to the same one.
      if (ti == avoid_) ti = (ti + 1) % static_cast<int>(t_.size());
      // The q, r and s aliases share one counter, so no alias repeats within a statement and a
      // correlated name cannot be captured by an inner table.
      const std::string alias = "s" + std::to_string(++aliases_);
      in.items.push_back({alias, ti});
      *fo += (i ? ", " : "") + t_[static_cast<size_t>(ti)].name + " " + alias;
    }
    *fl = *fo;
    if (n == 2) {
      Scope first{{in.items[0]}}, second{{in.items[1]}};
      X a, b;
      if (col(first, kInt, &a) && col(second, kInt, &b)) where->push_back({a.o + " = " + b.o, a.l + " = " + b.l});
    }
    X a, b;
    // The correlation: an integer column of the subquery equals one of the outer query. It is left
    // out for an empty outer scope or when either side has no integer column.
    if (!outer.items.empty() && coin(60) && col(in, kInt, &a) && col(outer, kInt, &b))
      where->push_back({a.o + " = " + b.o, a.l + " = " + b.l, kInt, false, true});
    Scope both = in;
    both.items.insert(both.items.end(), outer.items.begin(), outer.items.end());
    if (coin(50)) where->push_back(pred(both, 1, false));
    return in;
  }

  std::string whereOf(const std::vector<X>& w, bool lite) { return w.empty() ? "" : " WHERE " + join(w, " AND ", lite); }

  X subPred(const Scope& s) {
    std::string fo, fl;
    std::vector<X> w;
    Scope in = subFrom(s, &fo, &fl, &w);
    switch (pick(3)) {
      case 0: {
        const char* no = coin(40) ? "NOT " : "";
        return {std::string(no) + "EXISTS (SELECT * FROM " + fo + whereOf(w, false) + ")",
                std::string(no) + "EXISTS (SELECT * FROM " + fl + whereOf(w, true) + ")", kInt, false, true};
      }
      case 1: {
        const Ty t = coin(80) ? kInt : kStr;
        X inner, outer;
        // With no column of the type to select, the prepared FROM text is dropped and a condition
        // that is always true takes its place.
        if (!col(in, t, &inner)) return X{"1 = 1", "1 = 1"};
        outer = expr(s, t, 1);
        const char* no = coin(35) ? " NOT" : "";
        return {outer.o + no + " IN (SELECT " + inner.o + " FROM " + fo + whereOf(w, false) + ")",
                outer.l + no + " IN (SELECT " + inner.l + " FROM " + fl + whereOf(w, true) + ")", kInt, false, true};
      }
      default: {
        // The right side is a one-row aggregate, so the comparison cannot fail for having several
        // rows.
        X v = scalarOver(in, fo, fl, w);
        static const char* ops[] = {"=", "<>", "<", ">="};
        const std::string op = ops[pick(4)];
        X a = expr(s, kInt, 1);
        return {a.o + " " + op + " " + v.o, a.l + " " + op + " " + v.l, kInt, a.agg, true};
      }
    }
  }

  // A scalar subquery: one aggregate without grouping (one row).
  X scalarOver(const Scope& in, const std::string& fo, const std::string& fl, const std::vector<X>& w) {
    // An aggregate without GROUP BY gives one row even over no input: COUNT gives 0, the others
    // NULL. That makes it valid wherever a single value is expected.
    X a;
    if (!col(in, kInt, &a)) a = lit(kInt);
    static const char* fs[] = {"MAX", "MIN", "COUNT", "SUM"};
    const std::string f = fs[pick(4)];
    return {"(SELECT " + f + "(" + a.o + ") FROM " + fo + whereOf(w, false) + ")",
            "(SELECT " + f + "(" + a.l + ") FROM " + fl + whereOf(w, true) + ")", f == "SUM" ? kDec : kInt, false, true};
  }
  X scalar(const Scope& s) {
    std::string fo, fl;
    std::vector<X> w;
    Scope in = subFrom(s, &fo, &fl, &w);
    return scalarOver(in, fo, fl, w);
  }

  // An aggregate over s: its argument a column, an expression over one, a
  // constant, a parameter or an expression without a column.
  X aggregate(const Scope& s) {
    // The position in this list carries meaning: 0 is COUNT(*), 1 and 2 count an argument, 3 to 6
    // need a number, 7 and 8 keep the argument's type. A new function must respect these ranges or
    // the tests on f below change with it.
    static const char* fs[] = {"COUNT(*)", "COUNT", "COUNT(DISTINCT", "SUM", "SUM(DISTINCT", "AVG", "AVG(DISTINCT", "MIN", "MAX"};
    const int f = pick(9);
    if (f == 0) return {"COUNT(*)", "COUNT(*)", kInt, true, false};
    const bool numeric = f >= 3 && f <= 6;
    const Ty t = numeric ? (coin(75) ? kInt : kDec) : coin(60) ? kInt : coin(40) ? someTemporal() : coin(50) ? kStr : kDec;
    X a;
    const int shape = pick(10);
    // The ten shapes split into five for a column, two for a nested expression, and one each for a
    // literal, a parameter and a sum of two constants.
    if (shape < 5) {
      if (!col(s, t, &a)) a = lit(t);
    } else if (shape < 7) {
      a = expr(s, t, 2);
    } else if (shape < 8) {
      a = lit(t);
    } else if (shape < 9) {
      a = t == kInt ? param() : lit(t);
    } else {
      X b = lit(t == kStr || temporal(t) ? kInt : t), c = lit(kInt);
      a = t == kStr || temporal(t) ? lit(t) : X{"(" + b.o + " + " + c.o + ")", "(" + b.l + " + " + c.l + ")", t};
    }
    // The average of a difference of moments keeps its interval type (whole
    // days or seconds), SQLite's is fractional: not compared.
    if ((f == 5 || f == 6) && (a.l.find("julianday(") != std::string::npos || a.l.find("strftime('%s'") != std::string::npos))
      if (!col(s, t, &a)) a = lit(t);
    if (f == 3 && !a.column && !allowed(Shape::kSumWithoutColumn)) {
      // When a SUM without a column is to be skipped and the scope has no column to offer,
      // COUNT(*) replaces it.
      if (!col(s, t, &a)) return {"COUNT(*)", "COUNT(*)", kInt, true, false};
    }
    const std::string name = fs[f];
    // The DISTINCT names already contain the opening parenthesis: entry 4 gives "SUM(DISTINCT
    // q1.a1)", entry 3 gives "SUM(q1.a1)".
    const bool open = name.find('(') != std::string::npos;
    const std::string o = name + (open ? " " : "(") + a.o + ")", l = name + (open ? " " : "(") + a.l + ")";
    const Ty ty = f <= 2 ? kInt : numeric ? kDec : a.ty;
    return {o, l, ty, true, a.column};
  }

  // The FROM list, its join predicates into where; each table once or twice.
  std::vector<FromItem> from(Scope* s, std::vector<X>* where) {
    // One to six tables. A single table is raised to two in 60 percent of its draws, which leaves
    // it about one statement in fifteen.
    int n = 1 + pick(6);
    if (n == 1 && coin(60)) n = 2;
    std::vector<FromItem> out;
    size_t product = 1;
    for (int i = 0; i < n; i++) {
      FromItem f;
      size_t rows = 0;
      if (coin(12)) {
        rows = derivedTable(&f);
      } else {
        f.table = pick(t_.size());
        rows = t_[static_cast<size_t>(f.table)].rows.size();
      }
      rows = std::max<size_t>(1, rows);
      // Bounds the rows of an unrestricted product. Four tables of six rows give 1296 and pass; a
      // fifth would give 7776, so the list ends before it. The first entry has at most 36 rows and
      // therefore always stays.
      if (product * rows > 1500) break;
      product *= rows;
      f.alias = "q" + std::to_string(++aliases_);
      // derivedTable has just added its columns, so the negated size names them: the first one
      // gets -1. The alias must be registered here, before scopeTable is asked about this entry.
      if (f.table < 0) f.table = -1, scopeOf_.push_back({f.alias, -static_cast<int>(derived_.size())});
      out.push_back(f);
    }
    // Join predicates: each later table to an earlier one, most of the time.

    std::vector<std::string> keyUse;  // "alias.col" of key columns in join predicates
    for (size_t i = 1; i < out.size(); i++) {
      // An outer join is tried for the second entry alone, so its left side is the first table;
      // later entries follow after commas.
      const bool left = i == 1 && coin(20);
      // A quarter of the other tables get no join predicate, which leaves products for the
      // statement unless a later condition links them.
      if (!left && !coin(75)) continue;
      const size_t j = static_cast<size_t>(pick(i));
      Scope a{{{out[i].alias, scopeTable(out[i])}}}, b{{{out[j].alias, scopeTable(out[j])}}};
      X x, y;
      if (!col(a, kInt, &x) || !col(b, kInt, &y)) continue;
      X eq{x.o + " = " + y.o, x.l + " = " + y.l, kInt, false, true};
      // Notes each use of a primary key column in a join. For q2.b2 = q1.a1 and q3.b3 = q1.a1 with
      // a1 a key, q1.a1 is noted twice.
      for (const X* c : {&x, &y}) {
        const std::string name = c->o.substr(c->o.find('.') + 1);
        for (const Column& k : tab(scopeTable(c == &x ? out[i] : out[j])).cols)
          if (k.key && k.name == name) keyUse.push_back(c->o);
      }
      if (left) {
        out[i].left = true;
        out[i].on = eq;
        if (coin(30)) {
          X p = pred(a, 0, false);
          // The extra condition is made from the scope of the joined table alone, so it limits
          // which rows match and not which rows of the left side appear.
          out[i].on = {eq.o + " AND " + p.o, eq.l + " AND " + p.l, kInt, false, true};
        }
      } else {
        where->push_back(eq);
      }
    }
    // Sorting puts equal names side by side, so one pair of equal neighbours shows that a key
    // column serves more than one join predicate.
    std::sort(keyUse.begin(), keyUse.end());
    chain_ = std::adjacent_find(keyUse.begin(), keyUse.end()) != keyUse.end();

    for (const FromItem& f : out) s->items.push_back({f.alias, scopeTable(f)});
    return out;
  }

  // A derived table over one or two tables: plain, grouped with aggregates
  // or DISTINCT; its columns d1, d2, ... are numbers or texts. Its rows at
  // most (an estimate for the product's bound).
  size_t derivedTable(FromItem* f) {
    Scope in;
    std::string fo;
    std::vector<X> where;
    size_t rows = 1;
    const int n = coin(70) ? 1 : 2;
    for (int i = 0; i < n; i++) {
      const int ti = pick(t_.size());
      const std::string alias = "r" + std::to_string(++aliases_);
      in.items.push_back({alias, ti});
      fo += (i ? ", " : "") + t_[static_cast<size_t>(ti)].name + " " + alias;
      // Takes the full product of the inputs and ignores conditions and grouping, so it is an
      // upper bound. An empty table counts as 1 to keep the product from falling to zero.
      rows *= std::max<size_t>(1, t_[static_cast<size_t>(ti)].rows.size());
    }
    X a, b;
    if (n == 2 && coin(80) && col(Scope{{in.items[0]}}, kInt, &a) && col(Scope{{in.items[1]}}, kInt, &b))
      where.push_back({a.o + " = " + b.o, a.l + " = " + b.l});
    if (coin(50)) where.push_back(pred(in, 1, false));
    Table shape;
    std::string items, itemsLite, group, groupLite;
    const bool grouped = coin(40);
    const bool distinct = !grouped && coin(25);
    const int k = 1 + pick(3);
    for (int i = 0; i < k; i++) {
      const Ty t = coin(60) ? kInt : coin(50) ? kDec : kStr;
      X x;
      // In a grouped table the first column is a grouping column and each later one is so half of
      // the time; the others are aggregates.
      if (grouped && (i == 0 || coin(50))) {
        if (!col(in, t, &x)) x = lit(t);
        // A value that reads no column stays out of GROUP BY. As the first column it is dropped;
        // later it is kept as a constant in the select list.
        if (x.column) {
          group += (group.empty() ? "" : ", ") + x.o;
          groupLite += (groupLite.empty() ? "" : ", ") + x.l;
        } else if (i == 0) {
          continue;
        }
      } else if (grouped) {
        x = aggregate(in);
        // Aggregates such as MIN may give a temporal value. It is left out, since the outer query
        // is offered numbers and texts only.
        if (x.ty != kInt && x.ty != kDec && x.ty != kStr) continue;
      } else {
        x = coin(60) && col(in, t, &x) ? x : expr(in, t, 1);
        if (x.ty != kInt && x.ty != kDec && x.ty != kStr) continue;
      }
      // Numbered by the columns kept so far, so a skipped one leaves no gap and the names match
      // the order in shape.cols.
      const std::string name = "d" + std::to_string(shape.cols.size() + 1);
      items += (items.empty() ? "" : ", ") + x.o + " AS " + name;
      itemsLite += (itemsLite.empty() ? "" : ", ") + x.l + " AS " + name;
      shape.cols.push_back({name, x.ty == kStr ? kStr : x.ty == kDec ? kDec : kInt});
    }
    // If nothing was kept, a single integer column stands in, and grouping is dropped with it so
    // that the select list is valid.
    if (shape.cols.empty()) {
      X x;
      if (!col(in, kInt, &x)) x = lit(kInt);
      items = x.o + " AS d1", itemsLite = x.l + " AS d1";
      shape.cols.push_back({"d1", kInt});
      group.clear(), groupLite.clear();
    }
    const std::string head = std::string("SELECT ") + (distinct ? "DISTINCT " : "");
    f->sub = head + items + " FROM " + fo + (where.empty() ? "" : " WHERE " + join(where, " AND ", false));
    f->subLite = head + itemsLite + " FROM " + fo + (where.empty() ? "" : " WHERE " + join(where, " AND ", true));
    if (grouped && !group.empty()) f->sub += " GROUP BY " + group, f->subLite += " GROUP BY " + groupLite;
    f->table = -1;
    // The position in derived_ is what the scope number in from refers to, so entries may be added
    // but not removed while the statement is being made.
    derived_.push_back(shape);
    return rows;
  }

  // Gives the number to use in a Scope: the table index itself, or for a derived table the
  // negative number registered under its alias.
  int scopeTable(const FromItem& f) const {
    if (f.table >= 0) return f.table;
    for (const auto& [alias, ti] : scopeOf_)
      if (alias == f.alias) return ti;
    return 0;
  }
  const Table& tab(int ti) const {
    // Turns -1 into index 0 and -2 into index 1. The reference to a derived table ends when
    // derived_ grows, so it must not be held across a call of derivedTable.
    return ti >= 0 ? t_[static_cast<size_t>(ti)] : derived_[static_cast<size_t>(-1 - ti)];
  }

  Select select() {
    Select q;
    Scope s;
    // Redraws the FROM list while it holds an unwanted key join chain, at most 100 times; the last
    // one stands if all of them did. Aliases and derived tables of rejected lists stay counted, so
    // numbers in a statement may start above 1.
    for (int tries = 0; tries < 100; tries++) {
      q = Select{};
      s = Scope{};
      q.from = from(&s, &q.where);
      if (!chain_ || allowed(Shape::kKeyJoinChain)) break;
    }
    for (int i = pick(3); i > 0; i--) q.where.push_back(pred(s, 2, coin(50)));
    parts(q);
    // An unwanted shape is handled by starting over with the generator where it now stands. The
    // flags must be fresh from parts at this point.
    if (cartesian_ && !allowed(Shape::kCartesianFactor)) return select();
    if (coin(40)) {
      for (int i = pick(3); i > 0; i--) {
        X g;
        // A type without a column in scope adds no grouping column. The list may thus stay empty,
        // and the aggregates then run over all rows as one group.
        if (col(s, coin(60) ? kInt : coin(50) ? someTemporal() : kStr, &g)) q.group.push_back(g);
      }
      for (const X& g : q.group)
        if (coin(80)) q.items.push_back(g);
      for (int i = 1 + pick(3); i > 0; i--) {
        X a = aggregate(s);
        // Only numeric aggregates get arithmetic. The text "COUNT(*) * 2 + 1" needs no
        // parentheses, since the aggregate is a complete operand.
        if (coin(15) && a.ty != kStr && !temporal(a.ty)) a = {a.o + " * 2 + 1", a.l + " * 2 + 1", a.ty, true, a.column};
        q.items.push_back(a);
        // The same aggregate again in a later item's expression.
        if (coin(15) && a.ty != kStr && !temporal(a.ty)) q.items.push_back({a.o + " - 1", a.l + " - 1", a.ty, true, a.column});
      }
      if (coin(30)) {
        X a = aggregate(s);
        static const char* ops[] = {">", "<", "=", ">="};
        X v = lit(a.ty == kStr || temporal(a.ty) ? a.ty : kInt);
        const std::string op = ops[pick(4)];
        q.having.push_back({a.o + " " + op + " " + v.o, a.l + " " + op + " " + v.l, kInt, true, a.column});
      }
    } else {
      for (int i = 1 + pick(4); i > 0; i--) {
        if (coin(8)) {
          q.items.push_back(scalar(s));
          continue;
        }
        const Ty t = coin(50) ? kInt : coin(40) ? someTemporal() : coin(50) ? kStr : kDec;
        q.items.push_back(expr(s, t, 2));
      }
      q.distinct = coin(15);
      // A time is fetched to the minute: SQLite's DISTINCT over the fetched
      // texts would merge times this system keeps apart by their seconds.
      for (const X& x : q.items)
        if (x.ty == kTime) q.distinct = false;
    }
    // Orders by all items or by none. Rows that tie are then equal in every item, so the order is
    // fully determined and can be compared line by line.
    if (coin(40))
      for (size_t i = 0; i < q.items.size(); i++) q.order.push_back({static_cast<int>(i), coin(40)});
    if (!q.group.empty() && q.from.size() > 1 && !allowed(Shape::kGroupedJoin)) return select();
    if (q.from.size() > 2 && !allowed(Shape::kJoinOfThreeOrMore)) return select();
    // Looks for subqueries in the items and conditions; a derived table in FROM does not count
    // here.
    if (product_ && !allowed(Shape::kProductBesideSubquery) &&
        (join(q.items, ",", false) + join(q.where, ",", false)).find("(SELECT ") != std::string::npos)
      return select();
    return q;
  }

  // The FROM tables' components under the WHERE conjuncts that name two or
  // more of them (an ON condition joins its two): a product of components
  // when there are several, beside a join when some conjunct joins.
  void parts(const Select& q) {
    // A union-find over the FROM entries: each starts as its own component, and root follows the
    // links to an entry that points to itself.
    std::vector<size_t> part(q.from.size());
    for (size_t i = 0; i < part.size(); i++) part[i] = i;
    auto root = [&](size_t i) {
      while (part[i] != i) i = part[i];
      return i;
    };
    auto names = [&](const std::string& text, size_t i) {
      // Searching with the dot keeps q1 from matching q12, and the test of the character before it
      // keeps an alias from matching the tail of a longer name.
      const std::string a = q.from[i].alias + ".";
      for (size_t at = text.find(a); at != std::string::npos; at = text.find(a, at + 1))
        if (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) return true;
      return false;
    };
    bool joined = false;
    for (size_t i = 1; i < q.from.size(); i++)
      if (q.from[i].left) {
        part[root(i)] = root(0);
        joined = true;
      }
    for (const X& w : q.where) {
      std::vector<size_t> named;
      for (size_t i = 0; i < q.from.size(); i++)
        if (names(w.o, i)) named.push_back(i);
      for (size_t k = 1; k < named.size(); k++) {
        // Every entry the conjunct names is attached to the component of the first one. An OR
        // counts as well, since the text alone is examined.
        part[root(named[k])] = root(named[0]);
        joined = true;
      }
    }
    size_t n = 0;
    for (size_t i = 0; i < part.size(); i++) n += root(i) == i;
    // With q1 and q2 joined and q3 alone there are two components and a join, so both flags are
    // set. Two tables with no condition between them set product_ alone.
    cartesian_ = joined && n > 1;
    product_ = n > 1;
  }

  Change change(const std::vector<Table>& tables) {
    Change c;
    c.table = pick(tables.size());
    // From here until the reset at the end, subqueries avoid the table being changed. The reset
    // matters because the same generator goes on to make queries, which may read any table.
    avoid_ = c.table;
    const Table& t = tables[static_cast<size_t>(c.table)];
    // The statement gives the table no alias, so the table's own name serves as one.
    Scope s{{{t.name, c.table}}};
    std::vector<const Column*> settable;
    for (const Column& k : t.cols)
      if (!k.key && !k.notNull) settable.push_back(&k);
    // Keys and NOT NULL columns are not assigned to, since a generated value may repeat or be
    // NULL. A table with no other column gets a DELETE.
    c.update = !settable.empty() && coin(55);
    if (c.update) {
      const Column& k = *settable[static_cast<size_t>(pick(settable.size()))];
      c.column = k.name;
      if (temporal(k.ty)) {
        c.value = moment(s, k.ty, 1);
      } else if (k.ty == kStr) {
        X a;
        if (!col(s, kStr, &a)) a = lit(kStr);
        c.value = coin(50) ? X{"UPPER(" + a.o + ")", "UPPER(" + a.l + ")", kStr} : lit(kStr);
      } else {
        c.value = coin(20) && k.ty == kInt ? scalar(s) : expr(s, kInt, 1);
        // An integer column must get an integer: SQLite would keep a fraction in it. The second
        // attempt has depth 0, where an integer request yields an integer column, parameter or
        // literal, so it cannot come out as kDec again.
        if (c.value.ty != kInt && k.ty == kInt) c.value = expr(s, kInt, 0);
      }
    }
    for (int i = pick(3); i > 0; i--) c.where.push_back(pred(s, 1, coin(70)));
    avoid_ = -1;
    return c;
  }

  // Findings about the latest FROM list: from sets chain_, parts sets the other two. select reads
  // them right after, to decide whether to start over.
  bool cartesian_ = false, chain_ = false, product_ = false;
  // aliases_ is the last alias number given out, inCase_ the depth of operands where markers are
  // barred, and avoid_ the table subqueries must not read, or -1 for none.
  int aliases_ = 0, inCase_ = 0, avoid_ = -1;
  std::vector<Table> derived_;  // the statement's derived tables' columns
  std::vector<std::pair<std::string, int>> scopeOf_;  // a derived table's alias and scope number

 private:
  std::mt19937_64& r_;
  std::vector<Table>& t_;
  const std::set<Shape>& skip_;
};

// A statement with a marker and a list of values.
bool inListWithMarkers(const std::string& o) {
  if (o.find('\x01') == std::string::npos) return false;
  // The opening " IN (" is five characters long, so at + 5 is the first character inside. A SELECT
  // there is a subquery and not a list of values. The marker may stand anywhere in the statement.
  for (size_t at = o.find(" IN ("); at != std::string::npos; at = o.find(" IN (", at + 1))
    if (o.compare(at + 5, 7, "SELECT ") != 0) return true;
  return false;
}

// ---- Running ---------------------------------------------------------------------------------

// The case in flight, in a file beside the program until its statement
// returns: a statement that ends the process (a fatal assertion leaves by
// _exit) leaves it behind.
const std::string& inFlightFile() {
  // The path comes from the running program through Linux's /proc and is worked out once.
  static const std::string path = std::filesystem::read_symlink("/proc/self/exe").string() + ".inflight.test";
  return path;
}
// The stream is a temporary, so the text is written out and the file closed before the function
// returns. The file is therefore complete before the statement starts.
void inFlight(const std::string& text) { std::ofstream(inFlightFile(), std::ios::trunc) << text; }

struct Answer;
// Declared early because compare writes the script of the case before running it. Without an
// answer the script holds no expected results.
std::string script(const Case& c, const Answer* a = nullptr);

// What the two systems answered to a case's statement.
struct Answer {
  // The default covers a replay whose set-up failed: it counts as not comparable, and shrink then
  // rejects that smaller case.
  bool comparable = false;  // neither refused it
  std::string refusal;      // this system's condition when it refused
  bool agree = true;
  std::string ours, theirs;
  int64_t count = -1;          // SQLite's count of a data change
  std::string changed;         // and the changed table's rows after it
};

std::string lines(const std::vector<std::string>& rows) {
  std::string s;
  // A row that is an empty string is written as "(empty)", so it stays visible as a line of its
  // own.
  for (const std::string& r : rows) s += (r.empty() ? "(empty)" : r) + "\n";
  return s;
}

// A statement the dialect refuses: its prepare fails with a syntax, access
// rule, feature or data-type condition; or a marker took the unsigned type
// of its operand (COUNT's), and the execution refuses a negative value for
// it (a type mismatch) or a negative result of it ("negative result").
bool refusal(const qep_script::Outcome& o, const std::string& sql, const std::vector<int64_t>& params) {
  if (o.error.empty()) return false;
  if (!o.atPrepare) {
    // After a successful prepare, the exemptions need both a COUNT in the text and at least one
    // parameter. Any other execution error is kept as this system's answer and so shows up as a
    // disagreement.
    if (sql.find("COUNT(") == std::string::npos || params.empty()) return false;
    if (o.state == "22003") return o.error.find("negative result") != std::string::npos;
    return o.state == "22500" && std::any_of(params.begin(), params.end(), [](int64_t p) { return p < 0; });
  }
  // Compares the first two characters of the state, its class, so 42601 matches "42". A prepare
  // that fails with another class is not excused.
  for (const char* c : {"42", "0A", "37", "22", "K0"})
    if (o.state.rfind(c, 0) == 0) return true;
  return false;
}

class Runner {
 public:
  Runner(api_test::Session& s, bool verbose) : s_(s), verbose_(verbose) {}

  // Creates the case's tables and rows here and in a fresh model.
  bool setUp(const Case& c, Model& m) {
    m.rows("PRAGMA case_sensitive_like = ON");  // LIKE as SQL has it
    for (const Table& t : c.tables) {
      std::vector<std::string> all = {createSql(t)}, lite = {createSql(t, true)};
      for (const std::string& i : insertSql(t)) all.push_back(i);
      for (const std::string& i : insertSql(t, true)) lite.push_back(i);
      // Entry i of both lists is the same table or row, so the two systems are filled in step. The
      // first failure on this system stops the work, and the caller still has to call tearDown for
      // the tables already made.
      for (size_t i = 0; i < all.size(); i++) {
        const qep_script::Outcome o = qep_script::run(s_, all[i]);
        if (!o.error.empty()) {
          std::printf("set-up failed: %s: %s\n", all[i].c_str(), o.error.c_str());
          return false;
        }
        m.rows(lite[i]);
      }
    }
    // The commit separates the set-up from what is tested: a later rollback undoes the data change
    // and leaves the tables and their rows.
    return qep_script::run(s_, "COMMIT").error.empty();
  }
  void tearDown(const Case& c) {
    // Clears a transaction left open before the tables are dropped. Errors of the drops are
    // ignored, because after a failed set-up some tables may not exist.
    s_.rollback();
    for (const Table& t : c.tables) qep_script::run(s_, "DROP TABLE " + t.name);
    s_.commit();
  }

  Answer compare(const Case& c, Model& m) {
    Answer a;
    std::vector<int64_t> params;
    const std::string ours = withMarkers(stmtSql(c, false), &params), lite = stmtSql(c, true);
    inFlight(script(c));
    if (verbose_) std::printf("%s\n", ours.c_str());
    // The model's counterpart to this system's rollback; both sides must be back at the original
    // rows when compare returns.
    if (c.st.change) m.rows("SAVEPOINT f");
    const qep_script::Outcome o = qep_script::run(s_, ours, params, true);
    // Reached when the statement has returned, with or without an error, so a file that remains
    // names a statement that did not return.
    std::filesystem::remove(inFlightFile());
    std::vector<std::string> want = m.rows(lite);
    const bool refused = refusal(o, ours, params);
    // A refusal by either side means there is nothing to compare. SQLite's errors arrive as a row
    // that begins with "error: ".
    if (refused || (!want.empty() && want[0].rfind("error: ", 0) == 0)) {
      if (verbose_) std::printf("  refused: %s / %s\n", o.error.c_str(), want.empty() ? "" : want[0].c_str());
      // Keeps the first line of the message, so that refusals with the same reason are counted
      // together. It is empty when SQLite alone refused.
      a.refusal = refused ? o.error.substr(0, o.error.find('\n')) : "";
      if (c.st.change) {
        m.rows("ROLLBACK TO f");
        m.rows("RELEASE f");
        s_.rollback();
      }
      return a;
    }
    a.comparable = true;
    std::vector<std::string> got = o.rows;
    if (c.st.change) {
      const Table& t = c.tables[static_cast<size_t>(c.st.c.table)];
      const std::string count = std::to_string(m.changes());
      std::string all;
      // The model's columns are selected in the fetched format so that they can match this
      // system's SELECT *.
      for (const Column& k : t.cols) all += (all.empty() ? "" : ", ") + liteFetched(k.ty, k.name);
      want = m.rows("SELECT " + all + " FROM " + t.name);
      m.rows("ROLLBACK TO f");
      m.rows("RELEASE f");
      // Both tables have to be read before their rollback, as the changed rows are gone after it.
      const qep_script::Outcome after = qep_script::run(s_, "SELECT * FROM " + t.name);
      s_.rollback();
      if (!o.error.empty()) {
        got = {"error " + o.error};
      } else {
        got = after.rows;
        // The count goes in as one more row on both sides, so a wrong count is a disagreement even
        // when the rows are equal.
        got.insert(got.begin(), "count " + std::to_string(o.count));
      }
      a.count = m.changes();
      std::vector<std::string> rows;
      for (const std::string& r : want) rows.push_back(qep_script::normalRow(r));
      a.changed = lines(rows);
      want.insert(want.begin(), "count " + count);
    } else if (!o.error.empty()) {
      // An error that is no refusal takes the place of the rows. It cannot equal SQLite's rows,
      // and shrink recognises it by its "error " prefix.
      got = {"error " + o.error};
    }
    for (std::string& r : want) r = qep_script::normalRow(r);
    const bool ordered = !c.st.change && !c.st.q.order.empty();
    // Without ORDER BY the order of rows has no meaning, so both sides are sorted. Duplicates
    // remain, which keeps a wrong number of equal rows visible.
    if (!ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    a.agree = got == want;
    a.ours = lines(got);
    a.theirs = lines(want);
    return a;
  }

  // The answer of the case on fresh tables.
  Answer replay(const Case& c) {
    // Creates the case's tables under their own names, so tables of an earlier set-up must have
    // been dropped before. Each replay has its own model.
    Model m(10);
    Answer a;
    if (setUp(c, m)) a = compare(c, m);
    tearDown(c);
    return a;
  }

  api_test::Session& s_;
  bool verbose_;
};

// The case as a script of fixed cases: its set-up, and its statement with
// SQLite's answer (theirs) as the expected one.
// With SQLite's answer a, a data change is followed by the query of its
// table, and every answer is the expected one.
std::string script(const Case& c, const Answer* a) {
  std::string s;
  for (const Table& t : c.tables) {
    s += "statement ok\n" + createSql(t) + "\n\n";
    for (const std::string& i : insertSql(t)) s += "statement ok\n" + i + "\n\n";
  }
  s += "statement ok\nCOMMIT\n\n";
  std::vector<int64_t> params;
  const std::string ours = withMarkers(stmtSql(c, false), &params);
  // A query is marked as ordered when it has an ORDER BY. A data change can state its expected
  // count only when an answer is given.
  std::string head = c.st.change ? (a ? "statement count " + std::to_string(a->count) : "statement ok")
                                 : std::string("query") + (c.st.q.order.empty() ? "" : " ordered");
  if (!params.empty()) {
    head += " params";
    for (int64_t p : params) head += " " + std::to_string(p);
  }
  s += head + "\n" + ours + "\n";
  if (!a) return s;
  if (!c.st.change) return s + "----\n" + a->theirs;
  // The rows after the change were collected without the count line, so they can stand as the
  // answer of this second query.
  return s + "\nquery\nSELECT * FROM " + c.tables[static_cast<size_t>(c.st.c.table)].name + "\n----\n" + a->changed;
}

// Shrinks a failing case: drops rows, columns, tables and the statement's
// parts while it still disagrees.
// A smaller case counts only when it fails the same way: with an error
// where the original's answer was one, with rows where it gave rows.
Case shrink(Runner& run, Case c, const Answer& first) {
  const auto erred = [](const Answer& a) { return a.ours.find("error ") != std::string::npos; };
  auto fails = [&](const Case& k) {
    const Answer a = run.replay(k);
    return a.comparable && !a.agree && erred(a) == erred(first);
  };
  // Each step gets a copy of the case and an index, and removes the part with that index. False
  // means there is no such part or it must stay; the copy is then discarded, so a step may leave
  // it half altered.
  std::vector<std::function<bool(Case&, size_t)>> steps = {
      [](Case& k, size_t i) {  // a row
        // The index runs through the rows of all tables. With three rows in the first table and
        // two in the second, index 4 becomes 1 in the second, its last row.
        for (Table& t : k.tables) {
          if (i < t.rows.size()) {
            t.rows.erase(t.rows.begin() + static_cast<long>(i));
            return true;
          }
          i -= t.rows.size();
        }
        return false;
      },
      [](Case& k, size_t i) {  // a table no statement reads
        if (i >= k.tables.size() || k.tables.size() < 2) return false;
        const std::string name = k.tables[i].name + " ";
        const std::string text = stmtSql(k, false) + " ";
        // The name is searched with a space on both sides, which also finds it in derived tables
        // and subqueries, where it exists as text alone.
        if (text.find(" " + name) != std::string::npos) return false;
        k.tables.erase(k.tables.begin() + static_cast<long>(i));
        // Entries behind the removed table move down by one. Derived tables hold -1 and are not
        // touched.
        for (FromItem& f : k.st.q.from)
          if (f.table > static_cast<int>(i)) f.table--;
        if (k.st.c.table > static_cast<int>(i)) k.st.c.table--;
        return true;
      },
      [](Case& k, size_t i) {  // a column no statement reads
        for (Table& t : k.tables) {
          if (i < t.cols.size()) {
            // The last column of a table stays, and so does a column whose name occurs anywhere in
            // the statement. The rows lose the same position, since the inserts name no columns.
            if (t.cols.size() < 2 || stmtSql(k, false).find(t.cols[i].name) != std::string::npos) return false;
            t.cols.erase(t.cols.begin() + static_cast<long>(i));
            for (auto& r : t.rows) r.erase(r.begin() + static_cast<long>(i));
            return true;
          }
          i -= t.cols.size();
        }
        return false;
      },
      [](Case& k, size_t i) {  // a part of the statement
        // Works on the shared index: if it lies beyond this list, the list's length is taken off
        // and the next list is tried with what remains.
        auto drop = [&](std::vector<X>& v, size_t min) {
          if (i < v.size()) {
            if (v.size() <= min) return false;
            v.erase(v.begin() + static_cast<long>(i));
            return true;
          }
          i -= v.size();
          return false;
        };
        if (k.st.change) return drop(k.st.c.where, 0);
        Select& q = k.st.q;
        // For a query, index 0 is DISTINCT, 1 is ORDER BY, and then follow items, conditions,
        // groups, HAVING and FROM. With two items and one condition, index 4 is that condition.
        if (i == 0) {
          if (!q.distinct) return false;
          q.distinct = false;
          return true;
        }
        i--;
        if (i == 0) {
          if (q.order.empty()) return false;
          q.order.clear();
          return true;
        }
        i--;
        const size_t items = q.items.size();
        if (i < items) {
          if (items < 2) return false;
          q.items.erase(q.items.begin() + static_cast<long>(i));
          std::vector<Order> kept;
          // Drops the ordering by the removed item and moves later ones down: when item 1 goes, an
          // order by item 2 becomes one by item 1.
          for (Order o : q.order)
            if (o.item != static_cast<int>(i)) kept.push_back({o.item > static_cast<int>(i) ? o.item - 1 : o.item, o.desc});
          q.order = kept;
          return true;
        }
        i -= items;
        if (drop(q.where, 0) || drop(q.group, 0) || drop(q.having, 0)) return true;
        if (i < q.from.size()) {
          // The first entry stays, as it may be the left side of an outer join. Removing another
          // one that is still named makes the statement invalid; the replay is then not comparable
          // and the attempt is rejected.
          if (q.from.size() < 2 || i == 0) return false;
          q.from.erase(q.from.begin() + static_cast<long>(i));
          return true;
        }
        return false;
      },
  };
  // Repeats all steps until a whole round removes nothing, because one removal can make another
  // possible, such as a column that no condition names any more. Each accepted step makes the case
  // smaller, so this ends.
  for (bool progress = true; progress;) {
    progress = false;
    for (auto& step : steps) {
      for (size_t i = 0; i < 200; i++) {
        Case k = c;
        if (!step(k, i)) continue;
        if (fails(k)) {
          c = k;
          progress = true;
          // After a removal the next part has moved to the same index. At 0 the unsigned value
          // wraps around, and the loop's increment brings it back to 0.
          i--;
        }
      }
    }
  }
  return c;
}

}  // namespace

// A case and each statement it tries draw from a generator seeded from the
// run's seed and their numbers alone: what the server answered before (a
// refusal that a later mend turns into an answer, an intermittent failure)
// never shifts the statements after it, and one case runs by itself.
uint64_t mixSeed(uint64_t a, uint64_t b) {
  // The unsigned arithmetic wraps by definition, so the result is the same everywhere. Adding 1 to
  // b lets number 0 change the seed too.
  uint64_t z = a + 0x9e3779b97f4a7c15ull * (b + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

Result fuzz(api_test::Session& s, const Options& o) {
  Result res;
  Runner run(s, o.verbose);
  for (int n = o.firstCase; n < o.firstCase + o.cases; n++) {
    const uint64_t caseSeed = mixSeed(o.seed, static_cast<uint64_t>(n));
    std::mt19937_64 rng(caseSeed);
    Case c;
    Gen g(rng, c.tables, o.skip);
    // The generator holds a reference to c.tables, which this fills; there are two to six tables.
    // No statement may be made before this line.
    c.tables = g.schema(2 + g.pick(5));
    Model m(10);
    if (!run.setUp(c, m)) {
      res.failures.push_back("set-up failed:\n" + script(c));
      run.tearDown(c);
      continue;
    }
    // k counts compared statements and tries counts attempts. Refused or skipped ones use up an
    // attempt alone, so with 10 statements wanted the case ends after 40 attempts at the latest.
    for (int k = 0, tries = 0; k < o.statements && tries < o.statements * 4; tries++) {
      rng.seed(mixSeed(caseSeed, static_cast<uint64_t>(tries)));
      c.st = Stmt{};
      // These three belong to the previous statement. Aliases would otherwise depend on the tries
      // before this one, and so would the text of the statement.
      g.aliases_ = 0;
      g.derived_.clear();
      g.scopeOf_.clear();
      if (o.verbose) std::printf("# case %d, try %d\n", n, tries);
      if (g.coin(15)) {
        c.st.change = true;
        c.st.c = g.change(c.tables);
      } else {
        c.st.q = g.select();
      }
      // Recorded before the statement is skipped or run, so the list also shows those that were
      // never compared.
      res.tried.push_back("case " + std::to_string(n) + ", try " + std::to_string(tries) + ": " + stmtSql(c, false));
      if (!g.allowed(Shape::kInListWithMarkers) && inListWithMarkers(stmtSql(c, false))) continue;
      const Answer a = run.compare(c, m);
      if (!a.comparable) {
        res.refused++;
        // The count is 0 when a reason is first met, so the first statement refused for it is kept
        // as its example.
        if (res.refusals[a.refusal]++ == 0) res.firstRefused[a.refusal] = res.tried.back();
        continue;
      }
      k++;
      res.compared++;
      if (a.agree) continue;
      std::printf("disagreement of case %d, try %d (shrinking):\n%s# this system:\n%s", n, tries, script(c).c_str(),
                  a.ours.c_str());
      std::fflush(stdout);
      // The tables must go first, because each replay creates tables of the same names.
      run.tearDown(c);
      const Case small = shrink(run, c, a);
      // Run once more to get the expected rows and this system's answer for the shrunk case; the
      // answer in hand belongs to the original one.
      const Answer b = run.replay(small);
      res.failures.push_back("# case " + std::to_string(n) + ", try " + std::to_string(tries) + "\n" + script(small, &b) +
                             "# this system:\n# " + [&] {
        std::string t = b.ours;
        // Puts a comment sign before each line of this system's answer. Stopping before the last
        // character avoids adding one after the final line break.
        for (size_t i = 0; i + 1 < t.size(); i++)
          if (t[i] == '\n') t.insert(i + 1, "# ");
        return t;
      }());
      std::printf("%s\n", res.failures.back().c_str());
      std::fflush(stdout);
      // A throwaway model, needed because setUp fills both sides. The case goes on with m, whose
      // data changes were rolled back.
      Model again(10);
      // The model keeps its rows: only the server's tables are made again.
      if (!run.setUp(c, again)) break;
    }
    run.tearDown(c);
  }
  return res;
}

}  // namespace qep_fuzz
