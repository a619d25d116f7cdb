// The payloads and topics of a linked box. The reader takes the bytes as they came and checks
// each field against its bound before it keeps anything.
#include "link/payload.h"

#include <cstring>

#include "link/presence.h"

namespace {

// Shared by the functions that build topics and by box_of_status_topic, which takes one apart, so
// both sides change together.
const char topic_root[] = "pealwire/";

bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Plain ASCII ranges rather than the library's character classes, so the locale has no say in
// which names pass.
bool is_name_char(char ch) {
    return is_digit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-' ||
           ch == '_';
}

bool is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// A decimal number of 1 to 10 digits, no sign, at most `max`.
bool read_number(const std::string& text, std::uint64_t max, std::uint64_t* value) {
    // The digit limit comes before the sum: ten digits reach at most 9999999999, which cannot
    // overflow 64 bits, and UINT32_MAX (4294967295) still fits. Leading zeros count as digits, so
    // "0000000005" reads as 5 but one more zero is refused. On failure *value keeps what it held,
    // which parse_receipt relies on for its 0.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (!is_digit(ch)) return false;
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// Comma-separated numbers, each at most `max`, at most `max_count` of them, at least one.
bool read_list(const std::string& text, std::uint64_t max, std::size_t max_count,
               std::vector<std::uint64_t>* values) {
    values->clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string::npos ? text.size() : comma;
        std::uint64_t v = 0;
        // The count is tested before the next number is read, so a long list stops at max_count
        // and never grows past it. An empty piece fails in read_number, which is how "", "1,,2"
        // and "1," are all refused. On failure `values` may hold the numbers read so far.
        if (values->size() == max_count || !read_number(text.substr(start, end - start), max, &v))
            return false;
        values->push_back(v);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Starts from a fresh Payload, so nothing read before the refusal leaves with it.
Payload refuse(const char* why) {
    Payload payload;
    payload.error = why;
    return payload;
}

// A code as people type it: 1 to 4 counts of 1 to 99, apart by the code separators or tabs.
Payload parse_typed(const std::string& text) {
    std::vector<int> groups;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_digit(text[at])) {
            // strchr also finds the string's closing zero, so a zero byte would pass here as a
            // separator; parse_payload has turned such bytes away before this is called. A run of
            // separators counts as one, and trailing ones are harmless.
            if (text[at] != '\t' && std::strchr(code_separators, text[at]) == nullptr)
                return refuse("not a code");
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_digit(text[end])) ++end;
        std::uint64_t count = 0;
        // The longest run of digits is one count, so "12" is twelve strikes and not 1 then 2. Zero
        // is tested apart because read_number bounds only the top.
        if (!read_number(text.substr(at, end - at), group_max_strikes, &count) || count == 0)
            return refuse("a group of a code out of range");
        if (groups.size() == static_cast<std::size_t>(code_max_groups))
            return refuse("more than four groups");
        groups.push_back(static_cast<int>(count));
        at = end;
    }
    if (groups.empty()) return refuse("not a code");
    Payload payload;
    payload.kind = Payload::Kind::code;
    payload.typed = true;
    payload.code.groups = groups;
    // People type no times, so the offsets are made from the groups at the normal tempo. The
    // sender, run and sequence number keep their defaults; `typed` is what tells such a code from
    // one in the program's own form.
    payload.code.offsets_us = code_offsets_us(groups, normal_tempo);
    // The same bound as a code in the program's own form: no minutes of ringing.
    if (payload.code.offsets_us.back() > code_max_offset_us) return refuse("a code too long");
    return payload;
}

// The raw text of each field, not yet checked. read_fields refuses a key with nothing after its
// equals sign, so an empty string here means the key was not given; the tests for fields that
// don't belong to a kind rest on that.
struct Fields {
    std::string from, run, seq, groups, at, index, state, every, receipt, in, why, strikes;
};

// The key=value words after the kind; each key known and given once.
bool read_fields(const std::vector<std::string>& words, Fields* fields) {
    struct Key {
        const char* name;
        std::string Fields::*field;
    };
    // Maps each key to its member, so a new field needs an entry here as well as a string in
    // Fields, and a refusal in each kind that does not carry it. `seen` runs parallel to this
    // table by index.
    static const Key keys[] = {
        {"from", &Fields::from},     {"run", &Fields::run},     {"seq", &Fields::seq},
        {"groups", &Fields::groups}, {"at", &Fields::at},       {"index", &Fields::index},
        {"state", &Fields::state},   {"every", &Fields::every}, {"receipt", &Fields::receipt},
        {"in", &Fields::in},         {"why", &Fields::why},     {"strikes", &Fields::strikes}};
    bool seen[sizeof keys / sizeof keys[0]] = {};
    // Words 0 to 2 are the program's word, the version and the kind, which parse_own looks at
    // itself.
    for (std::size_t w = 3; w < words.size(); ++w) {
        const std::string& word = words[w];
        // The first equals sign splits the word, so "from=a=b" gives the value "a=b", which the
        // name check then refuses. A word starting with the sign has an empty key and matches
        // nothing in the table.
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos || equals + 1 == word.size()) return false;
        const std::string key = word.substr(0, equals);
        bool known = false;
        for (std::size_t k = 0; k < sizeof keys / sizeof keys[0]; ++k) {
            if (key != keys[k].name) continue;
            // A repeat is refused rather than letting the last win, so a message cannot say two
            // different things.
            if (seen[k]) return false;
            seen[k] = true;
            fields->*keys[k].field = word.substr(equals + 1);
            known = true;
        }
        if (!known) return false;
    }
    return true;
}

