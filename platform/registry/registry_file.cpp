/*
 * Keeps the registry store in one text file whose path comes from the environment, and reads or
 * rewrites that file. Reads go through ReadFileText, which caps the size and treats a missing file
 * as an empty store, and then through ParseRegistryText. ChangeRegistryFile keeps writers apart
 * with an exclusive flock on a ".lock" file beside the store. Under that lock it reads the store
 * again, lets the caller edit the tree, formats the result and swaps it in through a temporary
 * file and a rename. ReadRegistryFile takes no lock, but each write ends in a rename, so a reader
 * sees either the old whole file or the new one.
 */
#include "platform/registry/registry_file.h"

#include "platform/registry/file_descriptor.h"
#include "platform/registry/registry_file_format.h"
#include "platform/win32/win_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A store beyond this size is not one we wrote.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

std::string ParentFolder(const std::string& strPath)
{
    // Examples: "a/b/c" gives "a/b", "/x" gives "/", and a bare "x" gives ".".
    const size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

bool CreateFolders(const std::string& strFolder)
{
    struct stat st {};
    // An existing path counts only when it is a directory; a file in the way makes the whole
    // creation fail.
    if (::stat(strFolder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Stops the recursion at the two roots, which stat did not find.
    if (strFolder == "/" || strFolder == ".")
        return false;
    // Ancestors are created first, so mkdir below always has an existing parent.
    if (!CreateFolders(ParentFolder(strFolder)))
        return false;
    // EEXIST is accepted because another process may create the same folder between the stat and
    // the mkdir.
    return ::mkdir(strFolder.c_str(), 0700) == 0 || errno == EEXIST;
}

LONG ReadFileText(const std::string& strPath, std::string& text, bool& bExists)
{
    bExists = false;
    // With O_NONBLOCK, opening a FIFO at this path returns at once instead of waiting, and the
    // S_ISREG check then rejects it.
    CFileDescriptor file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0)
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTOPEN;
    bExists = true;
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ERROR_CANTREAD;
    // 64 MiB is 67108864 bytes, and a file of exactly that size is accepted; the loop checks the
    // limit again because the bytes read can differ from the size fstat reported.
    if (st.st_size > kMaxFileSize)
        return ERROR_REGISTRY_CORRUPT;
    text.clear();
    char buffer[65536];
    while (true) {
        const ssize_t nRead = ::read(file.Get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried rather than reported.
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return ERROR_CANTREAD;
        if (nRead == 0)
            return ERROR_SUCCESS;
        if (text.size() + static_cast<size_t>(nRead) > static_cast<size_t>(kMaxFileSize))
            return ERROR_REGISTRY_CORRUPT;
        text.append(buffer, static_cast<size_t>(nRead));
    }
}

LONG ReadStore(const std::string& strPath, RegistryKey& root)
{
    std::string text;
    bool bExists = false;
    const LONG lResult = ReadFileText(strPath, text, bExists);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // No file yields an empty tree, which replaces whatever root held.
    if (!bExists) {
        root = RegistryKey();
        return ERROR_SUCCESS;
    }
    // On a parse failure root keeps its previous contents.
    return ParseRegistryText(text, root) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t nDone = 0;
    while (nDone < text.size()) {
        // Partial writes are common, so the loop resumes from nDone until the whole text is out.
        const ssize_t nWritten = ::write(fd, text.data() + nDone, text.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure; otherwise the loop could spin without progress.
        if (nWritten <= 0)
            return false;
        nDone += static_cast<size_t>(nWritten);
    }
    return true;
}

LONG ReplaceFile(const std::string& strPath, const std::string& text)
{
    // The temporary file sits beside the target so the rename stays within one file system. Its
    // fixed name is kept free of other writers by the lock that ChangeRegistryFile holds.
    const std::string strTemp = strPath + ".tmp";
    CFileDescriptor temp(::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (temp.Get() < 0)
        return ERROR_CANTWRITE;
    // The steps run in order: all data written, flushed to disk, closed (a close error counts),
    // then renamed. Any failure removes the temporary file and leaves the store untouched.
    if (!WriteAll(temp.Get(), text) || ::fsync(temp.Get()) != 0 || !temp.Close() ||
        ::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        ::unlink(strTemp.c_str());
        return ERROR_CANTWRITE;
    }
    // The rename itself reaches the disk with the folder.
    CFileDescriptor folder(::open(ParentFolder(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or sync the folder is ignored; the contents have already been replaced.
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
    return ERROR_SUCCESS;
}

} // namespace

std::string RegistryFilePath()
{
    // VORMEL_REGISTRY is used exactly as given, even when relative, while a relative XDG_DATA_HOME
    // is skipped. Example: with only HOME=/home/u set, the path is
    // /home/u/.local/share/vormel/registry.
    if (const char* pszPath = std::getenv("VORMEL_REGISTRY"); pszPath != nullptr && *pszPath != '\0')
        return pszPath;
    if (const char* pszData = std::getenv("XDG_DATA_HOME"); pszData != nullptr && pszData[0] == '/')
        return std::string(pszData) + "/vormel/registry";
    if (const char* pszHome = std::getenv("HOME"); pszHome != nullptr && *pszHome != '\0')
        return std::string(pszHome) + "/.local/share/vormel/registry";
    return {};
}

LONG ReadRegistryFile(RegistryKey& root)
{
    const std::string strPath = RegistryFilePath();
    // Without a path there is nothing to read, and this is reported as ERROR_CANTOPEN rather than
    // as an empty store.
    if (strPath.empty())
        return ERROR_CANTOPEN;
    return ReadStore(strPath, root);
}

LONG ChangeRegistryFile(const std::function<LONG(RegistryKey& root, bool& bChanged)>& change)
{
    const std::string strPath = RegistryFilePath();
    // The folders must exist before the lock file can be created beside the store.
    if (strPath.empty() || !CreateFolders(ParentFolder(strPath)))
        return ERROR_CANTOPEN;
    // Held until this returns: closing the lock file releases the lock.
    CFileDescriptor lock(::open((strPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0)
        return ERROR_CANTOPEN;
    // Blocks until every other writer has released the lock; a wait cut short by a signal is
    // retried.
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return ERROR_CANTOPEN;
    }
    // Reading only after taking the lock means a change committed by another process in the
    // meantime is kept, not overwritten.
    RegistryKey root;
    LONG lResult = ReadStore(strPath, root);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    bool bChanged = false;
    lResult = change(root, bChanged);
    // When change fails or reports no change, nothing is written and the file stays as it was.
    if (lResult != ERROR_SUCCESS || !bChanged)
        return lResult;
    const std::string text = FormatRegistryText(root);
    if (text.size() > static_cast<size_t>(kMaxFileSize))
        return ERROR_CANTWRITE; // it could not be read back
    // The lock is released only when lock goes out of scope, after the rename is done.
    return ReplaceFile(strPath, text);
}
