#include <gtest/gtest.h>

#include <thread>

#include "common/com_ref.h"
#include "platform/emu/transform_base.h"
#include "platform/mf.h"

namespace {

using platform::emu::EventQueue;

MediaEventType type_of(IMFMediaEvent *event) {
  MediaEventType type = MEUnknown;
  EXPECT_EQ(event->GetType(&type), S_OK);
  return type;
}

TEST(EventQueue, NoWaitAnswersAtOnceInOrder) {
  EventQueue queue;
  ComRef<IMFMediaEvent> event;
  EXPECT_EQ(queue.GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), MF_E_NO_EVENTS_AVAILABLE);
  EXPECT_FALSE(event);
  ASSERT_EQ(queue.QueueEvent(METransformNeedInput, GUID_NULL, S_OK, nullptr), S_OK);
  ASSERT_EQ(queue.QueueEvent(METransformHaveOutput, GUID_NULL, E_FAIL, nullptr), S_OK);
  ASSERT_EQ(queue.GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), S_OK);
  EXPECT_EQ(type_of(event.get()), METransformNeedInput);
  ASSERT_EQ(queue.GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), S_OK);
  EXPECT_EQ(type_of(event.get()), METransformHaveOutput);
  HRESULT status = S_OK;
  EXPECT_EQ(event->GetStatus(&status), S_OK);
  EXPECT_EQ(status, E_FAIL);
  EXPECT_EQ(queue.GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), MF_E_NO_EVENTS_AVAILABLE);
}

TEST(EventQueue, BlockingGetWaitsForAnotherThread) {
  EventQueue queue;
  MediaEventType received = MEUnknown;
  std::thread reader([&] {
    ComRef<IMFMediaEvent> event;
    if (queue.GetEvent(0, event.put()) == S_OK) received = type_of(event.get());
  });
  queue.QueueEvent(METransformDrainComplete, GUID_NULL, S_OK, nullptr);
  reader.join();
  EXPECT_EQ(received, METransformDrainComplete);
}

TEST(EventQueue, ShutdownWakesBlockedReaders) {
  EventQueue queue;
  HRESULT result = S_OK;
  std::thread reader([&] {
    ComRef<IMFMediaEvent> event;
    result = queue.GetEvent(0, event.put());
  });
  queue.Shutdown();
  reader.join();
  EXPECT_EQ(result, MF_E_SHUTDOWN);
  EXPECT_EQ(queue.QueueEvent(METransformNeedInput, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
}

}  // namespace
