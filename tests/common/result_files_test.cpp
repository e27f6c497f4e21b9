// The result files of a call, opened all or none and moved into place
// whole: what stays of every file when a set cannot be opened, is never
// committed, or is stopped at any point of its writing.
#include "result_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace common {
namespace {

namespace fs = std::filesystem;
using testsupport::make_link;
using testsupport::names_in;
using testsupport::TempFolder;

#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

// Four writers opened together, as a clustering run opens its result files.
struct FourFiles {
    TextWriter writers[4];
    ResultFiles files;
    bool open(const TempFolder& folder, const std::string (&names)[4]) {
        const std::string paths[4] = {folder.text(names[0]), folder.text(names[1]), folder.text(names[2]),
                                      folder.text(names[3])};
        return files.open(
            {{writers[0], paths[0]}, {writers[1], paths[1]}, {writers[2], paths[2]}, {writers[3], paths[3]}});
    }
};

TEST(ResultFiles, AFileThatCannotBeOpenedLeavesEveryFileAsItWas) {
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
        fs::create_directory(folder / "folder");
        FourFiles files;
        EXPECT_FALSE(files.open(folder, c.names)) << c.what;
        for (const TextWriter& writer : files.writers) EXPECT_FALSE(writer.is_open()) << c.what;
        EXPECT_EQ(folder.read("a.txt"), "earlier a\n") << c.what;
        EXPECT_EQ(folder.read("c.txt"), "earlier c\n") << c.what;
        EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"a.txt", "c.txt", "folder"}))
            << c.what << ": a file made by the call is left behind";
    }
}

TEST(ResultFiles, EveryFileIsReplacedWholeOnlyByTheCommit) {
    TempFolder folder;
    folder.write("a.txt", "earlier a, a longer text than what is written now\n");
    folder.write("c.txt", "earlier c\n");
    FourFiles files;
    ASSERT_TRUE(files.open(folder, {"a.txt", "b.txt", "c.txt", "d.txt"}));
    for (int i = 0; i < 20000; ++i) files.writers[0].integer(i).end_line();
    files.writers[3].real(0.5).end_line();
    EXPECT_EQ(folder.read("a.txt"), "earlier a, a longer text than what is written now\n");
    EXPECT_EQ(folder.read("c.txt"), "earlier c\n");
    EXPECT_FALSE(folder.exists("b.txt"));
    EXPECT_FALSE(folder.exists("d.txt"));

    ASSERT_TRUE(files.files.commit());
    std::string expected_a;
    for (int i = 0; i < 20000; ++i) expected_a += std::to_string(i) + line_end;
    EXPECT_EQ(folder.read("a.txt"), expected_a);
    EXPECT_EQ(folder.read("b.txt"), "");
    EXPECT_EQ(folder.read("c.txt"), "");
    EXPECT_EQ(folder.read("d.txt"), "0.500000" + line_end);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
}

TEST(ResultFiles, ASetNeverCommittedLeavesEveryFileAsItWas) {
    TempFolder folder;
    folder.write("a.txt", "earlier a\n");
    {
        FourFiles files;
        ASSERT_TRUE(files.open(folder, {"a.txt", "b.txt", "c.txt", "d.txt"}));
        for (int i = 0; i < 20000; ++i) files.writers[0].integer(i).end_line();
    }
    EXPECT_EQ(folder.read("a.txt"), "earlier a\n");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.txt"});
}

