// The manager section's configuration.
#pragma once

// Reads the manager, node, class and subclass sections into the control
// table. 0, or -1 when the configuration is invalid.
int ConfigRead();
