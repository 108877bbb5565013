/*
 * Tests the bundle information of running programs against fakes: a FakeProvider, installed as the
 * shared BundleInfoProvider, supplies bundles by URL and a list of FakeApplication objects whose
 * fields the tests set directly. The tests check the fallbacks of a bundle's version, name and
 * UI-element flag, the main bundle built from the AppIdentity, cache keys, and the remembering of
 * activation policies and bundles. They also check how a binary's modification time is compared
 * with a launch date, the time limit on file attribute reads, and activateApp called from another
 * thread. The fixture installs the provider before each test and restores the build's identity
 * after it.
 */
#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Dispatch.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <thread>

using namespace forgekit;

namespace {

// Each accessor returns the field the test set; policyReads counts calls of activationPolicy so
// that a test can see how often the code under test asks, and is mutable because the accessor is
// const.
class FakeApplication final : public RunningApplicationInfo {
public:
    pid_t pid = 0;
    std::optional<QString> identifier;
    std::optional<QUrl> url;
    std::optional<QString> localized;
    std::optional<QDateTime> launched;
    ActivationPolicy policy = ActivationPolicy::regular;
    mutable int policyReads = 0;

    pid_t processIdentifier() const override { return pid; }
    std::optional<QString> bundleIdentifier() const override { return identifier; }
    std::optional<QUrl> bundleURL() const override { return url; }
    std::optional<QString> localizedName() const override { return localized; }
    std::optional<QDateTime> launchDate() const override { return launched; }
    ActivationPolicy activationPolicy() const override {
        ++policyReads;
        return policy;
    }
};

class FakeProvider final : public BundleInfoProvider {
public:
    std::map<QUrl, Bundle> bundles;
    std::vector<std::shared_ptr<RunningApplicationInfo>> applications;
    // Counts every lookup, found or not, so that tests can show bundles being remembered; an
    // unknown URL gives nullopt.
    std::atomic<int> bundleReads{0};

    std::optional<Bundle> bundle(const QUrl& url) override {
        ++bundleReads;
        const auto found = bundles.find(url);
        return found == bundles.end() ? std::nullopt : std::optional<Bundle>(found->second);
    }
    QIcon icon(const FilePath&) override { return QIcon(); }
    std::vector<std::shared_ptr<RunningApplicationInfo>> runningApplications() override {
        return applications;
    }
};

class Bundles : public ::testing::Test {
protected:
    // Each test's fixture makes its own FakeProvider, so counts and applications start empty;
    // installing it as the shared provider makes the code under test read from it.
    void SetUp() override { BundleInfoProvider::setShared(provider); }
    // Restores the build's identity, which MainBundleComesFromTheBuildIdentity replaces through
    // AppIdentity::setMain.
    void TearDown() override { AppIdentity::setMain(AppIdentity::fromBuild()); }

    // Appends to the provider's list; lookups by cache key search that list in the order of
    // adding.
    std::shared_ptr<FakeApplication> addApplication(pid_t pid, std::optional<QString> identifier) {
        auto application = std::make_shared<FakeApplication>();
        application->pid = pid;
        application->identifier = std::move(identifier);
        provider->applications.push_back(application);
        return application;
    }

    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
};

Bundle bundleAt(const QString& path, std::optional<QString> executable, QVariantMap info) {
    Bundle bundle;
    bundle.bundleURL = QUrl::fromLocalFile(path);
    if (executable)
        bundle.executableURL = QUrl::fromLocalFile(*executable);
    bundle.infoDictionary = std::move(info);
    return bundle;
}

} // namespace

