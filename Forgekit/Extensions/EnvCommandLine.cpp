/*
 * Parses env's argument list into an EnvCommandLine and applies it to an environment.
 * readEnvCommandLine consumes the arguments from a deque, matching options against the longOptions
 * table or the shortOption switch and handing each to one apply lambda. Each -S value is split by
 * splitString and pushed onto the front of the deque, so its words are read as further arguments.
 * After the options come an optional "-", the NAME=VALUE settings and the command, followed by
 * checks of combinations env rejects. environmentAfter then clears, unsets and sets entries in
 * that order.
 */
#include "Forgekit/Extensions/EnvCommandLine.h"

#include "Forgekit/ProcessUtil/EnvironmentBlock.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string_view>

namespace forgekit {

namespace {

QString quoted(std::string_view text) {
    return QStringLiteral("\"") + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) +
           QStringLiteral("\"");
}

// Every message starts with "env ", as in "env needs a value for -C".
Failed<QString> envRefuses(const QString& why) {
    return Failed{QStringLiteral("env ") + why};
}

// A value is either absent, required (after "=" or as the next argument), or taken only when
// attached with "=".
enum class Takes { nothing, value, optionalValue };

struct LongOption {
    std::string_view name;
    Takes takes;
    char shortName; // 0: none
};

// env's long options, in its own order.
constexpr LongOption longOptions[] = {
    {"block-signal", Takes::optionalValue, 0},
    {"chdir", Takes::value, 'C'},
    {"debug", Takes::nothing, 'v'},
    {"default-signal", Takes::optionalValue, 0},
    {"help", Takes::nothing, 0},
    {"ignore-environment", Takes::nothing, 'i'},
    {"ignore-signal", Takes::optionalValue, 0},
    {"list-signal-handling", Takes::nothing, 0},
    {"null", Takes::nothing, '0'},
    {"split-string", Takes::value, 'S'},
    {"unset", Takes::value, 'u'},
    {"version", Takes::nothing, 0},
};

// The short options and whether each takes a value.
std::optional<Takes> shortOption(char c) {
    // Only these six letters are accepted; the signal options have no short form, so any other
    // letter is refused.
    switch (c) {
    case 'C':
    case 'S':
    case 'u':
        return Takes::value;
    case 'i':
    case 'v':
    case '0':
        return Takes::nothing;
    default:
        return std::nullopt;
    }
}

// Names in ${NAME} are ASCII: a letter or underscore first, then letters, digits or underscores.
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameCharacter(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// `text` split as -S splits it, ${NAME} taken from `environment`.
Fallible<std::vector<std::string>> splitString(std::string_view text,
                                               const std::vector<std::string>& environment) {
    // single and dual track open quotes; both must be closed by the end or the string is refused.
    std::vector<std::string> words;
    bool single = false;
    bool dual = false;
    // The next character begins a new argument.
    bool separated = true;
    // Opens a new word only after a separator, so adjacent characters, quotes and expansions join
    // one word.
    const auto startArgument = [&] {
        if (separated) {
            words.emplace_back();
            separated = false;
        }
    };
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        switch (c) {
        // A quote opens a word even when nothing follows it: "a '' b" yields "a", "" and "b". A
        // single quote inside double quotes falls through and is appended.
        case '\'':
            if (dual)
                break;
            single = !single;
            startArgument();
            ++at;
            continue;
        case '"':
            if (single)
                break;
            dual = !dual;
            startArgument();
            ++at;
            continue;
        // Unquoted whitespace ends the word, and the whole run is skipped at once.
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            if (single || dual)
                break;
            separated = true;
            while (at < text.size() &&
                   std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos)
                ++at;
            continue;
        // "#" starts a comment only where a new argument would begin (the start, or after
        // whitespace or \_); in "a#b" it is literal.
        case '#':
            if (!separated)
                break;
            at = text.size();
            continue;
        case '\\': {
            // Within single quotes only \\ and \' are escapes.
            if (single && (at + 1 >= text.size() || (text[at + 1] != '\\' && text[at + 1] != '\'')))
                break;
            // Outside single quotes a trailing backslash is refused. Inside them it was already
            // appended literally above, and the unclosed quote then fails.
            if (at + 1 >= text.size())
                return envRefuses(QStringLiteral("finds a backslash at the end of its -S string"));
            // Steps onto the escaped character; for the five listed characters the break appends
            // it as is.
            c = text[++at];
            switch (c) {
            case '"':
            case '#':
            case '$':
            case '\'':
            case '\\':
                break;
            // Outside double quotes \_ separates arguments like whitespace; inside them it becomes
            // a space.
            case '_':
                if (!dual) {
                    separated = true;
                    ++at;
                    continue;
                }
                c = ' ';
                break;
            // \c drops the rest of the string.
            case 'c':
                if (dual)
                    return envRefuses(QStringLiteral("finds \\c in double quotes in its -S string"));
                at = text.size();
                continue;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'v':
                c = '\v';
                break;
            default:
                return envRefuses(QStringLiteral("does not know the escape \\") +
                                  QString::fromUtf8(&text[at], 1) + QStringLiteral(" in its -S string"));
            }
            break;
        }
        // Outside single quotes, "$" must begin ${NAME} closed by "}"; a lone "$" or "$NAME"
        // fails.
        case '$': {
            if (single)
                break;
            // end first points at the name's first character, which must exist and be a name
            // start.
            std::size_t end = at + 2;
            if (text.substr(at, 2) != "${" || end >= text.size() || !isNameStart(text[end]))
                return envRefuses(QStringLiteral("expands only ${NAME} in its -S string, not ") +
                                  quoted(text.substr(at)));
            while (end < text.size() && isNameCharacter(text[end]))
                ++end;
            if (end >= text.size() || text[end] != '}')
                return envRefuses(QStringLiteral("expands only ${NAME} in its -S string, not ") +
                                  quoted(text.substr(at)));
            const std::string name(text.substr(at + 2, end - at - 2));
            // An unset variable adds nothing and opens no word: "a ${X} b" with X unset yields "a"
            // and "b", and "${HOME}x" with HOME=/root yields "/rootx".
            if (const auto value = variableValueIn(environment, name)) {
                startArgument();
                words.back().append(value->constData(), static_cast<std::size_t>(value->size()));
            }
            at = end + 1;
            continue;
        }
        default:
            break;
        }
        startArgument();
        words.back().push_back(c);
        ++at;
    }
    if (single || dual)
        return envRefuses(QStringLiteral("finds no closing quote in its -S string"));
    return words;
}

} // namespace

