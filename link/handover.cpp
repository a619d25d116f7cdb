// The worker topic's payloads, read as every payload is: each field bounded and checked.
#include "link/handover.h"

#include <functional>

#include "bells/code.h"
#include "bells/code_table.h"
#include "link/instrument_payload.h"
#include "link/payload.h"
#include "util/clock.h"

namespace {

// Codes owed on a box's two lines: answers and its own, a handful; room for a flood's worth.
const std::size_t owed_max = 64;

// These words must stay the same as those read_worker_payload compares with, or the other side
// refuses the message as an unknown state.
const char* state_word(WorkerState state) {
    switch (state) {
        case WorkerState::take:
            return "take";
        case WorkerState::stepped_back:
            return "stepped-back";
        case WorkerState::given_back:
            break;
    }
    return "given-back";
}

// Spaces part the fields of a payload, so a code's own spaces cannot stay: "3 1 1" goes out as
// "3-1-1", and read_owed splits it at the dashes again.
std::string dashed(const std::string& code) {
    std::string out = code;
    for (char& ch : out) {
        if (ch == ' ') ch = '-';
    }
    return out;
}

// Takes only the entries whose flag equals `awaiting`, in their given order, so two calls split
// one list into the two fields of the payload. With none to list the result is empty, and the
// caller must then leave the field out, since the reader refuses a key without a value.
std::string owed_list(const std::vector<SignalmanOwed>& owed, bool awaiting) {
    std::string list;
    for (const SignalmanOwed& o : owed) {
        if (o.awaiting != awaiting) continue;
        if (!list.empty()) list += ",";
        list += o.line + ":" + dashed(o.code);
    }
    return list;
}

// "Crediton:x,Cowley:y": at most `most` items, each a box name, ':' and a value; each handed
// to `take`, which may refuse it. False for a list that breaks a rule.
bool read_box_list(const std::string& text, std::size_t most,
                   const std::function<bool(const std::string&, const std::string&)>& take) {
    std::size_t start = 0;
    // The count is tested before an item is used: with `most` at 2, a third item finds count at 2
    // and fails the list. An empty text or a trailing comma leaves an empty item, which has no
    // colon and fails too.
    for (std::size_t count = 0;; ++count) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos || count >= most) return false;
        const std::string box = item.substr(0, colon);
        // Items taken before a bad one stay in whatever `take` filled, so after false the caller
        // must discard its output.
        if (!link_name_ok(box) || !take(box, item.substr(colon + 1))) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// "Crediton:3-1-1,Cowley:2": a box name and a code of 1 to 4 groups of 1 to 99 each.
bool read_owed(const std::string& text, bool awaiting, std::vector<SignalmanOwed>* owed) {
    // Appends one entry for each item, with the same `awaiting` flag on all of them, since the
    // field's key and not the item tells which kind it is.
    return read_box_list(text, owed_max, [&](const std::string& box, const std::string& code) {
        // 1 to 4 groups of 1 to 99, apart by '-'.
        std::vector<int> groups;
        std::size_t at = 0;
        while (true) {
            const std::size_t dash = code.find('-', at);
            const std::string group = code.substr(at, dash == std::string::npos ? dash : dash - at);
            // The length and leading-zero tests hold a group to 1 to 99: "0", "05" and "100" all
            // fail. The empty test catches "3--1" and a trailing dash, and the count is tested
            // before the push, so a group beyond the limit is refused.
            if (group.empty() || group.size() > 2 || group[0] == '0' ||
                groups.size() == static_cast<std::size_t>(code_max_groups))
                return false;
            for (char ch : group) {
                if (ch < '0' || ch > '9') return false;
            }
            // At most two digits are left by now, so stoi can neither throw nor overflow.
            groups.push_back(std::stoi(group));
            if (dash == std::string::npos) break;
            at = dash + 1;
        }
        SignalmanOwed o;
        o.line = box;
        o.code = code_text(groups);
        o.awaiting = awaiting;
        owed->push_back(o);
        return true;
    });
}

// "Cowley:train-on-line,Crediton:line-blocked": at most a box's two lines, each once.
bool read_stands(const std::string& text, std::vector<WorkerStands>* stands) {
    // A box named twice fails the whole list, so two states for one line can never compete. The
    // words are matched through instrument_state_word, which also writes them in
    // format_worker_payload, so both directions follow one table.
    return read_box_list(text, 2, [&](const std::string& box, const std::string& word) {
        for (const WorkerStands& other : *stands) {
            if (other.line == box) return false;
        }
        for (BlockState state : {BlockState::blocked, BlockState::clear, BlockState::on_line}) {
            if (word == instrument_state_word(state)) {
                stands->push_back(WorkerStands{box, state});
                return true;
            }
        }
        return false;
    });
}

// Starts from a fresh message, so nothing read before the fault reaches the caller with the error.
WorkerMessage refused(const char* why) {
    WorkerMessage m;
    m.error = why;
    return m;
}

}  // namespace

