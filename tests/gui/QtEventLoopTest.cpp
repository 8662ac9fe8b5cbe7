// The Qt loop keeps every guarantee of the EventLoop contract (shared with the poll loop).
#include "gui/QtEventLoop.h"

#include "support/EventLoopContract.h"

namespace kestrel::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopContract, gui::QtEventLoop);
}  // namespace kestrel::contract
