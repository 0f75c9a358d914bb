// Session notifications: the connections IMAPISession::Advise makes without an entry id, and the
// events delivered to them (critical errors, extended and status-object events, raised through the
// control API).
#pragma once

#include "core/SimMAPI.h"

namespace mapisim {

// A fresh connection number, never 0, unique in the process (session and routed connections).
ULONG NextSessionConnection();
// Keeps `sink` (a reference) under `connection` for the events in `mask`.
void AddSessionAdvise(ULONG connection, ULONG mask, IMAPIAdviseSink* sink);
// False when there is no such connection. The sink is released outside the registry's lock.
bool RemoveSessionAdvise(ULONG connection);
// Hands `notification` to every session connection whose mask has its event, on this thread.
// Returns how many sinks it reached.
ULONG RaiseSessionEvent(const NOTIFICATION& notification);

}  // namespace mapisim
