#pragma once
// IUnknown, the class factory interface and ComPtr. Interfaces are pure-virtual structs: their
// virtual table holds the operations in declaration order, IUnknown's three first.

#include <utility>

#include "platform/com/com_types.h"

// The id of an interface type; specialised next to every interface declaration.
template <class I>
inline constexpr IID kIIDOf = IID_NULL;

inline constexpr IID IID_IUnknown = MakeOleIID(0x00000000);
inline constexpr IID IID_IClassFactory = MakeOleIID(0x00000001);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
template <>
inline constexpr IID kIIDOf<IUnknown> = IID_IUnknown;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
template <>
inline constexpr IID kIIDOf<IClassFactory> = IID_IClassFactory;

// Holds one reference to an interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* p) : m_p(p)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Takes over a reference the caller already holds.
    void Attach(T* p)
    {
        Reset();
        m_p = p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    T** ReleaseAndGetAddressOf()
    {
        Reset();
        return &m_p;
    }
    // A new reference for an out-parameter (null stays null).
    void CopyTo(T** pp) const
    {
        *pp = m_p;
        if (m_p != nullptr)
            m_p->AddRef();
    }
    // QueryInterface for U; out stays empty on failure.
    template <class U>
    HRESULT As(ComPtr<U>& out) const
    {
        static_assert(kIIDOf<U> != IID_NULL, "interface without an id");
        if (m_p == nullptr) {
            out.Reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(kIIDOf<U>, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
    }

private:
    T* m_p = nullptr;
};
