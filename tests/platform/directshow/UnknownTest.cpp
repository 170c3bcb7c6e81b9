// CUnknown identity and aggregation, and the class factory served from the module's
// factory table by DllGetClassObject and DllCanUnloadNow.
#include <gtest/gtest.h>

#include "platform/directshow/ComRef.h"
#include "platform/directshow/DllEntry.h"
#include "tests/support/ComEnvironment.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// These ids differ only in the last digit of the first field. The first three are in the factory
// table below; kMissingClsid is left out for the lookup that must fail.
const CLSID kPersistClsid = {0x5d2e7c1a, 0x0f3b, 0x4a55, {0x8e, 0x21, 0x6b, 0x90, 0x3c, 0x4d, 0x17, 0xa2}};
const CLSID kFailingClsid = {0x5d2e7c1b, 0x0f3b, 0x4a55, {0x8e, 0x21, 0x6b, 0x90, 0x3c, 0x4d, 0x17, 0xa2}};
const CLSID kRefusingClsid = {0x5d2e7c1c, 0x0f3b, 0x4a55, {0x8e, 0x21, 0x6b, 0x90, 0x3c, 0x4d, 0x17, 0xa2}};
const CLSID kMissingClsid = {0x5d2e7c1d, 0x0f3b, 0x4a55, {0x8e, 0x21, 0x6b, 0x90, 0x3c, 0x4d, 0x17, 0xa2}};

// The smallest CUnknown with an interface of its own.
class CPersistObject : public CUnknown, public IPersist {
public:
    explicit CPersistObject(LPUNKNOWN outer) : CUnknown(TEXT("Persist Object"), outer) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPersist)
            return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = kPersistClsid;
        return S_OK;
    }
    // The object's own count, which under aggregation does not move when clients call AddRef on
    // its interfaces.
    LONG References() const { return m_cRef; }
};

