// Shared helpers of the export tests: scratch folders, file reading and the outside judges
// (python3 with ezdxf, qpdf, poppler-utils) run as child processes.
#pragma once

#include <string>
#include <vector>

#include "voskel_test/temp_dir.hpp"

namespace export_test {

// A fresh folder under the system temporary folder, removed with the object.
// The export tests take its path as text.
class ScratchDir {
  public:
    ScratchDir() : dir_("export_test"), path_(dir_.path().string()) {}
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    voskel_test::TempDir dir_;
    std::string path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// True when the program exists and is executable.
bool have_program(const std::string& path);
// The Debian interpreter with the judges' modules (not the one first on PATH).
inline const char* kPython = "/usr/bin/python3";
// True when /usr/bin/python3 can import the module.
bool python_has_module(const std::string& module);

// Runs a shell command; returns its exit status and puts standard output and error in `output`.
int run_command(const std::string& command, std::string* output);
// Quotes a word for the shell.
std::string shell_quote(const std::string& word);

// The value after "<key>:" on its line of a "Key: value" listing (pdfinfo), trimmed; empty
// when the key is missing.
std::string listing_value(const std::string& listing, const std::string& key);

// The folder of the golden files.
std::string golden_dir();

}  // namespace export_test
