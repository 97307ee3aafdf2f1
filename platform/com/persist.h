/*
 * Declares the interfaces an object uses to report its class and to save and load its state to a
 * stream or a storage, each paired with its IID through kIIDOf.
 */
#pragma once
// Persistence interfaces: IPersist, IPersistStreamInit and IPersistStorage.

#include "platform/com/stream.h"

struct IStorage;

inline constexpr IID IID_IPersist = MakeOleIID(0x0000010C);
inline constexpr IID IID_IPersistStorage = MakeOleIID(0x0000010A);
inline constexpr IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
// Not implemented by anything here; named so that it can be asked for and refused.
inline constexpr IID IID_IPersistPropertyBag = {
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};
template <>
inline constexpr IID kIIDOf<IPersist> = IID_IPersist;

// Before use, a container calls either InitNew for a fresh object or Load with saved state, once;
// Save with fClearDirty TRUE resets what IsDirty reports.
struct IPersistStreamInit : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pCbSize) = 0;
    virtual HRESULT InitNew() = 0;
};
template <>
inline constexpr IID kIIDOf<IPersistStreamInit> = IID_IPersistStreamInit;

// fSameAsLoad tells Save whether pStgSave is the storage given to Load or InitNew; after
// HandsOffStorage the object holds no storage until SaveCompleted hands it one.
struct IPersistStorage : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* pStg) = 0;
    virtual HRESULT Load(IStorage* pStg) = 0;
    virtual HRESULT Save(IStorage* pStgSave, BOOL fSameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* pStgNew) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};
template <>
inline constexpr IID kIIDOf<IPersistStorage> = IID_IPersistStorage;
