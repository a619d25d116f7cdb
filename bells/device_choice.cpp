// The choice of a sound device by its name or a unique part of it.
#include "bells/device_choice.h"

#include <cctype>

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int choose_device(const std::vector<std::string>& names, const std::string& wanted,
                  std::string* error) {
    const std::string key = lower(wanted);
    // An empty key would be found in every name, so a lone device would be chosen unasked.
    if (key.empty()) {
        *error = "No device name given";
        return -1;
    }
    std::vector<int> holding;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = lower(names[i]);
        // Returns even after partial matches were collected: "usb" against {"USB Audio", "USB"}
        // gives 1, not an ambiguity. Of equal names the first wins.
        if (name == key) return static_cast<int>(i);
        if (name.find(key) != std::string::npos) holding.push_back(static_cast<int>(i));
    }
    if (holding.size() == 1) return holding[0];
    if (holding.empty()) {
        *error = "No sound device is named like \"" + wanted + "\"";
        if (names.empty()) *error += ": the audio driver lists none";
        return -1;
    }
    *error = "\"" + wanted + "\" names several sound devices:";
    // Lists the names in their original letter case, in device order.
    for (size_t i = 0; i < holding.size(); ++i) {
        *error +=
            std::string(i == 0 ? " " : ", ") + "\"" + names[static_cast<size_t>(holding[i])] + "\"";
    }
    return -1;
}
