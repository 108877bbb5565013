// An engine file off the layer check's list that only works on path text and on data in memory: the check
// must find nothing in its object.
#include "tests/tools/planted/PlantedDeclarations.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QMimeDatabase>

namespace planted {

namespace fs = std::filesystem;

QString folderOf(const QString& path) {
    return QDir::cleanPath(path + QStringLiteral("/.."));
}

bool isRelative(const QString& path) {
    return QDir::isRelativePath(path);
}

std::string lastPart(const std::string& path) {
    return (fs::path(path) / "x").parent_path().filename().string();
}

bool isImage(const QByteArray& data) {
    return !QImage::fromData(data).isNull();
}

QString iconOf(const QString& type) {
    return QMimeDatabase().mimeTypeForName(type).iconName();
}

} // namespace planted
