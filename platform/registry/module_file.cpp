#include "platform/registry/module_file.h"

#include "platform/registry/utf8_text.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A resource table larger than this is not one we compiled.
constexpr uint64_t kMaxTableSize = 16u << 20;

class CReadOnlyFile {
public:
    explicit CReadOnlyFile(const std::string& strPath)
        // Non-blocking, so that a path naming a FIFO cannot stall the open.
        : m_fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~CReadOnlyFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    int Get() const { return m_fd; }

    bool Read(uint64_t nOffset, void* pOut, size_t nBytes) const {
        auto* pBytes = static_cast<uint8_t*>(pOut);
        while (nBytes > 0) {
            const ssize_t nRead = ::pread(m_fd, pBytes, nBytes, static_cast<off_t>(nOffset));
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead <= 0)
                return false; // an error, or the file shrank under us
            pBytes += nRead;
            nBytes -= static_cast<size_t>(nRead);
            nOffset += static_cast<uint64_t>(nRead);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

LONG ReadElfResource(const ElfInput& file, const ResourceKey& type, const ResourceKey& name, std::vector<uint8_t>& data) {
    uint64_t nOffset = 0;
    uint64_t nSize = 0;
    LONG lResult = FindElfSection(file, kResourceSectionName, nOffset, nSize);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (nSize > kMaxTableSize)
        return ERROR_INVALID_DATA;
    std::vector<uint8_t> table(static_cast<size_t>(nSize));
    if (!table.empty() && !file.read(nOffset, table.data(), table.size()))
        return ERROR_CANTREAD;
    ResourceLocation location;
    if ((lResult = FindResourceInTable(table, type, name, -1, location)) != ERROR_SUCCESS)
        return lResult;
    data.assign(table.begin() + static_cast<ptrdiff_t>(location.nDataOffset),
                table.begin() + static_cast<ptrdiff_t>(location.nDataOffset + location.nDataSize));
    return ERROR_SUCCESS;
}

LONG ReadModuleFileResource(LPCWSTR lpFileName, LPCWSTR lpType, LPCWSTR lpName, std::vector<uint8_t>& data) {
    std::string strPath;
    if (lpFileName == nullptr || !Utf16ToUtf8(std::u16string_view(lpFileName), strPath) || strPath.empty())
        return ERROR_FILE_NOT_FOUND;
    ResourceKey type;
    ResourceKey name;
    if (!MakeResourceKey(lpType, type))
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (!MakeResourceKey(lpName, name))
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    const CReadOnlyFile file(strPath);
    if (file.Get() < 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_CANTOPEN;
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ERROR_CANTREAD;
    const ElfInput input{static_cast<uint64_t>(st.st_size),
                         [&file](uint64_t nOffset, void* pOut, size_t nBytes) { return file.Read(nOffset, pOut, nBytes); }};
    return ReadElfResource(input, type, name, data);
}
