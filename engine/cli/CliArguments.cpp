/*
 * Turns a command line into the engine's option set plus the input, output and help requests, and
 * renders the help text from the engine's option table. Parsing starts from the set made from the
 * table. The command line's own defaults go in next, then each tag as it appears. Help and version
 * requests skip the range checks and the file names; otherwise every bound is checked before the
 * input, output and password are taken. On any failure the error text is set and parsing stops at
 * once, leaving the set as far as it got.
 */
#include "engine/cli/CliArguments.h"

#include <cstring>

#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsOptions.h"

namespace {

const char* TypeName(int type) {
    switch (type) {
        case ETS_TAG_BOOLEAN:
            return "boolean";
        case ETS_TAG_INTEGER:
            return "integer";
        case ETS_TAG_DOUBLE:
            return "double";
        case ETS_TAG_STRING:
            return "string";
        case ETS_TAG_SINGLE_CHOICE:
            return "choice";
        case ETS_TAG_MULTI_CHOICE:
            return "choices";
        case ETS_TAG_ALIAS:
            return "preset";
        case ETS_TAG_POINTER:
            return "address";
        default:
            return "?";
    }
}

// Always adds one space after the padding, so a text at or past the width still stays apart from
// the next column.
std::string Pad(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text + " ";
}

// Words of a text laid into lines of at most `width` characters, each after `indent`.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
    std::string out;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        // Runs of spaces produce empty words, which are dropped, so the output has single spaces
        // only.
        if (word.empty()) continue;
        // A word is never split, and one longer than the room sits alone on an overlong line. With
        // indent 34 and width 96, a line holds up to 62 characters.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

const size_t kDetailIndent = 34;
const size_t kHelpWidth = 96;

std::string TagLine(const EtsTagDefinition& row) {
    // The columns are name 31, type 8 and value 20, each followed by a space, so a label starts at
    // column 2+32+9+21 = 64 when the texts fit; detail lines start at 34.
    std::string line = "  " + Pad(std::string("-") + row.name, 31) + Pad(TypeName(row.type), 8);
    std::string value;
    if (row.type == ETS_TAG_ALIAS) {
        value = "(no value)";
    } else if (row.type == ETS_TAG_POINTER) {
        value = "(programs only)";
    } else if (std::strcmp(row.name, "o") == 0) {
        // The table's "out.pdf" is never used here: see CliDefaultOutput.
        value = std::string("default <stem>") + kCliOutputSuffix;
    } else if (const CliDefault* own = FindCliDefault(row.name)) {
        // A command-line default is shown in place of the table's, because ParseCliArguments puts
        // it into the set before any argument.
        value = std::string("default ") + own->value;
    } else {
        // A missing or empty default shows as two quote marks.
        value = std::string("default ") +
                (row.defaultValue && row.defaultValue[0] ? row.defaultValue : "\"\"");
    }
    line += Pad(value, 20);
    line += row.label ? row.label : "";
    line += "\n";
    if (std::strcmp(row.name, "o") == 0) {
        line += Wrapped("without OUTPUT or -o: in INPUT's folder, never replacing a file there",
                        kDetailIndent, kHelpWidth);
    }
    if (row.valid) line += std::string(kDetailIndent, ' ') + "values: " + row.valid + "\n";
    // Tags with a bound also show its range, the same text the out-of-range error quotes.
    if (const EtsOptionBound* bound = ets_option_bound(row.name))
        line += Wrapped(std::string("values: ") + bound->range, kDetailIndent, kHelpWidth);
    if (row.type == ETS_TAG_ALIAS && row.alias && row.alias[0])
        line += std::string(kDetailIndent, ' ') + "sets: " + row.alias + "\n";
    if (row.description && row.description[0])
        line += Wrapped(std::string("note: ") + row.description, kDetailIndent, kHelpWidth);
    return line;
}

const EtsTagDefinition* FindRow(const std::string& name) {
    // The table ends with a row whose name is null.
    for (const EtsTagDefinition* row = ets_option_table(); row->name; ++row) {
        if (name == row->name) return row;
    }
    return nullptr;
}

// "-help" names a tag with or without its dash; "usage" (what -h stands for) lists them all.
std::string HelpTagName(const std::string& given) {
    // A lone "-" is kept as it is, since there is no name after its dash.
    return given.size() > 1 && given[0] == '-' ? given.substr(1) : given;
}

}  // namespace

std::string CliHelpText(const std::string& onlyTag) {
    const std::string name = HelpTagName(onlyTag);
    // An empty name, "usage", or a name not in the table gives the full listing.
    if (!name.empty() && name != "usage") {
        if (const EtsTagDefinition* row = FindRow(name)) return TagLine(*row);
    }
    std::string text =
        "Usage: pdfkompax-cli [-Tag value ...] INPUT [OUTPUT]\n"
        "Makes the PDF file INPUT smaller and writes it to OUTPUT (or the -o tag's file);\n"
        "without either, to INPUT's folder as <stem>" +
        std::string(kCliOutputSuffix) +
        ", never replacing a file.\n"
        "Presets take no value; -password is tried as owner and as user password.\n"
        "-v true: detail messages and every reading-library message.\n"
        "A cross-reference stream is written unless -WriteXRefStream false asks for a\n"
        "classic table (every object then in the open, so the file may grow).\n"
        "-h, -help, --help: this list; -help Tag: one tag; --version: the version.\n"
        "Exit status: 0 done, 1 bad arguments or option values, 2 cancelled, 3 scanning\n"
        "failed, 4 cannot write, 5 not permitted (password), 6 cannot open the input,\n"
        "7 out of memory, 8 internal error.\n\nTags:\n";
    for (const EtsTagDefinition* row = ets_option_table(); row->name; ++row) text += TagLine(*row);
    return text;
}

