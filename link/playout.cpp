// The playout scheduler: a handful of codes and a few hundred waiting strikes at most, so plain
// vectors searched from end to end are quick enough and keep every bound in sight.
#include "link/playout.h"

#include <algorithm>
#include <climits>

#include "util/clock.h"

namespace {

enum : unsigned char { unknown = 0, waiting = 1, rung = 2, dropped = 3 };

// Room for a code's strikes: four groups of 99.
constexpr std::uint32_t max_strikes_per_code = 4 * 99;

PlayoutCode* find_code(Playout* playout, const std::string& sender, std::uint32_t code_seq) {
    for (PlayoutCode& code : playout->codes) {
        if (code.code_seq == code_seq && code.sender == sender) return &code;
    }
    return nullptr;
}

PlayoutSender* find_sender(Playout* playout, const std::string& sender) {
    for (PlayoutSender& known : playout->senders) {
        if (known.sender == sender) return &known;
    }
    return nullptr;
}

bool has_waiting(const PlayoutCode& code) {
    return std::find(code.state.begin(), code.state.end(), waiting) != code.state.end();
}

// A code is forgotten once nothing of it waits and its last strike is stale; its sender's last
// code number keeps a late copy of it from ringing.
void forget_codes(Playout* playout, std::int64_t now_us) {
    auto& codes = playout->codes;
    codes.erase(std::remove_if(codes.begin(), codes.end(),
                               [&](const PlayoutCode& code) {
                                   return !has_waiting(code) &&
                                          now_us - code.last_due_us > playout->limits.stale_us;
                               }),
                codes.end());
}

// When the line may start another code: a pause after the last strike of its codes that still
// ring or have just rung; INT64_MIN when it is free.
std::int64_t line_free_us(const Playout* playout, const std::string& line) {
    std::int64_t free_us = INT64_MIN;
    for (const PlayoutCode& code : playout->codes) {
        if (playout_line(code.sender) != line) continue;
        free_us = std::max(free_us, code.last_due_us + playout->limits.line_pause_us);
    }
    return free_us;
}

// The code a first strike of it at `offset_us` starts, or null when it may not start: an older
// code number than its sender's last, no room for one more code, or its line busy for longer
// than a code may wait.
PlayoutCode* start_code(Playout* playout, const std::string& sender, std::uint32_t code_seq,
                        std::int64_t offset_us, std::int64_t arrived_us) {
    PlayoutSender* known = find_sender(playout, sender);
    if (known != nullptr && code_seq <= known->last_seq) {
        ++playout->counts.stale;
        playout->refused = PlayoutRefusal::old;
        return nullptr;
    }
    if (playout->codes.size() >= playout->limits.max_codes) {
        // The oldest code with nothing left to ring makes room.
        const auto idle = std::find_if(playout->codes.begin(), playout->codes.end(),
                                       [](const PlayoutCode& code) { return !has_waiting(code); });
        if (idle == playout->codes.end()) {
            ++playout->counts.overflow;
            playout->refused = PlayoutRefusal::full;
            return nullptr;
        }
        playout->codes.erase(idle);
    }
    if (known == nullptr) {
        if (playout->senders.size() >= playout->limits.max_senders) {
            const auto oldest =
                std::min_element(playout->senders.begin(), playout->senders.end(),
                                 [](const PlayoutSender& a, const PlayoutSender& b) {
                                     return a.seen_us < b.seen_us;
                                 });
            playout->senders.erase(oldest);
        }
        playout->senders.push_back(PlayoutSender{sender, code_seq, arrived_us});
    } else {
        known->last_seq = code_seq;
        known->seen_us = arrived_us;
    }
    PlayoutCode code;
    code.sender = sender;
    code.code_seq = code_seq;
    code.anchor_us = arrived_us - offset_us;
    const std::int64_t start_us = code.anchor_us + playout->limits.delay_us;
    const std::int64_t free_us = line_free_us(playout, playout_line(sender));
    if (free_us > start_us) code.put_off_us = free_us - start_us;
    if (code.put_off_us > playout->limits.line_wait_us) {
        ++playout->counts.stale;
        playout->refused = PlayoutRefusal::busy;
        return nullptr;
    }
    code.last_due_us = start_us + code.put_off_us;
    playout->codes.push_back(code);
    return &playout->codes.back();
}

}  // namespace

std::string playout_line(const std::string& sender) {
    return sender.substr(0, sender.find('#'));
}

void playout_init(Playout* playout, const PlayoutLimits& limits) {
    *playout = Playout{};
    playout->limits = limits;
}

void playout_add_strike(Playout* playout, const std::string& sender, std::uint32_t code_seq,
                        std::uint32_t index, std::int64_t offset_us, std::int64_t arrived_us) {
    PlayoutCounts& counts = playout->counts;
    if (index >= max_strikes_per_code || offset_us < 0) {
        ++counts.overflow;
        return;
    }
    forget_codes(playout, arrived_us);
    PlayoutCode* code = find_code(playout, sender, code_seq);
    if (code == nullptr) code = start_code(playout, sender, code_seq, offset_us, arrived_us);
    if (code == nullptr) return;
    if (code->state.size() <= index) code->state.resize(index + 1, unknown);
    unsigned char& state = code->state[index];
    if (state != unknown) {
        ++counts.duplicate;
        return;
    }
    std::int64_t due_us = code->anchor_us + playout->limits.delay_us + offset_us + code->put_off_us;
    bool late = false;
    if (due_us < arrived_us) {
        if (arrived_us - due_us > playout->limits.stale_us) {
            ++counts.stale;
            state = dropped;
            return;
        }
        if (code->highest_rung > static_cast<int>(index)) {
            ++counts.out_of_order;
            state = dropped;
            return;
        }
        late = true;
        due_us = arrived_us;
    }
    if (playout->waiting.size() >= playout->limits.max_waiting) {
        ++counts.overflow;
        state = dropped;
        return;
    }
    playout->waiting.push_back(PlayoutStrike{due_us, sender, code_seq, index, due_us, late});
    state = waiting;
    code->last_due_us = std::max(code->last_due_us, due_us);
}

