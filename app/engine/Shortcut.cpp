#include "app/engine/Shortcut.h"

#include "Forgekit/Extensions/StringConversions.h"

#include <QByteArray>
#include <QJsonValue>

namespace dawnbox {

namespace {

// Besides the unreserved characters, a URL query may hold these as they are.
const QByteArray queryAllowedPunctuation = QByteArrayLiteral("!$&'()*+,;=:@/?");

} // namespace

QUrl Shortcut::openURL() const {
    if (auto direct = forgekit::url(identifier))
        return *direct;
    // An unpaired surrogate has no UTF-8 form, so it cannot be percent-encoded.
    if (identifier.isValidUtf16()) {
        const QByteArray encoded = QUrl::toPercentEncoding(identifier, queryAllowedPunctuation);
        QUrl open(QStringLiteral("shortcuts://open-shortcut?id=") + QString::fromLatin1(encoded),
                  QUrl::StrictMode);
        if (open.isValid())
            return open;
    }
    return QUrl(QStringLiteral("shortcuts://"));
}

QJsonObject Shortcut::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("identifier"), identifier);
    return object;
}

std::optional<Shortcut> Shortcut::fromJson(const QJsonObject& object) {
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue identifier = object.value(QStringLiteral("identifier"));
    if (!name.isString() || !identifier.isString())
        return std::nullopt;
    return Shortcut{name.toString(), identifier.toString()};
}

} // namespace dawnbox