CliArguments ParseCliArguments(int argc, const char* const* argv) {
    CliArguments args;
    args.tags.reset(etsopt_initialize(ets_option_table(), 0));
    if (!args.tags) {
        // The table is the program's own and sound: only memory can be missing.
        args.error = "cannot make the engine's option set";
        args.outOfMemory = true;
        return args;
    }
    EtsTagSet* set = args.tags.get();
    // Copies the set's own report of a refused value, including whether memory ran out.
    auto refused = [&args, set] {
        args.outOfMemory = set->outOfMemory;
        args.error = set->message;
    };
    // A refused default ends parsing before any argument is looked at.
    for (const CliDefault* own = CliOptionDefaults(); own->name; ++own) {
        if (etsopt_put(set, own->name, own->value) != 0) {
            refused();
            return args;
        }
    }
    std::string positional[2];
    int positionals = 0;
    bool tagsEnded = false;
    bool outputTag = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // After "--", every argument is a file name, even one starting with a dash.
        if (!tagsEnded && arg == "--") {
            tagsEnded = true;
            continue;
        }
        if (!tagsEnded && arg == "--help") {
            args.help = true;
            continue;
        }
        if (!tagsEnded && arg == "--version") {
            args.version = true;
            continue;
        }
        // A lone "-" or any text without a leading dash is a file name; at most two are taken, the
        // input first, then the output.
        if (tagsEnded || arg.size() < 2 || arg[0] != '-') {
            if (positionals == 2) {
                args.error = "too many file names: '" + arg + "'";
                return args;
            }
            positional[positionals++] = arg;
            continue;
        }
        const std::string name = arg.substr(1);
        // Looked up in the set, so only the table's tags are accepted.
        const EtsTag* tag = etsopt_find(set, name.c_str());
        if (!tag) {
            args.error = "unknown tag '" + arg + "'";
            return args;
        }
        if (name == "help") {
            // The value is optional here: "-help" alone lists every tag.
            args.help = true;
            // The next argument is taken as the tag to describe when it has no dash, or when the
            // name after its dash is a table row. So "-help -o" describes -o, "-help -x" leaves
            // "-x" to be parsed as a tag, and "-help in.pdf" is an error.
            if (i + 1 < argc && argv[i + 1] &&
                (argv[i + 1][0] != '-' || FindRow(argv[i + 1] + 1))) {
                args.helpTag = argv[++i];
                const std::string asked = HelpTagName(args.helpTag);
                if (asked != "usage" && !FindRow(asked)) {
                    args.help = false;
                    args.error = "-help: unknown tag '" + args.helpTag + "'";
                    return args;
                }
            }
            continue;
        }
        if (tag->type == ETS_TAG_POINTER) {
            args.error = "tag '" + arg + "' holds an address and cannot be set from text";
            return args;
        }
        if (tag->type == ETS_TAG_ALIAS) {
            // -h is a preset that asks for help instead of setting anything.
            if (name == "h") {
                args.help = true;
                continue;
            }
            // Other presets are switched on by putting "1"; they take no value, so the next
            // argument is read afresh.
            if (etsopt_put(set, name.c_str(), "1") != 0) {
                refused();
                return args;
            }
            continue;
        }
        // Every other tag takes the next argument as its value, even one starting with a dash; "-o
        // -x" sets -o to "-x".
        if (i + 1 >= argc || !argv[i + 1]) {
            args.error = "missing value for tag '" + arg + "'";
            return args;
        }
        const char* value = argv[++i];
        if (etsopt_put(set, name.c_str(), value) != 0) {
            refused();
            return args;
        }
        // Remembered because the set's "o" value alone cannot tell a given -o from its table
        // default.
        if (name == "o") outputTag = true;
    }
    // Help and version answer before any range or file check, so "-h" needs no input file.
    if (args.help || args.version) return args;
    // Values the engine would refuse only once the run starts, named here with their range.
    for (const EtsOptionBound* bound = ets_option_bounds(); bound->tag; ++bound) {
        if (!ets_option_within(set, *bound)) {
            const char* value = etsopt_get_string(set, bound->tag);
            args.error = std::string("-") + bound->tag + " " + (value ? value : "") +
                         " is out of range: it takes " + bound->range;
            return args;
        }
    }
    if (positionals == 0) {
        args.error = "no input file";
        return args;
    }
    args.input = positional[0];
    const char* tagged = etsopt_get_string(set, "o");
    if (positionals == 2) {
        // A positional output and -o may both be given only when they are the same text.
        if (outputTag && positional[1] != tagged) {
            args.error = "two different outputs: '" + positional[1] + "' and -o '" +
                         std::string(tagged) + "'";
            return args;
        }
        args.output = positional[1];
        args.outputNamed = true;
    } else if (outputTag) {
        args.output = tagged ? tagged : "";
        args.outputNamed = true;
    } else {
        // With neither, the output name is derived from the input's name and is not marked as
        // named.
        args.output = CliDefaultOutput(args.input);
    }
    // An empty -o value or an empty positional output ends here.
    if (args.output.empty()) args.error = "no output file";
    args.verbose = etsopt_get_bool(set, "v");
    const char* password = etsopt_get_string(set, "password");
    // A null string in the set becomes an empty password.
    args.password = password ? password : "";
    return args;
}
