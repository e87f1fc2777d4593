// A fresh folder for one test, made with mkdtemp and removed with everything in it at the end.
// By default it lies in the temp folder; a test that needs another file system (the build
// tree, for one that is not a tmpfs) names the parent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

class TZORScratchFolder {
public:
    // <Parent>/<Tag>-XXXXXX; Parent empty: $TMPDIR, else /tmp.
    explicit TZORScratchFolder(std::string_view Tag = "zor-test", std::string_view Parent = {})
    {
        std::string parent(Parent);
        if (parent.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            parent = tmp && *tmp ? tmp : "/tmp";
        }
        std::string tmpl = parent + "/" + std::string(Tag) + "-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed for " + tmpl);
        FPath = tmpl;
    }
    ~TZORScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TZORScratchFolder(const TZORScratchFolder&) = delete;
    TZORScratchFolder& operator=(const TZORScratchFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::filesystem::path Dir() const { return FPath; }
    // Path/Name.
    std::string Sub(std::string_view Name) const { return FPath + "/" + std::string(Name); }
    std::string operator/(std::string_view Name) const { return Sub(Name); }

private:
    std::string FPath;
};
