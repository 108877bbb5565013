// The real program on an X server: started by hand, its main window maps with the program's icon and the
// class its desktop entry names; SIGTERM then ends it with status 0.

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace {

const QString binary = QStringLiteral(DAWNBOX_BINARY_PATH);

std::optional<std::string> missingTool(const QString& name) {
    if (QStandardPaths::findExecutable(name).isEmpty())
        return name.toStdString() + " (from x11-utils)";
    return std::nullopt;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The ids of the top-level windows titled exactly "Dawnbox" that belong to `pid`.
QStringList dawnboxWindows(qint64 pid) {
    QStringList windows;
    static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"Dawnbox\":"),
                                         QRegularExpression::MultilineOption);
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (auto match = line.globalMatch(tree); match.hasNext();) {
        const QString id = match.next().captured(1);
        const QString owner =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID")});
        if (owner.trimmed().endsWith(QStringLiteral(" = ") + QString::number(pid)))
            windows << id;
    }
    return windows;
}

bool isViewable(const QString& id) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
        .contains(QStringLiteral("Map State: IsViewable"));
}

TEST(MainWindowOnX11, MapsAndSigtermExitsWithZero) {
    DAWNBOX_REQUIRE(testsupport::missingDisplay());
    DAWNBOX_REQUIRE(missingTool(QStringLiteral("xwininfo")));
    DAWNBOX_REQUIRE(missingTool(QStringLiteral("xprop")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("login"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    QProcess dawnbox;
    dawnbox.setProcessEnvironment(environment);
    dawnbox.setStandardOutputFile(testsupport::testRoot() + QStringLiteral("/dawnbox.out"));
    dawnbox.setStandardErrorFile(testsupport::testRoot() + QStringLiteral("/dawnbox.err"));
    dawnbox.start(binary, {});
    ASSERT_TRUE(dawnbox.waitForStarted(20000));
    const qint64 pid = dawnbox.processId();

    QStringList windows;
    const bool mapped = testsupport::pumpUntil(
        [&] {
            windows = dawnboxWindows(pid);
            return windows.size() == 1 && isViewable(windows.front());
        },
        20000);
    EXPECT_TRUE(mapped)
        << "windows: " << windows.join(u' ').toStdString() << "\n"
        << testsupport::readFile(testsupport::testRoot() + QStringLiteral("/dawnbox.err")).toStdString();
    // The item folder is made as the program starts, not necessarily before the window maps.
    EXPECT_TRUE(testsupport::pumpUntil(
        [] { return QDir(QDir::homePath() + QStringLiteral("/Startup")).exists(); }, 20000));

    // Run from the build, with no icon theme that knows it, the window still carries the program's icon;
    // and its class is the one the desktop entry names, so that task bars group it under that entry.
    if (windows.size() == 1) {
        const QString icon = run(QStringLiteral("xprop"),
                                 {QStringLiteral("-id"), windows.front(), QStringLiteral("_NET_WM_ICON")});
        EXPECT_TRUE(icon.contains(QStringLiteral("Icon ("))) << icon.left(200).toStdString();
        // Window icons are drawn small: the window carries the sizes up to 128 pixels, not the large ones.
        std::set<int> sizes;
        static const QRegularExpression iconSize(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)"));
        for (auto found = iconSize.globalMatch(icon); found.hasNext();)
            sizes.insert(found.next().captured(1).toInt());
        EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128}));
        const QString wmClass = run(QStringLiteral("xprop"),
                                    {QStringLiteral("-id"), windows.front(), QStringLiteral("WM_CLASS")});
        static const QRegularExpression classes(QStringLiteral("= \"([^\"]*)\", \"([^\"]*)\""));
        const QRegularExpressionMatch match = classes.match(wmClass);
        ASSERT_TRUE(match.hasMatch()) << wmClass.toStdString();
        const QString entry = QString::fromUtf8(testsupport::readFile(QStringLiteral(DAWNBOX_DESKTOP_ENTRY)));
        static const QRegularExpression startupClass(QStringLiteral("^StartupWMClass=(.*)$"),
                                                     QRegularExpression::MultilineOption);
        const QRegularExpressionMatch named = startupClass.match(entry);
        ASSERT_TRUE(named.hasMatch()) << "the desktop entry names the windows' class";
        EXPECT_EQ(named.captured(1), match.captured(2));
    }

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const bool ended = dawnbox.waitForFinished(20000);
    if (!ended) {
        dawnbox.kill();
        dawnbox.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(dawnbox.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dawnbox.exitCode(), 0);
}

} // namespace
