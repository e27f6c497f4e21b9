#include "text_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "temp_folder.h"

namespace common {
namespace {

using testsupport::TempFolder;

#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

TEST(TextWriter, WritesItemsAndThePlatformsLineEnds) {
    TempFolder folder;
    TextWriter writer;
    ASSERT_TRUE(writer.open((folder / "out.txt").string()));
    writer.integer(3).text("  ").integer(-12).end_line();
    writer.real(0.1).text(" ").real(-2.5e-7).end_line().end_line();
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(folder.read("out.txt"), "3  -12" + line_end + "0.100000 -0.000000" + line_end + line_end);
}

TEST(TextWriter, EmptiesAnExistingFile) {
    TempFolder folder;
    folder.write("out.txt", "old content\n");
    TextWriter writer;
    ASSERT_TRUE(writer.open((folder / "out.txt").string()));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(folder.read("out.txt"), "");
}

TEST(TextWriter, KeepsEveryLineOfALongFile) {
    // Far more than one write's worth of pending lines.
    TempFolder folder;
    TextWriter writer;
    ASSERT_TRUE(writer.open((folder / "out.txt").string()));
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        writer.integer(i - 25000).end_line();
        expected += std::to_string(i - 25000) + line_end;
    }
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(folder.read("out.txt"), expected);
}

TEST(TextWriter, AFileNeverOpenedDoesNotClose) {
    TempFolder folder;
    TextWriter writer;
    EXPECT_FALSE(writer.open((folder / "missing" / "out.txt").string()));
    EXPECT_FALSE(writer.is_open());
    EXPECT_FALSE(writer.close());
}

TEST(TextWriter, AFailedWriteIsNoSuccess) {
    // A device that refuses every write, where the system has one.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TextWriter writer;
    ASSERT_TRUE(writer.open("/dev/full"));
    for (int i = 0; i < 100000 && !writer.failed(); ++i) writer.integer(i).end_line();
    EXPECT_TRUE(writer.failed()) << "the failure is seen once pending lines are written";
    EXPECT_FALSE(writer.close());

    TextWriter one_line;
    ASSERT_TRUE(one_line.open("/dev/full"));
    one_line.integer(1).end_line();
    EXPECT_FALSE(one_line.failed());
    EXPECT_FALSE(one_line.close()) << "the pending line fails on closing";
}

// Four writers opened together, as a clustering run opens its result files.
struct FourFiles {
    TextWriter writers[4];
    bool open(const TempFolder& folder, const std::string (&names)[4]) {
        const std::string paths[4] = {(folder / names[0]).string(), (folder / names[1]).string(),
                                      (folder / names[2]).string(), (folder / names[3]).string()};
        return open_all_or_none(
            {{writers[0], paths[0]}, {writers[1], paths[1]}, {writers[2], paths[2]}, {writers[3], paths[3]}});
    }
};

TEST(OpenAllOrNone, AFileThatCannotBeOpenedLeavesEveryFileAsItWas) {
    // Files a.txt and c.txt hold earlier content; b.txt and d.txt do not
    // exist. Each row puts one path that cannot be opened in one place.
    struct Case {
        const char* what;
        std::string names[4];
    };
    const Case cases[] = {
        {"first in a missing folder", {"missing/a.txt", "b.txt", "c.txt", "d.txt"}},
        {"second in a missing folder", {"a.txt", "missing/b.txt", "c.txt", "d.txt"}},
        {"third is a folder", {"a.txt", "b.txt", "folder", "d.txt"}},
        {"last in a missing folder", {"a.txt", "b.txt", "c.txt", "missing/d.txt"}},
        {"last below a file", {"a.txt", "b.txt", "c.txt", "c.txt/d.txt"}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("a.txt", "earlier a\n");
        folder.write("c.txt", "earlier c\n");
        std::filesystem::create_directory(folder / "folder");
        FourFiles files;
        EXPECT_FALSE(files.open(folder, c.names)) << c.what;
        for (const TextWriter& writer : files.writers) EXPECT_FALSE(writer.is_open()) << c.what;
        EXPECT_EQ(folder.read("a.txt"), "earlier a\n") << c.what;
        EXPECT_EQ(folder.read("c.txt"), "earlier c\n") << c.what;
        EXPECT_FALSE(folder.exists("b.txt")) << c.what << ": a file created by the call is left behind";
        EXPECT_FALSE(folder.exists("d.txt")) << c.what << ": a file created by the call is left behind";
        EXPECT_FALSE(folder.exists("missing")) << c.what;
        EXPECT_TRUE(std::filesystem::is_directory(folder / "folder")) << c.what;
    }
}

TEST(OpenAllOrNone, EmptiesEveryFileOnceAllAreOpen) {
    TempFolder folder;
    folder.write("a.txt", "earlier a, a longer text than what is written now\n");
    folder.write("c.txt", "earlier c\n");
    FourFiles files;
    ASSERT_TRUE(files.open(folder, {"a.txt", "b.txt", "c.txt", "d.txt"}));
    files.writers[0].integer(1).end_line();
    files.writers[3].real(0.5).end_line();
    for (TextWriter& writer : files.writers) EXPECT_TRUE(writer.close());
    EXPECT_EQ(folder.read("a.txt"), "1" + line_end);
    EXPECT_EQ(folder.read("b.txt"), "");
    EXPECT_EQ(folder.read("c.txt"), "");
    EXPECT_EQ(folder.read("d.txt"), "0.500000" + line_end);
}

TEST(OpenAllOrNone, ANameGivenTwiceIsCreatedOnceAndRemovedOnce) {
    TempFolder folder;
    FourFiles refused;
    EXPECT_FALSE(refused.open(folder, {"a.txt", "a.txt", "b.txt", "missing/d.txt"}));
    EXPECT_FALSE(folder.exists("a.txt"));
    EXPECT_FALSE(folder.exists("b.txt"));

    folder.write("a.txt", "earlier a\n");
    FourFiles opened;
    ASSERT_TRUE(opened.open(folder, {"a.txt", "b.txt", "a.txt", "d.txt"}));
    for (TextWriter& writer : opened.writers) EXPECT_TRUE(writer.close());
    EXPECT_EQ(folder.read("a.txt"), "");
}

TEST(OpenAllOrNone, ARefusedSetRemovesOnlyTheFilesItCreated) {
    // A created file is removed while its name still stands for it; a
    // name that meanwhile stands for another file, or for a link, stays.
    struct Case {
        const char* what;
        void (*meanwhile)(const TempFolder& folder);
        bool removed;
    };
    const Case cases[] = {
        {"the file as created", [](const TempFolder&) {}, true},
        {"another file renamed over it",
         [](const TempFolder& folder) {
             folder.write("other.txt", "another file\n");
             std::filesystem::rename(folder / "other.txt", folder / "new.txt");
         },
         false},
        {"a link to another file in its place",
         [](const TempFolder& folder) {
             folder.write("other.txt", "another file\n");
             std::filesystem::remove(folder / "new.txt");
             std::filesystem::create_symlink(folder / "other.txt", folder / "new.txt");
         },
         false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = (folder / "new.txt").string();
        std::optional<KeptFile> kept = open_keeping_content(path.c_str());
        ASSERT_TRUE(kept && kept->created) << c.what;
        close_now(kept->file);
        try {
            c.meanwhile(folder);
        } catch (const std::filesystem::filesystem_error& error) {
            // Windows lets only some users make links.
            GTEST_SKIP() << c.what << ": cannot be made here (" << error.what() << ")";
        }
        remove_created_file(*kept->created);
        EXPECT_EQ(std::filesystem::symlink_status(folder / "new.txt").type() == std::filesystem::file_type::not_found,
                  c.removed)
            << c.what;
    }
}

TEST(OpenAllOrNone, ADeviceIsOpenedAsItIs) {
    if (!std::filesystem::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
    TempFolder folder;
    TextWriter device, file;
    const std::string path = (folder / "a.txt").string();
    const std::string null_device = "/dev/null";
    ASSERT_TRUE(open_all_or_none({{device, null_device}, {file, path}}));
    device.integer(7).end_line();
    EXPECT_TRUE(device.close());
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}

}  // namespace
}  // namespace common
