/*
 * Reads a resource from a module's file on disk. The path is opened read-only and wrapped as an
 * ElfInput whose reads go through ReadAt, then handed to ReadElfResource. That function finds the
 * resource section with FindElfSection, copies the whole section into memory, lets
 * FindResourceInTable pick the entry and copies that entry's bytes out.
 */
#include "platform/registry/module_file.h"

#include "platform/registry/file_descriptor.h"
#include "platform/registry/utf8_text.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A resource table larger than this is not one we compiled.
constexpr uint64_t kMaxTableSize = 16u << 20;

// Reads nBytes at nOffset; false on an error or when the file ends first (it shrank under us).
bool ReadAt(int fd, uint64_t nOffset, void* pOut, size_t nBytes)
{
    auto* pBytes = static_cast<uint8_t*>(pOut);
    // pread may return fewer bytes than asked, so the loop resumes where it stopped. It retries
    // after an interrupted call and treats a return of 0 (end of file) as failure.
    while (nBytes > 0) {
        const ssize_t nRead = ::pread(fd, pBytes, nBytes, static_cast<off_t>(nOffset));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return false;
        pBytes += nRead;
        nBytes -= static_cast<size_t>(nRead);
        nOffset += static_cast<uint64_t>(nRead);
    }
    return true;
}

} // namespace

LONG ReadElfResource(const ElfInput& file, const ResourceKey& type, const ResourceKey& name, std::vector<uint8_t>& data)
{
    uint64_t nOffset = 0;
    uint64_t nSize = 0;
    LONG lResult = FindElfSection(file, kResourceSectionName, nOffset, nSize);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (nSize > kMaxTableSize)
        return ERROR_INVALID_DATA;
    std::vector<uint8_t> table(static_cast<size_t>(nSize));
    // An empty section is never read, so the callback never receives a zero-length request.
    if (!table.empty() && !file.read(nOffset, table.data(), table.size()))
        return ERROR_CANTREAD;
    ResourceLocation location;
    if ((lResult = FindResourceInTable(table, type, name, -1, location)) != ERROR_SUCCESS)
        return lResult;
    data.assign(table.begin() + static_cast<ptrdiff_t>(location.nDataOffset),
                table.begin() + static_cast<ptrdiff_t>(location.nDataOffset + location.nDataSize));
    return ERROR_SUCCESS;
}

LONG ReadModuleFileResource(LPCWSTR lpFileName, LPCWSTR lpType, LPCWSTR lpName, std::vector<uint8_t>& data)
{
    std::string strPath;
    if (lpFileName == nullptr || !Utf16ToUtf8(std::u16string_view(lpFileName), strPath) || strPath.empty())
        return ERROR_FILE_NOT_FOUND;
    ResourceKey type;
    ResourceKey name;
    if (!MakeResourceKey(lpType, type))
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (!MakeResourceKey(lpName, name))
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    // Non-blocking, so that a path naming a FIFO cannot stall the open.
    const CFileDescriptor file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_CANTOPEN;
    struct stat st {};
    // Only regular files go on. The st_size taken here is the size every range is checked against;
    // if the file later shrinks, ReadAt fails instead of returning short data.
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ERROR_CANTREAD;
    // The callback holds file by reference, so input must not outlive this call.
    const ElfInput input{static_cast<uint64_t>(st.st_size), [&file](uint64_t nOffset, void* pOut, size_t nBytes) {
                             return ReadAt(file.Get(), nOffset, pOut, nBytes);
                         }};
    return ReadElfResource(input, type, name, data);
}
