#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first in main: a
// program started with its standard output or error closed would otherwise hand those numbers
// to the first files it opens, and its lines and diagnostics would land in them.
void openMissingStandardDescriptors();

// Ignores SIGXFSZ, also called first in main. Under a file-size limit its default action ends the
// program without a word, part way through a line; ignored, the write fails (EFBIG) and the
// program says so and keeps its files whole, as on a full disc.
void ignoreFileSizeSignal();
