// The pager over the fake console with a script of keys and resizes. The first line of the
// input is the script, the rest the lines to page (the help page when there are none).
// Script: h Home, e End, u Page Up, d Page Down, k Up, j Down, q Esc, n Enter, f F1, p the
// keypad's Page Down, w Page Down while the page draws, t a space typed ahead, R and two
// bytes a resize (columns up to 300, rows up to 100) before the next key; any other byte is
// pressed as that key code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/help.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

namespace keys = fake_keyboard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    // Every key redraws a page: longer scripts only slow the search down.
    const std::string script = input.substr(0, std::min<size_t>(newline, 256));
    std::vector<std::string> texts;
    if (newline != std::string::npos) {
        size_t start = newline + 1;
        while (start <= input.size() && texts.size() < 500) {
            size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            texts.push_back(input.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    std::vector<const char*> lines;
    for (const std::string& text : texts) lines.push_back(text.c_str());
    if (lines.empty()) lines.assign(help_lines, help_lines + help_line_count);

    fake::reset();
    fake_console::reset(80, 25);
    keys::reset();
    // Resizes wait for the press they come before.
    std::deque<std::pair<int, std::pair<int, int>>> resizes;
    int presses = 0;
    int hooked = 0;
    keys::on_press([&] {
        while (!resizes.empty() && resizes.front().first <= hooked) {
            fake_console::resize(resizes.front().second.first, resizes.front().second.second);
            resizes.pop_front();
        }
        ++hooked;
    });
    for (size_t i = 0; i < script.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(script[i]);
        switch (c) {
            case 'h':
                keys::press(keys::home());
                break;
            case 'e':
                keys::press(keys::end());
                break;
            case 'u':
                keys::press(keys::page_up());
                break;
            case 'd':
                keys::press(keys::page_down());
                break;
            case 'k':
                keys::press(keys::up());
                break;
            case 'j':
                keys::press(keys::down());
                break;
            case 'q':
                keys::press(keys::esc);
                break;
            case 'n':
                keys::press(keys::enter);
                break;
            case 'f':
                keys::press(keys::f1());
                break;
            case 'p':
                keys::press(keys::keypad_page_down());
                break;
            case 'w':
                keys::press_while_drawing(keys::page_down());
                break;
            case 't':
                keys::type_ahead({' '});
                break;
            case 'R':
                if (i + 2 < script.size()) {
                    const int cols = 1 + static_cast<unsigned char>(script[i + 1]) * 299 / 255;
                    const int rows = 1 + static_cast<unsigned char>(script[i + 2]) % 100;
                    resizes.push_back({presses, {cols, rows}});
                    i += 2;
                }
                continue;
            default:
                keys::press(c);
                break;
        }
        ++presses;
    }
    const int result = page_lines(lines.data(), static_cast<int>(lines.size()), 0x1E);
    if (result != key_esc) std::abort();
    if (keys::raw()) std::abort();  // the keyboard is given back on every way out
    keys::on_press(nullptr);
    return 0;
}