TEST(ResultFiles, ARegularFileNamedTwiceIsRefusedBeforeAnythingIsTouched) {
    // a.txt holds earlier content, b.txt does not exist; each row names one
    // file by two of the four paths.
    struct Case {
        const char* what;
        std::string names[4];
        const char* link;  // made first as x.txt: "hard" or "symbolic" to a.txt
    };
    const Case cases[] = {
        {"the same path", {"a.txt", "e.txt", "a.txt", "f.txt"}, nullptr},
        {"another spelling", {"a.txt", "e.txt", "./a.txt", "f.txt"}, nullptr},
        {"a name not yet a file, twice", {"b.txt", "e.txt", "f.txt", "b.txt"}, nullptr},
        {"a name not yet a file, two spellings", {"e.txt", "b.txt", "./b.txt", "f.txt"}, nullptr},
        {"a hard link", {"x.txt", "e.txt", "f.txt", "a.txt"}, "hard"},
        {"a symbolic link", {"e.txt", "a.txt", "x.txt", "f.txt"}, "symbolic"},
    };
    std::string not_made;
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("a.txt", "earlier a\n");
        if (c.link && !make_link(c.link, folder / "a.txt", folder / "x.txt")) {
            not_made += std::string("; ") + c.what;
            continue;
        }
        const std::vector<std::string> before = names_in(folder.path());
        FourFiles files;
        EXPECT_FALSE(files.open(folder, c.names)) << c.what;
        EXPECT_EQ(folder.read("a.txt"), "earlier a\n") << c.what;
        EXPECT_EQ(names_in(folder.path()), before) << c.what << ": a file was made";
    }
    if (!not_made.empty()) GTEST_SKIP() << "links that cannot be made here, not tested" << not_made;
}

TEST(ResultFiles, ADeviceMayStandForSeveralResults) {
#ifdef _WIN32
    const std::string null_device = "NUL";
#else
    const std::string null_device = "/dev/null";
    if (!fs::exists(null_device)) GTEST_SKIP() << "no /dev/null";
#endif
    TempFolder folder;
    TextWriter first, second, file;
    const std::string path = folder.text("a.txt");
    ResultFiles files;
    ASSERT_TRUE(files.open({{first, null_device}, {file, path}, {second, null_device}}));
    first.integer(7).end_line();
    second.integer(8).end_line();
    file.integer(9).end_line();
    ASSERT_TRUE(files.commit());
    EXPECT_EQ(folder.read("a.txt"), "9" + line_end);
#ifndef _WIN32
    EXPECT_TRUE(fs::is_character_file(null_device));
#endif
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.txt"});
}

TEST(ResultFiles, ALinkIsKeptAndTheFileItLeadsToReplaced) {
    // Relative links, read from the folder they stand in; one to an
    // existing file, one to a name where no file is yet, in a sub-folder.
    TempFolder folder;
    fs::create_directory(folder / "kept");
    folder.write("kept/old.txt", "earlier\n");
    if (!make_link("symbolic", "kept/old.txt", folder / "to-old.txt") ||
        !make_link("symbolic", "kept/new.txt", folder / "to-new.txt")) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
    TextWriter old_writer, new_writer;
    const std::string to_old = folder.text("to-old.txt"), to_new = folder.text("to-new.txt");
    {
        ResultFiles files;
        ASSERT_TRUE(files.open({{old_writer, to_old}, {new_writer, to_new}}));
        old_writer.integer(1).end_line();
        new_writer.integer(2).end_line();
        ASSERT_TRUE(files.commit());
    }
    EXPECT_TRUE(fs::is_symlink(folder / "to-old.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "to-new.txt"));
    EXPECT_EQ(fs::read_symlink(folder / "to-old.txt"), "kept/old.txt");
    EXPECT_EQ(folder.read("kept/old.txt"), "1" + line_end);
    EXPECT_EQ(folder.read("kept/new.txt"), "2" + line_end);
    EXPECT_EQ(names_in(folder / "kept"), (std::vector<std::string>{"new.txt", "old.txt"}));
}

TEST(ResultFiles, AFileWithOtherHardLinksIsWrittenInPlace) {
    // Replacing it would part it from its other names: they see the result.
    TempFolder folder;
    folder.write("a.txt", "earlier a\n");
    if (!make_link("hard", folder / "a.txt", folder / "other-name.txt")) GTEST_SKIP() << "no hard link here";
    TextWriter writer;
    const std::string path = folder.text("a.txt");
    ResultFiles files;
    ASSERT_TRUE(files.open({{writer, path}}));
    writer.integer(5).end_line();
    ASSERT_TRUE(files.commit());
    EXPECT_EQ(folder.read("a.txt"), "5" + line_end);
    EXPECT_EQ(folder.read("other-name.txt"), "5" + line_end);
#ifndef _WIN32
    // (The C runtime of Windows counts one link for every file.)
    EXPECT_EQ(fs::hard_link_count(folder / "a.txt"), 2u);
#endif
}

TEST(ResultFiles, AFileCreatedInPlaceIsRemovedOnlyWhileItsNameStandsForIt) {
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
             fs::rename(folder / "other.txt", folder / "new.txt");
         },
         false},
        {"a link to another file in its place",
         [](const TempFolder& folder) {
             folder.write("other.txt", "another file\n");
             fs::remove(folder / "new.txt");
             fs::create_symlink(folder / "other.txt", folder / "new.txt");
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
        } catch (const fs::filesystem_error& error) {
            // Windows lets only some users make links.
            GTEST_SKIP() << c.what << ": cannot be made here (" << error.what() << ")";
        }
        remove_created_file(*kept->created);
        EXPECT_EQ(fs::symlink_status(folder / "new.txt").type() == fs::file_type::not_found,
                  c.removed)
            << c.what;
    }
}