// An outer object that answers IPersist through the object it aggregates.
class COuter : public IUnknown {
public:
    // The non-delegating call counts on the inner object itself; its public AddRef would come back
    // to this outer object.
    COuter() : inner(new CPersistObject(this)) { inner->NonDelegatingAddRef(); }
    ~COuter() { inner->NonDelegatingRelease(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // The inner object supplies the interface, but the reference it adds lands in references
        // here.
        if (riid == IID_IPersist)
            return inner->NonDelegatingQueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    // Zero does not delete the object, so tests can keep it on the stack.
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    ULONG references = 1;
    CPersistObject* inner;
};

CUnknown* CreatePersist(LPUNKNOWN outer, HRESULT*)
{
    return new (std::nothrow) CPersistObject(outer);
}

CUnknown* CreateNothing(LPUNKNOWN, HRESULT* phr)
{
    *phr = E_OUTOFMEMORY;
    return nullptr;
}

// Gives back both an error and a live object, which leaves the factory to delete it.
CUnknown* CreateRefused(LPUNKNOWN outer, HRESULT* phr)
{
    *phr = E_INVALIDARG;
    return new (std::nothrow) CPersistObject(outer);
}

int g_initLoads = 0;
int g_initUnloads = 0;

void InitPersist(BOOL loading, const CLSID* clsid)
{
    // The table names this routine only for kPersistClsid, so no other id may arrive here.
    EXPECT_EQ(*clsid, kPersistClsid);
    ++(loading ? g_initLoads : g_initUnloads);
}

CComRef<IClassFactory> Factory(REFCLSID clsid)
{
    CComRef<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
    return factory;
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Persist Object", &kPersistClsid, CreatePersist, InitPersist, nullptr},
    {L"Failing Object", &kFailingClsid, CreateNothing, nullptr, nullptr},
    {L"Refused Object", &kRefusingClsid, CreateRefused, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

TEST(Unknown, StandaloneObjectIsItsOwnOwner)
{
    // Tests compare with a starting count, so objects alive elsewhere do not disturb them.
    LONG before = CBaseObject::ObjectsActive();
    CPersistObject* object = new CPersistObject(nullptr);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    // A new object has a count of zero. This first reference is the one the final
    // NonDelegatingRelease gives back.
    object->NonDelegatingAddRef();
    // Without an outer object the owner is the object's own non-delegating interface, viewed as
    // IUnknown. The cast relies on both having the same three methods in the same order.
    EXPECT_EQ(object->GetOwner(), reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(object)));

    CComRef<IPersist> persist;
    ASSERT_EQ(object->QueryInterface(IID_IPersist, persist.OutVoid()), S_OK);
    // One reference from the explicit call above and one from the query.
    EXPECT_EQ(object->References(), 2);
    CComRef<IUnknown> identity;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
    // COM identity: asking any interface for IUnknown must lead to the same pointer.
    EXPECT_EQ(identity.Get(), object->GetOwner());
    CComRef<IStream> none;
    EXPECT_EQ(persist->QueryInterface(IID_IStream, none.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(persist->QueryInterface(IID_IPersist, nullptr), E_POINTER);

    // Both references have to go first, or the release below would not reach zero and delete the
    // object.
    identity.Reset();
    persist.Reset();
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(Unknown, AggregatedObjectDelegatesIdentityAndCountsToItsOuter)
{
    COuter outer;
    EXPECT_EQ(outer.inner->GetOwner(), static_cast<IUnknown*>(&outer));

    CComRef<IPersist> persist;
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, persist.OutVoid()), S_OK);
    // The reference went to the outer object, not to the inner one.
    EXPECT_EQ(outer.references, 2u);
    // Still the single reference taken in COuter's constructor.
    EXPECT_EQ(outer.inner->References(), 1);

    CComRef<IUnknown> identity;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
    // A client holding the inner's interface sees the outer object as its identity.
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
    identity.Reset();

    // What the outer does not answer, the inner's public IUnknown does not answer either.
    CComRef<IStream> none;
    EXPECT_EQ(persist->QueryInterface(IID_IStream, none.OutVoid()), E_NOINTERFACE);
    CLSID clsid = GUID_NULL;
    // Only the three IUnknown methods go to the outer; the interface's own method still runs in
    // the inner object.
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kPersistClsid);
    persist.Reset();
    EXPECT_EQ(outer.references, 1u);
}

TEST(ClassFactory, ServesOnlyTheTableAndOnlyClassFactories)
{
    CComRef<IUnknown> unknown;
    EXPECT_EQ(DllGetClassObject(kMissingClsid, IID_IClassFactory, unknown.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(unknown.Get(), nullptr);
    // The class is in the table, but its id gives a factory, and a factory has no IPersist even
    // though the objects it makes do.
    EXPECT_EQ(DllGetClassObject(kPersistClsid, IID_IPersist, unknown.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(unknown.Get(), nullptr);
    EXPECT_EQ(DllGetClassObject(kPersistClsid, IID_IUnknown, unknown.OutVoid()), S_OK);
    CComRef<IClassFactory> factory = unknown.As<IClassFactory>(IID_IClassFactory);
    ASSERT_TRUE(factory);

    CComRef<IPersist> persist;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, persist.OutVoid()), S_OK);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kPersistClsid);
    CComRef<IStream> none;
    // The factory passes on the new object's own refusal of the interface.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, none.OutVoid()), E_NOINTERFACE);
}

TEST(ClassFactory, CreationFailuresReachTheCallerWithoutLeaks)
{
    LONG before = CBaseObject::ObjectsActive();
    CComRef<IUnknown> object;
    // Each factory is a temporary that dies at the end of its statement, so only a leaked object
    // could raise the count checked at the end.
    EXPECT_EQ(Factory(kFailingClsid)->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), E_OUTOFMEMORY);
    EXPECT_EQ(object.Get(), nullptr);
    // An object whose constructor reported a failure is deleted, not handed out.
    EXPECT_EQ(Factory(kRefusingClsid)->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), E_INVALIDARG);
    EXPECT_EQ(object.Get(), nullptr);
    // A failed query deletes the new object too.
    EXPECT_EQ(Factory(kPersistClsid)->CreateInstance(nullptr, IID_IStream, object.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(ClassFactory, AggregationNeedsTheInnerUnknown)
{
    // Declared first and so destroyed last: the inner object still calls this one while the
    // references below are released.
    COuter outer;
    CComRef<IClassFactory> factory = Factory(kPersistClsid);
    CComRef<IUnknown> inner;
    // An aggregating caller may ask only for IUnknown; any other interface is refused.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, inner.OutVoid()), E_NOINTERFACE);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.OutVoid()), S_OK);
    // That is the non-delegating IUnknown: it answers for the inner object itself.
    EXPECT_NE(inner.Get(), static_cast<IUnknown*>(&outer));
    CComRef<IPersist> persist = inner.As<IPersist>(IID_IPersist);
    ASSERT_TRUE(persist);
    // Read after persist was obtained, because that reference is already counted on the outer.
    ULONG outerReferences = outer.references;
    persist->AddRef();
    EXPECT_EQ(outer.references, outerReferences + 1);
    persist->Release();
}

TEST(ClassFactory, ModuleUnloadsOnlyWithoutObjectsFactoriesOrLocks)
{
    // Needs a clean start: an object or lock left by an earlier test would give S_FALSE here.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    CComRef<IClassFactory> factory = Factory(kPersistClsid);
    // A factory alone keeps the module loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    CComRef<IPersist> persist;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, persist.OutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    persist.Reset();
    // Factory and object are both gone, so only the server lock is left to hold the module.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory = Factory(kPersistClsid);
    // A different factory undoes the lock, which shows that the lock count belongs to the module
    // and not to one factory.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, EntryPointRunsTheInitRoutines)
{
    EXPECT_TRUE(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr));
    // A thread attach must not run the init routines, so the load count below is still 1.
    EXPECT_TRUE(DllEntryPoint(nullptr, DLL_THREAD_ATTACH, nullptr));
    // The counters start at zero and are not reset, so these exact values hold for one pass of
    // this test per process.
    EXPECT_EQ(g_initLoads, 1);
    EXPECT_TRUE(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(g_initUnloads, 1);
}
