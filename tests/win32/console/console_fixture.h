// A console to test on, seen through the console API itself.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        if (!GetConsoleScreenBufferInfo(out_, &info_)) GTEST_SKIP() << "no console to test on";
    }
    CONSOLE_SCREEN_BUFFER_INFO info() const {
        CONSOLE_SCREEN_BUFFER_INFO now{};
        GetConsoleScreenBufferInfo(out_, &now);
        return now;
    }
    int width() const { return info_.srWindow.Right - info_.srWindow.Left + 1; }
    // `count` characters of the buffer from the 0-based cell (x, y).
    std::string cells(int x, int y, int count) const {
        std::string text(static_cast<size_t>(count), '\0');
        DWORD got = 0;
        ReadConsoleOutputCharacterA(out_, &text[0], static_cast<DWORD>(count),
                                    COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)}, &got);
        text.resize(got);
        return text;
    }
    WORD attribute_at(int x, int y) const {
        WORD attr = 0;
        DWORD got = 0;
        ReadConsoleOutputAttribute(out_, &attr, 1,
                                   COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)}, &got);
        return attr;
    }
    void place(int x, int y) const {
        SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
    }

    HANDLE out_ = nullptr;
    CONSOLE_SCREEN_BUFFER_INFO info_{};
};

// While alive, the C runtime's standard output writes to the console too (the code under test
// prints some things through it); the tests' report resumes afterwards.
class StdoutToConsole {
  public:
    StdoutToConsole();
    ~StdoutToConsole();
    StdoutToConsole(const StdoutToConsole&) = delete;
    StdoutToConsole& operator=(const StdoutToConsole&) = delete;

  private:
    int saved_ = -1;
};
