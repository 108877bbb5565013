/*
 * Decides before anything starts whether a command line runs the program, prints the usage or
 * version, or is refused. `readCommandLineOptions` scans the arguments in order. It skips
 * non-options and Qt's own options, and the first help, version or unknown option ends the scan.
 * `answerCommandLine` turns that request into the text to print, where to print it, and an exit
 * status. `usageText` is shared by help and the refusal message.
 */
#include "app/shell/CommandLine.h"

#include <array>
#include <string_view>

namespace dawnbox {

namespace {

// The options that Qt takes from a command line (its core, GUI and widgets libraries and the X11 platform),
// each with one dash or two; those that take a value take the argument after them, or the text after "=".
constexpr std::array<std::string_view, 17> qtOptionsWithValue = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "session",       "qwindowgeometry",
    "geometry",      "qwindowtitle",
    "title",         "qwindowicon",
    "icon",          "style",
    "stylesheet",    "display",
    "name",          "visual",
    "qmljsdebugger",
};
// Flags take no value, so one written with "=" attached, such as "-reverse=1", is not accepted as
// a flag and ends up refused.
constexpr std::array<std::string_view, 7> qtFlags = {
    "reverse", "testability", "widgetcount", "nograb", "dograb", "qdebug", "qdevel",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, const QString& name) {
    // The names in the tables are plain ASCII, so the QString is compared as Latin-1 bytes against
    // each entry in turn.
    const QByteArray bytes = name.toLatin1();
    for (const std::string_view candidate : names) {
        if (std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())) == candidate)
            return true;
    }
    return false;
}

} // namespace

CommandLineRequest readCommandLineOptions(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Files and a lone "-" are passed over and the scan goes on, so "a.link -h" still asks for
        // the usage.
        if (!argument.startsWith(u'-') || argument == QStringLiteral("-"))
            continue;
        if (argument == QStringLiteral("-h") || argument == QStringLiteral("--help"))
            return {CommandLineRequest::Kind::help, {}};
        if (argument == QStringLiteral("-v") || argument == QStringLiteral("--version"))
            return {CommandLineRequest::Kind::version, {}};
        // Strips one or two dashes, so "--display=:1" becomes "display=:1", where `equals` is 7
        // and `name` is "display". "---x" leaves "-x", which matches no table and is refused.
        const QString option = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        const qsizetype equals = option.indexOf(u'=');
        const QString name = equals < 0 ? option : option.left(equals);
        // When the value is not attached, the next argument is skipped as the value. If
        // "-platform" comes last, `i` passes the end and the loop ends with a run.
        if (contains(qtOptionsWithValue, name)) {
            // "-platform offscreen": the value is the next argument, whatever it begins with.
            if (equals < 0)
                ++i;
            continue;
        }
        if (equals < 0 && contains(qtFlags, name))
            continue;
        // Keeps the argument exactly as typed, dashes and any "=value" included, for the error
        // message.
        return {CommandLineRequest::Kind::refused, argument};
    }
    // No argument decided anything, so the default request applies: `Kind::run` with an empty
    // option.
    return {};
}

QString usageText() {
    return QStringLiteral(
        "Usage: dawnbox [OPTION...] [FILE.link...]\n"
        "\n"
        "Dawnbox starts every item of the item folder (~/Startup unless the settings name another) when you\n"
        "log in, and keeps track of them. Started by hand it opens its window; a second start shows the\n"
        "window of the one that runs and ends. A \".link\" file given opens the address it holds.\n"
        "\n"
        "Options:\n"
        "  -h, --help       print this help and end\n"
        "  -v, --version    print the version and end\n"
        "  Qt's own options: -platform NAME, -display DISPLAY, -session ID, -style NAME, -reverse, ...\n"
        "\n"
        "Environment:\n"
        "  login=true                      started at login (the login entry sets it): launch the items\n"
        "                                  after the start delay, and open the window only when \"Show\n"
        "                                  window at startup\" is on\n"
        "  DAWNBOX_APPEARANCE=light|dark   the light or the dark look, whatever the desktop prefers\n"
        "  DAWNBOX_UPDATE_FEED_URL=URL     the update feed to check (over the setting VandrelFeedURL)\n"
        "  QT_FORCE_STDERR_LOGGING=1       log to standard error rather than the journal\n"
        "  XDG_CONFIG_HOME                 where the settings (com.quietforge.Dawnbox/settings.json) and "
        "the\n"
        "                                  login entry (autostart/) are; ~/.config by default\n"
        "  XDG_RUNTIME_DIR                 where the record of a launch at login and the socket of the\n"
        "                                  running instance are kept\n"
        "  XDG_CACHE_HOME                  where the icons of web links are (dawnbox-favicons/); ~/.cache "
        "by\n"
        "                                  default\n"
        "  TMPDIR                          where the output of the items goes; /tmp by default\n"
        "  SHELL                           the login shell whose environment the items get\n"
        "\n"
        "Exit status: 0 at the end of a run, 2 for an option that neither Dawnbox nor Qt takes.\n");
}

// Help and version go to standard output with status 0. A refusal goes to standard error with the
// usage and status 2. `nullopt` tells the caller to start the program.
std::optional<CommandLineAnswer> answerCommandLine(const QStringList& arguments, const QString& version) {
    const CommandLineRequest request = readCommandLineOptions(arguments);
    switch (request.kind) {
    case CommandLineRequest::Kind::run:
        return std::nullopt;
    case CommandLineRequest::Kind::help:
        return CommandLineAnswer{usageText(), {}, 0};
    case CommandLineRequest::Kind::version:
        return CommandLineAnswer{QStringLiteral("Dawnbox ") + version + u'\n', {}, 0};
    case CommandLineRequest::Kind::refused:
        return CommandLineAnswer{
            {}, QStringLiteral("dawnbox: unknown option '%1'\n\n").arg(request.option) + usageText(), 2};
    }
    // Every case above returns, so this is reached only for a value outside the four kinds.
    return std::nullopt;
}

} // namespace dawnbox
