#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first in main: a
// program started with its standard output or error closed would otherwise hand those numbers
// to the first files it opens, and its lines and diagnostics would land in them.
void openMissingStandardDescriptors();
