/*
 * Turns a seed into a set of query parameters, and such a set into the texts of the 22 queries for
 * one of two SQL dialects. Parameters come first and know nothing of dialects, so passing one
 * Params to tpchQueries twice, once per Dialect, asks both systems the same questions. Spell holds
 * the differences in writing dates, intervals and row limits; the rest of the SQL is shared. A
 * query's number is its place in the list, which ties the order of the add calls to the numbers
 * tpchChosen returns. The last three functions read the run's settings from environment variables.
 */
#include "bench/tpch/tpchqueries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/tpch/tpchgen.h"
#include "bench/tpch/tpchlists.h"

namespace tpch {

namespace {

// One word of each list makes query 13's pattern, so there are 16 pairs.
const char* const kWords1[] = {"special", "pending", "unusual", "express"};
const char* const kWords2[] = {"packages", "requests", "accounts", "deposits"};
// The draws of one parameter set.
struct Draws {
  // The only state: a draw moves it on, so adding, removing or reordering draws in tpchParams
  // changes the later parameters of every nonzero seed.
  uint64_t state;
  uint64_t next() {
    // A SplitMix64 step: the state advances by a constant, and the shifts and multiplications
    // scramble a copy of it, so that even neighbouring seeds give unrelated values.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Both ends are included, and hi must not be below lo: in(1, 5) takes the remainder by 5, which
  // is 0 to 4, and adds 1.
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  template <size_t N>
  const char* of(const char* const (&list)[N]) {
    // N comes from the array's type, so the draw follows the length of the list; a plain pointer
    // would not compile here.
    return list[next() % N];
  }
};

// Going through the day number gives the "YYYY-MM-DD" form that the date literals need.
std::string day(int y, int m, int d) { return tpchDate(tpchDays(y, m, d)); }
// The first day of the n-th month (0-based) after January of year y.
std::string month(int y, int n) { return day(y + n / 12, n % 12 + 1, 1); }
std::string brand(Draws& r) { return "Brand#" + std::to_string(r.in(1, 5)) + std::to_string(r.in(1, 5)); }
// Fixed notation keeps a small fraction from reaching the SQL as 1e-06. For sf 1 the text
// "0.0001000000" is cut to "0.0001", and for sf 100 the result is "0.000001". sf must not be 0.
std::string fraction(double sf) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10f", 0.0001 / sf);
  std::string s = b;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  return s;
}

// The spellings that differ between the dialects.
struct Spell {
  Dialect d;
  // For 1994-01-01 this gives DATE('1994-01-01') in our dialect and DATE '1994-01-01' in the
  // other.
  std::string date(const std::string& ymd) const {
    return d == Dialect::kOurs ? "DATE('" + ymd + "')" : "DATE '" + ymd + "'";
  }
  // "+ n unit" after a date; unit DAY, MONTH or YEAR.
  std::string plus(int n, const char* unit) const {
    // Our dialect takes the unit in the plural even after 1, as in "+ 1 YEARS", where the other
    // gets "+ INTERVAL 1 YEAR". Callers pass the singular and put the blank in front themselves.
    return d == Dialect::kOurs ? "+ " + std::to_string(n) + " " + unit + "S"
                               : "+ INTERVAL " + std::to_string(n) + " " + unit;
  }
  std::string minus(int n, const char* unit) const {
    return d == Dialect::kOurs ? "- " + std::to_string(n) + " " + unit + "S"
                               : "- INTERVAL " + std::to_string(n) + " " + unit;
  }
  // Brings its own leading blank, unlike plus and minus, so it can be appended straight to the
  // ORDER BY clause.
  std::string first(int n) const {
    return d == Dialect::kOurs ? " FETCH FIRST " + std::to_string(n) + " ONLY" : " LIMIT " + std::to_string(n);
  }
};

// Inner quotes are not doubled, so a value must not contain any; the words of the lists have none.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

Params tpchParams(uint64_t seed, double sf) {
  Params p{};
  // Seed 0 stands for a fixed set and draws nothing; only query 11's fraction still depends on sf.
  if (seed == 0) {
    p.q1Delta = 90;
    p.q2Size = 15, p.q2Type = "BRASS", p.q2Region = "EUROPE";
    p.q3Segment = "BUILDING", p.q3Date = "1995-03-15";
    p.q4Date = "1993-07-01";
    p.q5Region = "ASIA", p.q5Date = "1994-01-01";
    p.q6Date = "1994-01-01", p.q6Discount = "0.06", p.q6Quantity = 24;
    p.q7Nation1 = "FRANCE", p.q7Nation2 = "GERMANY";
    p.q8Nation = "BRAZIL", p.q8Region = "AMERICA", p.q8Type = "ECONOMY ANODIZED STEEL";
    p.q9Color = "green";
    p.q10Date = "1993-10-01";
    p.q11Nation = "GERMANY", p.q11Fraction = fraction(sf);
    p.q12Mode1 = "MAIL", p.q12Mode2 = "SHIP", p.q12Date = "1994-01-01";
    p.q13Word1 = "special", p.q13Word2 = "requests";
    p.q14Date = "1995-09-01";
    p.q15Date = "1996-01-01";
    p.q16Brand = "Brand#45", p.q16Type = "MEDIUM POLISHED";
    const int sizes[8] = {49, 14, 23, 45, 19, 3, 36, 9};
    std::copy(sizes, sizes + 8, p.q16Sizes);
    p.q17Brand = "Brand#23", p.q17Container = "MED BOX";
    p.q18Quantity = 300;
    p.q19Quantity[0] = 1, p.q19Quantity[1] = 10, p.q19Quantity[2] = 20;
    p.q19Brand[0] = "Brand#12", p.q19Brand[1] = "Brand#23", p.q19Brand[2] = "Brand#34";
    p.q20Color = "forest", p.q20Date = "1994-01-01", p.q20Nation = "CANADA";
    p.q21Nation = "SAUDI ARABIA";
    const int codes[7] = {13, 31, 23, 29, 30, 18, 17};
    std::copy(codes, codes + 7, p.q22Codes);
    return p;
  }
  Draws r{seed};
  p.q1Delta = r.in(60, 120);
  p.q2Size = r.in(1, 50), p.q2Type = r.of(kTypes3), p.q2Region = r.of(kRegions);
  p.q3Segment = r.of(kSegments), p.q3Date = day(1995, 3, r.in(1, 31));
  // Months count from January 1993, so 57 gives 1993 + 4 years and month 9 + 1, which is
  // 1997-10-01.
  p.q4Date = month(1993, r.in(0, 57));
  p.q5Region = r.of(kRegions), p.q5Date = day(r.in(1993, 1997), 1, 1);
  // The digit is pasted behind "0.0", so the discount runs from 0.02 to 0.09 as an exact decimal
  // text and never passes through a double.
  p.q6Date = day(r.in(1993, 1997), 1, 1), p.q6Discount = "0.0" + std::to_string(r.in(2, 9)),
  p.q6Quantity = r.in(24, 25);
  const int n1 = r.in(0, 24);
  int n2 = r.in(0, 23);
  // Gives a second nation that differs from the first without drawing again. The draw covers one
  // value fewer, and those from n1 upwards move up by one: with n1 = 7, a draw of 6 stays, 7
  // becomes 8 and 23 becomes 24.
  if (n2 >= n1) n2++;
  p.q7Nation1 = kNations[n1].name, p.q7Nation2 = kNations[n2].name;
  const int n8 = r.in(0, 24);
  // The region isn't drawn but follows from the nation, as BRAZIL has region 1 and so AMERICA.
  p.q8Nation = kNations[n8].name, p.q8Region = kRegions[kNations[n8].region];
  p.q8Type = std::string(r.of(kTypes1)) + " " + r.of(kTypes2) + " " + r.of(kTypes3);
  p.q9Color = r.of(kColors);
  p.q10Date = month(1993, r.in(1, 24));
  p.q11Nation = kNations[r.in(0, 24)].name, p.q11Fraction = fraction(sf);
  const int m1 = r.in(0, 6);
  int m2 = r.in(0, 5);
  // The same shift as for the two nations keeps the two ship modes different.
  if (m2 >= m1) m2++;
  p.q12Mode1 = kModes[m1], p.q12Mode2 = kModes[m2], p.q12Date = day(r.in(1993, 1997), 1, 1);
  p.q13Word1 = r.of(kWords1), p.q13Word2 = r.of(kWords2);
  p.q14Date = month(1993, r.in(0, 59));
  p.q15Date = month(1993, r.in(0, 57));
  p.q16Brand = brand(r), p.q16Type = std::string(r.of(kTypes1)) + " " + r.of(kTypes2);
  // i moves on only when the size is new among those already taken, so the eight differ. With 50
  // values for 8 places the loop finds enough.
  for (int i = 0; i < 8;) {
    const int s = r.in(1, 50);
    if (std::find(p.q16Sizes, p.q16Sizes + i, s) == p.q16Sizes + i) p.q16Sizes[i++] = s;
  }
  p.q17Brand = brand(r), p.q17Container = std::string(r.of(kContainers1)) + " " + r.of(kContainers2);
  p.q18Quantity = r.in(312, 315);
  // The three ranges rise with the three branches of query 19, whose containers and sizes grow the
  // same way.
  p.q19Quantity[0] = r.in(1, 10), p.q19Quantity[1] = r.in(10, 20), p.q19Quantity[2] = r.in(20, 30);
  for (auto& b : p.q19Brand) b = brand(r);
  p.q20Color = r.of(kColors), p.q20Date = day(r.in(1993, 1997), 1, 1), p.q20Nation = kNations[r.in(0, 24)].name;
  p.q21Nation = kNations[r.in(0, 24)].name;
  // Seven different codes out of the 25 from 10 to 34, by the same rejection of repeats.
  for (int i = 0; i < 7;) {
    const int c = r.in(10, 34);
    if (std::find(p.q22Codes, p.q22Codes + i, c) == p.q22Codes + i) p.q22Codes[i++] = c;
  }
  return p;
}

std::vector<Query> tpchQueries(const Params& p, Dialect d) {
  const Spell s{d};
  std::vector<Query> q;
  auto add = [&](std::string text, bool ordered = true) {
    // The number is taken before the push, so the first query gets 1. Inserting an add call in the
    // middle would renumber all later queries.
    q.push_back({static_cast<int>(q.size()) + 1, {}, std::move(text), {}, ordered});
  };

  // With a delta of 90 the last ship date counted is 1998-09-02.
  add("SELECT l_returnflag, l_linestatus, SUM(l_quantity) AS sum_qty, SUM(l_extendedprice) AS sum_base_price, "
      "SUM(l_extendedprice * (1 - l_discount)) AS sum_disc_price, "
      "SUM(l_extendedprice * (1 - l_discount) * (1 + l_tax)) AS sum_charge, AVG(l_quantity) AS avg_qty, "
      "AVG(l_extendedprice) AS avg_price, AVG(l_discount) AS avg_disc, COUNT(*) AS count_order "
      "FROM lineitem WHERE l_shipdate <= " + s.date("1998-12-01") + " " + s.minus(p.q1Delta, "DAY") +
      " GROUP BY l_returnflag, l_linestatus ORDER BY l_returnflag, l_linestatus");

  // The region is tested in the outer query and again in the subquery, so that the lowest cost is
  // sought among that region's suppliers only. Suppliers sharing the lowest cost all appear.
  add("SELECT s_acctbal, s_name, n_name, p_partkey, p_mfgr, s_address, s_phone, s_comment "
      "FROM part, supplier, partsupp, nation, region "
      "WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey AND p_size = " + std::to_string(p.q2Size) +
      " AND p_type LIKE '%" + p.q2Type + "' AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey "
      "AND r_name = " + quoted(p.q2Region) + " AND ps_supplycost = (SELECT MIN(ps_supplycost) "
      "FROM partsupp, supplier, nation, region WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey "
      "AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey AND r_name = " + quoted(p.q2Region) + ") "
      "ORDER BY s_acctbal DESC, n_name, s_name, p_partkey" + s.first(100));

  // One date serves both tests: orders placed before it with lines shipped after it, and only
  // those later lines count in the revenue.
  add("SELECT l_orderkey, SUM(l_extendedprice * (1 - l_discount)) AS revenue, o_orderdate, o_shippriority "
      "FROM customer, orders, lineitem WHERE c_mktsegment = " + quoted(p.q3Segment) +
      " AND c_custkey = o_custkey AND l_orderkey = o_orderkey AND o_orderdate < " + s.date(p.q3Date) +
      " AND l_shipdate > " + s.date(p.q3Date) +
      " GROUP BY l_orderkey, o_orderdate, o_shippriority ORDER BY revenue DESC, o_orderdate" + s.first(10));

  // The end of the quarter is excluded, so 1993-07-01 covers the days up to 1993-09-30. EXISTS
  // counts an order once, however many of its lines came late.
  add("SELECT o_orderpriority, COUNT(*) AS order_count FROM orders WHERE o_orderdate >= " + s.date(p.q4Date) +
      " AND o_orderdate < " + s.date(p.q4Date) + " " + s.plus(3, "MONTH") +
      " AND EXISTS (SELECT * FROM lineitem WHERE l_orderkey = o_orderkey AND l_commitdate < l_receiptdate) "
      "GROUP BY o_orderpriority ORDER BY o_orderpriority");

  // c_nationkey = s_nationkey keeps only sales where customer and supplier are of the same nation;
  // without it the revenue would include imports.
  add("SELECT n_name, SUM(l_extendedprice * (1 - l_discount)) AS revenue "
      "FROM customer, orders, lineitem, supplier, nation, region "
      "WHERE c_custkey = o_custkey AND l_orderkey = o_orderkey AND l_suppkey = s_suppkey "
      "AND c_nationkey = s_nationkey AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey "
      "AND r_name = " + quoted(p.q5Region) + " AND o_orderdate >= " + s.date(p.q5Date) +
      " AND o_orderdate < " + s.date(p.q5Date) + " " + s.plus(1, "YEAR") +
      " GROUP BY n_name ORDER BY revenue DESC");

  // The bounds are left for the database to work out in decimals: 0.06 gives 0.05 to 0.07, both
  // included.
  add("SELECT SUM(l_extendedprice * l_discount) AS revenue FROM lineitem WHERE l_shipdate >= " + s.date(p.q6Date) +
      " AND l_shipdate < " + s.date(p.q6Date) + " " + s.plus(1, "YEAR") + " AND l_discount BETWEEN " +
      p.q6Discount + " - 0.01 AND " + p.q6Discount + " + 0.01 AND l_quantity < " + std::to_string(p.q6Quantity));

  // nation is joined twice, n1 for the supplier and n2 for the customer. The OR takes trade in
  // both directions and the dates span two years, so at most four groups come out.
  add("SELECT supp_nation, cust_nation, l_year, SUM(volume) AS revenue FROM (SELECT n1.n_name AS supp_nation, "
      "n2.n_name AS cust_nation, EXTRACT(YEAR FROM l_shipdate) AS l_year, "
      "l_extendedprice * (1 - l_discount) AS volume FROM supplier, lineitem, orders, customer, nation n1, nation n2 "
      "WHERE s_suppkey = l_suppkey AND o_orderkey = l_orderkey AND c_custkey = o_custkey "
      "AND s_nationkey = n1.n_nationkey AND c_nationkey = n2.n_nationkey AND ((n1.n_name = " +
      quoted(p.q7Nation1) + " AND n2.n_name = " + quoted(p.q7Nation2) + ") OR (n1.n_name = " +
      quoted(p.q7Nation2) + " AND n2.n_name = " + quoted(p.q7Nation1) + ")) AND l_shipdate BETWEEN " +
      s.date("1995-01-01") + " AND " + s.date("1996-12-31") +
      ") AS shipping GROUP BY supp_nation, cust_nation, l_year ORDER BY supp_nation, cust_nation, l_year");

  // n1 and the region limit the customers, while n2 names the supplier's nation. The denominator
  // is all sales to the region, the numerator only the part supplied by the chosen nation, so the
  // share lies between 0 and 1.
  add("SELECT o_year, SUM(CASE WHEN nation = " + quoted(p.q8Nation) +
      " THEN volume ELSE 0 END) / SUM(volume) AS mkt_share FROM (SELECT EXTRACT(YEAR FROM o_orderdate) AS o_year, "
      "l_extendedprice * (1 - l_discount) AS volume, n2.n_name AS nation "
      "FROM part, supplier, lineitem, orders, customer, nation n1, nation n2, region "
      "WHERE p_partkey = l_partkey AND s_suppkey = l_suppkey AND l_orderkey = o_orderkey AND o_custkey = c_custkey "
      "AND c_nationkey = n1.n_nationkey AND n1.n_regionkey = r_regionkey AND r_name = " + quoted(p.q8Region) +
      " AND s_nationkey = n2.n_nationkey AND o_orderdate BETWEEN " + s.date("1995-01-01") + " AND " +
      s.date("1996-12-31") + " AND p_type = " + quoted(p.q8Type) +
      ") AS all_nations GROUP BY o_year ORDER BY o_year");

  // partsupp has to be joined on both part and supplier; on one key alone, lines would meet the
  // costs of other pairs and be counted several times. A line of price 1000, discount 0.10,
  // quantity 10 and cost 20 yields 900 - 200 = 700.
  add("SELECT nation, o_year, SUM(amount) AS sum_profit FROM (SELECT n_name AS nation, "
      "EXTRACT(YEAR FROM o_orderdate) AS o_year, "
      "l_extendedprice * (1 - l_discount) - ps_supplycost * l_quantity AS amount "
      "FROM part, supplier, lineitem, partsupp, orders, nation WHERE s_suppkey = l_suppkey "
      "AND ps_suppkey = l_suppkey AND ps_partkey = l_partkey AND p_partkey = l_partkey AND o_orderkey = l_orderkey "
      "AND s_nationkey = n_nationkey AND p_name LIKE '%" + p.q9Color + "%') AS profit "
      "GROUP BY nation, o_year ORDER BY nation, o_year DESC");

  // The customer's other columns stand in GROUP BY because they are selected; c_custkey alone
  // already decides them.
  add("SELECT c_custkey, c_name, SUM(l_extendedprice * (1 - l_discount)) AS revenue, c_acctbal, n_name, c_address, "
      "c_phone, c_comment FROM customer, orders, lineitem, nation WHERE c_custkey = o_custkey "
      "AND l_orderkey = o_orderkey AND o_orderdate >= " + s.date(p.q10Date) + " AND o_orderdate < " +
      s.date(p.q10Date) + " " + s.plus(3, "MONTH") + " AND l_returnflag = 'R' AND c_nationkey = n_nationkey "
      "GROUP BY c_custkey, c_name, c_acctbal, c_phone, n_name, c_address, c_comment ORDER BY revenue DESC" +
      s.first(20));

  // A part stays when its stock value exceeds the fraction of the nation's total: at 0.0001, a
  // total of 8,000,000,000 sets the limit at 800,000. The nation must be the same in both halves.
  add("SELECT ps_partkey, SUM(ps_supplycost * ps_availqty) AS value FROM partsupp, supplier, nation "
      "WHERE ps_suppkey = s_suppkey AND s_nationkey = n_nationkey AND n_name = " + quoted(p.q11Nation) +
      " GROUP BY ps_partkey HAVING SUM(ps_supplycost * ps_availqty) > (SELECT SUM(ps_supplycost * ps_availqty) * " +
      p.q11Fraction + " FROM partsupp, supplier, nation WHERE ps_suppkey = s_suppkey "
      "AND s_nationkey = n_nationkey AND n_name = " + quoted(p.q11Nation) + ") ORDER BY value DESC");

  // The two CASE conditions are opposites, so a line that passes the WHERE adds 1 to exactly one
  // of the two sums.
  add("SELECT l_shipmode, SUM(CASE WHEN o_orderpriority = '1-URGENT' OR o_orderpriority = '2-HIGH' THEN 1 ELSE 0 "
      "END) AS high_line_count, SUM(CASE WHEN o_orderpriority <> '1-URGENT' AND o_orderpriority <> '2-HIGH' "
      "THEN 1 ELSE 0 END) AS low_line_count FROM orders, lineitem WHERE o_orderkey = l_orderkey "
      "AND l_shipmode IN (" + quoted(p.q12Mode1) + ", " + quoted(p.q12Mode2) + ") "
      "AND l_commitdate < l_receiptdate AND l_shipdate < l_commitdate AND l_receiptdate >= " + s.date(p.q12Date) +
      " AND l_receiptdate < " + s.date(p.q12Date) + " " + s.plus(1, "YEAR") +
      " GROUP BY l_shipmode ORDER BY l_shipmode");

  // The comment test belongs in the ON clause. In WHERE it would drop customers without matching
  // orders, because their o_comment is NULL. COUNT(o_orderkey) skips that NULL and gives them a
  // count of 0, where COUNT(*) would give 1.
  add("SELECT c_count, COUNT(*) AS custdist FROM (SELECT c_custkey, COUNT(o_orderkey) AS c_count "
      "FROM customer LEFT OUTER JOIN orders ON c_custkey = o_custkey AND o_comment NOT LIKE '%" + p.q13Word1 +
      "%" + p.q13Word2 + "%' GROUP BY c_custkey) AS c_orders GROUP BY c_count ORDER BY custdist DESC, c_count DESC");

  // Both sums run over the same month, so promotional sales of 200 out of 1000 give 20, a
  // percentage.
  add("SELECT 100.00 * SUM(CASE WHEN p_type LIKE 'PROMO%' THEN l_extendedprice * (1 - l_discount) ELSE 0 END) / "
      "SUM(l_extendedprice * (1 - l_discount)) AS promo_revenue FROM lineitem, part WHERE l_partkey = p_partkey "
      "AND l_shipdate >= " + s.date(p.q14Date) + " AND l_shipdate < " + s.date(p.q14Date) + " " +
      s.plus(1, "MONTH"));

  // The view is read twice, for the rows and for their maximum, and suppliers tied at the maximum
  // all appear.
  add("SELECT s_suppkey, s_name, s_address, s_phone, total_revenue FROM supplier, revenue0 "
      "WHERE s_suppkey = supplier_no AND total_revenue = (SELECT MAX(total_revenue) FROM revenue0) "
      "ORDER BY s_suppkey");
  // back() is query 15 only until the next add call, so these two assignments must stay right
  // here. The view must exist before the text runs, and dropping it afterwards frees its fixed
  // name for the next run.
  q.back().before = {"CREATE VIEW revenue0 (supplier_no, total_revenue) AS SELECT l_suppkey, "
                     "SUM(l_extendedprice * (1 - l_discount)) FROM lineitem WHERE l_shipdate >= " +
                     s.date(p.q15Date) + " AND l_shipdate < " + s.date(p.q15Date) + " " + s.plus(3, "MONTH") +
                     " GROUP BY l_suppkey"};
  q.back().after = {"DROP VIEW revenue0"};

  std::string sizes;
  // The separator precedes every size but the first, giving "49, 14, 23" and so on.
  for (int i = 0; i < 8; i++) sizes += (i ? ", " : "") + std::to_string(p.q16Sizes[i]);
  // NOT IN works here because s_suppkey is never NULL; a single NULL from the subquery would leave
  // no rows at all. The type pattern is a prefix, so any third word is excluded with it.
  add("SELECT p_brand, p_type, p_size, COUNT(DISTINCT ps_suppkey) AS supplier_cnt FROM partsupp, part "
      "WHERE p_partkey = ps_partkey AND p_brand <> " + quoted(p.q16Brand) + " AND p_type NOT LIKE '" + p.q16Type +
      "%' AND p_size IN (" + sizes + ") AND ps_suppkey NOT IN (SELECT s_suppkey FROM supplier "
      "WHERE s_comment LIKE '%Customer%Complaints%') GROUP BY p_brand, p_type, p_size "
      "ORDER BY supplier_cnt DESC, p_brand, p_type, p_size");

  // The average is taken for the part of the outer row: with an average of 25, only lines below a
  // quantity of 5 count. When none qualifies, SUM still returns one row, holding NULL.
  add("SELECT SUM(l_extendedprice) / 7.0 AS avg_yearly FROM lineitem, part WHERE p_partkey = l_partkey "
      "AND p_brand = " + quoted(p.q17Brand) + " AND p_container = " + quoted(p.q17Container) +
      " AND l_quantity < (SELECT 0.2 * AVG(l_quantity) FROM lineitem WHERE l_partkey = p_partkey)");

  // The subquery finds the large orders by grouping all lines; the outer query then joins their
  // lines again to show the total quantity.
  add("SELECT c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice, SUM(l_quantity) "
      "FROM customer, orders, lineitem WHERE o_orderkey IN (SELECT l_orderkey FROM lineitem GROUP BY l_orderkey "
      "HAVING SUM(l_quantity) > " + std::to_string(p.q18Quantity) + ") AND c_custkey = o_custkey "
      "AND o_orderkey = l_orderkey GROUP BY c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice "
      "ORDER BY o_totalprice DESC, o_orderdate" + s.first(100));

  std::string q19;
  const char* containers[3] = {"'SM CASE', 'SM BOX', 'SM PACK', 'SM PKG'", "'MED BAG', 'MED BOX', 'MED PKG', 'MED PACK'",
                               "'LG CASE', 'LG BOX', 'LG PACK', 'LG PKG'"};
  // The upper bound of p_size per branch, matched by index with the containers, brands and
  // quantities.
  const int upto[3] = {5, 10, 15};
  for (int i = 0; i < 3; i++)
    q19 += std::string(i ? " OR " : "") + "(p_partkey = l_partkey AND p_brand = " + quoted(p.q19Brand[i]) +
           " AND p_container IN (" + containers[i] + ") AND l_quantity >= " + std::to_string(p.q19Quantity[i]) +
           " AND l_quantity <= " + std::to_string(p.q19Quantity[i]) + " + 10 AND p_size BETWEEN 1 AND " +
           std::to_string(upto[i]) + " AND l_shipmode IN ('AIR', 'AIR REG') "
           "AND l_shipinstruct = 'DELIVER IN PERSON')";
  add("SELECT SUM(l_extendedprice * (1 - l_discount)) AS revenue FROM lineitem, part WHERE " + q19);

  // A pair of part and supplier with nothing shipped in the year has a NULL sum, so the comparison
  // isn't true and the pair drops out.
  add("SELECT s_name, s_address FROM supplier, nation WHERE s_suppkey IN (SELECT ps_suppkey FROM partsupp "
      "WHERE ps_partkey IN (SELECT p_partkey FROM part WHERE p_name LIKE '" + p.q20Color + "%') "
      "AND ps_availqty > (SELECT 0.5 * SUM(l_quantity) FROM lineitem WHERE l_partkey = ps_partkey "
      "AND l_suppkey = ps_suppkey AND l_shipdate >= " + s.date(p.q20Date) + " AND l_shipdate < " +
      s.date(p.q20Date) + " " + s.plus(1, "YEAR") + ")) AND s_nationkey = n_nationkey AND n_name = " +
      quoted(p.q20Nation) + " ORDER BY s_name");

  // Counts late lines of suppliers who alone held up an order: l2 demands another supplier in the
  // same order, and l3 demands that no other supplier was late as well.
  add("SELECT s_name, COUNT(*) AS numwait FROM supplier, lineitem l1, orders, nation "
      "WHERE s_suppkey = l1.l_suppkey AND o_orderkey = l1.l_orderkey AND o_orderstatus = 'F' "
      "AND l1.l_receiptdate > l1.l_commitdate AND EXISTS (SELECT * FROM lineitem l2 "
      "WHERE l2.l_orderkey = l1.l_orderkey AND l2.l_suppkey <> l1.l_suppkey) AND NOT EXISTS (SELECT * "
      "FROM lineitem l3 WHERE l3.l_orderkey = l1.l_orderkey AND l3.l_suppkey <> l1.l_suppkey "
      "AND l3.l_receiptdate > l3.l_commitdate) AND s_nationkey = n_nationkey AND n_name = " + quoted(p.q21Nation) +
      " GROUP BY s_name ORDER BY numwait DESC, s_name" + s.first(100));

  std::string codes;
  // The codes are quoted because they are compared with the text SUBSTRING returns. The list is
  // used twice, so the average covers the same countries as the customers it is held against.
  for (int i = 0; i < 7; i++) codes += std::string(i ? ", " : "") + "'" + std::to_string(p.q22Codes[i]) + "'";
  add("SELECT cntrycode, COUNT(*) AS numcust, SUM(c_acctbal) AS totacctbal FROM (SELECT "
      "SUBSTRING(c_phone FROM 1 FOR 2) AS cntrycode, c_acctbal FROM customer WHERE SUBSTRING(c_phone FROM 1 FOR 2) "
      "IN (" + codes + ") AND c_acctbal > (SELECT AVG(c_acctbal) FROM customer WHERE c_acctbal > 0.00 "
      "AND SUBSTRING(c_phone FROM 1 FOR 2) IN (" + codes + ")) AND NOT EXISTS (SELECT * FROM orders "
      "WHERE o_custkey = c_custkey)) AS custsale GROUP BY cntrycode ORDER BY cntrycode");
  return q;
}

double tpchScaleFactor() {
  const char* s = std::getenv("CORVANE_TPCH_SF");
  return s ? std::atof(s) : 1.0;
}

int tpchRounds() {
  const char* s = std::getenv("CORVANE_TPCH_ROUNDS");
  // At least one round always runs: "0", a negative number or a text that is no number gives 1.
  return s ? std::max(1, std::atoi(s)) : 3;
}

std::vector<int> tpchChosen() {
  std::vector<int> out;
  const char* s = std::getenv("CORVANE_TPCH_QUERIES");
  // Unset means all 22 queries, while a variable set to an empty text gives an empty list.
  if (s == nullptr) {
    for (int q = 1; q <= 22; q++) out.push_back(q);
    return out;
  }
  for (const char* p = s; *p;) {
    char* end = nullptr;
    const long q = std::strtol(p, &end, 10);
    // Nothing numeric at this place ends the reading and keeps what was found, so "1,,5" gives
    // only 1.
    if (end == p) break;
    // Numbers outside the range are skipped, but order and repeats are kept: "6,30,1,6" gives 6,
    // 1, 6.
    if (q >= 1 && q <= 22) out.push_back(static_cast<int>(q));
    // Any single character separates two numbers, so "1-5" means 1 and 5 and not a range. The test
    // for the terminator keeps p from stepping past the end of the text.
    p = *end ? end + 1 : end;
  }
  return out;
}

}  // namespace tpch
