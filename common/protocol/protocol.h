// The control byte of each string, data block and descriptor area of an
// engine API request: one definition for the client library that sets it and
// the connection manager that reads it. What a bit means depends on the
// direction.
#pragma once

#include <cstdint>

// 0x01 request (area): every value is sent at its full declared size, NULLs
//      included. reply: (area) values follow; (string, data) the item is returned.
constexpr uint8_t CTL_RECEIVE_PTR_DATA = 0x01;
// 0x02 reply: (area) the structure is returned; (string, data) the item is returned.
constexpr uint8_t CTL_RECEIVE_NON_PTR = 0x02;
// 0x04 reply (data block 1): the server builds the block (conditions for
//      command 18, table names for command 30).
constexpr uint8_t CTL_RECEIVE_ALLOC_BUF = 0x04;
// 0x08 request: the item is sent; (area) its values are sent.
constexpr uint8_t CTL_SEND_PTR_DATA = 0x08;
// 0x10 request: the item is sent; (area) its structure is sent.
constexpr uint8_t CTL_SEND_NON_PTR = 0x10;
// 0x20 request (area): the server provides empty output areas for the values.
constexpr uint8_t CTL_SEND_USE_SRV_PACKET_FOR_DATA = 0x20;
// 0x40 request and reply (area): multi-row, sqlabc rows per variable.
constexpr uint8_t CTL_SEND_BULK_COLLAPSE_SQLVARS = 0x40;
// 0x80 (area): the descriptor is in the packet form of versions after 251.
constexpr uint8_t CTL_SQLDA_PACKET_VER_GT_251 = 0x80;

constexpr uint8_t CTL_SENT = CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR;
constexpr uint8_t CTL_RETURNED = CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR;
