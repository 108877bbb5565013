// Captured output as the window and the item give it: UTF-8 with every stray byte shown, never refused.

#include "app/engine/CapturedText.h"

#include <gtest/gtest.h>

using dawnbox::decodeCapturedText;

namespace {

TEST(CapturedTextTest, EachByteThatIsNoCharacterShowsAsAReplacement) {
    const QString r(QChar(0xFFFD));
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", "plain\nlines\n", QStringLiteral("plain\nlines\n")},
        {"two stray bytes between lines", QByteArray("line\n\377\376\nline"),
         QStringLiteral("line\n") + r + r + QStringLiteral("\nline")},
        {"nul", QByteArray("a\0b", 3), QStringLiteral("a") + r + QStringLiteral("b")},
        {"binary", QByteArray("\xFF\xFE\x00\x01 binary", 11), r + r + r + QStringLiteral("\u0001 binary")},
        {"latin-1", QByteArray("caf\xE9 ok"), QStringLiteral("caf") + r + QStringLiteral(" ok")},
        // "é" is C3 A9: a read that ends between the two bytes leaves the character for later.
        {"torn at the end", QByteArray("caf\xC3"), QStringLiteral("caf")},
        {"whole", QByteArray("caf\xC3\xA9"), QStringLiteral("caf\u00e9")},
        {"torn in the middle", QByteArray("caf\xC3 ok"), QStringLiteral("caf") + r + QStringLiteral(" ok")},
        {"overlong slash", QByteArray("\xC0\xAF/"), r + r + QStringLiteral("/")},
        {"surrogate", QByteArray("\xED\xA0\x80."), r + r + r + QStringLiteral(".")},
        {"above U+10FFFF", QByteArray("\xF4\x90\x80\x80."), r + r + r + r + QStringLiteral(".")},
        {"four bytes", QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"stray continuation", QByteArray("\x80\x80x"), r + r + QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeCapturedText(c.bytes), c.text);
    }
}

} // namespace
