// The shared library holds the whole driver core; nothing of its own here.
