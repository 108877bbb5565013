// Keyboard strings: the stored keys of a shortcut and the characters a keyboard layout types.

#include "Forgekit/hotkeys/KeyboardKey.h"
#include "Forgekit/hotkeys/TriggerKey.h"
#include "FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzzsupport::bytes(data, size);
    const QString text = QString::fromUtf8(input);
    using forgekit::KeyboardKey;
    KeyboardKey::fromRawValue(text);
    KeyboardKey::fromCharacter(text);
    KeyboardKey::forCharacter(text);
    KeyboardKey::forTypedCharacter(text);
    KeyboardKey::forTypedCharacterOrSection(text);
    KeyboardKey::keysForCharacters(text.split(QLatin1Char(' ')));
    // As stored in the settings: any JSON value.
    const QJsonDocument document = QJsonDocument::fromJson("[" + input + "]");
    if (document.isArray()) {
        for (const QJsonValue& value : document.array()) {
            bool partial = false;
            forgekit::SettingsCodec<KeyboardKey>::decode(value, partial);
            forgekit::SettingsCodec<std::vector<KeyboardKey>>::decode(value, partial);
            forgekit::SettingsCodec<forgekit::TriggerKey>::decode(value, partial);
        }
    }
    return 0;
}
