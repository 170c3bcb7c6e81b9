// The memory allocator's pool, commit and decommit, its samples' properties, and the
// layout of its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/directshow/ComRef.h"
#include "platform/directshow/MediaType.h"
#include "platform/directshow/MemAllocator.h"
#include "tests/support/ComEnvironment.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// Long enough for a thread that is not blocked to have returned.
constexpr DWORD kBlockedMs = 200;
// Upper bound for a thread that is expected to finish. It is generous because it is used up only
// when something hangs, whereas kBlockedMs is spent in full each time a waiter is shown to be
// blocked.
constexpr DWORD kReturnLimitMs = 10000;

// Returns an allocator that has its properties but is not committed, so callers must call Commit
// before taking buffers. Failures are recorded with EXPECT because the fatal ASSERT macros cannot
// be used in a function that returns a value.
CComRef<IMemAllocator> NewAllocator(long count, long size, long align = 1, long prefix = 0)
{
    CComRef<IMemAllocator> allocator;
    EXPECT_EQ(CMemAllocator::Create(allocator.Out()), S_OK);
    ALLOCATOR_PROPERTIES request = {count, size, align, prefix};
    ALLOCATOR_PROPERTIES actual = {};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    return allocator;
}

// With the default flags this waits while the pool is empty, so a test that might find no free
// buffer passes AM_GBF_NOWAIT. On failure the returned reference is empty, which callers check
// before using it.
CComRef<IMediaSample> Take(IMemAllocator* allocator, DWORD flags = 0)
{
    CComRef<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(sample.Out(), nullptr, nullptr, flags), S_OK);
    return sample;
}

BYTE* Pointer(IMediaSample* sample)
{
    BYTE* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), S_OK);
    return data;
}

// A GetBuffer on a thread of its own, which may block.
class CBufferWaiter {
public:
    // The thread starts inside the constructor and uses this object at once; m_allocator is
    // already set by then, and so are the defaults of answer and sample. The allocator is held
    // without a reference and must outlive the waiter.
    explicit CBufferWaiter(IMemAllocator* allocator) : m_allocator(allocator)
    {
        m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    }
    // The thread keeps a pointer to this very object, so a copy would share the thread handle and
    // never receive the result.
    CBufferWaiter(const CBufferWaiter&) = delete;
    CBufferWaiter& operator=(const CBufferWaiter&) = delete;
    // Waits for the thread before the members it writes go away, then gives back the sample it
    // obtained, if it got one. A test must therefore release a buffer or decommit before leaving,
    // or this wait runs to its limit.
    ~CBufferWaiter()
    {
        if (m_thread != nullptr) {
            WaitForSingleObject(m_thread, kReturnLimitMs);
            CloseHandle(m_thread);
        }
        if (sample != nullptr)
            sample->Release();
    }

    bool Started() const { return m_thread != nullptr; }
    // A true result means the thread has ended, and only then may answer and sample be read, since
    // nothing else orders the thread's writes before the test's reads. A zero-length or short wait
    // that times out gives false and can be repeated.
    bool ReturnsWithin(DWORD milliseconds) const
    {
        return WaitForSingleObject(m_thread, milliseconds) == WAIT_OBJECT_0;
    }

    HRESULT answer = E_FAIL;
    IMediaSample* sample = nullptr;

private:
    static DWORD WINAPI ThreadProc(LPVOID self)
    {
        CBufferWaiter* waiter = static_cast<CBufferWaiter*>(self);
        waiter->answer = waiter->m_allocator->GetBuffer(&waiter->sample, nullptr, nullptr, 0);
        return 0;
    }

    IMemAllocator* const m_allocator;
    HANDLE m_thread = nullptr;
};

// A block this large is a mapping of its own, which goes back to the system when freed.
bool IsCommittedMemory(const BYTE* address)
{
    // Asks the system about the page instead of touching it, so it can be called with an address
    // whose memory has already been freed.
    MEMORY_BASIC_INFORMATION info = {};
    return VirtualQuery(address, &info, sizeof(info)) == sizeof(info) && info.State == MEM_COMMIT;
}

}  // namespace

