// A sound device chosen by its whole name or a part only it has, letter case ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bells/device_choice.h"

namespace {

TEST(DeviceChoice, TakesAWholeNameOrAUniquePart) {
    const std::vector<std::string> names = {"Built-in Audio Analog Stereo",
                                            "USB Speaker Analog Stereo", "USB Speaker"};
    struct Case {
        const char* wanted;
        int chosen;         // -1: none
        const char* error;  // when none
    } const cases[] = {
        {"Built-in Audio Analog Stereo", 0, ""},
        {"built-in", 0, ""},
        {"AUDIO", 0, ""},
        // A whole name wins over the names that hold it.
        {"usb speaker", 2, ""},
        {"usb speaker analog", 1, ""},
        {"Analog Stereo", -1,
         "\"Analog Stereo\" names several sound devices: \"Built-in Audio Analog Stereo\", "
         "\"USB Speaker Analog Stereo\""},
        {"HDMI", -1, "No sound device is named like \"HDMI\""},
        {"", -1, "No device name given"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(choose_device(names, c.wanted, &error), c.chosen) << c.wanted;
        EXPECT_EQ(error, c.error) << c.wanted;
    }
    std::string error;
    EXPECT_EQ(choose_device({}, "USB", &error), -1);
    EXPECT_EQ(error, "No sound device is named like \"USB\": the audio driver lists none");
}

}  // namespace
