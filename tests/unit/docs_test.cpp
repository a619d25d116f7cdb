// The man page and the shell completions say what the switch table says: every switch, in
// order, with its code and its description, through roff's escapes.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "bells/switches.h"
#include "tools/docs.h"

namespace {

struct Entry {
    std::string name;
    std::string code;
    std::string description;
};

// Text as roff prints it, for the few escapes the page uses.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            if (next == '-') out += '-';
            if (next == 'e') out += '\\';
            continue;  // "\&" prints nothing
        }
        out += text[i];
    }
    return out;
}

// The switch paragraphs of the page, read back: a ".TP 15n" line, the switch in ".B", the code
// in ".IR", then text lines up to the next request.
std::vector<Entry> switch_paragraphs(const std::string& page) {
    std::vector<Entry> entries;
    std::istringstream lines(page);
    std::string line;
    Entry* open = nullptr;
    while (std::getline(lines, line)) {
        if (line == ".TP 15n") {
            entries.push_back({});
            open = &entries.back();
        } else if (open != nullptr && open->name.empty() && line.rfind(".B ", 0) == 0) {
            open->name = unescaped(line.substr(3));
        } else if (open != nullptr && line.rfind(".IR \"", 0) == 0) {
            open->code = line.substr(5, line.find('"', 5) - 5);
        } else if (!line.empty() && line[0] == '.') {
            open = nullptr;
        } else if (open != nullptr) {
            open->description += (open->description.empty() ? "" : " ") + unescaped(line);
        }
    }
    return entries;
}

std::vector<Entry> table_entries() {
    std::vector<Entry> entries;
    auto add = [&entries](const SwitchInfo* rows, int count) {
        for (int i = 0; i < count; ++i) {
            std::string description = rows[i].description;
            if (rows[i].more != nullptr) description += std::string(" ") + rows[i].more;
            entries.push_back({rows[i].name, rows[i].code, description});
        }
    };
    add(option_switches, option_switch_count);
    add(code_switches, code_switch_count);
    add(unlisted_code_switches, unlisted_code_switch_count);
    return entries;
}

TEST(ManPage, DescribesEverySwitchOfTheTableInOrder) {
    const std::vector<Entry> read = switch_paragraphs(man_page("1.2.3", "2026-01-02"));
    const std::vector<Entry> table = table_entries();
    ASSERT_EQ(read.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(read[i].name, table[i].name);
        EXPECT_EQ(read[i].code, table[i].code) << table[i].name;
        EXPECT_EQ(read[i].description, table[i].description) << table[i].name;
    }
}

TEST(ManPage, HasTheSectionsOfAManualPage) {
    const std::string page = man_page("1.2.3", "2026-01-02");
    EXPECT_NE(page.find(".TH PEALWIRE 1 2026-01-02 \"PEALWIRE 1.2.3\""), std::string::npos);
    size_t at = 0;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CODES", "EXIT STATUS", "ENVIRONMENT",
          "FILES", "USER CODES", "LINKED BOXES"}) {
        at = page.find(std::string(".SH ") + section + "\n", at);
        EXPECT_NE(at, std::string::npos) << section;
    }
    for (const char* name :
         {".B SDL_AUDIODRIVER\n", ".B AUDIODEV\n", ".B NO_COLOR\n", ".B XDG_STATE_HOME\n",
          ".B PEALWIRE_BROKER\n", ".B PEALWIRE_BROKER_USER\n", ".B PEALWIRE_BROKER_PASSWORD\n",
          ".B PEALWIRE_BROKER_PASSWORD_FILE\n", ".B PEALWIRE_BROKER_CAFILE\n"}) {
        EXPECT_NE(page.find(name), std::string::npos) << name;
    }
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << line;
}