// Empties a pool of three, shows that a fourth request fails or waits, and follows one released
// buffer to the waiting thread. The last part checks that refused ReleaseBuffer calls put nothing
// back in the pool.
TEST(MemAllocatorTest, PoolHandsOutItsBuffersOnlyAndAWaiterTakesTheOneReleased)
{
    CComRef<IMemAllocator> allocator = NewAllocator(3, 1000);
    ASSERT_EQ(allocator->Commit(), S_OK);
    std::vector<CComRef<IMediaSample>> out;
    for (int i = 0; i < 3; ++i)
        out.push_back(Take(allocator.Get(), AM_GBF_NOWAIT));
    ASSERT_TRUE(out[0] && out[1] && out[2]);
    EXPECT_NE(Pointer(out[0].Get()), Pointer(out[1].Get()));
    EXPECT_NE(Pointer(out[1].Get()), Pointer(out[2].Get()));
    EXPECT_NE(Pointer(out[0].Get()), Pointer(out[2].Get()));

    // Starts as a non-null dummy so that the null check below proves GetBuffer wrote to the output
    // on failure. The dummy is never dereferenced.
    IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(none, nullptr);

    CBufferWaiter waiter(allocator.Get());
    ASSERT_TRUE(waiter.Started());
    EXPECT_FALSE(waiter.ReturnsWithin(kBlockedMs));
    // The address has to be read before the reset, because the test's reference to the sample ends
    // there. It is compared later with the address of the waiter's sample to show that the same
    // buffer moved across.
    BYTE* released = Pointer(out[1].Get());
    out[1].Reset();
    ASSERT_TRUE(waiter.ReturnsWithin(kReturnLimitMs));
    EXPECT_EQ(waiter.answer, S_OK);
    ASSERT_NE(waiter.sample, nullptr);
    EXPECT_EQ(Pointer(waiter.sample), released);
    // The waiter now holds the third buffer, so the pool must be empty again; a success here would
    // mean the released buffer had been handed out twice.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // Only its own samples that are out go back through ReleaseBuffer.
    EXPECT_EQ(allocator->ReleaseBuffer(nullptr), E_POINTER);
    CComRef<IMemAllocator> other = NewAllocator(1, 16);
    ASSERT_EQ(other->Commit(), S_OK);
    CComRef<IMediaSample> stranger = Take(other.Get());
    EXPECT_EQ(allocator->ReleaseBuffer(stranger.Get()), E_INVALIDARG);
    // Had either refused release changed the free list, this request would find a buffer instead
    // of timing out.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
}

