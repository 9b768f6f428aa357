// The datasource structure tree: schemas on a refresh, the tables and views
// of a schema and the columns of a table on their first expansion, each
// filled on a worker thread; names and SELECT statements of its items.
#include <cstdio>
#include <vector>

#include "worksheet/app/wscatalogodbc.h"
#include "worksheet/app/wstrees.h"

namespace {

constexpr UINT kRefreshing = 190, kNullable = 281, kNoNulls = 282, kNullableUnknown = 283, kEmpty = 296, kSelect = 297;

std::string Text(UINT id) {
  const char* s = GetString(WorksheetModule(), id);
  return s != nullptr ? s : "";
}

// printf of a format from the string table with text arguments.
template <typename... Args>
std::string Format(const std::string& format, const Args&... args) {
  // The sum is an upper bound as long as the format has only %s, no more of them than arguments:
  // each argument is counted in full and its two-character %s as well. "%s - (%s)" with "HR" and
  // "busy" reserves 9 + 2 + 4 + 1 = 16 bytes, while the result needs 11 and a NUL.
  size_t size = format.size() + (args.size() + ... + 0) + 1;
  std::vector<char> out(size);
  snprintf(out.data(), out.size(), format.c_str(), args.c_str()...);
  return out.data();
}

HTREEITEM Next(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

}  // namespace

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // A quote is written twice so that it cannot end the identifier early: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string ColumnLabel(const char* name, const char* typeName, int nullable) {
  const std::string n = Text(nullable == 1 ? kNullable : nullable == 0 ? kNoNulls : kNullableUnknown);
  return Format("%s [%s, %s]", std::string(name), std::string(typeName), n);
}

StructureTree::~StructureTree() { WaitForFill(); }

bool StructureTree::Refresh(HTREEITEM item) {
  // Tested before m_fillItem is written, because a running worker takes its item from that member.
  if (IsBusy() != 0) return false;
  m_fillItem = item;
  // The rebuild comes before the connection test, so without a connection the tree is left with
  // its bare root and the answer is false. m_root is read only after InsertRoot, since
  // DeleteAllItems made the former handle invalid.
  if (item == nullptr) {
    DeleteAllItems();
    InsertRoot();
    m_fillItem = m_root;
  }
  if (m_connection == nullptr) return false;
  return StartFill(&StructureTree::Fill);
}

LRESULT StructureTree::OnItemExpanding(HTREEITEM item, UINT action) {
  if ((action & TVE_EXPAND) == 0) return 0;
  TreeItemData* data = DataOf(item);
  // The flag is set only when the fill has started, so an expansion refused while busy is tried
  // again next time. Columns are created with loaded 1 and notes without data, so neither starts a
  // fill.
  if (data != nullptr && data->loaded == 0 && Refresh(item)) data->loaded = 1;
  return 0;
}

void StructureTree::Fill(CatalogTree* base) {
  auto* t = static_cast<StructureTree*>(base);
  HTREEITEM item = t->m_fillItem;
  TreeItemData* data = t->DataOf(item);
  // No data stands for the root here, as Refresh(null) passes m_root. A column matches no branch
  // and goes straight to EndBusy, which must be reached on every path or the tree would stay busy.
  if (data == nullptr) t->FillSchemas();
  else if (data->kind == kTreeSchema) t->FillSchema(item, *data);
  else if (data->kind == kTreeTable) t->FillTable(item, *data);
  t->EndBusy();
}

void StructureTree::FillSchemas() {
  const std::string name = WindowText();
  SetLabel(m_root, Format("%s - (%s)", name, Text(kRefreshing)));
  std::string previous;
  auto busy = [this] { return IsBusy() == 1; };
  if (busy()) {
    CatalogTables(m_connection, "%", nullptr, nullptr, 2, busy, [&](const char* schema) {
      // Only neighbours are compared, so rows of one schema have to arrive together: A, A, B gives
      // two items. An empty name ahead of all others is skipped too, as previous starts empty.
      if (previous == schema) return;
      previous = schema;
      auto* d = new TreeItemData{0, schema, schema, schema, kTreeSchema};
      Insert(m_root, d->label, kTreeImageSchema, d, true);
    });
  }
  SetLabel(m_root, name);
}

