// A module without the entry points of a server.
extern "C" int oledb_test_noentry_marker() { return 1; }
