/*
 * Tests for version numbers and for reading the update feed. Version::parse reads dotted numbers
 * and orders them component by component. parseUpdateFeed turns a feed document into either the
 * newest UpdateItem or an UpdateCheckError that carries a kind and a message, and it can also list
 * the version texts of releases it skipped. evaluateUpdateFeed builds on that result and compares
 * the newest release with the running version, giving updateAvailable, upToDate or failed. Most
 * tests are tables of cases, each named through SCOPED_TRACE.
 */
#include "Vandrel/UpdateFeed.h"
#include "Vandrel/Version.h"

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// Components are compared as numbers, not as text, so 1.10 is above 1.9. Missing trailing
// components count as zero, so 1.2 equals 1.2.0. In "10" against "9.99", the first components
// decide it: 10 is greater than 9.
TEST(Version, ComparesNumberByNumber) {
    struct Case {
        const char* left;
        const char* right;
        int expected; // -1, 0, 1
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},   {"1.2", "1.2.0", 0},    {"v2", "1.99.99", 1}, {"2.0.1", "2.0.10", -1},
        {"0.9", "1.0.0", -1}, {" 3.1 ", "V3.1.0", 0}, {"10", "9.99", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const auto left = Version::parse(QString::fromLatin1(c.left));
        const auto right = Version::parse(QString::fromLatin1(c.right));
        ASSERT_TRUE(left && right);
        // The three-way result is folded to -1, 0 or 1 so it can be compared with the table.
        const auto order = *left <=> *right;
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.expected);
    }
}

// The rejected forms are: an empty text, letters, an empty component, a suffix, a sign, a leading
// or trailing dot, a comma, a ten-digit component, nine components, a bare "v" and digits outside
// ASCII.
TEST(Version, RejectsWhatIsNoVersionNumber) {
    for (const char* text : {"", "abc", "1..2", "1.2-beta", "-1", "1.2.", ".1", "1,2", "1234567890",
                             "1.2.3.4.5.6.7.8.9", "v", "١.٢"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Version::parse(QString::fromUtf8(text)).has_value());
    }
    // The "v" prefix and leading zeros are not kept, so the text written back is the canonical
    // form.
    EXPECT_EQ(Version::parse(QStringLiteral("v1.02.3"))->toString(), QStringLiteral("1.2.3"));
}

TEST(UpdateFeed, ReadsTheNewestReleaseOrSaysWhatIsWrong) {
    using Kind = UpdateCheckError::Kind;
    struct Case {
        const char* name;
        QByteArray document;
        std::optional<Kind> error;
        // Only cases without an error set this, so it defaults to an empty text.
        const char* newest = "";
    };
    // The newest release is picked by version, not by position: 1.10 beats 1.9 and 1.2 wherever
    // they appear. Release elements nested inside an unknown element are not counted, so 99 is
    // ignored. Any document type declaration is refused, whether it declares an external or an
    // internal entity. An entity that was never declared makes the feed malformed. Elements left
    // open at the end make it malformed even after a readable release.
    const Case cases[] = {
        {"releases in any order",
         "<?xml version=\"1.0\"?><updates><release version=\"1.9\"/><release "
         "version=\"1.10\"><extra/></release>"
         "<unknown><release version=\"99\"/></unknown><release version=\"1.2\"/></updates>",
         std::nullopt, "1.10"},
        {"not XML", "this is no feed", Kind::malformedFeed},
        {"cut short", "<updates><release version=\"2.0\">", Kind::malformedFeed},
        {"another document", "<html><body>Sorry</body></html>", Kind::malformedFeed},
        {"empty", "", Kind::malformedFeed},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE updates [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<updates><release version=\"2.0\"><notes>&x;</notes></release></updates>",
         Kind::documentTypeNotAllowed},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE updates [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;\">]>"
         "<updates><release version=\"2.0\"><notes>&b;&b;&b;</notes></release></updates>",
         Kind::documentTypeNotAllowed},
        {"undeclared entity", "<updates><release version=\"2.0\"><notes>&x;</notes></release></updates>",
         Kind::malformedFeed},
        {"no release", "<updates><note>nothing yet</note></updates>", Kind::noRelease},
        {"deep nesting", "<updates><release version=\"2\"/>" + QByteArray("<x>").repeated(100),
         Kind::malformedFeed},
        {"version that is no version", "<updates><release version=\"two\"/></updates>", Kind::invalidVersion},
        {"missing version", "<updates><release/></updates>", Kind::invalidVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parseUpdateFeed(c.document);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(result));
            EXPECT_EQ(std::get<UpdateCheckError>(result).kind, *c.error);
            // Every error kind must carry a message that can be shown to the user.
            EXPECT_FALSE(std::get<UpdateCheckError>(result).message.isEmpty());
        } else {
            ASSERT_TRUE(std::holds_alternative<UpdateItem>(result));
            EXPECT_EQ(std::get<UpdateItem>(result).version.toString(), QString::fromLatin1(c.newest));
        }
    }
}

