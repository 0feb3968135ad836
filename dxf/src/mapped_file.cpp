#include "dravik/mapped_file.hpp"

namespace Dravik {

bool MappedFile::Open(const std::string& path) {
    Close();
    path_ = path;
    return file_.Open(path);
}

void MappedFile::Close() noexcept {
    if (!file_.IsOpen()) return;
    file_.Close();
    path_.clear();
}

}  // namespace Dravik
