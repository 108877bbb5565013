// The record of a launch at login, as a crash (a line cut short) or another process may leave it. The input
// follows the record's first two lines, which name this process, so that the rest is read.

#include "Forgekit/Extensions/FileQueries.h"
#include "FuzzSupport.h"
#include "app/engine/LoginLaunchRecord.h"

#include <limits>

namespace {

const forgekit::FilePath& recordPath() {
    static const forgekit::FilePath path = fuzzsupport::privateFolder() / "runtime" / "record";
    return path;
}

// The lines a real record of this process begins with.
const QByteArray& header() {
    static const QByteArray made = [] {
        dawnbox::LoginLaunchRecord::begin(recordPath(), 1700000000, 5);
        const QByteArray content = forgekit::readRegularFile(recordPath(), std::numeric_limits<qint64>::max())
                                       .value_or(QByteArray());
        const qsizetype first = content.indexOf('\n');
        const qsizetype second = first < 0 ? -1 : content.indexOf('\n', first + 1);
        return second < 0 ? QByteArray() : content.first(second + 1);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ensureApplication();
    const QByteArray input = fuzzsupport::bytes(data, size);
    // Half the inputs stand whole, the others after a header of this process.
    const bool whole = size > 0 && (data[0] & 1) != 0;
    fuzzsupport::writeFile(recordPath(), whole ? input : header() + input);
    dawnbox::LoginLaunchRecord::readOwn(recordPath());
    return 0;
}
