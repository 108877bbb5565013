#pragma once

#include "Vandrel/Version.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <variant>

namespace vandrel {

/// One release that a feed offers.
struct UpdateItem {
    Version version;
    /// The version as shown to the user, on one line: the feed's display version, or the version itself when
    /// the feed gives none or one of more than 64 characters.
    QString displayVersionString;
    /// The page the release can be downloaded from; empty when the feed gives none.
    QUrl downloadURL;
    /// Plain text.
    QString releaseNotes;
};

/// Why a check for updates gave no answer. `message` is the text shown to the user.
struct UpdateCheckError {
    enum class Kind {
        noFeedConfigured,
        addressNotAllowed,
        unreachable,
        timedOut,
        httpStatus,
        tooManyRedirects,
        redirectNotAllowed,
        tooLarge,
        malformedFeed,
        documentTypeNotAllowed,
        noRelease,
        invalidVersion,
    };
    Kind kind;
    QString message;
};

/// Reads an update feed: an XML document
///
///     <updates>
///       <release version="1.2.0" displayVersion="1.2">
///         <download>https://example.org/dawnbox/1.2</download>
///         <notes>What changed.</notes>
///       </release>
///     </updates>
///
/// with any number of releases in any order; other elements and attributes are ignored. Gives the newest
/// release, or the error: text that is no such XML, a document type declaration (so that no entity is ever
/// declared, let alone expanded), no release, or no release whose version is a version number. A release
/// whose version cannot be read is skipped, and its version text added to `skippedVersions` when given: one
/// such release does not hide the others.
std::variant<UpdateItem, UpdateCheckError> parseUpdateFeed(const QByteArray& document,
                                                           QStringList* skippedVersions = nullptr);

} // namespace vandrel

namespace vandrel {

/// What one check found.
struct UpdateCheckOutcome {
    enum class Kind {
        upToDate,        ///< the feed's newest release is not newer than the running version
        updateAvailable, ///< it is newer
        failed,
    };
    Kind kind = Kind::failed;
    /// The feed's newest release (none when the check failed).
    std::optional<UpdateItem> item;
    std::optional<UpdateCheckError> error;

    static UpdateCheckOutcome failure(UpdateCheckError error) { return {Kind::failed, std::nullopt, error}; }
};

/// Version texts as a message shows them: each quoted on one line, at most five, then how many more.
QString quotedVersions(const QStringList& versions);

/// Reads the feed and compares its newest release with `currentVersion` (a version that cannot be read
/// counts as 0, so that any release is newer). The releases skipped because their version cannot be read
/// are added to `skippedVersions` when given.
UpdateCheckOutcome evaluateUpdateFeed(const QByteArray& document, const QString& currentVersion,
                                      QStringList* skippedVersions = nullptr);

} // namespace vandrel
