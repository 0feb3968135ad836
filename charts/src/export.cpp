// CSV and JSON export of the whole chart.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>

#include "impl.hpp"
#include "platform/replace_file.hpp"

namespace Torvane {
namespace detail {

namespace {

const std::string& NameOf(const std::vector<std::string>& names, std::uint16_t id) {
    static const std::string kEmpty;
    return id >= 1 && id <= names.size() ? names[id - 1] : kEmpty;
}

// Length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), or 0 when the bytes
// there do not start one (stray continuation, overlong form, surrogate, beyond U+10FFFF).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char b = p[0];
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return n;
}

// A float as a stream writes it by default (up to 6 significant digits, like %g).
std::string Number(float v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// JSON has no NaN or infinity; such a value (possible in a chart file) is written as null.
std::string JsonNumber(float v) { return std::isfinite(v) ? Number(v) : std::string("null"); }

std::string JsonString(const std::string& text) {
    std::string out(1, '"');
    out += EscapeJsonString(text);
    out += '"';
    return out;
}

std::string JsonList(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonString(names[i]);
    }
    return out + "]";
}

// The file an export is written to. The text goes to a temporary file beside the target,
// renamed over it once it is whole: an export that fails part-way (a full disk) leaves the file
// written before under that name as it was and no partial file behind. The file a link leads
// to is the one replaced, and it keeps its permissions; a device or pipe is written in place.
class ExportFile {
  public:
    ExportFile() = default;
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;
    ~ExportFile() {
        if (temp_.empty()) return;
        out_.close();
        ::unlink(temp_.c_str());
    }

    std::ofstream& stream() { return out_; }

    ErrorCode Open(const Database::Impl& d, const std::string& path) {
        // A zero byte would cut the name short and write some other file.
        if (!path.empty() && path.find('\0') == std::string::npos) OpenFile(path);
        if (!out_.is_open()) {
            return d.Fail(ErrorCode::IoError, "Failed to open file for writing: " + path);
        }
        out_.imbue(std::locale::classic());
        return ErrorCode::Success;
    }

    ErrorCode Finish(const Database::Impl& d) {
        out_.flush();
        if (!out_) return d.Fail(ErrorCode::IoError, "Error writing to file");
        out_.close();
        if (!out_) return d.Fail(ErrorCode::IoError, "Error writing to file");
        if (temp_.empty()) return ErrorCode::Success;
        const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) return d.Fail(ErrorCode::IoError, "Error writing to file");
        temp_.clear();
        return ErrorCode::Success;
    }

  private:
    void OpenFile(const std::string& path) {
        const std::ios::openmode mode = std::ios::out | std::ios::trunc | std::ios::binary;
        target_ = platform::link_destination(path).string();
        struct stat st {};
        const bool exists = ::stat(target_.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            out_.open(path, mode);  // a device or pipe; a folder fails to open
            return;
        }
        // The rename would replace even a file the user may not write: refuse it as opening
        // that file for writing would.
        if (exists && ::access(target_.c_str(), W_OK) != 0) return;
        std::string temp = platform::temporary_template(target_, ".tmp.XXXXXX");
        const int fd = platform::create_temporary(temp);
        if (fd < 0) return;
        if (exists) ::fchmod(fd, st.st_mode & 07777);
        ::close(fd);
        temp_ = temp;
        out_.open(temp_, mode);
    }

    std::ofstream out_;
    std::string target_;
    std::string temp_;  // empty when writing in place, or once renamed into place
};

}  // namespace

std::string EscapeCsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string EscapeJsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const std::size_t n = Utf8SequenceLength(bytes + i, text.size() - i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not part of valid UTF-8
                ++i;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    out += Format("\\u%04x", static_cast<unsigned>(c));
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

}  // namespace detail

ErrorCode Database::ExportToCSV(const std::string& path) {
    const Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    detail::ExportFile file;
    if (const ErrorCode code = file.Open(d, path); code != ErrorCode::Success) return code;
    std::ofstream& out = file.stream();
    out << "vendor,machine_model,material,thickness_mm,cut_speed_mm_min,"
        << "cut_height_mm,pierce_height_mm,transfer_height_mm,arc_voltage_v,"
        << "pierce_time_s,kerf_width_mm,current_amps,flags\n";
    for (const CuttingParameter& r : d.records) {
        out << detail::EscapeCsvField(detail::NameOf(d.vendors, r.vendor_id)) << ','
            << detail::EscapeCsvField(detail::NameOf(d.machines, r.machine_model_id)) << ','
            << detail::EscapeCsvField(detail::NameOf(d.materials, r.material_id)) << ','
            << r.thickness_mm << ',' << r.cut_speed_mm_min << ',' << r.cut_height_mm << ','
            << r.pierce_height_mm << ',' << r.transfer_height_mm << ',' << r.arc_voltage_v << ','
            << r.pierce_time_s << ',' << r.kerf_width_mm << ',' << r.current_amps << ',' << r.flags
            << '\n';
    }
    return file.Finish(d);
}

ErrorCode Database::ExportToJSON(const std::string& path) {
    const Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    detail::ExportFile file;
    if (const ErrorCode code = file.Open(d, path); code != ErrorCode::Success) return code;
    std::ofstream& out = file.stream();
    using detail::JsonNumber;
    using detail::JsonString;
    out << "{\n";
    out << "  \"version\": \"1.0\",\n";
    out << "  \"vendors\": " << detail::JsonList(d.vendors) << ",\n";
    out << "  \"machines\": " << detail::JsonList(d.machines) << ",\n";
    out << "  \"materials\": " << detail::JsonList(d.materials) << ",\n";
    out << "  \"parameters\": [\n";
    for (std::size_t i = 0; i < d.records.size(); ++i) {
        const CuttingParameter& r = d.records[i];
        out << "    {\n"
            << "      \"vendor\": " << JsonString(detail::NameOf(d.vendors, r.vendor_id)) << ",\n"
            << "      \"machine\": " << JsonString(detail::NameOf(d.machines, r.machine_model_id))
            << ",\n"
            << "      \"material\": " << JsonString(detail::NameOf(d.materials, r.material_id))
            << ",\n"
            << "      \"thickness_mm\": " << JsonNumber(r.thickness_mm) << ",\n"
            << "      \"cut_speed_mm_min\": " << JsonNumber(r.cut_speed_mm_min) << ",\n"
            << "      \"cut_height_mm\": " << JsonNumber(r.cut_height_mm) << ",\n"
            << "      \"pierce_height_mm\": " << JsonNumber(r.pierce_height_mm) << ",\n"
            << "      \"transfer_height_mm\": " << JsonNumber(r.transfer_height_mm) << ",\n"
            << "      \"arc_voltage_v\": " << JsonNumber(r.arc_voltage_v) << ",\n"
            << "      \"pierce_time_s\": " << JsonNumber(r.pierce_time_s) << ",\n"
            << "      \"kerf_width_mm\": " << JsonNumber(r.kerf_width_mm) << ",\n"
            << "      \"current_amps\": " << r.current_amps << ",\n"
            << "      \"flags\": " << r.flags << "\n"
            << "    }" << (i + 1 < d.records.size() ? ",\n" : "\n");
    }
    out << "  ]\n";
    out << "}\n";
    return file.Finish(d);
}

}  // namespace Torvane
