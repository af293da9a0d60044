#pragma once

#include "service/ManagerSessionRecord.h"

#include <optional>

// The one stored manager session, in the private file manager-session.json (0600, written
// atomically, compact JSON with sorted keys). Main thread; no cache: every call reads the
// file again.
namespace ManagerSessionStore {

// Nothing when there is no file. A file that cannot be read, parsed or validated is
// removed and its error thrown unchanged.
std::optional<ManagerSessionRecord> read();
// The token of the file as it stands: no checks, nothing removed. Nothing when there is
// no file or it holds no readable token. For "is this still the session I sent?" while a
// check waited, when the stored expiry may have passed meanwhile.
std::optional<QString> storedToken();
// Replaces the stored session. Does not validate.
void write(const ManagerSessionRecord &record);
// Removes the file when there is one; no file is no error.
void remove();

} // namespace ManagerSessionStore
