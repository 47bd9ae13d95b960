// The target that compiles GoogleTest's header once for the test programs (tests/CMakeLists.txt)
// needs a source of its own; this is it.
#include <gtest/gtest.h>
