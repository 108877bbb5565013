/*
 * Test helpers for the cloud-sync tests. The PrintTo overloads make gtest print Qt JSON values,
 * objects, strings and string lists readably in failure messages. folderIn builds a path under the
 * shared test root.
 */
#pragma once

#include "Forgekit/cloudsync/CloudKeyValueStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

// A lone value is wrapped in a one-element array because QJsonDocument serializes only arrays and
// objects, so the string "a" prints as ["a"]. An undefined value has no JSON form, so the word
// undefined is printed instead.
[[maybe_unused]] inline void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << (value.isUndefined() ? QByteArray("undefined")
                                 : QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                .constData();
}
[[maybe_unused]] inline void PrintTo(const QJsonObject& object, std::ostream* out) {
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).constData();
}
[[maybe_unused]] inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
[[maybe_unused]] inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace cloudtest {

// Joins with a forward slash, so folderIn("x") gives testRoot() + "/x"; nothing here creates the
// folder.
inline QString folderIn(const QString& name) {
    return testsupport::testRoot() + QLatin1Char('/') + name;
}

} // namespace cloudtest