// A release whose version cannot be read does not stop the feed from being read. Its raw version
// text is collected, as an empty text when the attribute is missing, and the newest readable
// release still wins. In the table, an empty newest means no release could be read.
TEST(UpdateFeed, AReleaseWhoseVersionCannotBeReadIsSkipped) {
    struct Case {
        const char* name;
        QByteArray document;
        const char* newest; // empty: no readable release
        QStringList skipped;
    };
    const Case cases[] = {
        {"before the newest",
         "<updates><release version=\"2.0 beta\"/><release version=\"1.5\"/></updates>",
         "1.5",
         {QStringLiteral("2.0 beta")}},
        {"after it, with its children",
         "<updates><release version=\"1.5\"/><release version=\"next\"><notes>soon</notes>"
         "<download>https://example.org/next</download></release><release version=\"1.4\"/></updates>",
         "1.5",
         {QStringLiteral("next")}},
        {"without a version",
         "<updates><release/><release version=\"3\"/></updates>",
         "3",
         {QStringLiteral("")}},
        {"all of them",
         "<updates><release version=\"two\"/><release/></updates>",
         "",
         {QStringLiteral("two"), QStringLiteral("")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList skipped;
        const auto result = parseUpdateFeed(c.document, &skipped);
        EXPECT_EQ(skipped, c.skipped);
        if (*c.newest) {
            ASSERT_TRUE(std::holds_alternative<UpdateItem>(result));
            EXPECT_EQ(std::get<UpdateItem>(result).version.toString(), QString::fromLatin1(c.newest));
        } else {
            ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(result));
            EXPECT_EQ(std::get<UpdateCheckError>(result).kind, UpdateCheckError::Kind::invalidVersion);
            // When no release can be read, the error quotes "two" but not the empty text of the
            // release without a version.
            EXPECT_EQ(std::get<UpdateCheckError>(result).message,
                      QStringLiteral("The update feed gives no valid version number: \"two\"."));
        }
    }
    // Seven versions give five quoted ones, and the remaining 7 - 5 = 2 are counted as "and 2
    // more".
    EXPECT_EQ(
        quotedVersions({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                        QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")}),
        QStringLiteral("\"a\", \"b\", \"c\", \"d\", \"e\", and 2 more"));
}

// Notes nested a hundred thousand elements deep (300 KB) are read, element by element, without a call per
// level.
TEST(UpdateFeed, DeeplyNestedNotesAreReadWithoutRecursion) {
    constexpr int depth = 100000;
    QByteArray feed = "<updates><release version=\"2\"><notes>";
    feed += QByteArray("<a>").repeated(depth) + "deep" + QByteArray("</a>").repeated(depth);
    feed += "</notes></release></updates>";
    // The running version is "1" and the feed offers 2, so an update is available.
    const auto outcome = evaluateUpdateFeed(feed, QStringLiteral("1"));
    ASSERT_EQ(outcome.kind, UpdateCheckOutcome::Kind::updateAvailable);
    // The notes keep only their text; the markup of every nested level is dropped.
    EXPECT_EQ(outcome.item->releaseNotes, QStringLiteral("deep"));

    // Cut off inside the notes: a malformed feed, not a crash.
    const auto cut = evaluateUpdateFeed(feed.first(feed.size() / 2), QStringLiteral("1"));
    EXPECT_EQ(cut.kind, UpdateCheckOutcome::Kind::failed);
}

TEST(UpdateFeed, KeepsWhatTheReleaseGivesAndComparesItWithTheRunningVersion) {
    const QByteArray feed = "<updates>"
                            "<release version=\"2.1.0\" displayVersion=\"2.1 (spring)\">"
                            "<download> https://example.org/dawnbox/2.1 </download>"
                            "<notes>Faster &amp; <b>smaller</b>.</notes></release>"
                            "<release version=\"1.0\"/></updates>";
    const auto outcome = evaluateUpdateFeed(feed, QStringLiteral("1.0.0"));
    ASSERT_EQ(outcome.kind, UpdateCheckOutcome::Kind::updateAvailable);
    EXPECT_EQ(outcome.item->displayVersionString, QStringLiteral("2.1 (spring)"));
    // Spaces around the download address are trimmed before it becomes a QUrl.
    EXPECT_EQ(outcome.item->downloadURL, QUrl(QStringLiteral("https://example.org/dawnbox/2.1")));
    // The &amp; entity is decoded and the <b> markup is dropped, leaving plain text.
    EXPECT_EQ(outcome.item->releaseNotes, QStringLiteral("Faster & smaller."));

    // 2.1 equals 2.1.0, so there is no update. A running 2.10 is newer than the feed's 2.1.0,
    // which also counts as up to date.
    EXPECT_EQ(evaluateUpdateFeed(feed, QStringLiteral("2.1")).kind, UpdateCheckOutcome::Kind::upToDate);
    EXPECT_EQ(evaluateUpdateFeed(feed, QStringLiteral("2.10")).kind, UpdateCheckOutcome::Kind::upToDate);
    const auto plain =
        evaluateUpdateFeed("<updates><release version=\" 3 \"/></updates>", QStringLiteral("x"));
    EXPECT_EQ(plain.kind, UpdateCheckOutcome::Kind::updateAvailable) << "an unreadable running version is 0";
    // Without a displayVersion attribute, the display string is the trimmed version text.
    EXPECT_EQ(plain.item->displayVersionString, QStringLiteral("3"));

    // The display version is outside text shown on one line of a small button.
    const auto displayed = [](const QByteArray& displayVersion) {
        const auto parsed = parseUpdateFeed("<updates><release version=\"2.0\" displayVersion=\"" +
                                            displayVersion + "\"/></updates>");
        // std::get assumes that every feed built here parses into an item.
        return std::get<UpdateItem>(parsed).displayVersionString;
    };
    EXPECT_EQ(displayed("2.0&#10;beta\t 1"), QStringLiteral("2.0 beta 1"));
    EXPECT_EQ(displayed(QByteArray(64, 'x')), QString(64, QLatin1Char('x')));
    EXPECT_EQ(displayed(QByteArray(65, 'x')), QStringLiteral("2.0"));
    EXPECT_EQ(displayed(QByteArray(500000, 'x')), QStringLiteral("2.0"));
    EXPECT_EQ(displayed("&#10; "), QStringLiteral("2.0"));
}

} // namespace
