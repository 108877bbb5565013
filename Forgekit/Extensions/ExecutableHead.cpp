#include "Forgekit/Extensions/ExecutableHead.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <elf.h>
#include <unistd.h>
#include <vector>

namespace forgekit {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// What ends the interpreter's name: a blank or a NUL.
bool endsName(char c) {
    return isBlank(c) || c == '\0';
}

// The bytes at `offset` of the file open as `fd`, exactly `size` of them; none when fewer could be read.
std::optional<std::string> readAt(int fd, std::size_t size, off_t offset) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count =
            ::pread(fd, bytes.data() + done, size - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

// The ELF program whose header is the start of `head`, with `Header` and `ProgramHeader` its class's types.
template <typename Header, typename ProgramHeader>
std::optional<ElfProgram> elfOfClass(int fd, std::string_view head) {
    if (head.size() < sizeof(Header))
        return std::nullopt;
    Header header;
    std::memcpy(&header, head.data(), sizeof header);
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
        return std::nullopt;
    // As the kernel bounds the table: entries of the class's size, at least one, within a page.
    const std::size_t tableBytes = std::size_t{header.e_phnum} * sizeof(ProgramHeader);
    if (header.e_phentsize != sizeof(ProgramHeader) || tableBytes == 0 || tableBytes > 4096)
        return std::nullopt;
    if (header.e_phoff > static_cast<decltype(header.e_phoff)>(LLONG_MAX))
        return std::nullopt;
    const auto table = readAt(fd, tableBytes, static_cast<off_t>(header.e_phoff));
    if (!table)
        return std::nullopt;
    for (std::size_t index = 0; index < header.e_phnum; ++index) {
        ProgramHeader entry;
        std::memcpy(&entry, table->data() + index * sizeof entry, sizeof entry);
        if (entry.p_type != PT_INTERP)
            continue;
        // Only the first counts; the kernel runs nothing whose loader's name is not a string of a sane size.
        if (entry.p_filesz < 2 || entry.p_filesz > PATH_MAX ||
            entry.p_offset > static_cast<decltype(entry.p_offset)>(LLONG_MAX))
            return std::nullopt;
        const auto name =
            readAt(fd, static_cast<std::size_t>(entry.p_filesz), static_cast<off_t>(entry.p_offset));
        if (!name || name->back() != '\0')
            return std::nullopt;
        return ElfProgram{std::string(name->c_str())};
    }
    return ElfProgram{};
}

} // namespace

std::optional<Shebang> shebangOf(std::string_view head) {
    if (head.size() > executableHeadBytes)
        head = head.substr(0, executableHeadBytes);
    if (head.size() < 2 || head[0] != '#' || head[1] != '!')
        return std::nullopt;
    // The kernel reads a buffer of the full size, its rest NUL where the file is shorter.
    std::string buffer(head);
    buffer.resize(executableHeadBytes, '\0');
    std::size_t end = buffer.find('\n');
    if (end == std::string::npos) {
        // Without a newline the line may have been cut: an interpreter that does not end within the buffer
        // would be a truncated path.
        const std::size_t last = executableHeadBytes - 1;
        std::size_t name = 2;
        while (name <= last && isBlank(buffer[name]))
            ++name;
        if (name > last)
            return std::nullopt;
        std::size_t stop = name;
        while (stop <= last && !endsName(buffer[stop]))
            ++stop;
        if (stop > last)
            return std::nullopt;
        end = last;
    }
    while (end > 2 && isBlank(buffer[end - 1]))
        --end;
    std::size_t name = 2;
    while (name < end && isBlank(buffer[name]))
        ++name;
    if (name >= end)
        return std::nullopt;
    std::size_t separator = name;
    while (separator <= end && !endsName(buffer[separator]))
        ++separator;
    // The name and the argument are C strings to the kernel: each stops at a NUL.
    const auto cString = [&buffer](std::size_t from, std::size_t to) {
        const std::size_t nul = buffer.find('\0', from);
        return buffer.substr(from, std::min(to, nul) - from);
    };
    Shebang shebang;
    std::optional<std::size_t> argument;
    if (separator <= end && buffer[separator] != '\0') {
        std::size_t at = separator;
        while (at <= end && isBlank(buffer[at]))
            ++at;
        if (at < end)
            argument = at;
    }
    shebang.interpreter = cString(name, argument ? separator : end);
    if (argument)
        shebang.argument = cString(*argument, end);
    return shebang;
}

std::optional<std::string> executableHead(int fd) {
    std::string head(executableHeadBytes, '\0');
    std::size_t done = 0;
    while (done < head.size()) {
        const ssize_t count = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    head.resize(done);
    return head;
}

std::optional<ElfProgram> elfProgramOf(int fd, std::string_view head) {
    if (head.size() < EI_NIDENT || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    // The kernel starts programs of its own byte order only.
    constexpr unsigned char nativeOrder =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (static_cast<unsigned char>(head[EI_DATA]) != nativeOrder)
        return std::nullopt;
    switch (static_cast<unsigned char>(head[EI_CLASS])) {
    case ELFCLASS64:
        return elfOfClass<Elf64_Ehdr, Elf64_Phdr>(fd, head);
    case ELFCLASS32:
        return elfOfClass<Elf32_Ehdr, Elf32_Phdr>(fd, head);
    default:
        return std::nullopt;
    }
}

} // namespace forgekit
