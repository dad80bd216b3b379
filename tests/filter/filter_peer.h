// The filter folder's test peer: what its tests, and those of the folders above, must see or set
// inside a ChannelFilter, its states as the run kernels advance them. ChannelFilter names it its
// friend; everything else tests reach through the public operations.
#pragma once

#include "filter/filter_runtime.h"

namespace testsupport {

struct FilterPeer {
    static filter::ChannelState& state(filter::ChannelFilter& c) { return c.state; }
    static const filter::ChannelState& state(const filter::ChannelFilter& c) { return c.state; }
};

}  // namespace testsupport
