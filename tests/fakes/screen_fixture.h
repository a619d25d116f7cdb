// The fakes as a test of a mode on the screen (the quiz, the tapper, the shift) sets them up:
// virtual time at 0 and no strikes, an 80 x 25 console, an empty key script. Header only, as
// the fakes' own files are linked where there is no GoogleTest (the fuzz targets).
#pragma once

#include <gtest/gtest.h>

#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

// Fresh fakes, for a test that runs a mode more than once.
inline void reset_screen_fakes() {
    fake::reset();
    fake_console::reset(80, 25);
    fake_keyboard::reset();
}

// Fresh fakes before each test; after it, the key script and the fakes cleared, so that no hook
// of one test outlives it.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_screen_fakes(); }
    void TearDown() override {
        fake_keyboard::reset();
        fake::reset();
    }
};