Fallible<EnvCommandLine> readEnvCommandLine(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& environment) {
    EnvCommandLine result;
    // A deque, because -S inserts its words at the front, ahead of the arguments still unread.
    std::deque<std::string> left(arguments.begin(), arguments.end());
    // -0 only decides the final check that no program is run, so it is kept apart from the result.
    bool nullEnds = false;
    // Applies the option `option` (its short name, or its long one) with `value`.
    const auto apply = [&](std::string_view option,
                           const std::optional<std::string>& value) -> std::optional<QString> {
        // *value is read only for C, S and u, whose Takes::value guarantees the value was filled
        // before apply.
        if (option == "C" || option == "chdir") {
            result.workingDirectory = *value;
        } else if (option == "S" || option == "split-string") {
            auto words = splitString(*value, environment);
            if (!words)
                return words.failure();
            // For "-S '-i prog' x" the deque becomes "-i", "prog", "x", and "-i" is then read as
            // an option.
            left.insert(left.begin(), words->begin(), words->end());
        } else if (option == "u" || option == "unset") {
            result.unset.push_back(*value);
        } else if (option == "i" || option == "ignore-environment") {
            result.ignoreEnvironment = true;
        } else if (option == "v" || option == "debug") {
            result.debug = true;
        } else if (option == "0" || option == "null") {
            nullEnds = true;
        } else {
            // Only the signal options reach here, since help and version return earlier. They are
            // kept as "--block-signal=INT" when given a value, else as "--default-signal".
            result.signalOptions.push_back("--" + std::string(option) +
                                           (value ? "=" + *value : std::string()));
        }
        return std::nullopt;
    };
    while (!left.empty()) {
        // Copied because the front is popped below and -S may insert before it.
        const std::string word = left.front();
        if (word == "--") {
            left.pop_front();
            break;
        }
        // A lone "-", an empty word or any word not starting with '-' ends the options and stays
        // unread.
        if (word.size() < 2 || word[0] != '-')
            break;
        left.pop_front();
        if (word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            const std::string_view given = std::string_view(word).substr(
                2, equals == std::string::npos ? std::string::npos : equals - 2);
            // The option of that name, else the only one whose name begins so.
            const LongOption* found = nullptr;
            int prefixed = 0;
            // An exact name resets the count to one and stops. Otherwise each prefix match counts:
            // "--de" matches debug and default-signal and is ambiguous, while "--ch" finds chdir.
            for (const LongOption& option : longOptions) {
                if (option.name == given) {
                    found = &option;
                    prefixed = 1;
                    break;
                }
                if (option.name.starts_with(given) && ++prefixed == 1)
                    found = &option;
            }
            if (prefixed > 1)
                return envRefuses(QStringLiteral("finds the option ") + quoted(word) +
                                  QStringLiteral(" ambiguous"));
            if (!found)
                return envRefuses(QStringLiteral("does not know the option ") + quoted(word));
            std::optional<std::string> value;
            // An optionalValue option without "=" gets no value, even when an argument follows.
            if (equals != std::string::npos) {
                if (found->takes == Takes::nothing)
                    return envRefuses(QStringLiteral("takes no value for ") + quoted(word));
                value = word.substr(equals + 1);
            } else if (found->takes == Takes::value) {
                if (left.empty())
                    return envRefuses(QStringLiteral("needs a value for ") + quoted(word));
                value = left.front();
                left.pop_front();
            }
            // Stops at once with an empty command; the remaining arguments are not read or
            // checked.
            if (found->name == "help" || found->name == "version") {
                result.command.clear();
                return result;
            }
            if (auto failed = apply(found->name, value))
                return Failed{*failed};
            continue;
        }
        // Each letter of a cluster such as "-iv" is applied in turn. A value-taking letter takes
        // the rest of the word ("-uFOO" unsets FOO) or, when last, the next argument.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const auto takes = shortOption(word[at]);
            if (!takes)
                return envRefuses(QStringLiteral("does not know the option -") +
                                  QString::fromUtf8(&word[at], 1));
            std::optional<std::string> value;
            if (*takes == Takes::value) {
                if (at + 1 < word.size()) {
                    value = word.substr(at + 1);
                } else if (!left.empty()) {
                    value = left.front();
                    left.pop_front();
                } else {
                    return envRefuses(QStringLiteral("needs a value for -") +
                                      QString::fromUtf8(&word[at], 1));
                }
            }
            if (auto failed = apply(std::string_view(&word[at], 1), value))
                return Failed{*failed};
            // The value used up the rest of the word, so no letters remain.
            if (value)
                break;
        }
    }
    // Only one "-" is taken; a second one becomes the command.
    if (!left.empty() && left.front() == "-") {
        result.ignoreEnvironment = true;
        left.pop_front();
    }
    // Checked once all options are read: an empty name or one holding '=', as in "-u A=B", is
    // refused.
    for (const std::string& name : result.unset) {
        if (name.empty() || name.find('=') != std::string::npos)
            return envRefuses(QStringLiteral("cannot unset ") + quoted(name));
    }
    // Only leading words with '=' are settings: "A=1 prog B=2" sets A=1 and runs "prog B=2".
    while (!left.empty() && left.front().find('=') != std::string::npos) {
        result.settings.push_back(left.front());
        left.pop_front();
    }
    result.command.assign(left.begin(), left.end());
    if (result.command.empty() && result.workingDirectory)
        return envRefuses(QStringLiteral("needs a program to run with -C"));
    if (!result.command.empty() && nullEnds)
        return envRefuses(QStringLiteral("runs no program with -0"));
    return result;
}

// Works on its own copy of environment. Unsetting before setting means "-u A A=1" leaves A=1.
std::vector<std::string> environmentAfter(const EnvCommandLine& command,
                                          std::vector<std::string> environment) {
    if (command.ignoreEnvironment)
        environment.clear();
    for (const std::string& name : command.unset)
        removeVariable(environment, name);
    for (const std::string& setting : command.settings) {
        // Every setting from readEnvCommandLine holds '=', so the name ends before its first one.
        const std::string_view name = std::string_view(setting).substr(0, setting.find('='));
        const auto same = std::find_if(environment.begin(), environment.end(), [&](const std::string& entry) {
            return isEntryOfVariable(entry, name);
        });
        // Only the first entry of the variable is replaced; any later entries of the same name
        // stay.
        if (same != environment.end())
            *same = setting;
        else
            environment.push_back(setting);
    }
    return environment;
}

} // namespace forgekit
