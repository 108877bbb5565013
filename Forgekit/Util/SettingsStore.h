#pragma once

#include "Forgekit/Util/Observable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace forgekit {

namespace detail {
struct SettingsStoreState;
} // namespace detail

/// One change of a key: the values a read gave after and before it (registered defaults included; an
/// undefined value means nothing was stored and nothing registered).
struct SettingsChange {
    QString key;
    QJsonValue newValue;
    QJsonValue oldValue;
};

/// The program's user settings: one JSON object kept in one human-readable file, with a registration domain
/// of defaults that lives in memory only.
///
/// - Writes change the values at once and reach the file a little later: a change schedules one write of
///   the file, on a background thread, `writeDelayMs` later, and every change made until then goes with it.
///   So a burst of changes costs its caller no disk time and the disk one write, and a crash loses at most
///   the changes of that delay. `flush()` writes at once; the destructor, the application's `aboutToQuit`
///   and `flushAll()` (for a process that ends without them) flush.
/// - The file is replaced atomically (a crash mid-write leaves the previous file intact).
/// - Keys are arbitrary text; values are any JSON value. Dates and binary data use the tagged forms of
///   `fromDate` and `fromData`.
/// - Thread-safe. Observers of a key run after the store's lock is released (they may read and write the
///   store): one registered with a context object on the context's thread (at once for a write made there,
///   else on a later turn of its loop), any other synchronously on the thread that wrote the key. Each
///   observer hears of every change, in the order of the writes. A write notifies even when the value is
///   equal; `remove` notifies only when something was stored.
/// - Changes made to the file by another writer are noticed through a watch of the file's folder (needs the
///   main loop) and before each write of the file; observers hear of them only for keys whose value changed,
///   on the main loop (a flush tells them on its own thread). Of a change of ours not yet written and one
///   made there to the same key, the later one stays: the file's, when the file is no longer the one that
///   stood at the path when ours was made (no file times are compared with our clock); keys that the other
///   writer left alone keep our changes. Our own writes are never taken for changes made elsewhere.
/// - A file that cannot be parsed, or a value that a reader reports as unreadable, never stops the program:
///   the keys read as their defaults (a file spoilt while the program runs keeps the last values read), one
///   fault entry is logged, and before the next write the file is copied to "<file>.bad-<timestamp>" so that
///   nothing the user wrote is lost.
/// - Only a regular file (or a link to one) of at most `maxFileBytes` is read, and reading never blocks.
///   Anything else at the path (a FIFO, a device, a folder, a larger or unreadable file) is left exactly as
///   it is: the keys read as their defaults (or the last values read), one fault entry says why, and no
///   write touches the path until it holds a usable file or nothing.
/// - A write of the file that fails (a full disk, say) leaves the file as it was, whole, and is logged; the
///   values stay in memory and go to the file with the write that the next change schedules, or a flush.
class SettingsStore {
public:
    /// Larger files are neither read nor written.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
    /// How long after a change the file is written.
    static constexpr int writeDelayMs = 500;

    /// A store over the JSON file at `filePath`; the file is read at once and its folder created if missing.
    explicit SettingsStore(const QString& filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    /// The file of the standard store: `$XDG_CONFIG_HOME` (default `~/.config`), the program's bundle
    /// identifier (its name when it has none), "settings.json".
    static QString standardFilePath();
    /// The process-wide store, created over `standardFilePath()` on first use.
    static std::shared_ptr<SettingsStore> standard();
    /// Replaces the process-wide store; with nullptr the next `standard()` call creates a fresh one over the
    /// then current `standardFilePath()` (tests do this before each test).
    static void setStandard(std::shared_ptr<SettingsStore> store);

    /// A number that differs between every two stores made in this process (lets keys notice a new store).
    std::uint64_t serial() const;
    QString filePath() const;

    /// The stored value, else the registered default, else an undefined value.
    QJsonValue value(const QString& key) const;
    /// The same, and in `generation` a number that stays the same for as long as the value of `key` read
    /// from this store stays the same (and while a value reported unreadable is not to be reported again),
    /// so that a reader can keep what it made of the value until the number changes.
    QJsonValue value(const QString& key, std::uint64_t* generation) const;
    /// The stored value only (undefined when nothing is stored).
    QJsonValue storedValue(const QString& key) const;
    /// Every registered default, overlaid with every stored value.
    QJsonObject dictionaryRepresentation() const;

    /// Stores `value` under `key` (the file follows); an undefined value removes the key.
    void set(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    /// Writes the changes that the file does not hold yet, now, on the calling thread (after a write that
    /// runs already). True when the file holds every change, also when there was none to write.
    bool flush();
    /// `flush()` of every store, for a process that is about to end without destroying them.
    static void flushAll();
    /// Whether changes wait for the file.
    bool hasUnsavedChanges() const;

    /// Adds defaults to the registration domain (kept in memory, never written). Observers are not called.
    void registerDefaults(const QJsonObject& defaults);

    /// Calls `observer` after each change of `key`, on the writer's thread.
    [[nodiscard]] Subscription observe(const QString& key,
                                       std::function<void(const SettingsChange&)> observer) const;
    /// Calls `observer` after each change of `key` on the thread of `context`, while the context lives.
    [[nodiscard]] Subscription observe(const QString& key, const QObject* context,
                                       std::function<void(const SettingsChange&)> observer) const;

    /// Runs `work` at once; the writes it makes on this thread reach the file but no observer.
    static void withoutPropagation(const std::function<void()>& work);
    static bool isPropagating();

    /// Called by readers that found a stored value they cannot convert: logs one fault entry per key (until
    /// the file changes) and keeps a copy of the current file before the next write.
    void reportUnreadableValue(const QString& key, const QString& problem);

    /// Re-reads the file now and notifies observers of the keys whose value changed.
    void reload();

    /// The tagged JSON forms of dates (`{"$date": seconds since 1970}`) and data (`{"$data": base64}`).
    static QJsonValue fromDate(const QDateTime& date);
    static std::optional<QDateTime> toDate(const QJsonValue& value);
    static QJsonValue fromData(const QByteArray& data);
    static std::optional<QByteArray> toData(const QJsonValue& value);

private:
    std::shared_ptr<detail::SettingsStoreState> d;
};

} // namespace forgekit