#if defined(__linux__)
TEST(ResultFiles, AReplacedFileKeepsItsPermissionBits) {
    TempFolder folder;
    folder.write("a.txt", "earlier a\n");
    ASSERT_EQ(chmod(folder.text("a.txt").c_str(), 0640), 0);
    const mode_t mask = umask(0077);
    TextWriter writer, fresh;
    const std::string path = folder.text("a.txt"), fresh_path = folder.text("b.txt");
    ResultFiles files;
    const bool opened = files.open({{writer, path}, {fresh, fresh_path}});
    umask(mask);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(files.commit());
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // A new file is made as a stream opened for writing makes it.
    ASSERT_EQ(stat(fresh_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(ResultFiles, AFolderThatTakesNoNewFileHasItsResultWrittenInPlace) {
    // An immutable folder: no file can be made in it, and none moved, but a
    // file in it may still be written.
    TempFolder folder;
    fs::create_directory(folder / "fixed");
    folder.write("fixed/a.txt", "earlier a\n");
    if (!testsupport::set_inode_flag(folder / "fixed", FS_IMMUTABLE_FL, true)) {
        GTEST_SKIP() << "no folder can be made immutable here (root with CAP_LINUX_IMMUTABLE, on a file system "
                        "with the flag, can): this case is not tested";
    }
    TextWriter writer, fresh;
    const std::string path = folder.text("fixed/a.txt"), fresh_path = folder.text("fixed/b.txt");
    bool opened_fresh = false;
    {
        ResultFiles files;
        opened_fresh = files.open({{fresh, fresh_path}});
    }
    bool committed = false;
    {
        ResultFiles files;
        if (files.open({{writer, path}})) {
            writer.integer(5).end_line();
            committed = files.commit();
        }
    }
    testsupport::set_inode_flag(folder / "fixed", FS_IMMUTABLE_FL, false);
    EXPECT_FALSE(opened_fresh) << "a new file cannot be made there at all";
    EXPECT_TRUE(committed);
    EXPECT_EQ(folder.read("fixed/a.txt"), "5" + line_end);
    EXPECT_EQ(names_in(folder / "fixed"), std::vector<std::string>{"a.txt"});
}

TEST(ResultFiles, APipeWaitsForItsReaderAndGivesItEveryByte) {
    TempFolder folder;
    const std::string pipe = folder.text("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string file_path = folder.text("a.txt");
    // More than a pipe holds, so that the writer must wait for the reader.
    std::string expected;
    for (int i = 0; i < 50000; ++i) expected += std::to_string(i) + line_end;
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // The child reads the whole pipe into a file and ends.
        testsupport::write_bytes(folder / "read.txt", testsupport::read_bytes(pipe));
        _exit(0);
    }
    TextWriter to_pipe, to_file;
    {
        ResultFiles files;
        ASSERT_TRUE(files.open({{to_pipe, pipe}, {to_file, file_path}}));
        for (int i = 0; i < 50000; ++i) {
            to_pipe.integer(i).end_line();
            to_file.integer(i).end_line();
        }
        ASSERT_TRUE(files.commit());
    }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_EQ(folder.read("read.txt"), expected);
    EXPECT_EQ(folder.read("a.txt"), expected);
}
#endif

}  // namespace
}  // namespace common
