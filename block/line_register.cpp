// The line's register, read back from its boxes' registers.
#include "block/line_register.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "bells/switches.h"
#include "block/train_register.h"
#include "util/platform_files.h"
#include "util/read_file.h"

namespace {

const char train_entering[] = "2";
const char train_out[] = "2 1";

// A code one end of a line sent, as a register booked it.
struct Booked {
    std::string time;
    std::string from, to;
};

struct BookedCode : Booked {
    std::string code;
};

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// A register's codes: those it sent and those it received, by line, in the file's order.
// Instrument lines, notes and lines of any other shape are left out.
std::vector<BookedCode> codes_of(const BoxRegisterText& reg) {
    std::vector<BookedCode> codes;
    std::size_t start = 0;
    while (start < reg.text.size()) {
        std::size_t end = reg.text.find('\n', start);
        if (end == std::string::npos) end = reg.text.size();
        std::string line = reg.text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = fields_of(line);
        if (f.size() < 4 || f[3] == "-" || f[3] == "commutator" || f[3] == "repeater") continue;
        BookedCode code;
        code.time = f[0];
        code.code = f[3];
        if (f[2] == "sent") {
            code.from = reg.box;
            code.to = f[1];
        } else if (f[2] == "received") {
            code.from = f[1];
            code.to = reg.box;
        } else {
            continue;
        }
        codes.push_back(code);
    }
    return codes;
}

// The table's train class switch that rings `code`, or null: the classes stand first among the
// code switches, a digit after the slash.
const SwitchInfo* train_class(const std::string& code) {
    for (int i = 0; i < code_switch_count; ++i) {
        const SwitchInfo& row = code_switches[i];
        if (!std::isdigit(static_cast<unsigned char>(row.name[1]))) return nullptr;
        if (code == row.code) return &row;
    }
    return nullptr;
}

// A train in one section, as its two boxes' codes tell it.
struct LineTrain {
    std::string rear, advance, code;
    std::vector<LineEvent> steps;
    bool entered = false;
    bool out = false;
    int train = 0;
    bool continued = false;  // offered on by its box in advance
};

struct Exchange {
    std::vector<LineTrain> trains;
    std::vector<LineEvent> orphans;  // steps that no offer explains
};

LineEvent step_of(const BookedCode& booked, const std::string& rear, const std::string& advance,
                  const std::string& code, LineStep step) {
    LineEvent event;
    event.time = booked.time;
    event.code = code;
    event.rear = rear;
    event.advance = advance;
    event.step = step;
    return event;
}

// The last train of section rear-advance, or null.
LineTrain* last_train(Exchange* line, const std::string& rear, const std::string& advance) {
    for (auto it = line->trains.rbegin(); it != line->trains.rend(); ++it) {
        if (it->rear == rear && it->advance == advance) return &*it;
    }
    return nullptr;
}

// The earliest train of the section that entered it and is not yet out, or null.
LineTrain* train_in_section(Exchange* line, const std::string& rear, const std::string& advance) {
    for (LineTrain& train : line->trains) {
        if (train.rear == rear && train.advance == advance && train.entered && !train.out)
            return &train;
    }
    return nullptr;
}

// One code of the exchange between two boxes, `repeats` when it repeats the other end's.
void take_code(Exchange* line, const BookedCode& booked, bool repeats) {
    const SwitchInfo* row = train_class(booked.code);
    if (repeats) {
        if (row == nullptr) return;
        // The box in advance accepts the train it was offered.
        LineTrain* train = last_train(line, booked.to, booked.from);
        if (train != nullptr && !train->entered && train->code == booked.code) {
            train->steps.push_back(
                step_of(booked, booked.to, booked.from, booked.code, LineStep::accepted));
        } else {
            line->orphans.push_back(
                step_of(booked, booked.to, booked.from, booked.code, LineStep::accepted));
        }
        return;
    }
    if (row != nullptr) {
        LineTrain* train = last_train(line, booked.from, booked.to);
        // Offered again (refused, or described anew) until it enters: the same train.
        if (train == nullptr || train->entered) {
            line->trains.push_back(LineTrain{});
            train = &line->trains.back();
            train->rear = booked.from;
            train->advance = booked.to;
        }
        train->code = booked.code;
        train->steps.push_back(
            step_of(booked, booked.from, booked.to, booked.code, LineStep::offered));
    } else if (booked.code == train_entering) {
        LineTrain* train = last_train(line, booked.from, booked.to);
        if (train != nullptr && !train->entered) {
            train->entered = true;
            train->steps.push_back(
                step_of(booked, booked.from, booked.to, train->code, LineStep::entering));
        } else {
            line->orphans.push_back(
                step_of(booked, booked.from, booked.to, "", LineStep::entering));
        }
    } else if (booked.code == train_out) {
        // Sent by the box in advance of the section it clears.
        LineTrain* train = train_in_section(line, booked.to, booked.from);
        if (train != nullptr) {
            train->out = true;
            train->steps.push_back(
                step_of(booked, booked.to, booked.from, train->code, LineStep::out_of_section));
        } else {
            line->orphans.push_back(
                step_of(booked, booked.to, booked.from, "", LineStep::out_of_section));
        }
    }
}

// The codes of the line between boxes `box_a` and `box_b`, as each one's register booked them
// (`at_a`, `at_b`), in the order they went. Where one register holds both ways, from it alone
// (the one with more, box_a's when as many: the first by name): its lines stand in the order they
// happened. Otherwise each way from its sender's register, or from the receiver's where the sender
// booked none, merged by time.
std::vector<BookedCode> exchange(const std::vector<BookedCode>& at_a,
                                 const std::vector<BookedCode>& at_b, const std::string& box_a,
                                 const std::string& box_b) {
    const auto both_ways = [](const std::vector<BookedCode>& line, const std::string& box) {
        bool sent = false;
        bool received = false;
        for (const BookedCode& code : line) (code.from == box ? sent : received) = true;
        return sent && received;
    };
    const bool whole_a = both_ways(at_a, box_a);
    const bool whole_b = both_ways(at_b, box_b);
    if (whole_a && (!whole_b || at_a.size() >= at_b.size())) return at_a;
    if (whole_b) return at_b;
    const auto one_way = [](const std::vector<BookedCode>& line, const std::string& from) {
        std::vector<BookedCode> out;
        for (const BookedCode& code : line) {
            if (code.from == from) out.push_back(code);
        }
        return out;
    };
    std::vector<BookedCode> a_to_b = one_way(at_a, box_a);
    if (a_to_b.empty()) a_to_b = one_way(at_b, box_a);
    std::vector<BookedCode> b_to_a = one_way(at_b, box_b);
    if (b_to_a.empty()) b_to_a = one_way(at_a, box_b);
    std::vector<BookedCode> merged;
    std::merge(a_to_b.begin(), a_to_b.end(), b_to_a.begin(), b_to_a.end(),
               std::back_inserter(merged),
               [](const BookedCode& x, const BookedCode& y) { return x.time < y.time; });
    return merged;
}

// Numbers the trains: one offered on by a box continues the earliest train that box was
// offered of the same class, from another box, before it, that has not gone on yet.
void follow_trains(std::vector<LineTrain>* trains) {
    std::vector<LineTrain*> by_offer;
    for (LineTrain& train : *trains) by_offer.push_back(&train);
    std::stable_sort(by_offer.begin(), by_offer.end(), [](const LineTrain* x, const LineTrain* y) {
        return x->steps.front().time < y->steps.front().time;
    });
    int numbered = 0;
    for (std::size_t i = 0; i < by_offer.size(); ++i) {
        LineTrain* train = by_offer[i];
        for (std::size_t j = 0; j < i && train->train == 0; ++j) {
            LineTrain* before = by_offer[j];
            if (before->continued || before->advance != train->rear ||
                before->rear == train->advance || before->code != train->code)
                continue;
            before->continued = true;
            train->train = before->train;
        }
        if (train->train == 0) train->train = ++numbered;
    }
}

}  // namespace

