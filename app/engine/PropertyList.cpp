#include "app/engine/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace platform {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};
template <class T>
using MallocOwner = std::unique_ptr<T, MallocFree>;

// Seconds are counted from 2001-01-01 00:00:00 UTC in both formats.
QDateTime referenceDate() {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

std::optional<QVariant> convert(plist_t node, int depth) {
    if (depth > PropertyList::maxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        if (value > static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
            return QVariant::fromValue(static_cast<quint64>(value));
        return QVariant::fromValue(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        // Read with its length: a string may hold a NUL byte (an XML reference "&#0;", a binary string),
        // which libplist's copying getter refuses with an assertion that ends the process. Such a text names
        // nothing this program looks up, so the list is not read.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()) ||
            std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr)
            return std::nullopt;
        return QVariant(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    case PLIST_KEY: {
        char* raw = nullptr;
        plist_get_key_val(node, &raw);
        MallocOwner<char> owner(raw);
        return QVariant(raw ? QString::fromUtf8(raw) : QString());
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        MallocOwner<char> owner(raw);
        if (length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        return QVariant(QByteArray(raw, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return QVariant(referenceDate().addMSecs(static_cast<qint64>(seconds) * 1000 + microseconds / 1000));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant::fromValue(static_cast<quint64>(value));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = convert(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter rawIterator = nullptr;
        plist_dict_new_iter(node, &rawIterator);
        MallocOwner<void> iterator(rawIterator);
        while (true) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, rawIterator, &rawKey, &value);
            MallocOwner<char> key(rawKey);
            if (!rawKey || !value)
                break;
            auto converted = convert(value, depth + 1);
            if (!converted)
                return std::nullopt;
            map.insert(QString::fromUtf8(rawKey), std::move(*converted));
        }
        return QVariant(map);
    }
    case PLIST_NONE:
        break;
    }
    return std::nullopt;
}

// Big-endian unsigned integer of `size` bytes at `at`; none past the end of `data` or above 8 bytes.
std::optional<quint64> bigEndian(QByteArrayView data, quint64 at, quint64 size) {
    if (size == 0 || size > 8 || at > static_cast<quint64>(data.size()) || size > data.size() - at)
        return std::nullopt;
    quint64 value = 0;
    for (quint64 index = 0; index < size; ++index)
        value = (value << 8) | static_cast<unsigned char>(data[static_cast<qsizetype>(at + index)]);
    return value;
}

// Whether the binary property list `data` can be handed to libplist: every string in it (ASCII or UTF-16) is
// free of NUL characters, and its offset table and strings lie within the data. libplist reads the key of a
// dictionary with an assertion that its text has no NUL, which ends the process; a binary list stores keys as
// counted strings, so any of them may hold one.
bool binaryStringsAreReadable(QByteArrayView data) {
    constexpr quint64 trailerBytes = 32;
    const quint64 size = static_cast<quint64>(data.size());
    if (size < 8 + trailerBytes)
        return false;
    const quint64 trailer = size - trailerBytes;
    const quint64 offsetBytes = static_cast<unsigned char>(data[static_cast<qsizetype>(trailer + 6)]);
    const auto count = bigEndian(data, trailer + 8, 8);
    const auto table = bigEndian(data, trailer + 24, 8);
    if (!count || !table || offsetBytes == 0 || offsetBytes > 8 || *table > trailer ||
        *count > (trailer - *table) / offsetBytes)
        return false;
    for (quint64 object = 0; object < *count; ++object) {
        const auto offset = bigEndian(data, *table + object * offsetBytes, offsetBytes);
        if (!offset || *offset >= trailer)
            return false;
        const unsigned char marker = static_cast<unsigned char>(data[static_cast<qsizetype>(*offset)]);
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6)
            continue;
        quint64 start = *offset + 1;
        quint64 length = marker & 0xF;
        if (length == 0xF) {
            // The length follows as an integer object: marker 0x1n, then 2^n bytes.
            const auto lengthMarker = bigEndian(data, start, 1);
            if (!lengthMarker || (*lengthMarker >> 4) != 0x1 || (*lengthMarker & 0xF) > 3)
                return false;
            const quint64 lengthBytes = quint64(1) << (*lengthMarker & 0xF);
            const auto counted = bigEndian(data, start + 1, lengthBytes);
            if (!counted)
                return false;
            length = *counted;
            start += 1 + lengthBytes;
        }
        const quint64 unit = kind == 0x5 ? 1 : 2;
        if (start > trailer || length > (trailer - start) / unit)
            return false;
        for (quint64 index = 0; index < length; ++index) {
            const qsizetype at = static_cast<qsizetype>(start + index * unit);
            if (data[at] == '\0' && (unit == 1 || data[at + 1] == '\0'))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<QVariant> PropertyList::parse(const QByteArray& data) {
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    if (data.startsWith("bplist") && !binaryStringsAreReadable(data))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (!root)
        return std::nullopt;
    PlistOwner owner(root);
    return convert(root, 0);
}

} // namespace platform
