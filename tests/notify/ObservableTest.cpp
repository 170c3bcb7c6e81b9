/*
 * Checks the links between CObservable and CObserver from both ends: delivery order, switching
 * off, double attachment and what the destruction of either side does to the other. The recording
 * observer counts what reaches it and adds itself to a list shared by the tests, so a test must
 * clear that list before it reads the order. Inner blocks end a subject's or an observer's life
 * while the other side is still there to be examined.
 */
#include <gtest/gtest.h>

#include <vector>

#include "notify/Observable.h"

namespace {

std::vector<const void*> callOrder;

class CRecordingObserver : public CObserver {
public:
    int events = 0;
    int destroyedEvents = 0;
    int changes = 0;
    uint32_t lastCode = 0;
    int32_t lastValue = 0;
    CObservable* detachFromInEvent = nullptr;

    bool OnEvent(int32_t event, void* data, int32_t extra) override
    {
        callOrder.push_back(this);
        ++events;
        if (event == kEventSubjectDestroyed)
            ++destroyedEvents;
        // Detaches in the middle of a delivery, while the subject is still going through its
        // observers. Only event 42 sets it off, so other events leave the link alone.
        if (detachFromInEvent != nullptr && event == 42)
            detachFromInEvent->Detach(this);
        return CObserver::OnEvent(event, data, extra);
    }
    bool OnPropertyChanged(uint32_t code, CObservable*, void*, int32_t value) override
    {
        ++changes;
        lastCode = code;
        lastValue = value;
        return true;
    }
};

}  // namespace

TEST(Observable, NotifyCallsEnabledObserversLastAttachedFirst)
{
    callOrder.clear();
    CObservable subject;
    CRecordingObserver first, second, disabled;
    disabled.SetEnabled(false);
    subject.Attach(&first);
    subject.Attach(&second);
    subject.Attach(&disabled);
    subject.Attach(nullptr);
    EXPECT_TRUE(subject.Notify(803485, nullptr, 0));
    // Four Attach calls give two deliveries: the disabled observer and the null pointer add none.
    ASSERT_EQ(callOrder.size(), 2u);
    EXPECT_EQ(callOrder[0], &second);
    EXPECT_EQ(callOrder[1], &first);
    EXPECT_EQ(disabled.events, 0);
}

TEST(Observable, DisabledNotificationsCallNobody)
{
    CObservable subject;
    CRecordingObserver observer;
    subject.Attach(&observer);
    subject.DisableNotifications();
    EXPECT_TRUE(subject.Notify(7, nullptr, 0));
    EXPECT_EQ(observer.events, 0);
    subject.EnableNotifications();
    subject.Notify(7, nullptr, 0);
    EXPECT_EQ(observer.events, 1);
}

TEST(Observable, AttachedTwiceIsCalledTwiceAndOneDetachRemovesOneLink)
{
    CObservable subject;
    CRecordingObserver observer;
    subject.Attach(&observer);
    subject.Attach(&observer);
    subject.Notify(7, nullptr, 0);
    EXPECT_EQ(observer.events, 2);
    // Two links exist on both sides; one Detach takes one from each, leaving 1 and 1.
    subject.Detach(&observer);
    EXPECT_EQ(subject.ObserverCount(), 1);
    EXPECT_EQ(observer.SubjectCount(), 1);
}

TEST(Observable, NotifyChangeDeliversTheRecord)
{
    CObservable subject;
    CRecordingObserver observer;
    subject.Attach(&observer);
    subject.NotifyChange(0x1234, nullptr, -5);
    EXPECT_EQ(observer.changes, 1);
    EXPECT_EQ(observer.lastCode, 0x1234u);
    EXPECT_EQ(observer.lastValue, -5);
}

TEST(Observable, DestroyingTheSubjectUnlinksEveryObserver)
{
    CRecordingObserver first, second;
    {
        CObservable subject;
        subject.Attach(&first);
        subject.Attach(&second);
        // Switched-off notifications must not hold back the destroyed event, which each observer
        // still counts once.
        subject.DisableNotifications();
    }
    EXPECT_EQ(first.destroyedEvents, 1);
    EXPECT_EQ(second.destroyedEvents, 1);
    EXPECT_EQ(first.SubjectCount(), 0);
    EXPECT_EQ(second.SubjectCount(), 0);
}

TEST(Observable, DestroyingAnObserverDetachesIt)
{
    CObservable subject;
    {
        CRecordingObserver observer;
        subject.Attach(&observer);
    }
    EXPECT_EQ(subject.ObserverCount(), 0);
    EXPECT_TRUE(subject.Notify(7, nullptr, 0));
}

TEST(Observable, AnObserverDetachingItselfSkipsNobody)
{
    callOrder.clear();
    CObservable subject;
    CRecordingObserver a, b, c;
    subject.Attach(&a);
    subject.Attach(&b);
    subject.Attach(&c);
    // The order is c, b, a. b removes its own link when its turn comes, and a, which is still to
    // be called, must get the event all the same.
    b.detachFromInEvent = &subject;
    subject.Notify(42, nullptr, 0);
    EXPECT_EQ(a.events, 1);
    EXPECT_EQ(b.events, 1);
    EXPECT_EQ(c.events, 1);
    EXPECT_EQ(subject.ObserverCount(), 2);
}
