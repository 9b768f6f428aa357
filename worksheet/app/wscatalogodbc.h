// The catalog trees' ODBC calls over plain handles, in a unit of their own:
// the driver manager's headers and the window layer's types clash.
#pragma once

#include <cstdint>
#include <functional>

// SQLGetInfo of a 32-bit mask; false when the request fails.
bool CatalogInfoMask(void* connection, uint16_t type, uint32_t* mask);
// SQLTables(catalog none, schema, table, type; null: none, all SQL_NTS) with
// column `column` bound as text of up to 1024 bytes; row() for each fetched
// row while more() holds. A statement of its own, freed after; false when a
// step failed (rows given so far stand).
bool CatalogTables(void* connection, const char* schema, const char* table, const char* type, int column,
                   const std::function<bool()>& more, const std::function<void(const char* text)>& row);
// SQLColumns(none, schema, table, "%"): columns 4 and 6 as text, 11 as a
// signed 16-bit integer.
bool CatalogColumns(void* connection, const char* schema, const char* table, const std::function<bool()>& more,
                    const std::function<void(const char* name, const char* type, int nullable)>& row);
