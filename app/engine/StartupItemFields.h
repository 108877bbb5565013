#pragma once

// What an item holds behind its public surface: its fields and its parts. The engine's own, as `ItemState.h`
// is (`tools/check-layers.py` lets no file outside the engine include it): the views and the shell read an
// item through `StartupItem`'s getters only, and see none of this.

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/FileSystem.h"
#include "app/engine/ItemKeepAlive.h"
#include "app/engine/ItemLauncher.h"
#include "app/engine/ItemTrash.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/RunTracker.h"
#include "app/engine/StartupItem.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

#include <QPointer>

namespace dawnbox {

struct StartupItem::Fields {
    explicit Fields(StartupItem& item)
        : launcher(item)
        , tracker(item)
        , keepAlive(item)
        , trash(item) {}

    std::optional<FolderComponents> folder;
    std::optional<forgekit::FilePath> stdoutFilePath;
    std::optional<forgekit::FilePath> stderrFilePath;
    std::optional<QString> outputNotCaptured;
    std::optional<QString> launchFailure;
    bool keepAliveGaveUp = false;
    bool didNotEnd = false;
    QString name;
    forgekit::FilePath::Component fileName;
    StartupItemType type = StartupItemType::other;
    std::optional<std::int32_t> exitCode;
    std::optional<forgekit::PreciseDate> startTime;
    std::optional<forgekit::PreciseDate> endTime;
    bool isTrashed = false;
    std::optional<Shortcut> shortcut;
    bool isTerminating = false;
    // Found when first read.
    std::optional<IconRef> icon;
    std::optional<pid_t> pid;
    platform::ProcessHandlePtr adoptedProcess;
    bool launching = false;
    std::shared_ptr<forgekit::ExpiringBool> ignoreKeepAlive;
    QUrl url;
    forgekit::FilePath filePath;
    ExecutionStatus status = ExecutionStatus::notStarted;
    std::shared_ptr<forgekit::Process> process;
    platform::RunningApplicationPtr app;
    forgekit::Subscription appTerminatedObserver;
    QPointer<StartupManager> manager;
    std::optional<forgekit::FileIdentity> fileIdentity;
    std::optional<ItemStamp> stamp;
    // Made from the entry at `stamp`: dropped when that changes.
    std::shared_ptr<const InstanceKey> instanceKey;
    // Made when first read.
    std::optional<QByteArray> sortKey;
    std::vector<std::int64_t> terminationTimestamps;
    // The parts, one job each.
    ItemLauncher launcher;
    RunTracker tracker;
    ItemKeepAlive keepAlive;
    ItemTrash trash;

    // Read when first asked, kept (a none included) until `refreshDerivedValues`.
    std::optional<std::optional<QUrl>> siteURL;
    std::optional<std::optional<QString>> utType;
    std::optional<std::optional<QString>> bundleIdentifier;
    std::optional<std::optional<QString>> appName;
    // Made when first read, renewed by an assignment of `url`.
    std::optional<QString> path;
    std::optional<QString> ext;
    std::optional<QString> id;

    // Declared last so that it is cancelled before anything it reports on is destroyed.
    forgekit::Subscription ignoreKeepAliveObservation;
};

} // namespace dawnbox