std::vector<LineEvent> line_events(const std::vector<BoxRegisterText>& registers) {
    // Each box's codes by the far box of their line, and the lines, each by its two boxes in
    // the order of their names.
    std::map<std::string, std::map<std::string, std::vector<BookedCode>>> booked_at;
    std::set<std::pair<std::string, std::string>> lines;
    for (const BoxRegisterText& reg : registers) {
        for (const BookedCode& code : codes_of(reg)) {
            const std::string& far = code.from == reg.box ? code.to : code.from;
            booked_at[reg.box][far].push_back(code);
            lines.insert(std::minmax(reg.box, far));
        }
    }
    const std::vector<BookedCode> none;
    const auto at = [&](const std::string& box, const std::string& far) -> const auto& {
        const auto of_box = booked_at.find(box);
        if (of_box == booked_at.end()) return none;
        const auto of_line = of_box->second.find(far);
        return of_line == of_box->second.end() ? none : of_line->second;
    };
    std::vector<LineTrain> trains;
    std::vector<LineEvent> events;
    for (const auto& ends : lines) {
        Exchange line;
        std::string awaited[2];  // each end's last new code, for the other to repeat
        for (const BookedCode& booked :
             exchange(at(ends.first, ends.second), at(ends.second, ends.first), ends.first,
                      ends.second)) {
            const int from = booked.from == ends.first ? 0 : 1;
            const bool repeats = awaited[1 - from] == booked.code;
            if (repeats) {
                awaited[1 - from].clear();
            } else {
                awaited[from] = booked.code;
            }
            take_code(&line, booked, repeats);
        }
        trains.insert(trains.end(), line.trains.begin(), line.trains.end());
        events.insert(events.end(), line.orphans.begin(), line.orphans.end());
    }
    follow_trains(&trains);
    for (const LineTrain& train : trains) {
        for (LineEvent step : train.steps) {
            step.train = train.train;
            events.push_back(step);
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const LineEvent& x, const LineEvent& y) {
        if (x.time != y.time) return x.time < y.time;
        if (x.train != y.train) return x.train < y.train;
        return x.step < y.step;
    });
    return events;
}