TEST_F(Bundles, InformationDictionaryValuesAndTheirFallbacks) {
    const QString nameKey = QStringLiteral("CFBundleName");
    const QString versionKey = QStringLiteral("CFBundleShortVersionString");
    const QString uiKey = QStringLiteral("LSUIElement");
    struct Case {
        const char* label;
        Bundle bundle;
        QString version;
        QString name;
        bool uiElement;
    };
    // Expected fallbacks: without a name key the name is the executable's stem ("run-me.sh" gives
    // "run-me"), else the bundle's file name with every ".desktop" removed ("Tool.desktop.desktop"
    // gives "Tool"); without a version key the version is "1.0.0"; values of the wrong type (a
    // number for the name or version, a string for LSUIElement) count as missing.
    const std::vector<Case> cases{
        {"empty", bundleAt(QStringLiteral("/x/My.desktop"), std::nullopt, {}), QStringLiteral("1.0.0"),
         QStringLiteral("My"), false},
        {"extension twice", bundleAt(QStringLiteral("/x/Tool.desktop.desktop"), std::nullopt, {}),
         QStringLiteral("1.0.0"), QStringLiteral("Tool"), false},
        {"executable", bundleAt(QStringLiteral("/x/My.desktop"), QStringLiteral("/opt/my/run-me.sh"), {}),
         QStringLiteral("1.0.0"), QStringLiteral("run-me"), false},
        {"texts",
         bundleAt(QStringLiteral("/x/My.desktop"), QStringLiteral("/opt/my/run"),
                  {{nameKey, QStringLiteral("Mine")}, {versionKey, QStringLiteral("2.4")}, {uiKey, true}}),
         QStringLiteral("2.4"), QStringLiteral("Mine"), true},
        {"wrong types",
         bundleAt(QStringLiteral("/x/My.desktop"), QStringLiteral("/opt/my/run"),
                  {{nameKey, 7}, {versionKey, 2.4}, {uiKey, QStringLiteral("true")}}),
         QStringLiteral("1.0.0"), QStringLiteral("run"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.bundle.version(), c.version);
        EXPECT_EQ(c.bundle.name(), c.name);
        EXPECT_EQ(c.bundle.isUIElement(), c.uiElement);
    }
}

TEST_F(Bundles, MainBundleComesFromTheBuildIdentity) {
    const Bundle built = Bundle::main();
    EXPECT_EQ(built.name(), QStringLiteral("Dawnbox"));
    EXPECT_EQ(built.infoDictionary.value(QStringLiteral("CFBundleIdentifier")).toString(),
              QStringLiteral("com.quietforge.Dawnbox"));
    ASSERT_TRUE(built.executableURL);
    EXPECT_TRUE(QFile::exists(built.executableURL->toLocalFile()));

    // Of the identity's fields, the second gives the name and the third the version; empty ones
    // fall back, the name to the executable's stem and the version to "1.0.0".
    AppIdentity::setMain({QString(), QString(), QStringLiteral("4.5.6")});
    EXPECT_EQ(Bundle::main().version(), QStringLiteral("4.5.6"));
    // Without a name, the executable names the program.
    EXPECT_EQ(Bundle::main().name(), FilePath(built.executableURL->toLocalFile()).stem());

    AppIdentity::setMain({QString(), QStringLiteral("Other"), QString()});
    EXPECT_EQ(Bundle::main().version(), QStringLiteral("1.0.0"));
    EXPECT_EQ(Bundle::main().name(), QStringLiteral("Other"));
}

TEST_F(Bundles, CacheKeyAndLookupByIt) {
    // A cache key is the pid alone when there is no bundle identifier ("501"), else
    // "identifier:pid" ("X:502"); first and twin share one key.
    auto plain = addApplication(501, std::nullopt);
    auto first = addApplication(502, QStringLiteral("X"));
    auto twin = addApplication(502, QStringLiteral("X"));
    EXPECT_EQ(plain->cacheKey(), QStringLiteral("501"));
    EXPECT_EQ(first->cacheKey(), QStringLiteral("X:502"));

    EXPECT_EQ(RunningApplicationInfo::withCacheKey(QStringLiteral("501")), plain);
    EXPECT_EQ(RunningApplicationInfo::withCacheKey(QStringLiteral("X:502")), first)
        << "the first in order wins";
    // "502" matches no key, since the application with pid 502 has the key "X:502"; with no shared
    // provider, nothing is found at all.
    EXPECT_EQ(RunningApplicationInfo::withCacheKey(QStringLiteral("502")), nullptr);
    BundleInfoProvider::setShared(nullptr);
    EXPECT_EQ(RunningApplicationInfo::withCacheKey(QStringLiteral("501")), nullptr);
}

TEST_F(Bundles, ActivationPolicyIsReadOncePerCacheKey) {
    auto application = addApplication(7001, QStringLiteral("policy.app"));
    application->policy = ActivationPolicy::accessory;
    // isRegularApp asks for the policy once per cache key and keeps the answer: accessory gives
    // false, and the later switch to regular is never read.
    EXPECT_FALSE(application->isRegularApp());
    application->policy = ActivationPolicy::regular;
    EXPECT_FALSE(application->isRegularApp()) << "a later change of policy is not seen";
    EXPECT_EQ(application->policyReads, 1);

    // A relaunch has another pid, hence another key.
    auto relaunched = addApplication(7002, QStringLiteral("policy.app"));
    // The key "policy.app:7002" has no remembered answer, so the policy, regular, is read for it.
    EXPECT_TRUE(relaunched->isRegularApp());
}

TEST_F(Bundles, BundleOfARunningApplicationIsRememberedPerURL) {
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/apps/remembered.desktop"));
    provider->bundles[url] = bundleAt(url.toLocalFile(), std::nullopt,
                                      {{QStringLiteral("CFBundleName"), QStringLiteral("Remembered")}});
    auto one = addApplication(7101, QStringLiteral("remembered"));
    auto two = addApplication(7102, QStringLiteral("remembered"));
    one->url = two->url = url;
    two->localized = QStringLiteral("Gemerkt");

    // one and two share a URL, and the provider is asked for it once; name() prefers the localized
    // name ("Gemerkt") and otherwise takes the bundle's name.
    EXPECT_EQ(one->bundleName(), QStringLiteral("Remembered"));
    EXPECT_EQ(one->name(), QStringLiteral("Remembered"));
    EXPECT_EQ(two->name(), QStringLiteral("Gemerkt"));
    EXPECT_EQ(two->bundle()->name(), QStringLiteral("Remembered"));
    EXPECT_EQ(provider->bundleReads, 1);

    // No bundle at a URL is remembered too; no URL asks nothing.
    auto missing = addApplication(7103, std::nullopt);
    missing->url = QUrl::fromLocalFile(QStringLiteral("/apps/missing.desktop"));
    EXPECT_FALSE(missing->bundle());
    EXPECT_FALSE(missing->bundle());
    EXPECT_FALSE(missing->name());
    auto bare = addApplication(7104, std::nullopt);
    EXPECT_FALSE(bare->bundle());
    // The second lookup is the one for missing's URL, made once although bundle() is called twice;
    // bare has no URL and asks nothing, and name() is empty with neither a localized name nor a
    // bundle.
    EXPECT_EQ(provider->bundleReads, 2);
}

TEST_F(Bundles, BinaryMatchesLaunchDate) {
    const QString path = testsupport::testRoot() + QStringLiteral("/tool");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime launch = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    auto application = addApplication(7201, QStringLiteral("tool"));
    application->launched = launch;

    auto modifiedAt = [&](const QDateTime& date) {
        ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
    };
    // A binary modified at or before the launch matches; one modified 60 s after does not, unless
    // acceptedModificationDates holds exactly that modification time for the path (+30 s does not
    // count, +60 s does).
    modifiedAt(launch.addSecs(-60));
    EXPECT_TRUE(application->binaryMatchesLaunchDate(path));
    modifiedAt(launch);
    EXPECT_TRUE(application->binaryMatchesLaunchDate(path));

    modifiedAt(launch.addSecs(60));
    EXPECT_FALSE(application->binaryMatchesLaunchDate(path));
    acceptedModificationDates().set(path, launch.addSecs(30));
    EXPECT_FALSE(application->binaryMatchesLaunchDate(path)) << "only the exact accepted date counts";
    acceptedModificationDates().set(path, launch.addSecs(60));
    EXPECT_TRUE(application->binaryMatchesLaunchDate(path));
    // Without a launch date there is nothing to compare: no accepted date may answer for it.
    acceptedModificationDates().set(path, std::nullopt);

    application->launched.reset();
    EXPECT_TRUE(application->binaryMatchesLaunchDate(path));

    application->launched = launch;
    // With no launch date the answer is true; a missing file also gives true and logs one fault
    // containing "Error:".
    EXPECT_TRUE(application->binaryMatchesLaunchDate(path + QStringLiteral(".missing")));
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Error:"), LogLevel::fault).size(), 1u);
}

// runWithTimeoutForFileAttributes returns what the work returns when it ends within the limit,
// given in seconds; a thrown exception gives nullopt and logs its message as a fault.
TEST_F(Bundles, FileAttributeReadUnderATimeLimit) {
    const auto value = runWithTimeoutForFileAttributes(
        QStringLiteral("quick"),
        [] {
            return std::optional<QVariantMap>({{QStringLiteral("size"), 3}});
        },
        5.0);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value(QStringLiteral("size")).toInt(), 3);

    EXPECT_FALSE(runWithTimeoutForFileAttributes(
        QStringLiteral("failing"),
        []() -> std::optional<QVariantMap> { throw std::runtime_error("no such file"); }, 5.0));
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("no such file"), LogLevel::fault).size(), 1u);

    // Work that runs until the test lets it end: the call gives up at its limit, while the work still runs.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(runWithTimeoutForFileAttributes(
        QStringLiteral("fileSize(/slow)"),
        [release, finished] {
            while (!*release)
                QThread::msleep(1);
            *finished = true;
            return std::optional<QVariantMap>(QVariantMap{});
        },
        0.05));
    // The call waited about its 0.05 s limit and then returned nullopt while the work still loops;
    // the fault it logs names the first argument followed by "timed out".
    EXPECT_GE(timer.elapsed(), 45);
    EXPECT_FALSE(*finished);
    *release = true;
    EXPECT_EQ(
        testsupport::logSink().matching(QStringLiteral("fileSize(/slow) timed out"), LogLevel::fault).size(),
        1u);
}

TEST_F(Bundles, ActivateAppActivatesAWindowOfThisProgram) {
    QWindow window;
    window.resize(100, 100);
    window.show();
    // Another window takes the focus and goes away: no window of the program is active now.
    auto other = std::make_unique<QWindow>();
    other->resize(100, 100);
    other->show();
    other->requestActivate();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QGuiApplication::focusWindow() == other.get(); }));
    other.reset();
    testsupport::pumpFor(20);
    // Precondition: no window has the focus, so a focused window afterwards can only come from
    // activateApp.
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);

    // Asked from another thread, the work is passed to the main thread.
    std::thread([] { activateApp(); }).join();
    // The test expects window, the program's remaining window, to receive the focus once the main
    // event loop runs.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return QGuiApplication::focusWindow() == &window; }));
}
