// The choice of a sound device by name, as /DEVICE: asks for it: the whole name as the device
// list shows it, or a part of it that only one device's name holds, letter case ignored.
// Plain data, so every sound service chooses alike and a test holds the rules.
#pragma once

#include <string>
#include <vector>

// The index in `names` of the device `wanted` names, or -1 with the reason in `error`: no
// device, none that matches, or several that do (named in the reason). A whole name wins
// over parts of others.
int choose_device(const std::vector<std::string>& names, const std::string& wanted,
                  std::string* error);
