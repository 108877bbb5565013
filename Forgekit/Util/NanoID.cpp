/*
 * Builds random identifiers by splitting an alphabet into user-visible characters and drawing each
 * output character uniformly with arc4random_uniform. The named groups become text through
 * toString and are joined in order. The generators and the static helpers all end in draw, while
 * randomText picks its own length and, for short texts, reads a shared, mutex-guarded list of
 * groups.
 */
#include "Forgekit/Util/NanoID.h"

#include <QTextBoundaryFinder>
#include <cstdlib>
#include <mutex>

namespace forgekit {

namespace {

// An empty list gives an empty text, which draw turns into an empty result; a group listed twice
// appears twice, doubling its weight.
QString joined(const std::vector<NanoIDAlphabet>& alphabets) {
    QString text;
    for (const NanoIDAlphabet alphabet : alphabets)
        text += toString(alphabet);
    return text;
}

/// A uniform number in 0 ..< bound, without modulo bias.
std::uint32_t uniform(std::uint32_t bound) {
    return ::arc4random_uniform(bound);
}

// Guards randomTextAlphabets, which setRandomTextAlphabet may change from any thread while
// randomText reads it.
std::mutex randomTextMutex;
std::vector<NanoIDAlphabet> randomTextAlphabets{NanoIDAlphabet::all};

} // namespace

QString toString(NanoIDAlphabet alphabet) {
    switch (alphabet) {
    case NanoIDAlphabet::urlSafe:
        return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890~_");
    case NanoIDAlphabet::uppercasedLatinLetters:
        return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    case NanoIDAlphabet::lowercasedLatinLetters:
        return QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    case NanoIDAlphabet::numbers:
        return QStringLiteral("1234567890");
    case NanoIDAlphabet::symbols:
        return QStringLiteral("§±!@#$%^&*()_+-=[]{};':,.<>?`~ /|");
    case NanoIDAlphabet::all:
        // 26 + 26 + 10 + 33 = 95 characters, in this order.
        return toString(NanoIDAlphabet::uppercasedLatinLetters) +
               toString(NanoIDAlphabet::lowercasedLatinLetters) + toString(NanoIDAlphabet::numbers) +
               toString(NanoIDAlphabet::symbols);
    }
    return QString();
}

NanoID::NanoID(std::vector<NanoIDAlphabet> alphabets, int size)
    : m_size(size)
    , m_alphabet(joined(alphabets)) {}

QString NanoID::generate() const {
    return draw(m_alphabet, m_size);
}

QString NanoID::generateDefault() {
    return generate(21);
}

QString NanoID::generate(int size) {
    return draw(toString(NanoIDAlphabet::urlSafe), size);
}

QString NanoID::generate(const std::vector<NanoIDAlphabet>& alphabets, int size) {
    return draw(joined(alphabets), size);
}

QString NanoID::randomText(int length) {
    if (length > 9) {
        // Length 10 gives exactly 10, which avoids a bound of 0; length 12 gives 10 + uniform(2),
        // so 10 or 11.
        const int count =
            length == 10 ? 10 : 10 + static_cast<int>(uniform(static_cast<std::uint32_t>(length - 10)));
        return draw(toString(NanoIDAlphabet::all), count);
    }
    return draw(joined(randomTextAlphabet()), length);
}

std::vector<NanoIDAlphabet> NanoID::randomTextAlphabet() {
    // Returns a copy, so the lock is held only while copying.
    std::lock_guard lock(randomTextMutex);
    return randomTextAlphabets;
}

void NanoID::setRandomTextAlphabet(std::vector<NanoIDAlphabet> alphabets) {
    std::lock_guard lock(randomTextMutex);
    randomTextAlphabets = std::move(alphabets);
}

QString NanoID::draw(const QString& alphabet, int count) {
    if (count <= 0 || alphabet.isEmpty())
        return QString();
    std::vector<QStringView> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, alphabet);
    qsizetype start = 0;
    // toNextBoundary returns -1 after the last boundary, which ends the loop; each step cuts one
    // grapheme, so "§" or a combined character is a single entry and is drawn as one.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        characters.push_back(QStringView(alphabet).mid(start, end - start));
        start = end;
    }
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += characters[uniform(static_cast<std::uint32_t>(characters.size()))];
    return text;
}

} // namespace forgekit
