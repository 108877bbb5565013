/*
 * Checks sha1 on QString against known digests and its output shape, forty lowercase hex digits.
 * The text is hashed from its UTF-8 bytes as given.
 */
#include "Forgekit/Extensions/Sha1.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using forgekit::sha1;

TEST(Sha1, KnownDigests) {
    const struct {
        QString text;
        const char* digest;
    } cases[] = {
        {QString(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {QStringLiteral("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QStringLiteral("The quick brown fox jumps over the lazy dog"),
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        // Non-ASCII text is hashed as UTF-8: "é" is the two bytes c3 a9.
        {QStringLiteral(u"\u00e9"), "bf15be717ac1b080b4f1c456692825891ff5073d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1(c.text), QLatin1String(c.digest)) << c.text.toStdString();
}

// No Unicode normalisation is applied, so the two spellings of "café" hash differently. A
// 10000-character input still yields exactly forty lowercase hex digits.
TEST(Sha1, NormalisationFormsDifferAndResultIsFortyHexDigits) {
    const QString precomposed = QStringLiteral(u"caf\u00e9");
    const QString decomposed = QStringLiteral(u"cafe\u0301");
    EXPECT_NE(sha1(precomposed), sha1(decomposed));
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    for (const auto& text : {precomposed, decomposed, QStringLiteral("x").repeated(10000)})
        EXPECT_TRUE(hex.match(sha1(text)).hasMatch());
}
