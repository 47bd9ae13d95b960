// The fingertip sensor owns its bus descriptor and says where its register trace goes.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "pulsemeter/FingertipSensor.h"
#include "tests/support/OutputCapture.h"

namespace {

// These checks run at compile time: a copy would leave two objects closing the same descriptor, so
// dropping the move-only rule stops the build.
static_assert(!std::is_copy_constructible_v<FingertipSensor>, "one owner of the descriptor");
static_assert(!std::is_copy_assignable_v<FingertipSensor>, "one owner of the descriptor");
static_assert(std::is_move_constructible_v<FingertipSensor>, "the descriptor can be handed on");
static_assert(!std::is_convertible_v<FingertipSensor, bool>, "operator bool is explicit");
static_assert(!std::is_convertible_v<std::ostream *, FingertipSensor>, "the constructor is explicit");

// Counts the directory entries, including the dot entries and the descriptor opendir itself holds.
// That surplus is the same on each call, so only differences between two counts mean anything.
int openDescriptors() {
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

class FingertipSensorTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a setting left behind would reach whichever
    // test runs next.
    void TearDown() override { unsetenv("LUMIRO_SIM"); }
};

TEST_F(FingertipSensorTest, OpensTracesAndClosesItsDescriptorOnce) {
    setenv("LUMIRO_SIM", "1", 1);
    std::ostringstream trace;
    OutputCapture capturedOut;
    const int before = openDescriptors();  // the capture holds a descriptor of its own
    {
        FingertipSensor sensor(&trace);
        EXPECT_TRUE(sensor);
        EXPECT_EQ(openDescriptors(), before + 1);
        // The count stays at before + 1 across the move: the descriptor changes owner and is
        // neither duplicated nor reopened.
        FingertipSensor moved(std::move(sensor));
        EXPECT_TRUE(moved);
        EXPECT_FALSE(sensor) << "the moved-from sensor holds nothing";  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    // Counted before text() is called, so whatever the capture does with its own descriptor then
    // cannot enter the comparison.
    const int after = openDescriptors();
    EXPECT_EQ(capturedOut.text(), "") << "nothing on standard output";
    EXPECT_EQ(after, before) << "closed when the sensor goes";
    // The exact match also shows that neither the move nor the two destructors add a line to the
    // trace.
    EXPECT_EQ(trace.str(), "W       0           0\nW       3           0\n")
        << "powered on, power saving off";
}

TEST_F(FingertipSensorTest, WithoutATraceAndWithoutABusItIsFalseAndQuiet) {
    setenv("LUMIRO_SIM", "fail=setup", 1);
    OutputCapture capturedOut;
    OutputCapture capturedErr(STDERR_FILENO);
    const int before = openDescriptors();
    {
        FingertipSensor sensor(nullptr);
        EXPECT_FALSE(sensor);
        // Construction does not throw here; the reason is kept in the object for the caller to
        // print.
        EXPECT_NE(sensor.setUpFault().find("simulated set-up: No such device"), std::string::npos)
            << "for the program to say";
    }
    const int after = openDescriptors();
    EXPECT_EQ(capturedOut.text(), "");
    EXPECT_EQ(capturedErr.text(), "") << "the program says why, once";
    // A set-up that fails must not leave a descriptor open either.
    EXPECT_EQ(after, before);
}

}  // namespace
