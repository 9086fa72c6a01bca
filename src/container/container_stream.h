#pragma once
// Reads the entries of a keyed container file of the usual shape with memory that does not grow
// with the file: a few pieces of a megabyte, whatever the size of the file or of an entry.
// Both scrambling layers turn their bytes around, so the document is produced from the end of
// the file to its start, and each entry's content from the entry's end; the file is read three
// times instead of being held.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// Gets one piece of an entry's content after the other; false stops the reading.
using TContentSink = std::function<bool(std::string_view piece)>;
// Hands the whole content of the entry to the sink, in order; false when the sink stopped it or
// the file could not be read.
using TContentReader = std::function<bool(const TContentSink& sink)>;

// One entry: its name (without folder) and the size of its content. The content is read only
// when the callback asks for it. Returns false to stop.
using TStreamedEntry =
    std::function<bool(const std::string& name, std::uint64_t size, const TContentReader& read)>;

// The entries of the container file at path (a regular file, never through a link), in the
// reverse of their document order. rootName and filesTag as TFilesXmlStorage takes them; both
// keys non-zero. nullopt when the file is not a whole document of the usual shape (attributes
// with references, contents other than Base64, a name the card cannot hold, a cut or damaged
// text, no regular file): TFilesXmlStorage then reads it and says what is wrong. Otherwise
// whether every callback answered true.
std::optional<bool> StreamContainerEntries(const std::string& path, std::string_view rootName,
                                           std::string_view filesTag, std::uint32_t docKey,
                                           std::uint32_t fileKey, const TStreamedEntry& onEntry);

}  // namespace tarvik