void StructureTree::FillSchema(HTREEITEM item, TreeItemData& data) {
  SetLabel(item, Format("%s - (%s)", data.label, Text(kRefreshing)));
  int inserted = 0;
  auto busy = [this] { return IsBusy() == 1; };
  const struct {
    const char* type;
    int image;
  } kinds[] = {{"TABLE", kTreeImageTable}, {"VIEW", kTreeImageView}};
  // Tables come before views. Both get kind kTreeTable and differ only in the image, so views load
  // their columns and build statements by the same paths.
  for (const auto& k : kinds) {
    // Another thread may clear the flag during the first query; the second is then not started.
    if (!busy()) break;
    CatalogTables(m_connection, data.text.c_str(), "%", k.type, 3, busy, [&](const char* name) {
      auto* d = new TreeItemData{0, name, name, name, kTreeTable};
      if (Insert(item, d->label, k.image, d, true) != nullptr) ++inserted;
    });
  }
  // The note has null data and no children button, so it can neither be filled nor yield a name or
  // statement.
  if (inserted == 0) Insert(item, Text(kEmpty), kTreeImageNote, nullptr, false);
  SendMessageA(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
  SetLabel(item, data.label);
}

void StructureTree::FillTable(HTREEITEM item, TreeItemData& data) {
  SetLabel(item, Format("%s - (%s)", data.label, Text(kRefreshing)));
  // The column query needs the schema as well, and a table item knows it only through its parent.
  TreeItemData* schema = DataOf(Next(m_tree, item, TVGN_PARENT));
  auto busy = [this] { return IsBusy() == 1; };
  if (schema != nullptr && busy()) {
    CatalogColumns(m_connection, schema->text.c_str(), data.text.c_str(), busy,
                   [&](const char* name, const char* type, int nullable) {
                     std::string label = ColumnLabel(name, type, nullable);
                     // The bare name goes into text because QualifiedName and SelectStatement
                     // quote that field; the label also carries the type and nullability.
                     auto* d = new TreeItemData{1, label, label, name, kTreeColumn};
                     Insert(item, d->label, kTreeImageColumn, d, false);
                   });
  }
  SendMessageA(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
  SetLabel(item, data.label);
}

std::string StructureTree::QualifiedName(HTREEITEM item) const {
  const TreeItemData* data = DataOf(item);
  if (data == nullptr) return {};
  if (data->kind == kTreeSchema) return QuoteIdentifier(data->text);
  if (data->kind != kTreeTable && data->kind != kTreeColumn) return {};
  // The parent is one level up whatever the kind: table EMP under HR gives "HR"."EMP", and column
  // ID under EMP gives "EMP"."ID", without the schema.
  const TreeItemData* parent = DataOf(Next(m_tree, item, TVGN_PARENT));
  return QuoteIdentifier(parent != nullptr ? parent->text : "") + "." + QuoteIdentifier(data->text);
}

std::string StructureTree::SelectStatement(HTREEITEM item) const {
  const TreeItemData* data = DataOf(item);
  if (data == nullptr) return {};
  HTREEITEM parentItem = Next(m_tree, item, TVGN_PARENT);
  const TreeItemData* parent = DataOf(parentItem);
  const std::string format = Text(kSelect);
  if (data->kind == kTreeTable) {
    std::string columns;
    // The list is built from the child items, so it names just the columns already loaded into the
    // tree.
    for (HTREEITEM c = Next(m_tree, item, TVGN_CHILD); c != nullptr; c = Next(m_tree, c, TVGN_NEXT)) {
      const TreeItemData* column = DataOf(c);
      if (column == nullptr) continue;
      // The separator depends on what has been collected, not on the position, so a skipped item
      // leaves no stray comma.
      if (!columns.empty()) columns += ",\r\n\t";
      columns += QuoteIdentifier(column->text);
    }
    return Format(format, "\r\n\t" + columns + "\r\n", "\r\n\t" + QuoteIdentifier(parent != nullptr ? parent->text : ""),
                  QuoteIdentifier(data->text));
  }
  if (data->kind == kTreeColumn) {
    // For a column the schema is two levels up. The arguments keep the order column list, schema,
    // table that the format expects, on one line instead of several.
    const TreeItemData* schema = DataOf(Next(m_tree, parentItem, TVGN_PARENT));
    return Format(format, " " + QuoteIdentifier(data->text) + " ",
                  " " + QuoteIdentifier(schema != nullptr ? schema->text : ""),
                  QuoteIdentifier(parent != nullptr ? parent->text : ""));
  }
  return {};
}
