// Points the settings directory at a fresh temporary directory for one test, and puts the
// environment back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace kestrel::test {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ConfigHome {
  public:
    ConfigHome() : env_("KESTREL_HOME", dir_.str().c_str()) {}
    const TempDir& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_.str() + "/" + name; }

  private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace kestrel::test
