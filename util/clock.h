// Steady time and sleeping to absolute deadlines. The clock is a seam: unit tests link a
// virtual clock that sleeping advances.
#pragma once

// Steady (monotonic) time in microseconds from an arbitrary origin.
long long clock_now_us();

// Returns once the steady clock has reached `deadline_us`; at once if it already has.
void clock_sleep_until_us(long long deadline_us);

// A chain of sleeps: each deadline is the previous one plus the nominal duration, so a late
// wake-up never delays the next one. A wake-up pacer_rebase_us or more behind its deadline (the
// process was stopped, or starved) moves the chain on to the wake-up instead: what falls due
// later keeps its spacing from there, rather than all of it firing at once to catch up.
struct Pacer {
    long long deadline_us;
    long long nominal_us;  // the deadline had the chain never been re-based
};

// Starts the chain at the present moment.
void pacer_start(Pacer* pacer);

// Lateness at which a chain is re-based on its wake-up. Under it, a sound service may still
// place a strike where its sleep was due.
constexpr long long pacer_rebase_us = 30000;

// Moves the deadline on by `ms` and sleeps until it; re-bases the chain on a late wake-up.
void pacer_sleep_ms(Pacer* pacer, int ms);

// One sleep of `ms` milliseconds from now.
void sleep_ms(int ms);

// Virtual time, for a ring rendered instead of played: from this call on, pacers and sleep_ms
// move a counter on instead of sleeping.
void virtual_time_start();

// Back to the steady clock.
void virtual_time_stop();

// The pacers' present: the virtual counter once started, else the steady clock.
long long pace_now_us();
