/*
 * Compares a file's real size with the farthest end that its ELF headers claim. FindElfTruncation
 * checks that the file is a regular ELF file in this machine's byte order, then picks the 32-bit
 * or 64-bit form of NeededSize, which takes the maximum over the header, both tables and the
 * segments. The file is read with pread and never mapped, so a short file shows up as a failed
 * read and not as SIGBUS.
 */
#include "ui/elf_truncation.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {
namespace {

// An open file, closed on destruction.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const noexcept { return m_fd >= 0; }

    std::optional<std::uint64_t> Size() const {
        struct stat status {};
        // Only for a regular file is st_size a length that the headers can be measured against.
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    // Reads all `count` bytes at `offset`; false when the file has fewer there.
    bool ReadAt(std::uint64_t offset, void* data, std::size_t count) const {
        auto* bytes = static_cast<char*>(data);
        // pread may deliver less than asked for, so the loop goes on from where it stopped; 0 (end
        // of file) or -1 gives false, with `data` perhaps partly filled.
        while (count > 0) {
            const ssize_t got = ::pread(m_fd, bytes, count, static_cast<off_t>(offset));
            if (got <= 0) {
                return false;
            }
            bytes += got;
            count -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

  private:
    int m_fd;
};

// `offset` + `count` * `size`, or the largest value where that does not fit.
std::uint64_t TableEnd(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // An offset of 64 with 13 entries of 56 bytes ends at 792. A sum that wrapped round would look
    // small and let a damaged header pass as fitting.
    std::uint64_t length = 0;
    std::uint64_t end = 0;
    if (__builtin_mul_overflow(count, size, &length) ||
        __builtin_add_overflow(offset, length, &end)) {
        return UINT64_MAX;
    }
    return end;
}

// How many bytes the headers of an ELF file of this class say that it holds at least.
template <typename Header, typename ProgramHeader, typename SectionHeader>
std::uint64_t NeededSize(const ReadOnlyFile& file, std::uint64_t size) {
    Header header{};
    if (!file.ReadAt(0, &header, sizeof header)) {
        return sizeof header;
    }
    std::uint64_t needed = sizeof header;
    // Counts too large for the header are in the first section header (extended numbering).
    std::uint64_t sectionCount = header.e_shnum;
    std::uint64_t programHeaderCount = header.e_phnum;
    // A section count of 0 or a program header count of PN_XNUM is only a marker; the real numbers
    // are in sh_size and sh_info of the first section header.
    if (header.e_shoff != 0 && (sectionCount == 0 || programHeaderCount == PN_XNUM)) {
        SectionHeader first{};
        if (!file.ReadAt(header.e_shoff, &first, sizeof first)) {
            // The real counts cannot be read, but the table has at least this one entry, which
            // gives a lower bound.
            return std::max(needed, TableEnd(header.e_shoff, 1, sizeof first));
        }
        sectionCount = sectionCount == 0 ? first.sh_size : sectionCount;
        programHeaderCount = programHeaderCount == PN_XNUM ? first.sh_info : programHeaderCount;
    }
    if (header.e_shoff != 0) {
        needed = std::max(needed, TableEnd(header.e_shoff, sectionCount, header.e_shentsize));
    }
    const std::uint64_t programHeadersEnd =
        TableEnd(header.e_phoff, programHeaderCount, header.e_phentsize);
    needed = std::max(needed, programHeadersEnd);
    // Past this point the whole table lies within `size`, so the offsets in the loop cannot
    // overflow and the count is bounded by the file. A table that ends beyond the file has already
    // made `needed` large enough to report.
    if (programHeadersEnd > size || header.e_phentsize < sizeof(ProgramHeader)) {
        return needed;
    }
    for (std::uint64_t i = 0; i < programHeaderCount; ++i) {
        ProgramHeader segment{};
        if (!file.ReadAt(header.e_phoff + i * header.e_phentsize, &segment, sizeof segment)) {
            // The table fitted by size yet could not be read; `size + 1` is the smallest result
            // that still counts as too short.
            return std::max(needed, size + 1);
        }
        // A segment without file bytes, such as pure zero-filled memory, takes no room in the
        // file, so its offset must not count.
        if (segment.p_filesz != 0) {
            needed = std::max(needed, TableEnd(segment.p_offset, 1, segment.p_filesz));
        }
    }
    return needed;
}

}  // namespace

std::optional<std::string> FindElfTruncation(const std::string& path) {
    const ReadOnlyFile file(path);
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = file.Size();
    unsigned char ident[EI_NIDENT] = {};
    // A file too short for the identification bytes counts as no ELF file, not as a truncated one.
    if (!size || !file.ReadAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return std::nullopt;
    }
    constexpr unsigned char kOwnByteOrder =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    // NeededSize uses the header fields as they are read, without swapping bytes, so the other
    // order would give meaningless sizes.
    if (ident[EI_DATA] != kOwnByteOrder) {
        return std::nullopt;
    }
    std::uint64_t needed = 0;
    if (ident[EI_CLASS] == ELFCLASS64) {
        needed = NeededSize<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(file, *size);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        needed = NeededSize<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(file, *size);
    } else {
        return std::nullopt;
    }
    // Equality is a whole file, and extra bytes after the last claimed end do no harm.
    if (needed <= *size) {
        return std::nullopt;
    }
    // This is TableEnd's mark for an overflow, not a byte count worth printing.
    if (needed == UINT64_MAX) {
        return "the file is damaged (its headers point past any end)";
    }
    return "the file is cut short (" + std::to_string(*size) + " of its " + std::to_string(needed) +
           " bytes)";
}

}  // namespace vesk
