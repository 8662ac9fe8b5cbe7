// A temporary directory for a test, removed with everything in it when the object dies.
#pragma once

#include <filesystem>
#include <string>

namespace kestrel::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file (creating parent directories) and returns its full path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;

  private:
    std::filesystem::path path_;
};

}  // namespace kestrel::test
