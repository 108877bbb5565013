#pragma once

// What an item's parts (ItemLauncher, ItemKeepAlive, ItemTrash) need of the manager that holds the item, so
// that they reach it without knowing the manager. `StartupManager` is the one host. Main thread.

#include "Forgekit/ProcessUtil/Process.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace forgekit {
class LaunchBatch;
} // namespace forgekit

namespace dawnbox {

class LaunchQueue;
class StartupItem;

class ItemHost {
public:
    using ItemList = std::vector<std::shared_ptr<StartupItem>>;

    /// The queue of starts in name order (see `StartupManager::launchQueue`).
    virtual LaunchQueue& launchQueue() = 0;
    /// What the starts of the launch under way share; none while no launch is under way.
    virtual std::shared_ptr<forgekit::LaunchBatch> launchBatch() = 0;
    /// The login shell's environment, once read.
    virtual const std::optional<forgekit::ProcessEnvironment>& shellEnv() const = 0;
    /// The item folder.
    virtual QUrl dawnboxPath() const = 0;
    virtual const ItemList& startupItems() const = 0;
    virtual void setStartupItems(ItemList items) = 0;
    virtual const ItemList& recentlyDeletedStartupItems() const = 0;
    virtual void setRecentlyDeletedStartupItems(ItemList items) = 0;
    /// The host as an object, so that it can be held weakly (`WeakItemHost`).
    virtual QObject* hostObject() = 0;

protected:
    ~ItemHost() = default;
};

/// A host held weakly: none once it is gone (an observer of its lists may delete it).
class WeakItemHost {
public:
    explicit WeakItemHost(ItemHost* host)
        : m_host(host)
        , m_guard(host ? host->hostObject() : nullptr) {}

    ItemHost* get() const { return m_guard ? m_host : nullptr; }
    ItemHost* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    ItemHost* m_host;
    QPointer<QObject> m_guard;
};

} // namespace dawnbox
