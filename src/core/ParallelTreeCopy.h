#pragma once

#include <QString>

#include <functional>

// Copies the tree below `from` into the folder `to`, merging: folders are created where
// missing (anything else in a folder's place is removed first), every other entry replaces
// what is at its target, and entries of `to` that the source lacks stay. Links are copied
// as links and never followed on either side (platform::copyItem). The folders are made on
// the calling thread in the walk's order; the items are copied by a few worker threads, so
// that many small files do not wait on one another's file-system round trips. Throws the
// first PlatformError (an unreadable source folder included); after a failure the workers
// stop taking items, and what was copied stays. `to` must be a real folder. `afterItem`, if
// given, runs on the copying thread after each item.
void copyTreeInParallel(const QString &from, const QString &to,
                        const std::function<void()> &afterItem = {});