std::vector<std::string> line_register_rows(const std::vector<LineEvent>& events) {
    static const char* const steps[] = {"offered", "accepted", "entering", "out-of-section"};
    const auto dashed = [](std::string text) {
        if (text.empty()) return std::string("-");
        for (char& ch : text) {
            if (ch == ' ' || ch == '\t') ch = '-';
        }
        return text;
    };
    std::vector<std::string> rows = {"date\ttime\ttrain\tclass\tcode\tfrom\tto\tevent\n"};
    for (const LineEvent& event : events) {
        const std::size_t space = event.time.find(' ');
        const std::string date = event.time.substr(0, space);
        const std::string time = space == std::string::npos ? "" : event.time.substr(space + 1);
        const SwitchInfo* row = train_class(event.code);
        rows.push_back(dashed(date) + "\t" + dashed(time) + "\t" +
                       (event.train > 0 ? std::to_string(event.train) : "-") + "\t" +
                       (row != nullptr ? row->name : "-") + "\t" + dashed(event.code) + "\t" +
                       dashed(event.rear) + "\t" + dashed(event.advance) + "\t" +
                       steps[static_cast<int>(event.step)] + "\n");
    }
    return rows;
}

std::vector<BoxRegisterText> line_registers_read(const std::string& folder,
                                                 const std::string& layout,
                                                 std::vector<std::string>* unread) {
    const std::string prefix = register_file_name(layout, "");
    const std::string head = prefix.substr(0, prefix.size() - 4);  // "register.<layout>."
    const std::string tail = ".tsv";
    std::vector<std::pair<std::string, std::string>> files;  // box, name
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string box = name.substr(head.size(), name.size() - head.size() - tail.size());
        if (box.find('.') != std::string::npos) continue;
        files.emplace_back(box, name);
    }
    std::sort(files.begin(), files.end());
    std::vector<BoxRegisterText> registers;
    for (const auto& file : files) {
        const std::string path = folder + path_separator() + file.second;
        RegularFile opened;
        std::string why;
        if (open_regular_file(path.c_str(), &opened, &why) != FileOpen::opened) {
            if (why.empty()) why = "not a regular file";
            unread->push_back(file.second + ": " + why);
            continue;
        }
        BoxRegisterText reg{file.first, ""};
        unsigned char buffer[65536];
        std::uint64_t at = 0;
        for (;;) {
            const long long got = read_file_at(opened, at, buffer, sizeof buffer, &why);
            if (got <= 0) break;
            reg.text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
            at += static_cast<std::uint64_t>(got);
        }
        close_regular_file(&opened);
        if (!why.empty()) {
            unread->push_back(file.second + ": " + why);
            continue;
        }
        registers.push_back(reg);
    }
    return registers;
}