// Both directions of the handover use this one topic, so a receiver has to tell the messages apart
// by their state.
std::string box_worker_topic(const std::string& layout, const std::string& box) {
    return "pealwire/" + layout + "/box/" + box + "/worker";
}

std::string format_worker_payload(const std::string& from, WorkerState state,
                                  const std::vector<SignalmanOwed>& owed,
                                  const std::vector<WorkerStands>& stands) {
    std::string text = "pealwire 1 worker from=" + from + " state=" + state_word(state);
    // The reader refuses lists with any other state, so they are left out here even when the
    // caller passes them.
    if (state != WorkerState::stepped_back) return text;
    const std::string owe = owed_list(owed, false);
    const std::string awaits = owed_list(owed, true);
    if (!owe.empty()) text += " owe=" + owe;
    if (!awaits.empty()) text += " awaits=" + awaits;
    std::string list;
    for (const WorkerStands& st : stands) {
        list += (list.empty() ? "" : ",") + st.line + ":" + instrument_state_word(st.state);
    }
    if (!list.empty()) text += " stands=" + list;
    return text;
}

WorkerMessage read_worker_payload(const char* data, std::size_t size) {
    // Tested before the bytes are copied into a string, so an oversized payload costs nothing
    // more.
    if (size > payload_max_bytes) return refused("too long");
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char ch = static_cast<unsigned char>(data[i]);
        // Tab, carriage return and line feed are the only control characters let through; DEL
        // (0x7f) and everything above it is refused.
        if (ch >= 0x7f || (ch < 0x20 && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n'))
            return refused("a control character or a byte outside ASCII");
    }
    const std::vector<std::string> words = payload_words(std::string(data, size));
    if (words.size() < 3 || words[0] != "pealwire" || words[1] != "1" || words[2] != "worker")
        return refused("not a worker message");
    WorkerMessage m;
    // Fields may come in any order but only once: a repeated key fails its own branch's test and
    // falls through to the last else. `from` needs no flag, because an accepted value is never
    // empty.
    bool have_state = false, have_owe = false, have_awaits = false, have_stands = false;
    std::vector<SignalmanOwed> owe, awaits;
    for (std::size_t w = 3; w < words.size(); ++w) {
        const std::string& word = words[w];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos || equals + 1 == word.size())
            return refused("a field without a value");
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        if (key == "from" && m.from.empty()) {
            if (!link_name_ok(value)) return refused("a bad box name");
            m.from = value;
        } else if (key == "state" && !have_state) {
            have_state = true;
            if (value == "take") {
                m.state = WorkerState::take;
            } else if (value == "stepped-back") {
                m.state = WorkerState::stepped_back;
            } else if (value == "given-back") {
                m.state = WorkerState::given_back;
            } else {
                return refused("an unknown state");
            }
        } else if (key == "owe" && !have_owe) {
            have_owe = true;
            if (!read_owed(value, false, &owe)) return refused("a bad code owed");
        } else if (key == "awaits" && !have_awaits) {
            have_awaits = true;
            if (!read_owed(value, true, &awaits)) return refused("a bad code owed");
        } else if (key == "stands" && !have_stands) {
            have_stands = true;
            if (!read_stands(value, &m.stands)) return refused("a bad commutator");
        } else {
            return refused("an unknown field, or one given twice");
        }
    }
    // Rules that span several fields have to wait until all words are read, since `owe` may come
    // before `state`.
    if (m.from.empty() || !have_state) return refused("a field missing");
    if ((have_owe || have_awaits || have_stands) && m.state != WorkerState::stepped_back)
        return refused("codes owed only as the signalman steps back");
    // Each list was held to the limit by itself, so 40 owed and 40 awaited would both pass; their
    // sum of 80 is refused here.
    if (owe.size() + awaits.size() > owed_max) return refused("a bad code owed");
    m.owed = owe;
    // Codes owed come first and awaited ones after them, whichever field the payload gave first.
    m.owed.insert(m.owed.end(), awaits.begin(), awaits.end());
    m.ok = true;
    return m;
}

