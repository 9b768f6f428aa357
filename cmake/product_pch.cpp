// The unit that owns the product code's precompiled header; it has no code.
