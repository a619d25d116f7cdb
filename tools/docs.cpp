// The man page and the shell completions, made from the switch table and the help page.
#include "tools/docs.h"

#include <cctype>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/usage.h"
#include "bells/switches.h"
#include "block/regulations.h"
#include "link/payload.h"
#include "link/playout.h"
#include "link/receipt_book.h"

namespace {

std::string upper(std::string text) {
    // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
    // byte above 127 has where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A switch as a tagged paragraph: the switch in bold, then its code, then its description.
std::string tagged(const SwitchInfo& row) {
    // The line after .TP is the tag, and the text after it is indented by 15n. A row named /CLOSE
    // with the code "7 5 5" gives the tag /CLOSE in bold, then the code in italics and a colon,
    // then the description. The name goes through roff_text too, for the hyphens in a long option.
    std::string text = ".TP 15n\n.B " + roff_text(row.name) + "\n";
    // A row without a code has an empty string here, not null, since the first character is read
    // unchecked. The quotes make the groups one argument of .IR, so the whole code is italic and
    // the colon roman. The code is not escaped, so it must hold no double quote or backslash.
    if (row.code[0] != '\0') text += ".IR \"" + std::string(row.code) + "\" :\n";
    text += roff_text(row.description) + "\n";
    // Of the row's texts `more` alone may be null; the others are used without a check.
    if (row.more != nullptr) text += roff_text(row.more) + "\n";
    return text;
}

// Breaks a text line at spaces so that no line is longer than `width` bytes, where it can.
std::string wrapped(const std::string& line, size_t width) {
    std::string out;
    size_t start = 0;
    // `start` marks the text not yet written out. It never passes the end of the line, as it is at
    // most one past a space that was found, so this unsigned subtraction cannot wrap round.
    while (line.size() - start > width) {
        // The search starts at the byte just past the width, because a space there still leaves a
        // line of exactly `width` bytes. With a width of 10, "alpha beta gamma" is cut at index 10
        // into "alpha beta" and "gamma".
        size_t cut = line.rfind(' ', start + width);
        // No usable space within the width: rfind found nothing, or a space at or before `start`,
        // which would give an empty line or go backwards. The first space beyond the width is
        // taken instead, so a long word stays whole on an overlong line.
        if (cut == std::string::npos || cut <= start) cut = line.find(' ', start + width);
        // The rest is a single word with no space after it; it is appended unbroken by the return
        // below.
        if (cut == std::string::npos) break;
        out += line.substr(start, cut - start) + "\n";
        start = cut + 1;
        // A line that now begins with a control character must not be read as a request.
        if (line[start] == '.' || line[start] == '\'') out += "\\&";
    }
    // The last piece gets no newline, so a caller can join the results or end them as it needs.
    return out + line.substr(start);
}

std::string exit_status_paragraphs() {
    // One tagged paragraph for each entry, in the table's order. The meaning is free text and must
    // be escaped; the status is a plain number and need not be.
    std::string text;
    for (int i = 0; i < exit_status_count; ++i) {
        text += ".TP\n.B " + std::to_string(exit_statuses[i].status) + "\n" +
                roff_text(exit_statuses[i].meaning) + "\n";
    }
    return text;
}

std::string tagged_rows(const SwitchInfo* rows, int first, int end) {
    // The range is half open: `first` is included, `end` is not. The two halves of the code table
    // can therefore share one boundary with no row lost or printed twice, and an empty range gives
    // an empty string.
    std::string text;
    for (int i = first; i < end; ++i) text += tagged(rows[i]);
    return text;
}

// The train classes come first in the table, their switches a digit after the slash.
int class_switch_count() {
    int count = 0;
    // The bound is tested before the row is read, so a table made up of digit switches alone does
    // not run past its end. Counting stops at the first name without a digit after its slash; a
    // class row placed further down would be printed among the mnemonics.
    while (count < code_switch_count &&
           std::isdigit(static_cast<unsigned char>(code_switches[count].name[1]))) {
        ++count;
    }
    return count;
}

// A duration as the page writes it: whole seconds where it is, else milliseconds.
std::string duration_text(std::int64_t us) {
    // 2000000 gives "2 s", 150000 gives "150 ms" and 1500000 gives "1500 ms", since it is no whole
    // number of seconds. Zero gives "0 s". Anything below a millisecond is cut off by the
    // division: 1999 gives "1 ms".
    if (us % 1000000 == 0) return std::to_string(us / 1000000) + " s";
    return std::to_string(us / 1000) + " ms";
}

}  // namespace

LinkFigures link_figures() {
    // Copies the limits out of the link code's own constants, so that the figures man_page prints
    // are the ones the program is built with. man_page takes them as an argument and does not read
    // these constants itself.
    LinkFigures figures;
    figures.payload_max_bytes = payload_max_bytes;
    figures.name_max = link_name_max;
    figures.code_max_strikes = code_max_strikes;
    figures.code_max_offset_us = code_max_offset_us;
    // The playout figures are member defaults, read from a freshly made PlayoutLimits; a changed
    // default reaches the page with no edit here.
    figures.stale_us = PlayoutLimits{}.stale_us;
    figures.line_pause_us = PlayoutLimits{}.line_pause_us;
    figures.line_wait_us = PlayoutLimits{}.line_wait_us;
    // In seconds, unlike the figures whose names end in _us; man_page converts it before printing.
    figures.expiry_s = code_expiry_s;
    figures.receipt_margin_us = receipt_margin_us;
    return figures;
}

std::string roff_text(const std::string& text) {
    // Sentence by sentence, each line wrapped.
    std::string out;
    // True at the start of the text and again after each sentence break, the two places where this
    // loop begins an output line. Lines begun later by wrapping are guarded in wrapped().
    bool line_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // roff takes a line that begins with a dot or an apostrophe as a request and would swallow
        // it. The escape \& prints nothing but keeps the character from being first on the line.
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        line_start = false;
        // A backslash begins an escape in roff, so a literal one, as in a Windows path, is written
        // \e.
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare hyphen may be set as a typographic hyphen; \- gives the minus sign that a
            // reader can copy from the page into a command or search for.
            out += "\\-";
        } else if (c == '.' && i + 2 < text.size() && text[i + 1] == ' ' &&
                   std::isupper(static_cast<unsigned char>(text[i + 2]))) {
            // A sentence ends: the next begins on a new line, as roff expects.
            out += c;
            // The newline takes the place of the space after the dot, and the extra step of `i`
            // skips that space. "Rings once. Then stops." becomes two lines, while "1.5" and "e.g.
            // this" stay whole because no space and capital letter follow the dot.
            out += '\n';
            ++i;
            line_start = true;
        } else {
            out += c;
        }
    }
    // Wrapping comes after escaping, so the added backslashes count towards the width. It cannot
    // split an escape, because it cuts at spaces and the escapes written above contain none.
    std::string lines;
    size_t start = 0;
    // With <= an empty text still makes one pass and returns an empty string. When no newline is
    // left, `end` is the size and `start` becomes one more than it, which ends the loop.
    while (start <= out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        // The newline goes between the pieces and not after the last, which is why the callers add
        // their own.
        if (!lines.empty()) lines += '\n';
        lines += wrapped(out.substr(start, end - start), 78);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> completion_switches() {
    // The names are gathered in the tables' order: options, listed codes, then unlisted codes, in
    // capitals and with their leading character. The completion scripts cut that character off, so
    // it must be exactly one.
    std::vector<std::string> names;
    for (int i = 0; i < option_switch_count; ++i) {
        // A switch that takes a value after its colon is not a word to complete; a long option
        // is completed as it is written.
        const std::string name = option_switches[i].name;
        // /DEVICE: is left out for its colon while /DEVICES is kept. A name that begins with two
        // hyphens goes to completion_long_options instead; one that began with a single hyphen
        // would be in neither list. back() needs a name that is not empty.
        if (name.back() != ':' && name[0] == '/') names.push_back(upper(name));
    }
    for (int i = 0; i < code_switch_count; ++i) names.push_back(upper(code_switches[i].name));
    for (int i = 0; i < unlisted_code_switch_count; ++i) {
        names.push_back(upper(unlisted_code_switches[i].name));
    }
    return names;
}

std::vector<std::string> completion_long_options() {
    std::vector<std::string> names;
    for (int i = 0; i < option_switch_count; ++i) {
        const std::string name = option_switches[i].name;
        // rfind with position 0 tests the start of the name alone, so this means "begins with --".
        // The letter case is kept, as both scripts offer these names exactly as spelt here.
        if (name.rfind("--", 0) == 0) names.push_back(name);
    }
    return names;
}

std::string man_page(const std::string& version, const std::string& date,
                     const LinkFigures& figures) {
    // The boundary between the two parts of the code table, used below as the end of the train
    // classes and the start of the mnemonics.
    const int classes = class_switch_count();
    std::string page;
    // In the output this line begins with .\" and is a roff comment: it is there for whoever opens
    // the generated file and does not show on the page.
    page += ".\\\" Made at build time from the program's switch table; edit that, not this.\n";
    // The arguments of .TH are separated by spaces. The version stands inside quotes, but the date
    // does not, so it must be a single word such as 2000-01-31; neither is escaped here.
    page += ".TH PEALWIRE 1 " + date + " \"PEALWIRE " + version + "\" \"User Commands\"\n";
    // The raw literals are finished roff and must not go through roff_text, which would turn their
    // escapes into visible backslashes. Each request has to begin a source line, so a literal
    // opens with its first request right after the parenthesis and closes after a newline. Figures
    // written in this text, such as 260 ms, 635 ms and the limit of five numbers, follow no
    // constant and have to be changed by hand along with the program.
    page += R"(.SH NAME
pealwire \- ring British Railways block bell codes
.SH SYNOPSIS
.B pealwire
.RI [ count " ...]"
.RI [ /switch " ...]"
.br
.B pealwire /LIST
.br
.B pealwire /QUIZ
|
.B /TAPIN
|
.B /SHIFT
.RI [ /switch " ...]"
.br
.B pealwire \-h
|
.B \-\-help
|
.B \-\-version
.SH DESCRIPTION
.B pealwire
rings the bell codes that British Railways signalmen send between signal
boxes on the block telegraph bells, with the tempo of an expert signalman:
260 ms between the strikes of a group, and 635 ms from the last strike of a
group to the first of the next.
.PP
A code is up to four groups of strikes, given as numbers
.RB ( "pealwire 3 1 1" ),
as one argument with the groups separated by any of
.B "\- , . /"
.RB ( "pealwire 3\-1\-1" ),
or by the name of a standard code
.RB ( "pealwire /CLOSE" ).
At most five numbers are taken, and four groups rung.
.PP
Switches begin with
.B /
or
.BR \- ,
and letter case does not matter
.RB ( /close ,
.BR \-Close ).
An unknown switch is ignored, with a warning on standard error that names
the nearest switch when one is close.
An argument that is no number is warned of too, and rings as a group of no
strikes: it still takes one of the four groups' places.
The groups of a code past the fourth are not rung, each with a warning.
The warnings change neither standard output nor the exit status.
When several codes or sounds are named, the last one wins; a named code wins
over numbers.
.PP
Run with no argument, or with
.BR \-h ,
.B /H
or
.BR /? ,
it shows a paged help page of every switch and code, which Esc leaves.
Into a pipe or a file the page is written once, as plain text.
.B \-\-help
prints a usage of every switch, one line each, with the exit statuses, and
.B \-\-version
the program's version.
In zsh, and in other shells that stop at a pattern that matches no file,
write
.B \-h
or quote
.BR \(aq/?\(aq .
.SH OPTIONS
)";
    // Here the whole option table is printed, including the switches that take a value after a
    // colon and the long options, both of which completion_switches leaves out.
    page += tagged_rows(option_switches, 0, option_switch_count);
    page += ".SH CODES\n";
    page += ".SS Train classes\n";
    page += "The code that describes a train of each class.\n";
    // Rows 0 up to `classes`; the mnemonics below carry on from that same index.
    page += tagged_rows(code_switches, 0, classes);
    page += ".SS Mnemonics\n";
    page += tagged_rows(code_switches, classes, code_switch_count);
    // .PP ends the indented paragraph of the last mnemonic, so that this heading line goes back to
    // the normal margin.
    page += ".PP\nAlso accepted:\n";
    page += tagged_rows(unlisted_code_switches, 0, unlisted_code_switch_count);
    page += R"(.SH EXIT STATUS
)";
    // The heading is already on the page, and the paragraphs end in a newline, so the .PP of the
    // next literal begins a line as it must.
    page += exit_status_paragraphs();
    page += R"(.PP
A sound that cannot be played (no audio device, no SDL library, a broken
file) leaves the ring silent with its rhythm intact, and the status 0;
.B /DEBUG
tells why on standard error.
.SH ENVIRONMENT
.TP
.B SDL_AUDIODRIVER
The SDL audio driver to use, such as
.BR pulseaudio ,
.BR pipewire ,
.B alsa
or
.BR jack ;
.B disk
writes the sound to the file named by
.BR SDL_DISKAUDIOFILE ,
and
.B dummy
plays it nowhere.
Without it, SDL tries its drivers in turn.
.TP
.B AUDIODEV
The device that the audio driver opens, such as an ALSA device
.RB ( hw:1,0 );
without it, the driver's default device.
.B /DEVICE:
chooses one by the name that
.B /DEVICES
lists instead.
.TP
.B XDG_DATA_HOME
The folder whose
.I pealwire
folder holds the user's own recordings; when it is unset, or not an
absolute path,
.I ~/.local/share
serves.
.TP
.B NO_COLOR
When set, to any value, the help page is drawn without colours.
.TP
.B TERM
A terminal of the type
.B dumb
is sent no control sequences: the help page comes whole and plain, as
into a pipe, and the quiz and the tapper neither clear the screen nor use
colours.
.TP
.B XDG_STATE_HOME
The folder whose
.I pealwire
folder holds
.IR progress.tsv ;
when it is unset, or not an absolute path,
.I ~/.local/state
serves.
.TP
.B PEALWIRE_BROKER
The MQTT broker of the linked boxes when
.B /BROKER:
is not given:
.IR host [: port ],
.BI mqtt:// host\fR[\fP: port\fR]\fP
or, with TLS,
.BI mqtts:// host\fR[\fP: port\fR]\fP
(port 8883 unless given).
The broker's certificate and the host name it is reached by are
always checked; one that fails is refused, with the reason, and a
port of the other kind (plain MQTT to a port for TLS, or TLS to a
plain one) is named as the likely fault.
.TP
.B PEALWIRE_BROKER_USER
The user name the broker is given.
.TP
.B PEALWIRE_BROKER_PASSWORD
Its password.
.TP
.B PEALWIRE_BROKER_PASSWORD_FILE
A file whose first line is the password, instead; refused when anyone but
its owner may read it.
A password is never taken from the command line, where
.BR ps (1)
shows it, and never printed.
.TP
.B PEALWIRE_BROKER_CAFILE
The CA certificate that an
.B mqtts://
broker's certificate is verified against, instead of the system's CAs.
.SH FILES
The sounds are the WAV files
.B ding.wav
(the bell),
.B Ding.WAV
.RB ( /DING ),
.B Tap.WAV
.RB ( /TAP ),
.B Clack.WAV
.RB ( /CLACK ),
and the bells of a linked box's lines,
.B line1.wav
to
.BR line4.wav .
Each is looked for in these folders, in this order, and the first that has
it serves:
.IP 1. 4
the program's own folder, where it was built or unpacked;
.IP 2. 4
.IR $XDG_DATA_HOME/pealwire ,
or without it
.IR ~/.local/share/pealwire :
the user's own recordings;
.IP 3. 4
.I ../share/pealwire
from the program's folder: the sounds of an installed tree, such as
.I /usr/share/pealwire
for
.IR /usr/bin/pealwire .
.PP
In each folder the name is looked for exactly first; where file names
honour letter case, a name that differs from it only in case serves next,
so that
.B tap.wav
is found for
.BR /TAP .
Where both
.B ding.wav
and
.B Ding.WAV
are in one folder, each keeps its own switch.
When no folder has the file, the error names the first place looked.
.PP
Each
.BR /QUIZ ,
.B /TAPIN
and
.B /SHIFT
session that asked anything adds a line to
.I progress.tsv
in
.I $XDG_STATE_HOME/pealwire
(or
.IR ~/.local/state/pealwire ):
the date, the mode (a quiz over some codes only is a drill), the codes
right and asked, the codes missed, the
tapper's beat and its distance from the expert's, parted by tabs.
The quiz asks the codes missed lately more often.
.PP
In
.BR /SHIFT ,
each line shows its two block instruments: the user's commutator of the
section the user's box accepts trains into from that box, and the repeater
of that box's commutator, the needle upright at Line blocked, to the left at
Line clear and to the right at Train on line.
.BR Q ,
.B W
and
.B E
turn the commutator on the line to the rear to Line clear, Line blocked and
Train on line;
.BR I ,
.B O
and
.B P
on the line to advance.
A train is accepted by repeating the offer and turning Line clear together
(the box in rear sends it only then);
Train on line goes with train entering section acknowledged, Line blocked
after train out of section.
The box in advance turns its own as it works.
What the block regulations note is shown as it happens and graded at the
end, with the train register's summary.
.PP
Each box keeps its train register in the same folder,
.RI register. layout . box .tsv
.RI ( register.shift.tsv
for
.BR /SHIFT ):
a line for each code and instrument change, with the time, the line, the
way it went, the code, its meaning and what the regulations noted, parted
by tabs under a header line.
.B /REGISTER
reads the registers of the layout's boxes in that folder and prints the
line's trains as they ran: a line for each train's offer, acceptance,
entering and leaving of each section, in time order, with the train's
number along the line, its class and code, the section's two boxes and
the event
.RB ( offered ,
.BR accepted ,
.B entering
or
.BR out\-of\-section ),
parted by tabs, no field holding a space.
A train is followed from box to box by its class and its order.
.SH USER CODES
The user's own codes are read from
.I codes.tsv
in the user's folder
.RI ( $XDG_DATA_HOME/pealwire ,
or without it
.IR ~/.local/share/pealwire ),
or from the file that
.BI /CODES: file
names instead.
The file has the format that
.B /LIST
prints, so that
.B pealwire /LIST > codes.tsv
is a start to edit: one code a line, as a switch, its code and its
description separated by tabs; lines that begin with
.B #
and blank lines are left out.
A switch is
.B /
and then letters or digits, in any letter case; a code is 1 to 4 groups
of 1 to 99 strikes, separated by spaces; a description is UTF-8 text
without control characters (C0, DEL, C1) or the controls of the text's
direction (U+202A to U+202E, U+2066 to U+2069).
A row with the switch of a listed code replaces its code and description;
any other row adds a switch.
The user's codes ring by their switches, are listed by
.B /LIST
after the standard ones, under a comment line that names the file, and by
.B \-\-help
after the standard ones, are
asked by
.BR /QUIZ ,
and named wherever a code is named: by
.B /TAPIN
when they are tapped, by
.BR /SHIFT ,
and by a box that hears or sends them.
The program's switches that are not codes (the sounds, the tempo, the
waits, the echo, /DEBUG, the help) cannot be replaced.
A line with the wrong number of fields, a bad switch, code or
description, a switch given twice, a code past the 5000 that a file may
hold, or a file that cannot be read or is longer than 1 MB, is an error
that names the file and the line, with the status 2, before anything
rings
.RB ( \-\-help
says it on standard error and lists none of the file's codes); a
.I codes.tsv
missing from the user's folder is none.
An installed tree holds a commented example,
.IR share/pealwire/codes.example.tsv .
.SH LINKED BOXES
Boxes of one layout ring each other's bells through an MQTT broker, with
QoS 1 both ways.
)";
    // From here on the page switches between fixed text and figures, and the literals are split
    // where a number from `figures` goes in. This sentence runs on into the next literal, whose
    // first line is a .B request, so the newline after "digits," is needed: without it the request
    // would be printed as text.
    page +=
        "Box and layout names are 1 to " + std::to_string(figures.name_max) + " letters, digits,\n";
    page += R"(.B \-
and
.BR _ .
A box named
.I box
of the layout
.I layout
(\fBdefault\fP unless
.B /LAYOUT:
names one) takes codes and taps on the topic
.BI pealwire/ layout /box/ box /bell
and keeps its presence, retained, on
.BI pealwire/ layout /box/ box /status\fR,\fP
with a last will that says it is gone.
.PP
)";
    // This line and the literal after it form one paragraph, because roff joins source lines until
    // a request such as .PP breaks them.
    page += "A payload is one line of plain text of at most " +
            std::to_string(figures.payload_max_bytes) + " bytes.\n";
    page += R"(The simplest is a code as people type it, rung at the normal tempo, so
that any MQTT client can ring a box:
.PP
.RS
.nf
.B mosquitto_pub \-t pealwire/default/box/Exeter/bell \-m \(dq3 1 1\(dq
.fi
.RE
.PP
The program's own payloads are
.B pealwire 1
and the kind
.RB ( code ,
.B tap
.BR presence ,
or
.BR receipt ),
then
.IB key = value
fields, each once, parted by spaces:
.B from
(the sending box),
.B run
(a number the sender picks when it starts),
.B seq
(the code's number in that run),
.B at
(a code: every strike's offset from its first in microseconds on the
sender's clock, comma-separated, the first 0, never decreasing, at most
)";
    // Closes the parenthesis that the literal above opens with "(a code: every strike's offset"
    // and leaves at "at most". An edit to either side has to keep the two halves reading as one
    // sentence.
    page += std::to_string(figures.code_max_strikes) + ", none over " +
            duration_text(figures.code_max_offset_us) + "; a tap: its own offset),\n";
    page += ".B index\n";
    // Places count from 0, so the highest is one below the number of strikes allowed: a limit of
    // 50 would print "0 to 49".
    page +=
        "(a tap's place in its code, 0 to " + std::to_string(figures.code_max_strikes - 1) + "),\n";
    // The default playout delay of 150 ms is written out in this literal and is not among
    // `figures`, so a changed default has to be changed here too.
    page += R"(.B groups
(a code's groups as the sender read them),
.B receipt
(a code: the box whose receipt topic hears what became of it),
.B state
(presence:
.B present
or
.BR gone ;
a receipt:
.BR heard ,
.B rung
or
.BR dropped ),
.B in
(a receipt heard: milliseconds until the code's last strike is due),
.B strikes
(a receipt: how many of the code's strikes rang) and
.B why
(a receipt dropped:
.BR late ,
.BR busy ,
.BR full ,
.B held
or
.BR old ).
Numbers are 1 to 10 digits.
Anything else refuses the whole payload; it is counted, and under
.B /DEBUG
the box says why.
.PP
A box anchors a code at the arrival of the first of its strikes to arrive,
less that strike's offset, and rings each strike at that anchor, plus the
playout delay
.RB ( /PLAYOUT: ,
150 ms unless given), plus its offset: the far bell keeps the sender's
rhythm through any delay and jitter up to the playout delay.
A strike later than that rings at once, unless a later one of its code has
)";
    // Formatted once because the sentence below names the same limit twice, for a strike that is
    // late and for a message that may have waited unread.
    const std::string stale = duration_text(figures.stale_us);
    page += "rung; a strike more than " + stale +
            " late, and a message that may have waited\nunread for more than " + stale +
            ", never rings.\n";
    page += "Each strike rings once, however often it arrives.\n";
    // Two different figures: line_pause_us is the gap kept after the earlier code's last strike,
    // and line_wait_us is the longest wait before a code is given up. The newlines inside the text
    // keep the source lines short and do not show, as roff fills the paragraph.
    page +=
        "Each sending box is a line of its own: a code that comes while its line\nstill "
        "rings another waits until " +
        duration_text(figures.line_pause_us) +
        " after that one's last strike,\nand never "
        "rings if that is more than " +
        duration_text(figures.line_wait_us) + " away.\n";
    page += R"(Each line rings on a bell of its own, and bells of different lines sound
together, mixed: the box's
.B /TO:
boxes take the first bells in their order, the others the next as they are
first heard, on the line bells
.B line1.wav
to
.B line4.wav
and round again, or on the one sound that
.BR /DING ,
.B /TAP
or
.B /CLACK
chose, or on a line's own recording
.RB ( /BELL: ).
On Windows the strikes play through PlaySound, one sound at a time: a
strike of one line cuts off another's.
)";
    // Seconds to the microseconds that duration_text expects. The 64-bit factor makes the
    // multiplication 64 bits wide; in a 32-bit int it would overflow from 2148 seconds on.
    page += "Codes are published with an MQTT 5 message expiry of " +
            duration_text(figures.expiry_s * std::int64_t{1000000}) + ".\n";
    page += R"(.PP
A code sent by
.B /TO:
or by a box at a terminal asks for receipts on
.BI pealwire/ layout /box/ sender /receipt\fR:\fP
the box that takes it says it
.B heard
it at once, with when it ends there, and then that it
.B rung
it or
.B dropped
it, and why.
.B /TO:
ends with the status 0 once every box has rung the whole code, and with
the status 3 and an
.B Error:
line naming each box that did not: none answered within the code's length,
the playout delay and
)";
    // The same margin is used twice: added to the code's length and the playout delay while no
    // answer has come, and allowed again after the time that a box gave when it said it had heard
    // the code.
    page += duration_text(figures.receipt_margin_us) +
            ", a box that heard it said nothing more\nwithin the time it gave and " +
            duration_text(figures.receipt_margin_us) +
            ",\nthe box had left the line, or it dropped the code.\n";
    page += R"(.PP
Each line of a box has two block instruments: the commutator of the
section it accepts trains into from the far box, which the box turns, and
the repeater of the section it sends trains into, which shows the far box's
commutator while that box is present and is unknown otherwise.
A box publishes each commutator, retained, on
.BI pealwire/ layout /box/ box /instrument/ far
when it connects, at each turn and with its presence;
.BI pealwire/ layout /box/ box /instrument/ far /set
turns it from outside and is never taken retained.
The payload is
.B pealwire 1 instrument
with the fields
.B from
(the box; on the set topic, who turns it),
.B line
(the far box) and
.B state
.RB ( line\-blocked ,
.B line\-clear
or
.BR train\-on\-line ),
or the state in words in any letter case:
.BR "line blocked" ,
.BR normal ,
.BR "line clear" ,
.BR "train on line" .
.PP
A box of a line that a person opens while the program works it asks the
program, on
.BI pealwire/ layout /box/ box /worker
(never retained), to step back:
.B pealwire 1 worker
with
.B from
(the box) and
.B state
.RB ( take ,
.B stepped\-back
or
.BR given\-back );
the program's answer names the codes owed
.RB ( owe ),
those awaiting their repetition
.RB ( awaits )
and the commutators as they stand
.RB ( stands ).
The person's box gives the box back as it leaves; one killed, by its last
will.
.PP
At a terminal, the box draws each line's instruments on a row, as
.B /SHIFT
draws them, and turns the commutator with the same keys, in either letter
case:
.BR Q ,
.B W
and
.B E
to Line clear, Line blocked and Train on line on the first line,
.BR I ,
.B O
and
.B P
on the second.
With three lines or more,
.B Tab
moves
.B I O P
on to the next line, round from the last to the second; the row shows
where they stand.
.PP
The box notes at both ends of a line what the block regulations forbid or
leave out: train entering section against Line blocked, line clear given
while the section is occupied, the commutator left at Line clear after
train entering section or at Train on line after train out of section,
train out of section before the train has passed
(where the box knows it), and a code not repeated within
)";
    // block_bound_ms is in milliseconds, and duration_text takes microseconds, hence the factor of
    // 1000. A bound of 30000 would be printed as "30 s".
    page += duration_text(block_bound_ms * 1000) + ".\nThe notes lock nothing.\n";
    // The pauses in the /SARCASTIC example are fixed text as well and do not follow the tempo the
    // program uses.
    page += R"(.SH EXAMPLES
.TP
.B pealwire 7 5 5
Seven strikes, five, five: closing a signal box.
.TP
.B pealwire /CLOSE /ECHO
The same code by its name, printed before it rings.
.TP
.B pealwire 1 5 5 /TAP
On the tapper instead of the bell.
.TP
.B pealwire 2 1 /SARCASTIC
At the slow tempo: 460 ms within a group, 1210 ms between groups.
.TP
.B pealwire /LIST | grep \-i block
The codes that concern the block.
.TP
.B pealwire /DEVICES
The sound devices, by the names that
.B /DEVICE:
takes:
.B pealwire /DEVICE:usb /CLOSE
rings on the USB speaker.
)";
    return page;
}

std::string bash_completion() {
    std::string names;
    // Each name brings its own leading space, so the list can follow "for name in" directly. The
    // slash is dropped because the script puts back whichever of / and - the user typed.
    for (const std::string& name : completion_switches()) names += " " + name.substr(1);
    std::string long_names;
    for (const std::string& name : completion_long_options()) long_names += " " + name;
    // The long options are matched before nocasematch is switched on, so their case counts; the
    // switches are matched after it, so theirs does not. Typing "-clo" sets lead to "-", matches
    // CLOSE against "clo" and offers "-CLOSE". An empty word is treated as "/", which offers the
    // whole list. nocasematch belongs to the user's shell and not to the function, so its setting
    // is saved with shopt -p and run again at the end; a return added between the two would leave
    // it changed.
    return "# bash completion for pealwire(1), made at build time from the program's switch "
           "table.\n"
           "_pealwire() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} lead name restore\n"
           "    COMPREPLY=()\n"
           "    # Switches begin with / or -; codes are numbers, which nothing completes.\n"
           "    [[ -z $cur ]] && cur=/\n"
           "    [[ $cur == [-/]* ]] || return 0\n"
           "    for name in" +
           long_names +
           "; do\n"
           "        [[ $name == \"$cur\"* ]] && COMPREPLY+=(\"$name\")\n"
           "    done\n"
           "    lead=${cur:0:1}\n"
           "    restore=$(shopt -p nocasematch)\n"
           "    shopt -s nocasematch\n"
           "    for name in" +
           names +
           "; do\n"
           "        [[ $name == \"${cur:1}\"* ]] && COMPREPLY+=(\"$lead$name\")\n"
           "    done\n"
           "    $restore\n"
           "}\n"
           "complete -F _pealwire pealwire\n";
}

std::string zsh_completion() {
    std::string names;
    // The same two lists as in bash_completion, so a switch added to the tables reaches both
    // shells.
    for (const std::string& name : completion_switches()) names += " " + name.substr(1);
    std::string long_names;
    for (const std::string& name : completion_long_options()) long_names += " " + name;
    // #compdef must stay the first line, since zsh reads it to tie the script to the command.
    // names.substr(1) drops the space before the first name and needs a list that is not empty.
    // The first typed character, or / when there is none, is joined to every name by ${^names[@]}:
    // with "-" typed, CLOSE is offered as -CLOSE. The -M rule lets either letter case match. Long
    // options are added when the word begins with a hyphen, after a bare -- that keeps compadd
    // from reading them as its own options.
    return "#compdef pealwire\n"
           "# zsh completion for pealwire(1), made at build time from the program's switch "
           "table.\n"
           "local -a names\n"
           "names=(" +
           names.substr(1) +
           ")\n"
           "# Switches begin with / or -; codes are numbers, which nothing completes.\n"
           "local lead=${PREFIX[1]:-/}\n"
           "[[ $lead == [-/] ]] || return 1\n"
           "[[ $PREFIX == -* ]] && compadd --" +
           long_names +
           "\n"
           "compadd -M 'm:{a-zA-Z}={A-Za-z}' -- \"${lead}${^names[@]}\"\n";
}
