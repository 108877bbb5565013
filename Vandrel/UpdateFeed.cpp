/*
 * Reads an update feed in one forward pass of QXmlStreamReader, keeping the release with the
 * highest version. `skipElement` and `elementTextWithChildren` each consume a whole subtree, so
 * the main loop always resumes at the next child of the root. Errors are reported in a fixed
 * order: XML errors, then no root, then only unreadable versions, then no release.
 * `evaluateUpdateFeed` compares the result with the running version, and `quotedVersions` formats
 * skipped version texts for messages.
 */
#include "Vandrel/UpdateFeed.h"

#include <QXmlStreamReader>

namespace vandrel {

namespace {

UpdateCheckError malformed(const QXmlStreamReader& reader) {
    // The line number is where the reader stood when the error arose.
    return {UpdateCheckError::Kind::malformedFeed,
            QStringLiteral("The update feed could not be read: %1 (line %2).")
                .arg(reader.errorString())
                .arg(reader.lineNumber())};
}

/// Shows at most 40 characters of untrusted text, on one line.
QString shortQuote(const QString& text) {
    QString shown = text.simplified();
    // For example, 50 characters become the first 40 plus an ellipsis, then quoted.
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("…");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

/// Skips the element just started, with everything in it. A feed nests a few levels at most: deeper nesting
/// ends the reading at once instead of walking a megabyte of tags.
void skipElement(QXmlStreamReader& reader) {
    constexpr int maximumDepth = 32;
    // Depth counts open elements, starting at 1 for the one just started; its own end element
    // brings it to 0. A raised error makes `atEnd` true, which ends the loop.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maximumDepth)
            reader.raiseError(QStringLiteral("elements are nested too deeply"));
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
}

/// The text of the element just started and of every element in it, in document order; the reader ends on
/// the element's end. Reads token by token: notes nested as deep as a feed may hold cost no stack.
QString elementTextWithChildren(QXmlStreamReader& reader) {
    // Text pieces are joined without separators: `<notes>a<b>b</b>c</notes>` gives "abc".
    QString text;
    qsizetype depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += reader.text();
            break;
        default:
            break;
        }
    }
    return text;
}

constexpr qsizetype maximumDisplayVersionLength = 64;

} // namespace

std::variant<UpdateItem, UpdateCheckError> parseUpdateFeed(const QByteArray& document,
                                                           QStringList* skippedVersions) {
    QXmlStreamReader reader(document);
    std::optional<UpdateItem> newest;
    std::optional<QString> firstUnreadable;
    bool sawRoot = false;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Rejected as soon as the declaration appears, before any entity it could declare is read.
        if (token == QXmlStreamReader::DTD)
            return UpdateCheckError{UpdateCheckError::Kind::documentTypeNotAllowed,
                                    QStringLiteral("The update feed contains a document type declaration, "
                                                   "which is not allowed.")};
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The first start element is the root and must be `updates`.
        if (!sawRoot) {
            sawRoot = true;
            if (reader.name() != QLatin1String("updates"))
                return UpdateCheckError{UpdateCheckError::Kind::malformedFeed,
                                        QStringLiteral("The update feed could not be read: it is no list of "
                                                       "updates.")};
            continue;
        }
        // Only children of the root reach here, because each release's contents are consumed
        // below.
        if (reader.name() != QLatin1String("release")) {
            skipElement(reader);
            continue;
        }

        const QString versionText = reader.attributes().value(QLatin1String("version")).toString();
        const auto version = Version::parse(versionText);
        // Every unreadable text is recorded, but only the first is kept for the error message.
        if (!version) {
            // One release that cannot be compared says nothing about the others.
            if (!firstUnreadable)
                firstUnreadable = versionText;
            if (skippedVersions)
                skippedVersions->append(versionText);
            skipElement(reader);
            continue;
        }
        // The display version stands on one line of a small button: one line, and short, or the version.
        QString displayVersion =
            reader.attributes().value(QLatin1String("displayVersion")).toString().simplified();
        // For example, "  1.2  beta " becomes "1.2 beta". An empty text or one over 64 characters
        // falls back to the trimmed version text.
        if (displayVersion.isEmpty() || displayVersion.size() > maximumDisplayVersionLength)
            displayVersion = versionText.trimmed();
        UpdateItem item{*version, displayVersion, QUrl(), QString()};

        // Loops over the release's children until its end element. Download text that is not a
        // strict URL yields an invalid QUrl, which the dialog does not offer.
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("download"))
                item.downloadURL = QUrl(reader.readElementText().trimmed(), QUrl::StrictMode);
            else if (reader.name() == QLatin1String("notes"))
                item.releaseNotes = elementTextWithChildren(reader).trimmed();
            else
                skipElement(reader);
        }
        // An error inside a release stops reading; it is reported after the loop.
        if (reader.hasError())
            break;
        // Strictly greater, so among equal versions the first listed wins.
        if (!newest || item.version > newest->version)
            newest = std::move(item);
    }

    if (reader.hasError())
        return malformed(reader);
    if (!sawRoot)
        return UpdateCheckError{UpdateCheckError::Kind::malformedFeed,
                                QStringLiteral("The update feed could not be read: it is empty.")};
    // Only unreadable releases: report the first, instead of saying there was none.
    if (!newest && firstUnreadable)
        return UpdateCheckError{UpdateCheckError::Kind::invalidVersion,
                                QStringLiteral("The update feed gives no valid version number: %1.")
                                    .arg(shortQuote(*firstUnreadable))};
    if (!newest)
        return UpdateCheckError{UpdateCheckError::Kind::noRelease,
                                QStringLiteral("The update feed lists no release.")};
    return *newest;
}

QString quotedVersions(const QStringList& versions) {
    constexpr qsizetype shownVersions = 5;
    QStringList shown;
    // For example, seven versions show five quoted texts followed by "and 2 more".
    for (qsizetype i = 0; i < versions.size() && i < shownVersions; ++i)
        shown << shortQuote(versions[i]);
    if (versions.size() > shownVersions)
        shown << QStringLiteral("and %1 more").arg(versions.size() - shownVersions);
    return shown.join(QStringLiteral(", "));
}

} // namespace vandrel

namespace vandrel {

UpdateCheckOutcome evaluateUpdateFeed(const QByteArray& document, const QString& currentVersion,
                                      QStringList* skippedVersions) {
    auto parsed = parseUpdateFeed(document, skippedVersions);
    if (auto* error = std::get_if<UpdateCheckError>(&parsed))
        return UpdateCheckOutcome::failure(*error);
    UpdateItem& item = std::get<UpdateItem>(parsed);
    // An unreadable running version counts as "0", so any readable release is newer.
    const Version running =
        Version::parse(currentVersion).value_or(Version::parse(QStringLiteral("0")).value());
    // An equal version counts as up to date.
    const auto kind = item.version > running ? UpdateCheckOutcome::Kind::updateAvailable
                                             : UpdateCheckOutcome::Kind::upToDate;
    return {kind, std::move(item), std::nullopt};
}

} // namespace vandrel
