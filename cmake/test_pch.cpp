// The unit that owns the test programs' precompiled header; it has no code.
