// The control-value parser on any text: a number it gives reads back the same when printed.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzFile.h"
#include "protocol/ControlValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const protocol::ControlValue value = protocol::parseControlValue(text);
    FUZZ_EXPECT(controlValueProblem(value) != nullptr);
    if (value.ok()) {
        const protocol::ControlValue again = protocol::parseControlValue(std::to_string(value.value));
        FUZZ_EXPECT(again.ok() && again.value == value.value);
    } else {
        FUZZ_EXPECT(value.value == 0);
    }
    return 0;
}
