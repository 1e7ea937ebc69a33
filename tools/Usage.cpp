// SPDX-License-Identifier: Apache-2.0
#include "Usage.h"

#include <cstddef>

namespace zorv {
namespace check {

namespace {

// Builds the --help text and the manual page from the same string tables. helpText() breaks the
// paragraphs into lines with wrap(), while manPage() leaves the filling of lines to the man
// formatter and passes the text through roff() so that it is not taken for markup. Both walk the
// description, the options and the exit statuses in table order, so an entry added to a table
// shows up in both. They share constant data alone and may be called in any order.
const char kSynopsis[] = "zorv-pmi-check [OPTIONS] FILE...";
const char kSummary[] = "check PMI XML files written by ZORVXercesUtils";

// Adjacent literals join into one paragraph and a comma ends it, so the space before a closing
// quote is what keeps two words apart. Keep line breaks out of the text: wrap() would count one as
// an ordinary character, and roff() guards just the first character of a paragraph. The bounds are
// written as words, not taken from constants, so a changed bound needs its sentence changed by
// hand.
const char* const kDescription[] = {
    "Validates each FILE against the schema of the PMI files that ZORVXercesUtils writes, and reports the "
    "annotations, leaders, captures and cameras it holds, and findings, each as FILE:LINE:COLUMN: KIND: PATH: "
    "MESSAGE: plane normals and directions that are not unit vectors, infinite or not-a-number values, "
    "captures without a camera, annotations without display information, angle dimensions of a sub-type "
    "that is scaled as a length, cameras whose up direction is not at right angles to their view or whose "
    "direction is zero, leaders of zero length, and two dimensions or datum targets of one name (among the "
    "first 100000 names). A FILE of - reads standard input. Each file gets its own report.",
    "Files are read as a stream, in memory bounded by what is reported. A NUL character or a byte that is not "
    "UTF-8 in a UTF-8 file makes it not well-formed where it is. A file with a document type declaration, "
    "nesting deeper than 64 elements, an attribute value longer than 10000000 characters, more than 64 "
    "attributes on an element, more than 1024 distinct element and attribute names, more than 32 "
    "namespaces or an annotation or capture of more than 100000 elements is not valid, refused at the first one past "
    "the bound. Element paths in findings are cut "
    "at 512 bytes; control characters from the file are escaped in text output.",
    // Parenthesised: one paragraph written on two lines, not two paragraphs
    // with a comma missing.
    ("Options that take a value accept it as --OPTION VALUE or --OPTION=VALUE. On a terminal, a file that "
     "takes more than a second to read shows its progress on standard error."),
};

const char* const kExitStatus[] = {
    "0: every file is valid and has no findings.",
    "1: every file is valid, and some have findings.",
    ("2: some file is not valid against the schema (or was refused past a bound), a report could not be "
     "written, or the command line is wrong."),
    "3: some file is not well-formed, empty or unreadable, or the schema cannot be found or used.",
    "The status is the worst over all files.",
};

// Breaks a paragraph into lines of at most `width` characters, each
// starting with `indent`.
std::string wrap(const std::string& text, std::size_t indent, std::size_t width)
{
    // Fills lines greedily, word by word. Widths count bytes and include the indent, so an indent
    // of 6 and a width of 78 leave 72 for the words. An empty text gives an empty result, without
    // a line break.
    std::string out;
    std::string line(indent, ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word: at width 78 a line of 70 still takes a word of 7 (70
        // + 1 + 7 = 78), while a word of 8 starts a new line. The first test lets a word longer
        // than the width stand on a line of its own, with no empty line put out before it.
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.assign(indent, ' ');
        }
        if (line.size() > indent)
            line += ' ';
        line += word;
        start = end + 1;
    }
    if (line.size() > indent)
        out += line + '\n';
    return out;
}

// man(7) text: a leading dot or quote would be read as a request, and a
// backslash and a hyphen have their own meanings.
std::string roff(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Done after the loop, or the backslash put in here would itself be escaped. The \& prints
    // nothing, but the dot or quote is then no longer first on its line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

} // namespace

// The extern declaration in Usage.h gives this const table external linkage. An option without a
// value has an empty argument, not a null one, since both writers read its first character.
const OptionText kOptionTexts[] = {
    {"--schema", "PATH",
     "The schema to validate against. By default the installed ZORVPMI.xsd, found relative to this program, "
     "at ../share/ZORVXercesUtils/ZORVPMI.xsd from its directory; nowhere else."},
    {"--json", "", "Print one JSON document for all files instead of the text reports."},
    {"--quiet, -q", "",
     "Print no report, and on standard error only what fails the run itself (a report that cannot be "
     "written); the exit status tells the outcome."},
    {"--max-findings", "N", "List at most N findings per file; all are counted. A whole number, 100 by default."},
    {"--max-errors", "N",
     "List at most N errors per file, and the refusal that ended a check; all are counted. A whole number, 20 "
     "by default."},
    {"--report", "DIR",
     "Also write a self-contained HTML report of each file into DIR (created if needed), as DIR/NAME.html "
     "with an SVG per picture in it, NAME numbered when two files share it: its counts and "
     "findings, a default isometric view and a picture of every saved view, drawn through the view's camera "
     "and captioned with the camera's name and kind. Labels are composed as a drawing shows them; an "
     "annotation whose display plane is edge-on to the view is drawn faded; hovering one shows its values "
     "and its path; each picture has an axis triad. Each file is written new and renamed into place, never "
     "through an existing link. At most 20000 annotations, 64 views and 64 leaders of an annotation are "
     "drawn, and a page's pictures draw 400000 elements between them; the rest is counted in the captions. An "
     "invalid file shows what was read before its first error."},
    {"--version, -V", "", "Print the program's name and version and exit."},
    {"--help, -h", "", "Print this help and exit."},
};
// Counted here, where the table's size is known: Usage.h declares the array without a bound, so
// sizeof cannot be applied to it elsewhere.
const std::size_t kOptionCount = sizeof kOptionTexts / sizeof kOptionTexts[0];

std::string helpText(const std::string& version)
{
    std::string out = std::string("Usage: ") + kSynopsis + "\n" + "zorv-pmi-check " + version + ": " + kSummary +
                      ".\n\n";
    // The help is wrapped at 78 columns, so that it fits a terminal of 80
    // with the margin that man pages keep.
    for (const char* p : kDescription)
        out += wrap(p, 0, 78) + '\n';
    out += "Options:\n";
    for (const OptionText& o : kOptionTexts) {
        out += std::string("  ") + o.name + (*o.argument ? std::string(" ") + o.argument : std::string()) + '\n';
        out += wrap(o.text, 6, 78);
    }
    out += "\nExit status:\n";
    for (const char* p : kExitStatus)
        out += wrap(p, 2, 78);
    return out;
}

std::string manPage(const std::string& version)
{
    std::string out = ".TH ZORV-PMI-CHECK 1 \"\" \"zorv-pmi-check " + version + "\" \"User Commands\"\n";
    out += ".SH NAME\nzorv\\-pmi\\-check \\- " + roff(kSummary) + "\n";
    // The synopsis is written out again with its fonts, as kSynopsis is plain text for --help;
    // change the two together.
    out += ".SH SYNOPSIS\n.B zorv\\-pmi\\-check\n[\\fIOPTIONS\\fR] \\fIFILE\\fR...\n";
    out += ".SH DESCRIPTION\n";
    for (const char* p : kDescription)
        out += ".PP\n" + roff(p) + '\n';
    out += ".SH OPTIONS\n";
    for (const OptionText& o : kOptionTexts) {
        // man(7) takes the line after .TP as the tag and what follows as its indented text, hence
        // the line break before the description.
        out += ".TP\n\\fB" + roff(o.name) + "\\fR" +
               (*o.argument ? std::string(" \\fI") + o.argument + "\\fR" : std::string()) + '\n' + roff(o.text) + '\n';
    }
    out += ".SH EXIT STATUS\n";
    for (const char* p : kExitStatus)
        out += ".PP\n" + roff(p) + '\n';
    return out;
}

} // namespace check
} // namespace zorv
