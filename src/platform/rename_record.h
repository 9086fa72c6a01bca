#pragma once
// The record of the renames a file set is about to make, so that a run killed among them can be
// finished by the next one (rolled forward). It lives outside the folder it is about, holds only
// plain names of that folder (never a path) and is written whole and flushed before the first
// rename; it is removed once the last rename has been made.
//
// A folder's sets are recorded only while a TRenameRecording for the folder lives.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tarvik {

// One planned rename: the temporary file and its target, both plain names of the folder, and
// what the target holds once renamed.
struct TPlannedRename {
    std::string temp;
    std::string target;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::optional<FileTime> time;
};

// What a commit of a set made of its renames, when some failed after others were made.
struct TPartialRenames {
    std::vector<std::string> replaced;  // targets (full paths) that are new
    std::vector<std::string> kept;      // targets that stayed as they were
};
using TPartialReport = std::function<void(const TPartialRenames&)>;

// While it lives, the sets committed in folder record their renames in recordPath first and
// report a commit that changed only some of their targets to onPartial.
class TRenameRecording {
  public:
    TRenameRecording(std::string folder, std::string recordPath, TPartialReport onPartial);
    ~TRenameRecording();
    TRenameRecording(const TRenameRecording&) = delete;
    TRenameRecording& operator=(const TRenameRecording&) = delete;

  private:
    std::string folder_;
};

// The recording in force for folder (with a trailing slash); nullopt when there is none.
struct TRecordingFor {
    std::string recordPath;
    TPartialReport onPartial;
};
std::optional<TRecordingFor> RecordingFor(const std::string& folder);

// Writes the record whole and flushed: lock is the name of the set's lock file. False with the
// system's error when it could not be written, or when a name cannot be recorded.
[[nodiscard]] bool WriteRenameRecord(const std::string& recordPath, std::string_view lock,
                                     const std::vector<TPlannedRename>& renames,
                                     std::string* error);
// Removes the record; the removal is flushed.
void RemoveRenameRecord(const std::string& recordPath);

// What finishing a recorded change found and did.
struct TRollForward {
    bool found = false;    // there was a record
    bool damaged = false;  // the record could not be read as one; nothing was renamed
    bool busy = false;     // its writer still runs; nothing was done
    std::size_t finished = 0;
    std::vector<std::string> unfinished;  // targets neither renamed now nor new already
};
// Makes the renames of the record at recordPath in folder from the temporary files that remain
// and removes the record (not when busy). Names that are not plain names of the folder make
// the record damaged.
TRollForward RollForwardRenames(const std::string& recordPath, const std::string& folder);

}  // namespace tarvik
