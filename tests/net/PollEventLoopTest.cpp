// PollEventLoop keeps every guarantee of the EventLoop contract (shared with the Qt loop).
#include "net/PollEventLoop.h"

#include "support/EventLoopContract.h"

namespace kestrel::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Poll, EventLoopContract, PollEventLoop);
}  // namespace kestrel::contract
