#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// The readers under test take a path: each input is written to one file in a folder private to
// this process (libFuzzer may run several), removed at exit.
class FuzzFile {
public:
    explicit FuzzFile(const char* name)
    {
        char folder[] = "/tmp/bina-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        folder_ = folder;
        path_ = folder_ + "/" + name;
    }
    ~FuzzFile()
    {
        std::remove(path_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& write(const std::uint8_t* data, std::size_t size) const
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
            std::abort();
        return path_;
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
};