TEST(MemAllocatorTest, DecommitFailsAWaiterAndTheBlockGoesWithTheLastSample)
{
    // 8 << 20 is 8388608 bytes, so the two buffers need at least 16 MiB. A block of that size is
    // not kept in a heap's free lists, which lets IsCommittedMemory see when it is freed.
    constexpr long kSize = 8 << 20;
    CComRef<IMemAllocator> allocator = NewAllocator(2, kSize);
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> first = Take(allocator.Get());
    CComRef<IMediaSample> second = Take(allocator.Get());
    ASSERT_TRUE(first && second);
    BYTE* data = Pointer(first.Get());

    CBufferWaiter waiter(allocator.Get());
    ASSERT_TRUE(waiter.Started());
    EXPECT_FALSE(waiter.ReturnsWithin(kBlockedMs));
    // Decommit has to wake the thread that is already waiting, not only refuse later calls. Both
    // samples are still out at this point, so the waiter cannot have been freed by a returned
    // buffer.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    ASSERT_TRUE(waiter.ReturnsWithin(kReturnLimitMs));
    EXPECT_EQ(waiter.answer, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(waiter.sample, nullptr);

    // The samples out stay usable; none is handed out.
    std::memset(data, 0x5a, kSize);
    // Returns one of the two samples. The block serves both buffers, so it must stay until the
    // second one comes back, and the address in data is still committed in the check below.
    first.Reset();
    CComRef<IMediaSample> none;
    EXPECT_EQ(allocator->GetBuffer(none.Out(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_TRUE(IsCommittedMemory(data));
    std::memset(Pointer(second.Get()), 0xa5, kSize);
    second.Reset();
    // Only the address is used here. The last sample has gone back to a decommitted allocator, and
    // that return is what frees the block.
    EXPECT_FALSE(IsCommittedMemory(data));

    // Committing again after the block was freed allocates a new one from the properties that were
    // kept, so the size need not be set a second time.
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> again = Take(allocator.Get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetSize(), kSize);
}

TEST(MemAllocatorTest, CommitBeforeTheLastSampleReturnsKeepsThePool)
{
    CComRef<IMemAllocator> allocator = NewAllocator(1, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> sample = Take(allocator.Get());
    ASSERT_TRUE(sample);
    BYTE* data = Pointer(sample.Get());
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // The sample is still out, so the earlier decommit has not finished. This commit cancels it
    // and keeps the block, in contrast to the previous test, where every sample had returned
    // before the commit.
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> none;
    // VFW_E_TIMEOUT and not VFW_E_NOT_COMMITTED: the allocator is committed again, but its only
    // buffer is out. A fresh pool would have had a buffer to give.
    EXPECT_EQ(allocator->GetBuffer(none.Out(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    sample.Reset();
    CComRef<IMediaSample> back = Take(allocator.Get(), AM_GBF_NOWAIT);
    ASSERT_TRUE(back);
    EXPECT_EQ(Pointer(back.Get()), data);
}

TEST(MemAllocatorTest, AllocatorOutlivesItsLastReferenceWhileASampleIsOut)
{
    // The count covers the whole process, so the test compares with the value at its start instead
    // of expecting zero.
    LONG before = CBaseObject::ObjectsActive();
    CComRef<IMemAllocator> allocator = NewAllocator(2, 4096);
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> sample = Take(allocator.Get());
    ASSERT_TRUE(sample);
    // Only the allocator adds to the count; neither of its two samples is counted separately.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    allocator.Reset();
    // The test's reference to the allocator is gone, but the sample that is out keeps it alive.
    // Its memory and its methods must go on working until sample.Reset() below, which ends both.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    std::memset(Pointer(sample.Get()), 0x11, 4096);
    EXPECT_EQ(sample->SetActualDataLength(100), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 100);
    sample.Reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// Walks one allocator through its states in order: no size set, size set, committed, decommitted
// with a sample out, and idle. The answer to SetProperties depends on which of these states it is
// in, so the steps cannot be reordered.
TEST(MemAllocatorTest, SetPropertiesOnlyWhileNoBufferIsOut)
{
    CComRef<IMemAllocator> allocator;
    ASSERT_EQ(CMemAllocator::Create(allocator.Out()), S_OK);
    CComRef<IMediaSample> sample;
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    EXPECT_EQ(allocator->GetBuffer(sample.Out(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ALLOCATOR_PROPERTIES request = {2, 100, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    EXPECT_EQ(allocator->SetProperties(nullptr, &actual), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(&request, nullptr), E_POINTER);
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    sample = Take(allocator.Get());
    ASSERT_TRUE(sample);

    ALLOCATOR_PROPERTIES bigger = {4, 200, 1, 0};
    // A sample is out here as well, but being committed is reported first. After Decommit the same
    // request gets VFW_E_BUFFERS_OUTSTANDING, which names what still stands in the way.
    EXPECT_EQ(allocator->SetProperties(&bigger, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&bigger, &actual), VFW_E_BUFFERS_OUTSTANDING);
    // Neither refused request may leave a partial change, so the pool must still report 2 buffers
    // of 100 bytes and not 4 of 200.
    ALLOCATOR_PROPERTIES current = {};
    ASSERT_EQ(allocator->GetProperties(&current), S_OK);
    EXPECT_EQ(current.cBuffers, 2);
    EXPECT_EQ(current.cbBuffer, 100);

    sample.Reset();
    ASSERT_EQ(allocator->SetProperties(&bigger, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 4);
    EXPECT_EQ(actual.cbBuffer, 200);
    ASSERT_EQ(allocator->Commit(), S_OK);
    std::vector<CComRef<IMediaSample>> out;
    // Taking all four without waiting shows that the commit built the pool from the new count and
    // size, not from the earlier two buffers of 100 bytes.
    for (int i = 0; i < 4; ++i) {
        out.push_back(Take(allocator.Get(), AM_GBF_NOWAIT));
        ASSERT_TRUE(out.back());
        EXPECT_EQ(out.back()->GetSize(), 200);
    }
}

TEST(MemAllocatorTest, SamplePropertiesRoundTripAndAreClearedWhenHandedOutAgain)
{
    // Each case sets one property, then reads what it reports: an answer and, where
    // there are some, two values.
    struct Case {
        const char* name;
        HRESULT (*set)(IMediaSample*);
        HRESULT setAnswer;
        HRESULT (*read)(IMediaSample*, LONGLONG* values);
        HRESULT readAnswer;
        LONGLONG values[2];
        // What a fresh sample reports.
        HRESULT freshAnswer;
    };
    // These are static so that the lambdas in the table can use them without capturing. A lambda
    // that captures does not convert to the plain function pointers stored in Case.
    static REFERENCE_TIME start = 400000;
    static REFERENCE_TIME stop = 800000;
    static LONGLONG mediaStart = 10;
    static LONGLONG mediaStop = 12;
    static CMediaType type(&MEDIATYPE_Audio);
    // Shared readers for the rows below. The time readers store two values, while length stores
    // only the first and leaves the second at the caller's 0.
    auto time = [](IMediaSample* s, LONGLONG* v) { return s->GetTime(&v[0], &v[1]); };
    auto mediaTime = [](IMediaSample* s, LONGLONG* v) { return s->GetMediaTime(&v[0], &v[1]); };
    auto length = [](IMediaSample* s, LONGLONG* v) {
        v[0] = s->GetActualDataLength();
        return S_OK;
    };
    // A start time alone reads back as 400000 to 400001 with VFW_S_NO_STOP_TIME, while a media
    // start alone is refused. For lengths the limit is the 64-byte buffer: 64 is accepted, while
    // 65 and -1 are refused and leave the length at 64.
    const Case cases[] = {
        {"time", [](IMediaSample* s) { return s->SetTime(&start, &stop); }, S_OK, time, S_OK, {start, stop},
         VFW_E_SAMPLE_TIME_NOT_SET},
        {"start time alone", [](IMediaSample* s) { return s->SetTime(&start, nullptr); }, S_OK, time,
         VFW_S_NO_STOP_TIME, {start, start + 1}, VFW_E_SAMPLE_TIME_NOT_SET},
        {"times cleared",
         [](IMediaSample* s) {
             // Sets both times first, so the row shows that null pointers remove an existing value
             // and not merely that a fresh sample has none.
             s->SetTime(&start, &stop);
             return s->SetTime(nullptr, nullptr);
         },
         S_OK, time, VFW_E_SAMPLE_TIME_NOT_SET, {0, 0}, VFW_E_SAMPLE_TIME_NOT_SET},
        {"media time", [](IMediaSample* s) { return s->SetMediaTime(&mediaStart, &mediaStop); }, S_OK, mediaTime,
         S_OK, {mediaStart, mediaStop}, VFW_E_MEDIA_TIME_NOT_SET},
        {"media start alone", [](IMediaSample* s) { return s->SetMediaTime(&mediaStart, nullptr); }, E_POINTER,
         mediaTime, VFW_E_MEDIA_TIME_NOT_SET, {0, 0}, VFW_E_MEDIA_TIME_NOT_SET},
        {"media times cleared",
         [](IMediaSample* s) {
             s->SetMediaTime(&mediaStart, &mediaStop);
             return s->SetMediaTime(nullptr, nullptr);
         },
         S_OK, mediaTime, VFW_E_MEDIA_TIME_NOT_SET, {0, 0}, VFW_E_MEDIA_TIME_NOT_SET},
        {"sync point", [](IMediaSample* s) { return s->SetSyncPoint(TRUE); }, S_OK,
         [](IMediaSample* s, LONGLONG*) { return s->IsSyncPoint(); }, S_OK, {0, 0}, S_FALSE},
        {"preroll", [](IMediaSample* s) { return s->SetPreroll(TRUE); }, S_OK,
         [](IMediaSample* s, LONGLONG*) { return s->IsPreroll(); }, S_OK, {0, 0}, S_FALSE},
        {"discontinuity", [](IMediaSample* s) { return s->SetDiscontinuity(TRUE); }, S_OK,
         [](IMediaSample* s, LONGLONG*) { return s->IsDiscontinuity(); }, S_OK, {0, 0}, S_FALSE},
        {"flag cleared",
         [](IMediaSample* s) {
             s->SetSyncPoint(TRUE);
             return s->SetSyncPoint(FALSE);
         },
         S_OK, [](IMediaSample* s, LONGLONG*) { return s->IsSyncPoint(); }, S_FALSE, {0, 0}, S_FALSE},
        {"length", [](IMediaSample* s) { return s->SetActualDataLength(17); }, S_OK, length, S_OK, {17, 0}, S_OK},
        {"length of the whole buffer", [](IMediaSample* s) { return s->SetActualDataLength(64); }, S_OK, length,
         S_OK, {64, 0}, S_OK},
        {"length beyond the buffer", [](IMediaSample* s) { return s->SetActualDataLength(65); },
         VFW_E_BUFFER_OVERFLOW, length, S_OK, {64, 0}, S_OK},
        {"negative length", [](IMediaSample* s) { return s->SetActualDataLength(-1); }, E_INVALIDARG, length, S_OK,
         {64, 0}, S_OK},
        {"media type", [](IMediaSample* s) { return s->SetMediaType(&type); }, S_OK,
         [](IMediaSample* s, LONGLONG*) {
             AM_MEDIA_TYPE* copy = nullptr;
             HRESULT hr = s->GetMediaType(&copy);
             // The answer and the pointer must agree: S_OK comes with a type and any other answer
             // with null. A mismatch becomes E_UNEXPECTED, which no row expects, so the case
             // fails.
             if ((hr == S_OK) != (copy != nullptr))
                 return E_UNEXPECTED;
             DeleteMediaType(copy);
             return hr;
         },
         S_OK, {0, 0}, S_FALSE},
    };
    // One buffer, so the sample handed out again is the one just used.
    CComRef<IMemAllocator> allocator = NewAllocator(1, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Each case runs on the same buffer in four steps: read it fresh, set the property, read it
    // back, then release it and read it once more. The last step catches a property that leaks
    // into the next use.
    for (const Case& c : cases) {
        CComRef<IMediaSample> sample = Take(allocator.Get());
        ASSERT_TRUE(sample) << c.name;
        LONGLONG values[2] = {};
        EXPECT_EQ(c.read(sample.Get(), values), c.freshAnswer) << c.name;
        EXPECT_EQ(c.set(sample.Get()), c.setAnswer) << c.name;
        // Clears what the fresh read may have stored, so that a getter that fails without writing
        // compares equal to the {0, 0} in its row.
        values[0] = values[1] = 0;
        EXPECT_EQ(c.read(sample.Get(), values), c.readAnswer) << c.name;
        EXPECT_EQ(values[0], c.values[0]) << c.name;
        EXPECT_EQ(values[1], c.values[1]) << c.name;
        BYTE* data = Pointer(sample.Get());
        sample.Reset();

        sample = Take(allocator.Get());
        ASSERT_TRUE(sample) << c.name;
        // Confirms that this really is the recycled buffer; otherwise the fresh answers that
        // follow would say nothing about clearing.
        EXPECT_EQ(Pointer(sample.Get()), data) << c.name;
        EXPECT_EQ(c.read(sample.Get(), values), c.freshAnswer) << c.name << ", handed out again";
        // A recycled sample reports the whole buffer as its length, so a length of 17 from the
        // previous use must be back at 64.
        EXPECT_EQ(sample->GetActualDataLength(), 64) << c.name << ", handed out again";
    }
}

TEST(MemAllocatorTest, SampleKeepsACopyOfItsMediaType)
{
    CComRef<IMemAllocator> allocator = NewAllocator(1, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> sample = Take(allocator.Get());
    ASSERT_TRUE(sample);
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB32);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* format = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ASSERT_NE(format, nullptr);
    std::memset(format, 0, sizeof(VIDEOINFOHEADER));
    format->bmiHeader.biWidth = 176;
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    // Keeps the type as it was when handed to the sample. The next line changes the width in the
    // caller's block from 176 to 352, so a sample that merely kept the pointer would no longer
    // match asSet.
    const CMediaType asSet = type;
    format->bmiHeader.biWidth = 352;

    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(sample->GetMediaType(&copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pbFormat, type.Format());
    EXPECT_TRUE(*static_cast<CMediaType*>(copy) == asSet);
    DeleteMediaType(copy);

    EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);
    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);
    // A non-null dummy again: when the sample has no type, GetMediaType must overwrite the pointer
    // with null, or a caller would go on to free it.
    copy = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(sample->GetMediaType(&copy), S_FALSE);
    EXPECT_EQ(copy, nullptr);
}

TEST(MemAllocatorTest, BuffersFollowTheAlignmentAndPrefix)
{
    // The alignment applies to the start of the prefix, and the data follows it. With {16, 8, 100}
    // the data pointer is 8 past a multiple of 16. With {4096, 20, 4076} prefix and data fill
    // exactly 4096 bytes, while 5000 bytes at that alignment put the buffers at least 8192 apart.
    struct Layout {
        long align;
        long prefix;
        long size;
    } layouts[] = {
        {1, 0, 1}, {1, 3, 7}, {16, 0, 100}, {16, 8, 100}, {64, 3, 1000}, {4096, 0, 5000}, {4096, 20, 4076},
    };
    constexpr long kCount = 3;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "align " << layout.align << ", prefix " << layout.prefix << ", size "
                                        << layout.size);
        CComRef<IMemAllocator> allocator;
        ASSERT_EQ(CMemAllocator::Create(allocator.Out()), S_OK);
        ALLOCATOR_PROPERTIES request = {kCount, layout.size, layout.align, layout.prefix};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        // The allocator must grant the request unchanged, without rounding the size or the
        // alignment, so the two structures are compared byte for byte.
        EXPECT_EQ(std::memcmp(&actual, &request, sizeof(request)), 0);
        ASSERT_EQ(allocator->Commit(), S_OK);
        std::vector<CComRef<IMediaSample>> out;
        std::vector<BYTE*> prefixes;
        for (long i = 0; i < kCount; ++i) {
            out.push_back(Take(allocator.Get(), AM_GBF_NOWAIT));
            ASSERT_TRUE(out.back());
            EXPECT_EQ(out.back()->GetSize(), layout.size);
            // Steps back from the data pointer to the start of the prefix, which is the address
            // that must be a multiple of the alignment.
            BYTE* prefix = Pointer(out.back().Get()) - layout.prefix;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(prefix) % layout.align, 0u);
            prefixes.push_back(prefix);
        }
        // Every prefix and buffer is writable and overlaps no other.
        for (long i = 0; i < kCount; ++i)
            std::memset(prefixes[i], 0x40 + i, layout.prefix + layout.size);
        // Runs only after every buffer has been filled with its own value, 0x40, 0x41 or 0x42.
        // Checking each one straight after its own fill would miss a later buffer that overwrote
        // it.
        for (long i = 0; i < kCount; ++i) {
            const BYTE* bytes = prefixes[i];
            EXPECT_TRUE(std::all_of(bytes, bytes + layout.prefix + layout.size,
                                    [i](BYTE b) { return b == 0x40 + i; }))
                << "buffer " << i;
        }
    }

    // An alignment must be a positive power of two, so 24 is refused although it is a multiple of
    // 8. Negative counts, sizes and prefixes get E_INVALIDARG instead.
    struct Refusal {
        const char* name;
        ALLOCATOR_PROPERTIES request;
        HRESULT answer;
    } refusals[] = {
        {"no alignment", {1, 16, 0, 0}, VFW_E_BADALIGN},
        {"alignment 3", {1, 16, 3, 0}, VFW_E_BADALIGN},
        {"alignment 24", {1, 16, 24, 0}, VFW_E_BADALIGN},
        {"negative alignment", {1, 16, -8, 0}, VFW_E_BADALIGN},
        {"negative count", {-1, 16, 1, 0}, E_INVALIDARG},
        {"negative size", {1, -16, 1, 0}, E_INVALIDARG},
        {"negative prefix", {1, 16, 1, -4}, E_INVALIDARG},
    };
    for (Refusal& refusal : refusals) {
        CComRef<IMemAllocator> allocator;
        ASSERT_EQ(CMemAllocator::Create(allocator.Out()), S_OK);
        ALLOCATOR_PROPERTIES actual = {};
        EXPECT_EQ(allocator->SetProperties(&refusal.request, &actual), refusal.answer) << refusal.name;
        // A refused request must store nothing, so the new allocator still behaves as if no size
        // had been set.
        EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET) << refusal.name;
    }
    // A pool with no buffers, or buffers of no bytes, cannot be committed.
    for (ALLOCATOR_PROPERTIES empty : {ALLOCATOR_PROPERTIES{0, 16, 1, 0}, ALLOCATOR_PROPERTIES{2, 0, 1, 0}}) {
        CComRef<IMemAllocator> allocator;
        ASSERT_EQ(CMemAllocator::Create(allocator.Out()), S_OK);
        ALLOCATOR_PROPERTIES actual = {};
        // Zero is accepted at this stage, unlike a negative value; the refusal comes only from
        // Commit.
        ASSERT_EQ(allocator->SetProperties(&empty, &actual), S_OK);
        EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    }
    // A pool larger than the address space is refused, not wrapped around.
    CComRef<IMemAllocator> huge = NewAllocator(0x7fffffff, 0x7fffffff, 1, 0);
    // The properties themselves are accepted, so the refusal has to come from the size calculation
    // in Commit. In 32-bit arithmetic 0x7fffffff times 0x7fffffff wraps to 1, which would look
    // like a tiny pool that is easy to allocate.
    EXPECT_EQ(huge->Commit(), E_OUTOFMEMORY);
}
