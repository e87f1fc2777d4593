// ZORUpdater after a failed installation: the installation folder is exactly what it was,
// and nothing of the attempt stays in the working folder, a package that inflates without
// end included.
#include <algorithm>
#include <cstring>

#include "uUpdaterTestSupport.h"

namespace {

// The whole tree under Root, one sorted line per entry: path, type, mode and the content
// of a file or the target of a link ("started.log" of the stand-in program left out).
std::string TreeListing(const fs::path& Root)
{
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(Root)) {
        const std::string rel = e.path().lexically_relative(Root).string();
        if (rel == "started.log")
            continue;
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string line = rel + " mode=" + std::to_string(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode))
            line += " link=" + fs::read_symlink(e.path()).string();
        else if (S_ISDIR(st.st_mode))
            line += " folder";
        else
            line += " file=" + ReadFileBytes(e.path());
        lines.push_back(line + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

// A ZIP with one entry of Bytes zero bytes, deflated as it is generated: a few megabytes
// that unpack to hundreds.
bool BuildZeroBomb(const fs::path& Path, const std::string& Name, uint64_t Bytes)
{
    struct TZeros {
        uint64_t Size, Pos;
    } zeros{Bytes, 0};
    auto generate = [](void* User, void* Data, zip_uint64_t Len, zip_source_cmd_t Cmd) -> zip_int64_t {
        auto* z = static_cast<TZeros*>(User);
        switch (Cmd) {
        case ZIP_SOURCE_OPEN:
            z->Pos = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const uint64_t n = std::min<uint64_t>(Len, z->Size - z->Pos);
            std::memset(Data, 0, n);
            z->Pos += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(Data);
            zip_stat_init(st);
            st->size = z->Size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            return -1;
        }
    };
    int error = 0;
    zip_t* zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    zip_source_t* src = zip_source_function(zip, generate, &zeros);
    const zip_int64_t index = src ? zip_file_add(zip, Name.c_str(), src, 0) : -1;
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0 ||
        zip_close(zip) != 0) {
        if (index < 0 && src)
            zip_source_free(src);
        zip_discard(zip);
        return false;
    }
    return true;
}

TEST(UpdaterRollback, FailureLeavesTheFolderExactlyAsItWasAndNoWorkingFolders)
{
    const TUpdaterSandbox box("updater-rollback");
    const fs::path dir = box.InstallDir;
    WriteText(dir / "a.so", "old a");
    fs::permissions(dir / "a.so", fs::perms(0750));
    WriteText(dir / "Bibliotecas/libbass.so", "old bass");
    fs::permissions(dir / "Bibliotecas/libbass.so", fs::perms(0640));
    WriteText(dir / "Docs/leia.txt", "old docs");
    fs::create_directories(dir / "Vazia");
    fs::create_symlink("a.so", dir / "atalho.so");
    // "c.so" is a folder, so it cannot be backed up as a file: the installation fails there,
    // after it has overwritten files and added files and folders.
    WriteText(dir / "c.so/dentro.txt", "inside");
    const std::string before = TreeListing(dir);

    ASSERT_TRUE(BuildZip(box.Package, {
        {"Bibliotecas/libbass.so", "new bass"},
        {"Bibliotecas/Novos/libnovo.so", "added in a new sub-folder"},
        {"Docs/leia.txt", "new docs"},
        {"Plugins/Efeitos/eco.so", "added in a new folder tree", S_IFREG | 0755},
        {"a.so", "new a"},
        {"b_novo.so", "added at the top"},
        {"c.so", "cannot be installed"},
        {"d.so", "never reached"},
    }));

    const TUpdaterRun run = box.Run(box.StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, kFailureBox + "Falha ao criar backup de c.so\n");
    EXPECT_EQ(box.WaitForStarts(), "v1 args=0 cwd=" + dir.string() + "\n");
    EXPECT_EQ(TreeListing(dir), before);
    EXPECT_FALSE(fs::exists(box.Work / "Stage"));
    EXPECT_FALSE(fs::exists(box.Work / "Backup"));
    EXPECT_TRUE(fs::exists(box.Package));
}

TEST(UpdaterRollback, PackageInflatingPastTheLimitStopsThereAndLeavesNothing)
{
    const TUpdaterSandbox box("updater-bomb");
    WriteText(box.InstallDir / "ZOR_Audio.so", "old audio");
    const std::string before = TreeListing(box.InstallDir);
    // A few megabytes that would fill 576 MiB of the user's runtime folder.
    ASSERT_TRUE(BuildZeroBomb(box.Package, "grande.bin", uint64_t(576) << 20));
    ASSERT_LT(fs::file_size(box.Package), uint64_t(8) << 20);

    const TUpdaterRun run = box.Run(box.StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, kFailureBox + "Pacote de atualização excede o limite de 512 MiB ao ser extraído.\n");
    EXPECT_EQ(box.WaitForStarts(), "v1 args=0 cwd=" + box.InstallDir.string() + "\n");
    EXPECT_EQ(TreeListing(box.InstallDir), before);
    EXPECT_FALSE(fs::exists(box.Work / "Stage"));
    EXPECT_FALSE(fs::exists(box.Work / "Backup"));
}

} // namespace
