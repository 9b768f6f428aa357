// The administration interface, server side: requests of commands 101 and
// 102 checked for privilege and dispatched to their functions.
#pragma once

struct Con;
struct MsgCon;

// 0 when a reply was put into the container; otherwise the connection
// ends without one.
int apidispatch(int apiOnly, Con* c, MsgCon* msg);
