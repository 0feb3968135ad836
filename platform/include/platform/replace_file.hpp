#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Where `path` finally leads through its symbolic links, followed one link at a time (at most
// 40), so that a link to a file that is not there yet leads to the place that file would have.
// A path that is no link is returned as it is. A file replaced by renaming a new one over it
// is replaced here, where the link points, so the link stays a link.
std::filesystem::path link_destination(const std::filesystem::path& path);

// The name of a temporary file beside `target`: the target's name and `suffix` (which ends in
// the six X's of `create_temporary`). A name already near the longest a folder entry may have
// is cut short for the suffix, or a name the file system accepts could not be saved under.
std::string temporary_template(const std::string& target, std::string_view suffix);

// Creates the file of a template ending in six X's, the X's replaced by a name of no file
// there yet, for reading and writing. It is made as any new file is (mode 0666 less the
// user's umask, or the folder's default ACL), not 0600 as by mkstemp. The descriptor, or -1
// with errno set; `templ` then holds the name tried last.
int create_temporary(std::string& templ);

}  // namespace platform
