// The database handle, its lifecycle and the name tables.

#include <locale.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

#include "impl.hpp"

namespace Torvane {

// Creates, moves, closes and resets the chart handle, and provides the name lookup and message
// formatting used by the other methods. State lives in one Impl owned by the handle, whose loaded
// flag tells the methods whether there is a chart to work on. Create gives an empty loaded chart;
// Close ends its use.
Database::Database() : impl_(std::make_unique<Impl>()) {}

Database::~Database() = default;

// The source is left without an Impl, so afterwards it may only be destroyed or assigned to.
Database::Database(Database&& other) noexcept : impl_(std::move(other.impl_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}

// Drops the file bytes and the loaded flag but keeps names and records, which Create clears
// itself.
void Database::Impl::Close() {
    if (mapped_file) {
        mapped_file->bytes.clear();
        mapped_file->bytes.shrink_to_fit();
        mapped_file->size = 0;
        mapped_file->open = false;
    }
    loaded = false;
}

void Database::Close() { impl_->Close(); }

bool Database::IsLoaded() const { return impl_->loaded; }

std::string Database::GetLastError() const { return impl_->last_error; }

ErrorCode Database::Create() {
    Impl& d = *impl_;
    d.Close();
    d.mapped_file.reset();
    d.header = FileHeader{};
    d.header.magic[0] = 'T';
    d.header.magic[1] = 'R';
    d.header.magic[2] = 'V';
    d.header.magic[3] = 'C';
    d.header.format_version = 1;
    d.header.format_revision = 0;
    d.header.created_time = static_cast<std::int64_t>(std::time(nullptr));
    d.vendors.clear();
    d.machines.clear();
    d.materials.clear();
    d.records.clear();
    d.consumable_sets.clear();
    d.vendor_ids.clear();
    d.machine_ids.clear();
    d.material_ids.clear();
    d.material_index.clear();
    d.machine_index.clear();
    // Set last, once no list, map or index holds anything from the previous chart.
    d.loaded = true;
    return ErrorCode::Success;
}

ErrorCode Database::ImportFromSQLite(const std::string& /*path*/) {
    return impl_->Fail(ErrorCode::NotLoaded,
                       "SQLite support not enabled. Rebuild with -DENABLE_SQLITE=ON");
}

namespace detail {

// Returns 0 for an unknown name, which cannot clash with an id since those start at 1.
std::uint16_t LookupId(const NameMap& map, const std::string& name) {
    const auto it = map.find(name);
    return it == map.end() ? 0 : it->second;
}

void FillNameMap(const std::vector<std::string>& names, NameMap& map) {
    map.clear();
    const std::size_t named = std::min(names.size(), kMaxNamedEntries);
    map.reserve(named);
    for (std::size_t i = 0; i < named; ++i) {
        // A repeated name keeps its last position: for A, B, A the map gives A 3 and B 2.
        map[names[i]] = static_cast<std::uint16_t>(i + 1);
    }
}

namespace {

// Numbers in messages and log lines read the same whatever locale the host program has set
// (a decimal comma would also run into the commas that separate their fields): this thread
// formats in the C locale meanwhile.
class CLocaleScope {
  public:
    CLocaleScope() {
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        // previous_ stays empty if the C locale could not be made, and the destructor then
        // restores nothing.
        if (c_locale != locale_t{}) previous_ = ::uselocale(c_locale);
    }
    ~CLocaleScope() {
        if (previous_ != locale_t{}) ::uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t previous_{};
};

}  // namespace

std::string Format(const char* format, ...) {
    const CLocaleScope c_locale;
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        // A 300-character result does not fit in 256: the string grows to 301 for the terminator,
        // is formatted again, then cut to 300.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(copy);
    return out;
}

}  // namespace detail
}  // namespace Torvane
