/*
 * Tests setting, reading, listing and removing extended attributes on a file addressed by its file
 * URL, and the POSIX error codes these calls raise. The fixture creates an empty file under the
 * test root for each test and keeps both its path and its URL. `failureOf` runs an operation and
 * hands back the `PlatformError` it throws, so a test can check the code. Raw
 * `getxattr`/`setxattr` calls on the same path show how a name is stored on disk, and let a test
 * plant a name the wrapper itself would never write.
 */
#include "Forgekit/Extensions/ExtendedAttributes.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/xattr.h>

using namespace forgekit;

namespace {
class ExtendedAttributes : public ::testing::Test {
protected:
    // Opening the file write-only creates it empty; the QFile closes it when SetUp returns, so
    // every test starts from a file with no attributes.
    void SetUp() override {
        m_path = testsupport::testRoot() + QStringLiteral("/file.txt");
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        m_url = QUrl::fromLocalFile(m_path);
    }

    // Returns the thrown error by value. When nothing is thrown it records a non-fatal failure and
    // returns an error with code 0, so the test's code checks also fail but the test runs on.
    template <class F>
    static PlatformError failureOf(F&& operation) {
        try {
            operation();
        } catch (const PlatformError& error) {
            return error;
        }
        ADD_FAILURE() << "no error raised";
        return PlatformError(QString(), 0, QString());
    }

    QString m_path;
    QUrl m_url;
};
} // namespace

TEST_F(ExtendedAttributes, WriteReadListAndRemove) {
    setExtendedAttribute(m_url, QByteArrayLiteral("blue"), QStringLiteral("com.example.colour"));
    // A null byte array is accepted as a value and reads back as an empty one.
    setExtendedAttribute(m_url, QByteArray(), QStringLiteral("empty"));
    EXPECT_EQ(extendedAttribute(m_url, QStringLiteral("com.example.colour")), QByteArrayLiteral("blue"));
    EXPECT_EQ(extendedAttribute(m_url, QStringLiteral("empty")), QByteArray());

    // A write replaces; values may hold any bytes.
    const QByteArray binary("\x00\xff\x01", 3);
    setExtendedAttribute(m_url, binary, QStringLiteral("com.example.colour"));
    EXPECT_EQ(extendedAttribute(m_url, QStringLiteral("com.example.colour")), binary);

    // The names come back as given, without the namespace Linux keeps them in.
    QStringList names = listExtendedAttributes(m_url);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("com.example.colour"), QStringLiteral("empty")}));
    char stored[64] = {};
    // The raw call returns the value's length, so 0 shows that the empty value sits under the name
    // with the "user." prefix.
    EXPECT_EQ(::getxattr(QFile::encodeName(m_path).constData(), "user.empty", stored, sizeof(stored)), 0);

    removeExtendedAttribute(m_url, QStringLiteral("empty"));
    EXPECT_EQ(listExtendedAttributes(m_url), QStringList{QStringLiteral("com.example.colour")});
    // Removing a name that is already gone raises an error rather than doing nothing.
    const PlatformError second = failureOf([&] { removeExtendedAttribute(m_url, QStringLiteral("empty")); });
    EXPECT_EQ(second.code(), ENODATA);
}

TEST_F(ExtendedAttributes, FailuresArePosixErrors) {
    const PlatformError missing = failureOf([&] { extendedAttribute(m_url, QStringLiteral("missing")); });
    EXPECT_EQ(missing.domain(), QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_EQ(missing.code(), ENODATA);
    EXPECT_TRUE(QString::fromStdString(missing.what()).endsWith(QStringLiteral("(61)"))) << missing.what();

    const QUrl gone = QUrl::fromLocalFile(testsupport::testRoot() + QStringLiteral("/gone"));
    EXPECT_EQ(failureOf([&] { listExtendedAttributes(gone); }).code(), ENOENT);
    EXPECT_EQ(failureOf([&] { setExtendedAttribute(gone, "x", QStringLiteral("a")); }).code(), ENOENT);
    // A URL that is not a local file reports ENOENT, just as a missing path does.
    EXPECT_EQ(failureOf([&] {
                  extendedAttribute(QUrl(QStringLiteral("https://example.com/")), QStringLiteral("a"));
              }).code(),
              ENOENT);
    // A NUL inside a name would otherwise reach the attribute named by its first part.
    setExtendedAttribute(m_url, "keep", QStringLiteral("a"));
    EXPECT_EQ(failureOf([&] {
                  removeExtendedAttribute(m_url, QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
              }).code(),
              EINVAL);
    // After the EINVAL, "a" still holds "keep", so the name cut at the NUL reached no attribute.
    EXPECT_EQ(extendedAttribute(m_url, QStringLiteral("a")), QByteArrayLiteral("keep"));
}

TEST_F(ExtendedAttributes, ListingSkipsNamesThatAreNotUtf8) {
    const QByteArray path = QFile::encodeName(m_path);
    ASSERT_EQ(::setxattr(path.constData(), "user.ok", "1", 1, 0), 0);
    ASSERT_EQ(::setxattr(path.constData(), "user.bad\xff", "1", 1, 0), 0);
    EXPECT_EQ(listExtendedAttributes(m_url), QStringList{QStringLiteral("ok")});

    // A file without attributes lists none.
    const QString other = testsupport::testRoot() + QStringLiteral("/plain");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A file with no attributes lists nothing rather than failing.
    EXPECT_TRUE(listExtendedAttributes(QUrl::fromLocalFile(other)).isEmpty());
}