// The page states the linked boxes' bounds from the code: its own figures, and others handed
// in, each where its sentence has it, and none of the code's own left behind in the others.
TEST(ManPage, StatesTheLinkedBoxesBoundsFromTheCode) {
    LinkFigures odd;
    odd.payload_max_bytes = 4321;
    odd.name_max = 17;
    odd.code_max_strikes = 207;
    odd.code_max_offset_us = 45000000;
    odd.stale_us = 2500000;
    odd.expiry_s = 7;
    odd.receipt_margin_us = 3500000;
    const LinkFigures own = link_figures();
    for (const LinkFigures& figures : {own, odd}) {
        // The text as roff runs it together, line ends as spaces.
        std::string page = unescaped(man_page("1.2.3", "2026-01-02", figures));
        for (char& c : page) c = c == '\n' ? ' ' : c;
        const std::string count = std::to_string(figures.code_max_strikes);
        const std::string stale =
            std::to_string(figures.stale_us % 1000000 == 0 ? figures.stale_us / 1000000
                                                           : figures.stale_us / 1000) +
            (figures.stale_us % 1000000 == 0 ? " s" : " ms");
        for (const std::string& part : {
                 "names are 1 to " + std::to_string(figures.name_max) + " letters",
                 "of at most " + std::to_string(figures.payload_max_bytes) + " bytes",
                 "at most " + count + ", none over " +
                     std::to_string(figures.code_max_offset_us / 1000000) + " s;",
                 "0 to " + std::to_string(figures.code_max_strikes - 1) + "),",
                 "a strike more than " + stale + " late",
                 "unread for more than " + stale + ", never rings",
                 "message expiry of " + std::to_string(figures.expiry_s) + " s.",
                 "the playout delay and " +
                     std::string(figures.receipt_margin_us == 3500000 ? "3500 ms" : "2 s") + ",",
             }) {
            EXPECT_NE(page.find(part), std::string::npos) << part;
        }
    }
    // The code's own figures, where the page states others.
    std::string page = man_page("1.2.3", "2026-01-02", odd);
    for (const std::string& figure :
         {std::to_string(own.payload_max_bytes), std::to_string(own.code_max_strikes),
          std::to_string(own.code_max_strikes - 1)}) {
        EXPECT_EQ(page.find(figure), std::string::npos) << figure;
    }
}

TEST(ManPage, RoffTextEscapesAndBreaksLines) {
    struct Case {
        const char* text;
        const char* roff;
    } const cases[] = {
        {"Class 0 - Light engine", "Class 0 \\- Light engine"},
        {"a\\b", "a\\eb"},
        {".wav files", "\\&.wav files"},
        {"'quoted'", "\\&'quoted'"},
        {"One sentence. Another", "One sentence.\nAnother"},
        {"Example. 1 1 3", "Example. 1 1 3"},  // no sentence begins with a digit
        {"(also /? and //H)", "(also /? and //H)"},
        {"Officer's special", "Officer's special"},
    };
    for (const Case& c : cases) EXPECT_EQ(roff_text(c.text), c.roff) << c.text;

    // A long line breaks at spaces; a line that then starts with a dot is defused.
    const std::string long_text = std::string(70, 'x') + " words .dotted more";
    EXPECT_EQ(roff_text(long_text), std::string(70, 'x') + " words\n\\&.dotted more");
}

TEST(Completion, OffersEverySwitchOfTheTableOnce) {
    std::vector<std::string> expected;
    std::vector<std::string> long_options;
    for (const Entry& entry : table_entries()) {
        std::string name = entry.name;
        // /WAV: takes a path after its colon; a word completed there would end in a space.
        if (name.back() == ':') continue;
        // A long option is offered as it is written.
        if (name.rfind("--", 0) == 0) {
            long_options.push_back(name);
            continue;
        }
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        expected.push_back(name);
    }
    EXPECT_EQ(completion_switches(), expected);
    EXPECT_EQ(completion_long_options(), (std::vector<std::string>{"--help", "--version"}));

    std::string words;
    for (const std::string& name : expected) words += " " + name.substr(1);
    EXPECT_NE(bash_completion().find("for name in" + words + "; do\n"), std::string::npos);
    EXPECT_NE(zsh_completion().find("names=(" + words.substr(1) + ")\n"), std::string::npos);
    EXPECT_EQ(zsh_completion().rfind("#compdef pealwire\n", 0), 0u);
}

}  // namespace
