// The walk over a transform's available output types: in index order, until
// a visit stops it or the transform has no more.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakes/fake_encoder.h"
#include "mfhost/output_type_walk.h"

namespace quorix::mfhost {
namespace {

TEST(OutputTypeWalk, VisitsTypesInOrderUntilAVisitStopsIt) {
  auto state = std::make_shared<fakes::FakeEncoderState>();
  state->script.available_output_types = {{{}, false}, {{}, true}, {{}, true}};
  ComRef<IMFTransform> transform;
  ASSERT_EQ(fakes::make_fake_encoder(state, transform.put()), S_OK);

  struct Case {
    bool stop_at_accepted;
    bool stopped;
    int visits;
  };
  for (const Case &c : {Case{true, true, 2}, Case{false, false, 3}}) {
    int visits = 0;
    const bool stopped = walk_output_types(transform.get(), [&](IMFMediaType *type) {
      ++visits;
      EXPECT_EQ(subtype_of(type), MFVideoFormat_H264);
      if (c.stop_at_accepted && SUCCEEDED(transform->SetOutputType(0, type, 0)))
        return WalkStep::kStop;
      return WalkStep::kNext;
    });
    EXPECT_EQ(stopped, c.stopped);
    EXPECT_EQ(visits, c.visits);
  }
}

TEST(OutputTypeWalk, ATransformWithoutTypesIsNeverVisited) {
  auto state = std::make_shared<fakes::FakeEncoderState>();
  ComRef<IMFTransform> transform;
  ASSERT_EQ(fakes::make_fake_encoder(state, transform.put()), S_OK);
  int visits = 0;
  EXPECT_FALSE(walk_output_types(transform.get(), [&](IMFMediaType *) {
    ++visits;
    return WalkStep::kStop;
  }));
  EXPECT_EQ(visits, 0);

  ComRef<IMFMediaType> bare;
  ASSERT_EQ(MFCreateMediaType(bare.put()), S_OK);
  EXPECT_EQ(subtype_of(bare.get()), GUID_NULL);
}

}  // namespace
}  // namespace quorix::mfhost
