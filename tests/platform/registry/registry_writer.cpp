// registry_writer NAME COUNT: writes COUNT keys Concurrent\NAME\<i> with the default value NAME,
// one call at a time, to race another writer. Exits 1 on the first failing call.
#include "platform/registry/registry_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string name = argv[1];
    const int nCount = std::atoi(argv[2]);
    const std::u16string wideName(name.begin(), name.end());
    for (int i = 0; i < nCount; ++i) {
        const std::string index = std::to_string(i);
        const std::u16string path = u"Concurrent\\" + wideName + u"\\" + std::u16string(index.begin(), index.end());
        CRegKeyHandle key;
        LONG lResult = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                       key.Receive(), nullptr);
        if (lResult == ERROR_SUCCESS)
            lResult = RegWriteString(key.Get(), nullptr, wideName);
        if (lResult != ERROR_SUCCESS) {
            std::fprintf(stderr, "registry_writer: %s key %d failed with %d\n", name.c_str(), i, lResult);
            return 1;
        }
    }
    return 0;
}
