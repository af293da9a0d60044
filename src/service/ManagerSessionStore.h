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
// Replaces the stored session. Does not validate.
void write(const ManagerSessionRecord &record);
// Removes the file when there is one; no file is no error.
void remove();

} // namespace ManagerSessionStore