// The rest of a receipt, after its sender, run and number.
Payload parse_receipt(const Fields& fields, std::uint32_t seq, Payload payload) {
    if (!fields.groups.empty() || !fields.at.empty() || !fields.index.empty() ||
        !fields.receipt.empty())
        return refuse("a field a receipt does not have");
    LinkReceipt& receipt = payload.receipt;
    receipt.code_seq = seq;
    std::uint64_t number = 0;
    if (fields.state == "heard") {
        receipt.state = LinkReceipt::State::heard;
        if (!fields.why.empty() || !fields.strikes.empty() ||
            !read_number(fields.in, receipt_max_in_ms, &number))
            return refuse("a heard receipt without its time, or with another's field");
        receipt.in_ms = static_cast<std::int64_t>(number);
    } else if (fields.state == "rung" || fields.state == "dropped") {
        const bool rung = fields.state == "rung";
        receipt.state = rung ? LinkReceipt::State::rung : LinkReceipt::State::dropped;
        if (!fields.in.empty()) return refuse("a time on a receipt not of a code heard");
        // A rung receipt must give its strikes, a dropped one may. Without them `number` is still
        // 0, so "state=dropped why=busy" means no strike was rung.
        if ((rung || !fields.strikes.empty()) &&
            !read_number(fields.strikes, code_max_strikes, &number))
            return refuse("a receipt's strikes missing or out of range");
        receipt.strikes = static_cast<std::uint32_t>(number);
        // True in both bad cases: rung with a reason, and dropped without one.
        if (rung != fields.why.empty())
            return refuse("a reason on a code rung, or none on one dropped");
        // Keeps the table's own entry instead of the received text, so a reason that gets through
        // is one of receipt_reasons. No match leaves `why` empty, which the next test refuses for
        // a dropped code.
        for (const char* why : receipt_reasons) {
            if (fields.why == why) receipt.why = why;
        }
        if (!rung && receipt.why[0] == '\0') return refuse("a reason a receipt does not have");
    } else {
        return refuse("a receipt without a state");
    }
    payload.kind = Payload::Kind::receipt;
    return payload;
}

