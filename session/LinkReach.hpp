#pragma once
// How far the latest attempt of a session's link came: its dial was never
// answered, the receiver answered but no picture went out, or a picture went
// out. What a surface says of the trouble after it follows this.

namespace tarnwick {

enum class LinkReach { unreached, answered, pictured };

}  // namespace tarnwick
