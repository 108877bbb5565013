#include "app/engine/CapturedText.h"

namespace dawnbox {

namespace {

constexpr char16_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at `at` (the rules of RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when none begins there, -1 when the bytes end inside one that
// would be valid.
int characterLength(const unsigned char* bytes, qsizetype at, qsizetype end) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i >= end)
            return -1;
        const unsigned char next = bytes[at + i];
        if (i == 1 ? (next < low || next > high) : !isContinuation(next))
            return 0;
    }
    return length;
}

} // namespace

QString decodeCapturedText(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype end = bytes.size();
    QString text;
    text.reserve(end);
    qsizetype at = 0;
    while (at < end) {
        // The valid characters up to the next byte that is none, decoded in one step.
        qsizetype run = at;
        int length = 0;
        while (run < end && data[run] != 0 && (length = characterLength(data, run, end)) > 0)
            run += length;
        if (run > at) {
            text.append(QString::fromUtf8(bytes.constData() + at, run - at));
            at = run;
            continue;
        }
        if (data[at] != 0 && length < 0)
            break;
        text.append(QChar(replacement));
        ++at;
    }
    return text;
}

} // namespace dawnbox