// Checks what all kinds share first, then branches by kind. The order matters: presence leaves
// before the run and sequence number are demanded, since it has neither, and a receipt leaves
// before its own fields are refused for codes and taps.
Payload parse_own(const std::vector<std::string>& words) {
    // The size test comes first because words[1] and words[2] are read without another check.
    if (words.size() < 3 || words[1] != "1") return refuse("an unknown version");
    Fields fields;
    if (!read_fields(words, &fields)) return refuse("an unknown, repeated or empty field");
    if (!link_name_ok(fields.from)) return refuse("no sender, or not a box name");
    Payload payload;
    payload.from = fields.from;
    const std::string& kind = words[2];
    if (kind == "presence") {
        if (!fields.run.empty() || !fields.seq.empty() || !fields.groups.empty() ||
            !fields.at.empty() || !fields.index.empty() || !fields.receipt.empty() ||
            !fields.in.empty() || !fields.why.empty() || !fields.strikes.empty())
            return refuse("a field presence does not have");
        if (fields.state == "present") {
            payload.presence = LinePresence::present;
        } else if (fields.state == "gone") {
            payload.presence = LinePresence::gone;
        } else {
            return refuse("presence without a state");
        }
        // The interval is optional; without it every_s keeps its default.
        if (!fields.every.empty()) {
            std::uint64_t every = 0;
            if (payload.presence != LinePresence::present ||
                !read_number(fields.every, presence_every_max_s, &every) || every == 0)
                return refuse("an interval that is not 1 to 3600 s of a box present");
            payload.every_s = static_cast<std::uint32_t>(every);
        }
        payload.kind = Payload::Kind::presence;
        return payload;
    }
    if (!fields.every.empty()) return refuse("an interval on a code, a tap or a receipt");
    std::uint64_t run = 0;
    std::uint64_t seq = 0;
    // UINT32_MAX as the bound means the casts to 32 bits below lose nothing. Zero is accepted for
    // both.
    if (!read_number(fields.run, UINT32_MAX, &run) || !read_number(fields.seq, UINT32_MAX, &seq))
        return refuse("no run or sequence number");
    payload.run = static_cast<std::uint32_t>(run);
    if (kind == "receipt") return parse_receipt(fields, static_cast<std::uint32_t>(seq), payload);
    if (!fields.state.empty() || !fields.in.empty() || !fields.why.empty() ||
        !fields.strikes.empty())
        return refuse("a receipt's field on a code or a tap");
    // Only a code may ask for a receipt, and the box it names must pass the name check because
    // that name can become part of a topic.
    if (!fields.receipt.empty() && (kind != "code" || !link_name_ok(fields.receipt)))
        return refuse("a receipt asked for by a tap, or for no box name");
    payload.receipt_to = fields.receipt;
    if (kind == "tap") {
        std::uint64_t index = 0;
        std::uint64_t offset = 0;
        if (!fields.groups.empty()) return refuse("groups on a tap");
        // The index counts from 0, so the last one allowed is one less than the most strikes a
        // code may have.
        if (!read_number(fields.index, code_max_strikes - 1, &index))
            return refuse("a tap's index missing or out of range");
        if (!read_number(fields.at, code_max_offset_us, &offset))
            return refuse("a tap's offset missing or out of range");
        if (index == 0 && offset != 0) return refuse("the first tap is not at 0");
        payload.kind = Payload::Kind::tap;
        payload.tap = LineTap{static_cast<std::uint32_t>(seq), static_cast<std::uint32_t>(index),
                              static_cast<std::int64_t>(offset)};
        return payload;
    }
    if (kind != "code") return refuse("an unknown kind");
    if (!fields.index.empty()) return refuse("an index on a code");
    std::vector<std::uint64_t> offsets;
    if (!read_list(fields.at, code_max_offset_us, code_max_strikes, &offsets))
        return refuse("a code's offsets missing, too many or out of range");
    // Offsets are counted from the code's first strike, so the first is 0 by definition. read_list
    // has ensured there is at least one.
    if (offsets[0] != 0) return refuse("a code's first offset is not 0");
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // Equal neighbours pass; only a step back is refused. at=0,300000,300000 is accepted,
        // at=0,300000,200000 is not.
        if (offsets[i] < offsets[i - 1]) return refuse("a code's offsets go back");
    }
    std::vector<std::uint64_t> groups;
    // Groups are optional: a code may come as offsets alone, and then code.groups stays empty.
    if (!fields.groups.empty()) {
        if (!read_list(fields.groups, group_max_strikes, code_max_groups, &groups))
            return refuse("a code's groups too many or out of range");
        std::uint64_t strikes = 0;
        for (std::uint64_t g : groups) {
            if (g == 0) return refuse("a code's groups too many or out of range");
            strikes += g;
        }
        // One offset per strike: groups=3,1 makes 4 strikes, so it needs four offsets, such as
        // at=0,300000,600000,1500000. With three it is refused.
        if (strikes != offsets.size()) return refuse("a code's groups and offsets disagree");
    }
    payload.kind = Payload::Kind::code;
    payload.code.code_seq = static_cast<std::uint32_t>(seq);
    for (std::uint64_t g : groups) payload.code.groups.push_back(static_cast<int>(g));
    for (std::uint64_t o : offsets) payload.code.offsets_us.push_back(static_cast<std::int64_t>(o));
    return payload;
}

