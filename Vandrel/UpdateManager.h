#pragma once

#include "Vandrel/Updater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace vandrel {

/// The update state that views show. Every assignment is announced, equal values included. Main thread.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    /// The shared instance, made on first use with both fields absent and kept for the process.
    static UpdateManager& shared();

    /// The display version of an update that the application announces; none when there is none or the
    /// update session has ended.
    const std::optional<QString>& newVersion() const { return m_newVersion; }
    void setNewVersion(std::optional<QString> version);

    /// The running updater, stored by the application at launch; null until then.
    Updater* updater() const { return m_updater.data(); }
    void setUpdater(Updater* updater);

signals:
    void newVersionChanged();
    void updaterChanged();

private:
    UpdateManager() = default;

    std::optional<QString> m_newVersion;
    QPointer<Updater> m_updater;
};

} // namespace vandrel
