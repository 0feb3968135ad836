#include "dravik/mapped_file.hpp"

#include <utility>

namespace Dravik {

bool MappedFile::Open(const std::string& path) {
    Close();
    path_ = path;
    return file_.Open(path);
}

void MappedFile::Adopt(std::string bytes) {
    Close();
    buffer_ = std::move(bytes);
    in_memory_ = true;
}

void MappedFile::Close() noexcept {
    if (in_memory_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        in_memory_ = false;
    }
    if (!file_.IsOpen()) return;
    file_.Close();
    path_.clear();
}

}  // namespace Dravik
