// The instruments' topics and payloads. The words a person types are taken in any letter case
// with spaces, '-' or '_' between them; the program's own form is exact, as the bell's is.
#include "link/instrument_payload.h"

#include <cstring>
#include <vector>

#include "link/payload.h"

namespace {

// Both ends build and read topics from these two pieces, so changing either one cuts this box off
// from programs that still use the old form.
const char topic_root[] = "pealwire/";
const char set_tail[] = "/set";

struct StateWord {
    const char* words;  // as compared: lower case, single spaces
    BlockState state;
};

// The instrument's labels, and the names signalmen give its states.
const StateWord typed_words[] = {
    {"line blocked", BlockState::blocked}, {"normal", BlockState::blocked},
    {"blocked", BlockState::blocked},      {"line clear", BlockState::clear},
    {"clear", BlockState::clear},          {"train on line", BlockState::on_line},
    {"on line", BlockState::on_line},
};

bool is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// The message keeps what was read before the refusal, such as the topic's box and far box. Its
// state may still be the default, line blocked, so a caller has to look at ok before it uses
// state.
InstrumentMessage refuse(InstrumentMessage message, const char* why) {
    message.ok = false;
    message.error = why;
    return message;
}

// The part of `topic` between `head` and `tail`, when it has them both, else "".
std::string between(const std::string& topic, const std::string& head, const std::string& tail) {
    // The topic must be longer than head and tail together. That leaves at least one character
    // between them, so "" can mean no match, and it stops the two from overlapping or the length
    // below from wrapping round.
    if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
        return "";
    return topic.substr(head.size(), topic.size() - head.size() - tail.size());
}

// "<box>/instrument/<far>" of an instrument's topic, the set tail taken off already.
bool read_topic(const std::string& middle, std::string* box, std::string* far) {
    // The split is at the first mark. Anything further with a slash in it lands in the far name,
    // which the name check then refuses, as with "Exeter/instrument/Cowley/extra".
    const std::string mark = "/instrument/";
    const std::size_t at = middle.find(mark);
    if (at == std::string::npos) return false;
    *box = middle.substr(0, at);
    *far = middle.substr(at + mark.size());
    return link_name_ok(*box) && link_name_ok(*far);
}

// Brings the text to the table's form before comparing: "Train-On__Line" becomes "train on line".
// The whole text has to match, so "line clear please" is refused, and *state is left alone when
// nothing matches.
bool typed_state(const std::string& text, BlockState* state) {
    std::string words;
    for (char ch : text) {
        if (ch == ' ' || ch == '-' || ch == '_' || ch == '\t') {
            // A run of separators becomes one space, and separators at the start add nothing.
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            // Folds ASCII letters by hand, so the result does not depend on the locale.
            words += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    for (const StateWord& word : typed_words) {
        if (words == word.words) {
            *state = word.state;
            return true;
        }
    }
    return false;
}

// The program's own form; `message` has the topic's box and far box already.
InstrumentMessage read_own(InstrumentMessage message, const std::vector<std::string>& words) {
    // The caller has matched words[0] already. The version is checked before the fields, so a
    // later form is refused by its number and not misread.
    if (words.size() < 3 || words[1] != "1") return refuse(message, "an unknown version");
    if (words[2] != "instrument") return refuse(message, "not an instrument's state");
    std::string fields[3];  // from, line, state
    static const char* const keys[] = {"from", "line", "state"};
    // Fields may come in any order. A word without '=' skips the inner loop, stays unknown and
    // refuses the whole message.
    for (std::size_t w = 3; w < words.size(); ++w) {
        const std::size_t equals = words[w].find('=');
        bool known = false;
        for (std::size_t k = 0; k < 3 && equals != std::string::npos; ++k) {
            if (words[w].compare(0, equals, keys[k]) != 0 || equals != std::strlen(keys[k]))
                continue;
            // Empty values are refused here, so a field that is not empty has been seen before:
            // "line=Cowley line=Crediton" fails at its second word.
            if (!fields[k].empty() || equals + 1 == words[w].size())
                return refuse(message, "an unknown, repeated or empty field");
            fields[k] = words[w].substr(equals + 1);
            known = true;
        }
        if (!known) return refuse(message, "an unknown, repeated or empty field");
    }
    // A field that never came is still empty here and fails the same check as a malformed name.
    if (!link_name_ok(fields[0])) return refuse(message, "no sender, or not a box name");
    if (!link_name_ok(fields[1])) return refuse(message, "no line, or not a box name");
    bool state_known = false;
    for (BlockState state : {BlockState::blocked, BlockState::clear, BlockState::on_line}) {
        // Compared with the words the formatter writes, so reader and writer share one spelling.
        // The match is exact: "Line-Clear" is refused here, though the typed form takes it.
        if (fields[2] == instrument_state_word(state)) {
            message.state = state;
            state_known = true;
        }
    }
    if (!state_known)
        return refuse(message, "no state, or not line-blocked, line-clear or train-on-line");
    // Topic and payload must agree on the line, or a payload sent to the wrong topic would move
    // another line's instrument.
    if (fields[1] != message.far) return refuse(message, "a line other than the topic's");
    // A state may come from the commutator's own box alone, while a turn on the set topic may name
    // another sender, kept in from.
    if (!message.set && fields[0] != message.box)
        return refuse(message, "a state from a box other than the topic's");
    message.from = fields[0];
    message.ok = true;
    return message;
}

}  // namespace

std::string box_instrument_topic(const std::string& layout, const std::string& box,
                                 const std::string& far) {
    return topic_root + layout + "/box/" + box + "/instrument/" + far;
}

std::string box_instrument_set_topic(const std::string& layout, const std::string& box,
                                     const std::string& far) {
    // The set topic is the state topic with a tail:
    // "pealwire/main/box/Exeter/instrument/Cowley/set" turns what the same topic without "/set"
    // shows.
    return box_instrument_topic(layout, box, far) + set_tail;
}

const char* instrument_state_word(BlockState state) {
    switch (state) {
        case BlockState::blocked:
            return "line-blocked";
        case BlockState::clear:
            return "line-clear";
        case BlockState::on_line:
            return "train-on-line";
    }
    // Reached by a value outside the enum. The payload then ends in "state=", which read_own
    // refuses as an empty field.
    return "";
}

std::string format_instrument_payload(const std::string& from, const std::string& line,
                                      BlockState state) {
    return "pealwire 1 instrument from=" + from + " line=" + line +
           " state=" + instrument_state_word(state);
}

// The topic is settled first, so that box, far and set are known to the checks on the payload that
// follow.
InstrumentMessage read_instrument_message(const std::string& layout, const std::string& topic,
                                          const char* data, std::size_t size) {
    InstrumentMessage message;
    const std::string head = topic_root + layout + "/box/";
    std::string middle = between(topic, head, set_tail);
    message.set = !middle.empty() && read_topic(middle, &message.box, &message.far);
    // The set form is tried first, then the plain one. The second try matters for a far box named
    // "set": in "Exeter/instrument/set" taking the tail off leaves "Exeter/instrument", which has
    // no far box, so the topic is read as that box's state.
    if (!message.set) {
        middle = between(topic, head, "");
        if (middle.empty() || !read_topic(middle, &message.box, &message.far))
            return refuse(message, "not an instrument's topic");
    }
    // Checked before the copy, so an oversized payload costs no memory here.
    if (size > payload_max_bytes) return refuse(message, "too long");
    std::string text(data, size);
    while (!text.empty() && is_space(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && is_space(text[first])) ++first;
    text.erase(0, first);
    for (char ch : text) {
        // char may be signed, which would make bytes from 0x80 up negative and let them pass as
        // below 0x20. After the cast, tab and 0x20 to 0x7e are let through; a zero byte or a line
        // break inside the text is refused.
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 ? ch != '\t' : u >= 0x7f)
            return refuse(message, "a character outside plain text");
    }
    // Must come before words[0] is read below, since an empty text has no first word.
    if (text.empty()) return refuse(message, "empty");
    const std::vector<std::string> words = payload_words(text);
    // This exact first word commits the message to the program's own form: if read_own refuses it,
    // the typed words are not tried.
    if (words[0] == "pealwire") return read_own(message, words);
    if (!typed_state(text, &message.state)) return refuse(message, "not an instrument's state");
    message.typed = true;
    message.ok = true;
    return message;
}
