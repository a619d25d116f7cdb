// The navigation keys' table and the codes of keys pressed with a modifier.
#include "console/key_codes.h"

// Navigation keys take their second codes from this table, because the Ctrl codes keep no fixed
// distance from the plain ones; function keys have consecutive codes, so theirs are computed.
const NavigationKey navigation_keys[navigation_key_count] = {
    {key_home, key_ctrl_home, 151, 'H', {1, 7}},
    {key_up, key_ctrl_up, 152, 'A', {0, 0}},
    {key_page_up, key_ctrl_page_up, 153, 0, {5, 0}},
    {key_left, key_ctrl_left, 155, 'D', {0, 0}},
    {key_right, key_ctrl_right, 157, 'C', {0, 0}},
    {key_end, key_ctrl_end, 159, 'F', {4, 8}},
    {key_down, key_ctrl_down, 160, 'B', {0, 0}},
    {key_page_down, key_ctrl_page_down, 161, 0, {6, 0}},
    {key_insert, key_ctrl_insert, 162, 0, {2, 0}},
    {key_delete, key_ctrl_delete, 163, 0, {3, 0}},
};

KeyCodes navigation_key_codes(const NavigationKey& key, KeyModifier modifier) {
    if (modifier == KeyModifier::alt) return {key_fn_prefix, key.alt_code};
    // Shift has no codes of its own here: Shift+Up gives 224, 72, just as Up does.
    return {key_nav_prefix, modifier == KeyModifier::ctrl ? key.ctrl_code : key.code};
}

KeyCodes function_key_codes(int number, KeyModifier modifier) {
    if (number <= 10) {
        // Each modifier starts a run of ten codes, so Ctrl+F3 is 94 + 3 - 1 = 96.
        const int first = modifier == KeyModifier::alt     ? key_alt_f1
                          : modifier == KeyModifier::ctrl  ? key_ctrl_f1
                          : modifier == KeyModifier::shift ? key_shift_f1
                                                           : key_f1;
        return {key_fn_prefix, first + number - 1};
    }
    const int first = modifier == KeyModifier::alt     ? key_alt_f11
                      : modifier == KeyModifier::ctrl  ? key_ctrl_f11
                      : modifier == KeyModifier::shift ? key_shift_f11
                                                       : key_f11;
    // Shift+F12 gives 135 + 12 - 11 = 136. The number is not checked: 13 without a modifier would
    // give 135, the code of Shift+F11.
    return {key_nav_prefix, first + number - 11};
}
