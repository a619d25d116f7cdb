// Where a ringer's strikes go: the live device, the render's file, a test's recorder, and later
// a second bell or a relay. Whatever rings is handed the sink it strikes to; no ringer chooses
// one of its own.
#pragma once

#include "bells/strike.h"
#include "util/text.h"

class Sink {
  public:
    virtual ~Sink() = default;

    // Makes ready to sound the WAV file at `path` now, for a ringer whose strikes come at times
    // it does not choose (a linked box): its first strike is then as punctual as the rest.
    // A prepared sink that let its device go while it was quiet takes it up again, so a ringer
    // that prepares again ahead of each strike may let it rest soon (see rest_after).
    virtual void prepare(const char* path) = 0;

    // Takes one strike at the time the request says (a sink that cannot place strikes takes it
    // now); a strike still sounding is cut off. True (all bits set) when the sink took it, false
    // otherwise; ringers ignore it.
    virtual bool16 strike(const StrikeRequest& strike) = 0;

    // No strike follows: the sink lets what it holds go once the last strike has sounded, while
    // the caller waits, rather than at exit.
    virtual void finish() = 0;

    // Once nothing has sounded for `quiet_us`, the sink may let its device go until the next
    // prepare or strike: a minute unless told. A device taken up again costs the first strike
    // its start-up, unless a prepare came far enough ahead of it.
    virtual void rest_after(long long quiet_us) { static_cast<void>(quiet_us); }

    // With `on`, the sink says on standard error what it opened or could not do, and why; off,
    // it prints nothing.
    virtual void set_debug(bool on) = 0;
};
