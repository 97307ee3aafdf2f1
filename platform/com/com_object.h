#pragma once
// Objects: the reference count, QueryInterface from one table, and the three ways an object class
// T is instantiated: on its own (CComObject<T>), inside an aggregate (CComAggObject<T>, whose
// inner unknown the outer object holds), and the creation function that picks one.
//
// A class T derives from CComObjectRoot and its interfaces and provides
//   static std::span<const InterfaceEntry> InterfaceTable();
//   static CComModuleLock* ModuleLock();   (optional: the module whose lock count its live objects hold)
// The first table row also answers IID_IUnknown, so every IUnknown of an object is the same pointer.

#include <atomic>
#include <new>
#include <span>

#include "platform/com/unknown.h"

// Live objects plus LockServer calls of one module; the module may unload at zero.
class CComModuleLock {
public:
    LONG Lock() { return ++m_nLockCount; }
    LONG Unlock() { return --m_nLockCount; }
    LONG GetLockCount() const { return m_nLockCount.load(); }

private:
    std::atomic<LONG> m_nLockCount{0};
};

class CComObjectRoot;

struct InterfaceEntry {
    const IID* piid;
    // The interface's IUnknown inside the object (the same address as the interface).
    IUnknown* (*pfnGet)(CComObjectRoot* pObject);
};

// Row for interface I of class T, reached through base Via when I is a base of several of T's
// interfaces (IDispatch through the dual interface, IPersist through IPersistStreamInit, ...).
template <class T, class I, class Via = I>
constexpr InterfaceEntry InterfaceRow()
{
    static_assert(kIIDOf<I> != IID_NULL, "interface without an id");
    return {&kIIDOf<I>, [](CComObjectRoot* pObject) -> IUnknown* {
                return static_cast<I*>(static_cast<Via*>(static_cast<T*>(pObject)));
            }};
}

// The table lookup: E_POINTER for a null ppv, else *ppv is the interface with one reference added,
// or null with E_NOINTERFACE.
HRESULT TableQueryInterface(CComObjectRoot* pObject, std::span<const InterfaceEntry> table, REFIID riid, void** ppv);

class CComObjectRoot {
public:
    static CComModuleLock* ModuleLock() { return nullptr; }

    ULONG InternalAddRef() { return ++m_nRefCount; }
    ULONG InternalRelease() { return --m_nRefCount; }

    // The controlling unknown when the object is part of an aggregate, else null.
    IUnknown* m_pOuterUnknown = nullptr;

private:
    std::atomic<ULONG> m_nRefCount{0};
};

template <class T>
HRESULT InternalQueryInterface(T* pThis, REFIID riid, void** ppv)
{
    return TableQueryInterface(static_cast<CComObjectRoot*>(pThis), T::InterfaceTable(), riid, ppv);
}

// One lock on T's module for the lifetime of an object of T. As the first base of the object, it is
// taken before T is built and given back only after T's destructor has run, so that a destructor
// that stops the object's threads has finished before the module may unload.
template <class T>
class CComModuleLockHolder {
protected:
    CComModuleLockHolder()
    {
        if (CComModuleLock* pLock = T::ModuleLock())
            pLock->Lock();
    }
    ~CComModuleLockHolder()
    {
        if (CComModuleLock* pLock = T::ModuleLock())
            pLock->Unlock();
    }
};

template <class T>
class CComObject final : private CComModuleLockHolder<T>, public T {
public:
    template <class... Args>
    explicit CComObject(Args&&... args) : T(static_cast<Args&&>(args)...)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return InternalQueryInterface<T>(this, riid, ppv); }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        const ULONG nCount = this->InternalRelease();
        if (nCount == 0)
            delete this;
        return nCount;
    }
};

// T inside an aggregate: every IUnknown operation goes to the outer object.
template <class T>
class CComContainedObject final : public T {
public:
    explicit CComContainedObject(IUnknown* pOuter) { this->m_pOuterUnknown = pOuter; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return this->m_pOuterUnknown->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return this->m_pOuterUnknown->AddRef(); }
    ULONG Release() override { return this->m_pOuterUnknown->Release(); }
};

// The inner, non-delegating unknown of an aggregated T; the outer object holds it and releases it
// last.
template <class T>
class CComAggObject final : private CComModuleLockHolder<T>, public IUnknown {
public:
    explicit CComAggObject(IUnknown* pOuter) : m_contained(pOuter) {}
    CComAggObject(const CComAggObject&) = delete;
    CComAggObject& operator=(const CComAggObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return InternalQueryInterface<T>(&m_contained, riid, ppv);
    }
    ULONG AddRef() override { return ++m_nRefCount; }
    ULONG Release() override
    {
        const ULONG nCount = --m_nRefCount;
        if (nCount == 0)
            delete this;
        return nCount;
    }

private:
    CComContainedObject<T> m_contained;
    std::atomic<ULONG> m_nRefCount{0};
};

// Hands out interface riid of a new object; the object is gone again when that fails.
template <class Object>
HRESULT ReturnNewObject(Object* pObject, REFIID riid, void** ppv)
{
    pObject->AddRef();
    const HRESULT hr = pObject->QueryInterface(riid, ppv);
    pObject->Release();
    return hr;
}

// Creates a CComObject<T> from args and returns its interface riid: E_POINTER for a null ppv,
// E_OUTOFMEMORY when the object cannot be built; *ppv is null on every failure.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    try {
        return ReturnNewObject(new CComObject<T>(static_cast<Args&&>(args)...), riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Creates a T, aggregated when pOuter is given (then riid must be IID_IUnknown, else
// CLASS_E_NOAGGREGATION), and returns the interface riid. *ppv is null on every failure;
// E_OUTOFMEMORY when the object cannot be built.
template <class T>
HRESULT CreateComInstance(IUnknown* pOuter, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (pOuter != nullptr && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    try {
        if (pOuter != nullptr)
            return ReturnNewObject(new CComAggObject<T>(pOuter), riid, ppv);
        return ReturnNewObject(new CComObject<T>(), riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
