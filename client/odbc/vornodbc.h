// The driver's own numbers beside the ODBC API (sql.h, sqlext.h, sqlucode.h):
// connection attributes and descriptor fields that only this driver answers.
// Applications include this header after the ODBC headers.
#pragma once

// Connection attributes (SQLSetConnectAttr, SQLGetConnectAttr).
#define VORN_DATE_PICTURE 20001
#define VORN_TIME_PICTURE 20002
#define VORN_TIMESTAMP_PICTURE 20003
#define VORN_DECIMAL_PICTURE 20004
#define VORN_MONEY_PICTURE 20005
#define VORN_BULKINSERT 20101
#define VORN_SERVER_NAME 20201
#define VORN_SERVER_VERSION_MAJOR 20202
#define VORN_SERVER_VERSION_MINOR 20203
#define VORN_PRODUCT_NAME 20301
#define VORN_PRODUCT_VERSION_MAJOR 20302
#define VORN_PRODUCT_VERSION_MINOR 20303

// Descriptor fields of a column's domain (SQLGetDescField, SQLColAttribute).
#define VORN_DESC_DOMAIN_ID 25001
#define VORN_DESC_DOMAIN_NAME 25002
#define VORN_DESC_DOMAIN_SCHEMA 25003
#define VORN_DESC_DOMAIN_TYPE 25004
