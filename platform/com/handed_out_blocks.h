#pragma once
// Descriptions an object hands out and takes back (GetTypeAttr and ReleaseTypeAttr, ...): the object
// owns each block until the caller gives it back, so a pointer given back twice or one the object
// never handed out changes nothing.

#include <memory>
#include <mutex>
#include <new>
#include <vector>

template <class Block>
class CHandedOutBlocks {
public:
    // A new value-initialised block, kept for the caller to fill and hand out; null when there is
    // no memory for it, so that the method handing it out can answer E_OUTOFMEMORY.
    Block* HandOutNew()
    {
        try {
            auto pBlock = std::make_unique<Block>();
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(pBlock));
            return m_blocks.back().get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void TakeBack(const void* pBlock)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_blocks, [pBlock](const std::unique_ptr<Block>& p) { return p.get() == pBlock; });
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Block>> m_blocks;
};
