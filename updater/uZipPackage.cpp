// ZIP extraction for the updater. libzip checks none of the names or file types, so each
// entry is vetted here first: only regular files and folders with safe, distinct names.
#include "uZipPackage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "uPackageNames.h"
#include "uZORFiles.h"
#include "uZORStrings.h"
#include "uZORUniqueFd.h"

namespace {

struct TZipClose {
    void operator()(zip_t* Zip) const { zip_discard(Zip); }
};
struct TZipFileClose {
    void operator()(zip_file_t* File) const { zip_fclose(File); }
};


std::string OpenErrorText(int Code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, Code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct TEntry {
    zip_uint64_t Index;
    std::string Path; // canonical, relative to the staging folder
    bool IsFolder;
    mode_t Mode;      // 0755 or 0644 for files
};

std::string InvalidName(const std::string& Name)
{
    return "Pacote de atualização contém caminho inválido: " + Name;
}

// File type and permission bits, when the producer recorded Unix attributes.
bool EntryType(zip_t* Zip, zip_uint64_t Index, mode_t& Type, mode_t& Perms)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    Type = 0;
    Perms = 0;
    if (zip_file_get_external_attributes(Zip, Index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys == ZIP_OPSYS_UNIX) {
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        Type = mode & S_IFMT;
        Perms = mode & 07777;
    }
    return true;
}

std::string TooLarge(uint64_t MaxBytes)
{
    return StrFormat("Pacote de atualização excede o limite de %llu MiB ao ser extraído.",
                     static_cast<unsigned long long>(MaxBytes >> 20));
}

// Room is what may still be written under the cap; it shrinks by every byte written.
std::string ExtractFile(zip_t* Zip, const TEntry& Entry, const std::string& Target, uint64_t& Room,
                        uint64_t MaxBytes)
{
    std::unique_ptr<zip_file_t, TZipFileClose> in(zip_fopen_index(Zip, Entry.Index, 0));
    if (!in)
        return zip_strerror(Zip);
    TZORUniqueFd out(::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Entry.Mode));
    if (!out.Valid())
        return Target + ": " + std::strerror(errno);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            return zip_file_strerror(in.get()); // also a CRC mismatch
        if (n == 0)
            break;
        if (static_cast<uint64_t>(n) > Room)
            return TooLarge(MaxBytes);
        Room -= static_cast<uint64_t>(n);
        if (!ZORWriteAll(out.Get(), buffer.data(), static_cast<size_t>(n)))
            return Target + ": " + std::strerror(errno);
    }
    if (out.Close() != 0)
        return Target + ": " + std::strerror(errno);
    return {};
}

} // namespace

std::string ExtractPackage(const std::string& Package, const std::string& Stage, uint64_t MaxBytes)
{
    int openError = 0;
    std::unique_ptr<zip_t, TZipClose> zip(zip_open(Package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!zip)
        return OpenErrorText(openError);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0)
        return zip_strerror(zip.get());

    std::vector<TEntry> entries;
    std::set<std::string> seen;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* guessed = zip_get_name(zip.get(), i, ZIP_FL_ENC_GUESS);
        // A name without the UTF-8 flag comes back converted from the old DOS code page,
        // where control bytes are printable characters: the stored bytes are checked too.
        const char* stored = zip_get_name(zip.get(), i, ZIP_FL_ENC_RAW);
        if (!guessed || !stored)
            return zip_strerror(zip.get());
        const std::string name = guessed;
        if (HasControlByte(stored) || !IsValidEntryName(name))
            return InvalidName(name);
        mode_t type = 0, perms = 0;
        if (!EntryType(zip.get(), i, type, perms))
            return zip_strerror(zip.get());
        const bool folder = IsFolderEntryName(name);
        // Links, devices, pipes and sockets are refused; folders must be marked as such.
        if (type != 0 && type != (folder ? S_IFDIR : S_IFREG))
            return InvalidName(name);
        TEntry e{i, CanonicalEntryPath(name), folder, static_cast<mode_t>((perms & 0111) ? 0755 : 0644)};
        if (!seen.insert(e.Path).second)
            return InvalidName(name);
        entries.push_back(std::move(e));
    }

    uint64_t room = MaxBytes;
    for (const TEntry& e : entries) {
        const std::filesystem::path target = std::filesystem::path(Stage) / e.Path;
        std::error_code ec;
        std::filesystem::create_directories(e.IsFolder ? target : target.parent_path(), ec);
        if (ec)
            return target.string() + ": " + ec.message();
        if (e.IsFolder)
            continue;
        const std::string error = ExtractFile(zip.get(), e, target.string(), room, MaxBytes);
        if (!error.empty())
            return error;
    }
    return {};
}