// Commas go between values only, since read_list refuses a trailing one.
std::string list_text(const std::vector<std::int64_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

// These words travel in the payload and are matched exactly on arrival, so changing one breaks
// understanding with boxes that use the old word. Each must be non-empty and free of white space
// to survive as a field's value.
const char* const receipt_reasons[5] = {"late", "busy", "full", "held", "old"};

// The permitted characters leave out "/", "+" and "#", which have a meaning in MQTT topics, and
// space and "=", which split a payload. A name that passes is therefore one topic level and one
// field value.
bool link_name_ok(const std::string& name) {
    if (name.empty() || name.size() > link_name_max) return false;
    for (char ch : name) {
        if (!is_name_char(ch)) return false;
    }
    return true;
}

std::string box_bell_topic(const std::string& layout, const std::string& box) {
    return topic_root + layout + "/box/" + box + "/bell";
}

std::string box_status_topic(const std::string& layout, const std::string& box) {
    return topic_root + layout + "/box/" + box + "/status";
}

std::string box_of_status_topic(const std::string& layout, const std::string& topic) {
    const std::string head = topic_root + layout + "/box/";
    const std::string tail = "/status";
    // The length test ensures a name of at least one character and keeps head and tail from
    // overlapping: for layout "yard", "pealwire/yard/box/status" begins with the head and ends
    // with the tail, but they share a slash.
    if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
        return "";
    const std::string box = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    // Also refuses a middle part with further levels, such as "a/b", because a slash is not a name
    // character.
    return link_name_ok(box) ? box : "";
}

std::string box_receipt_topic(const std::string& layout, const std::string& box) {
    return topic_root + layout + "/box/" + box + "/receipt";
}

// Runs of white space yield no empty words, and text of white space alone gives an empty list.
std::vector<std::string> payload_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_space(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !is_space(text[end])) ++end;
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

Payload parse_payload(const char* data, std::size_t size) {
    // Tested before the copy, so an oversized message costs no memory.
    if (size > payload_max_bytes) return refuse("too long");
    std::string text(data, size);
    // One line: a line end closes it, nothing else of the control characters is allowed.
    while (!text.empty() && is_space(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && is_space(text[first])) ++first;
    text.erase(0, first);
    for (char ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        // Through unsigned char because plain char may be signed, and bytes from 0x80 up would
        // then look smaller than 0x20. Tab is the one control character let through; a line end
        // inside the text is refused, as are 0x7f and everything above it.
        if (u < 0x20 ? ch != '\t' : u >= 0x7f) return refuse("a character outside plain text");
    }
    if (text.empty()) return refuse("empty");
    // A first digit means a code typed by hand, since the program's own form begins with a word.
    // The text is trimmed and not empty here, so text[0] and words[0] exist.
    if (is_digit(text[0])) return parse_typed(text);
    const std::vector<std::string> words = payload_words(text);
    if (words[0] != "pealwire") return refuse("not a code");
    return parse_own(words);
}

// Writes what parse_own reads but checks nothing: `from` and `receipt_to` must already be good
// names. The offsets must not be empty, or the bare "at=" is refused on arrival. Groups {3,1} come
// out as groups=3,1 and are left out when there are none.
std::string format_code_payload(const std::string& from, std::uint32_t run, const LineCode& code,
                                const std::string& receipt_to) {
    std::string text = "pealwire 1 code from=" + from + " run=" + std::to_string(run) +
                       " seq=" + std::to_string(code.code_seq);
    if (!code.groups.empty()) {
        text += " groups=";
        for (std::size_t i = 0; i < code.groups.size(); ++i) {
            if (i > 0) text += ',';
            text += std::to_string(code.groups[i]);
        }
    }
    text += " at=" + list_text(code.offsets_us);
    if (!receipt_to.empty()) text += " receipt=" + receipt_to;
    return text;
}

std::string format_tap_payload(const std::string& from, std::uint32_t run, const LineTap& tap) {
    return "pealwire 1 tap from=" + from + " run=" + std::to_string(run) +
           " seq=" + std::to_string(tap.code_seq) + " index=" + std::to_string(tap.index) +
           " at=" + std::to_string(tap.offset_us);
}

std::string format_presence_payload(const std::string& from, LinePresence presence, int every_s) {
    std::string text = "pealwire 1 presence from=" + from +
                       (presence == LinePresence::present ? " state=present" : " state=gone");
    // The reader refuses an interval of 0 or one on a box gone, so neither is written.
    if (presence == LinePresence::present && every_s > 0)
        text += " every=" + std::to_string(every_s);
    return text;
}

// `run` and code_seq tell which code the receipt answers. Values are not clamped to the reader's
// bounds here.
std::string format_receipt_payload(const std::string& from, std::uint32_t run,
                                   const LinkReceipt& receipt) {
    std::string text = "pealwire 1 receipt from=" + from + " run=" + std::to_string(run) +
                       " seq=" + std::to_string(receipt.code_seq);
    switch (receipt.state) {
        case LinkReceipt::State::heard:
            return text + " state=heard in=" + std::to_string(receipt.in_ms);
        case LinkReceipt::State::rung:
            return text + " state=rung strikes=" + std::to_string(receipt.strikes);
        case LinkReceipt::State::dropped:
            break;
    }
    text += " state=dropped why=" + std::string(receipt.why);
    // Zero strikes are left out, which parse_receipt reads back as 0; a rung receipt writes its
    // count even then, because the reader demands it.
    if (receipt.strikes > 0) text += " strikes=" + std::to_string(receipt.strikes);
    return text;
}