// Gives one heading and then a line for each code, in the order of `word.owed`. A code for which
// code_switch_text gives no name is shown by its number alone.
std::vector<std::string> handover_taken_lines(const std::string& box, const WorkerMessage& word) {
    std::vector<std::string> lines;
    lines.push_back(box + " is taken over from the signalman" +
                    (word.owed.empty() ? ": nothing is owed" : ""));
    for (const SignalmanOwed& o : word.owed) {
        const std::string name = code_switch_text(o.code);
        const std::string code = name.empty() ? o.code : o.code + " " + name;
        lines.push_back(o.awaiting ? "awaiting its repetition from " + o.line + ": " + code
                                   : "owed to " + o.line + ": " + code);
    }
    return lines;
}

// Matches by the far box's name and overwrites the commutator with the state handed over. Lines
// the message does not name keep theirs, and a name that matches no line is passed over.
void handover_stand(BoxPipeline* pipeline, const WorkerMessage& word) {
    for (const WorkerStands& st : word.stands) {
        for (BlockLine& line : pipeline->block) {
            if (line.instruments.far_box == st.line) line.instruments.commutator = st.state;
        }
    }
}

// Asks for the box by publishing `take`, then reads what arrives until a valid stepped-back
// message for this box comes or the time is up. On false `word` is untouched, but `other` may
// already have gained messages, so the caller must look at it either way.
bool handover_take(Broker* broker, const std::string& layout, const std::string& box,
                   std::int64_t limit_us, WorkerMessage* word, std::vector<BrokerMessage>* other) {
    const std::string topic = box_worker_topic(layout, box);
    broker_publish(broker, topic, format_worker_payload(box, WorkerState::take), false, 0);
    // A fixed end time, so messages that do not answer cannot stretch the wait: each pass waits
    // only for what is left of it.
    const std::int64_t until = clock_now_us() + limit_us;
    std::uint64_t unread = 0;
    while (clock_now_us() < until) {
        broker_wait(broker, until);
        for (BrokerMessage& message : broker_take(broker, &unread)) {
            if (message.topic != topic) {
                other->push_back(std::move(message));
                continue;
            }
            const WorkerMessage m =
                read_worker_payload(message.payload.data(), message.payload.size());
            // An unreadable message does not end the wait. The state test also passes over the
            // `take` just published, should the broker send it back, since it carries the same
            // topic and box name.
            if (!m.ok || m.from != box || m.state != WorkerState::stepped_back) continue;
            *word = m;
            return true;
        }
    }
    return false;
}

void handover_give_back(Broker* broker, const std::string& layout, const std::string& box) {
    const int id = broker_publish(broker, box_worker_topic(layout, box),
                                  format_worker_payload(box, WorkerState::given_back), false, 0);
    // Sent before the box's gone status, so the signalman takes the box up by its word.
    const std::int64_t until = clock_now_us() + 1000000;
    // Waits at most one second for the acknowledgement. An id of 0 leaves nothing to wait for, and
    // once the state is no longer connected the loop ends early rather than use up the time.
    while (id != 0 && !broker_acknowledged(broker, id) && clock_now_us() < until &&
           broker_state(broker) == BrokerState::connected)
        broker_wait(broker, until);
}