void playout_add_code(Playout* playout, const std::string& sender, std::uint32_t code_seq,
                      const std::vector<std::int64_t>& offsets_us, std::int64_t arrived_us) {
    const std::size_t count = std::min<std::size_t>(offsets_us.size(), max_strikes_per_code);
    for (std::size_t i = 0; i < count; ++i) {
        // Strikes that came as taps are not counted again as duplicates.
        const PlayoutCode* code = find_code(playout, sender, code_seq);
        if (code != nullptr && i < code->state.size() && code->state[i] != unknown) continue;
        playout_add_strike(playout, sender, code_seq, static_cast<std::uint32_t>(i), offsets_us[i],
                           arrived_us);
        // A code that may not start is refused once, not strike by strike.
        if (code == nullptr && find_code(playout, sender, code_seq) == nullptr) return;
    }
    if (offsets_us.size() > count) ++playout->counts.overflow;
}

bool playout_held_too_long(Playout* playout, std::int64_t held_us) {
    if (held_us <= playout->limits.stale_us) return false;
    ++playout->counts.stale;
    return true;
}

namespace {

// Strikes taken together ring together, each cutting the one before off. Taken this late, the
// first of a code waiting is due now, as the sound output would place it; the rest of the code
// keeps its spacing from it. Strikes past the stale limit are left to be dropped.
void put_off_overdue(Playout* playout, std::int64_t now_us) {
    const std::int64_t stale_us = playout->limits.stale_us;
    for (PlayoutCode& code : playout->codes) {
        std::int64_t first_us = INT64_MAX;
        for (const PlayoutStrike& strike : playout->waiting) {
            if (strike.code_seq == code.code_seq && strike.sender == code.sender &&
                now_us - strike.due_us <= stale_us) {
                first_us = std::min(first_us, strike.due_us);
            }
        }
        if (first_us == INT64_MAX || now_us - first_us < pacer_rebase_us) continue;
        const std::int64_t by_us = now_us - first_us;
        for (PlayoutStrike& strike : playout->waiting) {
            if (strike.code_seq != code.code_seq || strike.sender != code.sender ||
                strike.due_us < first_us) {
                continue;
            }
            strike.due_us += by_us;
            strike.late = true;
            code.last_due_us = std::max(code.last_due_us, strike.due_us);
        }
        code.put_off_us += by_us;
    }
}

// The strikes due by `due_by_us`, each judged stale or overtaken at `now_us`.
std::vector<PlayoutStrike> take(Playout* playout, std::int64_t due_by_us, std::int64_t now_us) {
    put_off_overdue(playout, now_us);
    std::vector<PlayoutStrike> due;
    auto& waiting_list = playout->waiting;
    const auto first_later = std::stable_partition(
        waiting_list.begin(), waiting_list.end(),
        [due_by_us](const PlayoutStrike& strike) { return strike.due_us <= due_by_us; });
    due.assign(waiting_list.begin(), first_later);
    waiting_list.erase(waiting_list.begin(), first_later);
    std::stable_sort(due.begin(), due.end(), [](const PlayoutStrike& a, const PlayoutStrike& b) {
        return a.due_us != b.due_us ? a.due_us < b.due_us : a.index < b.index;
    });
    std::vector<PlayoutStrike> ring;
    for (const PlayoutStrike& strike : due) {
        PlayoutCode* code = find_code(playout, strike.sender, strike.code_seq);
        if (code == nullptr) continue;
        // Taken long after it fell due (the process was stopped, or the machine slept): a bell
        // that late is worse than none.
        if (now_us - strike.due_us > playout->limits.stale_us) {
            code->state[strike.index] = dropped;
            ++playout->counts.stale;
            continue;
        }
        if (code->highest_rung > static_cast<int>(strike.index)) {
            // A late strike that a later one of its code overtook.
            code->state[strike.index] = dropped;
            ++playout->counts.out_of_order;
            continue;
        }
        code->state[strike.index] = rung;
        code->highest_rung = static_cast<int>(strike.index);
        ++(strike.late ? playout->counts.late : playout->counts.on_time);
        ring.push_back(strike);
    }
    forget_codes(playout, now_us);
    return ring;
}

}  // namespace

std::vector<PlayoutStrike> playout_take_due(Playout* playout, std::int64_t now_us) {
    return take(playout, now_us, now_us);
}

bool playout_code_state(const Playout& playout, const std::string& sender, std::uint32_t code_seq,
                        PlayoutCodeState* state) {
    for (const PlayoutCode& code : playout.codes) {
        if (code.code_seq != code_seq || code.sender != sender) continue;
        *state = PlayoutCodeState{
            has_waiting(code),
            static_cast<std::size_t>(std::count(code.state.begin(), code.state.end(), rung)),
            code.last_due_us};
        return true;
    }
    return false;
}

std::int64_t playout_next_due_us(const Playout& playout) {
    std::int64_t next = INT64_MAX;
    for (const PlayoutStrike& strike : playout.waiting) next = std::min(next, strike.due_us);
    return next;
}

std::int64_t playout_wake_us(const Playout& playout) {
    const std::int64_t next = playout_next_due_us(playout);
    return next == INT64_MAX ? next : next - playout_lead_us;
}

std::vector<PlayoutStrike> playout_take_to_ring(Playout* playout, std::int64_t now_us) {
    // Handed out early, but stale only by the time it is now.
    return take(playout, now_us + playout_lead_us, now_us);
}
