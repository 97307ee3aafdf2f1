// Arbitrary UTF-16 text as a registrar script: parsed and resolved without a crash, with one of
// the documented results.
#include "platform/registry/registrar_script.h"
#include "platform/registry/registry_tree.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // Each pair of bytes becomes one UTF-16 unit, low byte first; an odd last byte is dropped, so
    // 5 bytes give 2 units.
    std::u16string script(nSize / 2, u'\0');
    for (size_t i = 0; i < script.size(); ++i)
        script[i] = static_cast<char16_t>(pData[2 * i] | pData[2 * i + 1] << 8);
    std::vector<ScriptNode> keys;
    const HRESULT hrParse = ParseRegistrarScript(script, keys);
    if (hrParse != S_OK) {
        // A parse may only succeed or report a malformed script; any other result aborts so the
        // fuzzer records the input.
        if (hrParse != REGISTRAR_E_MALFORMED_SCRIPT)
            std::abort();
        return 0;
    }
    ScriptReplacements replacements;
    // The module text holds quotes, braces, '=' and a %APPID% pattern, so resolving meets text
    // that would mean something to the tokenizer.
    replacements[FoldNameCase(u"MODULE")] = u"/it's a {dir} = 'x'/%APPID%.so";
    replacements[FoldNameCase(u"APPID")] = u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}";
    std::vector<ResolvedScriptNode> resolved;
    const HRESULT hr = ResolveRegistrarScript(keys, replacements, resolved);
    if (hr != S_OK && hr != E_FAIL && hr != REGISTRAR_E_MALFORMED_SCRIPT)
        std::abort();
    return 0;
}
