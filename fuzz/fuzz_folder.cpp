#include "fuzz_folder.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

namespace fuzzing {
namespace {

namespace fs = std::filesystem;

fs::path private_folder;

void remove_private_folder() {
    std::error_code ignored;
    fs::remove_all(private_folder, ignored);
}

[[noreturn]] void give_up(const char* what) {
    std::perror(what);
    std::abort();
}

// A finding: libFuzzer reports the abort with the input that caused it.
[[noreturn]] void stop(const char* finding) {
    std::fprintf(stderr, "fuzz check failed: %s\n", finding);
    std::abort();
}

// The private folder as the current folder, for as long as the object lives.
class InPrivateFolder {
public:
    InPrivateFolder() : previous_(fs::current_path()) { change_to(private_folder); }
    ~InPrivateFolder() { change_to(previous_); }
    InPrivateFolder(const InPrivateFolder&) = delete;
    InPrivateFolder& operator=(const InPrivateFolder&) = delete;

private:
    static void change_to(const fs::path& folder) {
        std::error_code failed;
        fs::current_path(folder, failed);
        if (failed) give_up("chdir");
    }

    fs::path previous_;
};

using FolderContent = std::map<std::string, std::string>;

// Every file of the private folder with its bytes.
FolderContent folder_content() {
    FolderContent content;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(private_folder, ignored)) {
        std::string& bytes = content[entry.path().filename().string()];
        bytes.resize(static_cast<std::size_t>(entry.file_size(ignored)));
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return content;
}

void bound_written_files() {
    const rlimit bound{written_file_limit, written_file_limit};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0) give_up("setrlimit");
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A path item is the read's text up to its line end or first NUL.
std::string_view path_item(std::string_view read) {
    return read.substr(0, read.find_first_of(std::string_view("\n\0", 2)));
}

bool stays_inside(std::string_view path) {
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return false;
    return path.find("..") == std::string_view::npos;
}

// The reads a library's metafile reader makes: at most `read_limit`
// characters each, ending after a line feed when one comes first, CR LF
// taken as one character.
std::vector<std::string> metafile_reads(std::string_view metafile, std::size_t read_limit) {
    std::vector<std::string> reads;
    std::string read;
    for (std::size_t i = 0; i < metafile.size(); ++i) {
        char c = metafile[i];
        if (c == '\r' && i + 1 < metafile.size() && metafile[i + 1] == '\n') c = metafile[++i];
        read.push_back(c);
        if (c == '\n' || read.size() == read_limit) {
            reads.push_back(read);
            read.clear();
        }
    }
    if (!read.empty()) reads.push_back(std::move(read));
    return reads;
}

}  // namespace

void make_private_folder(const char* target_name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(target_name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) give_up("mkdtemp");
    private_folder = pattern;
    std::atexit(remove_private_folder);
    bound_written_files();
}

void write_inputs(const InputFiles& inputs) {
    // A failed write must be reported by the library like any other; libFuzzer
    // installs its own SIGXFSZ handler after LLVMFuzzerInitialize unless run
    // with -handle_xfsz=0, so the signal is ignored again for every input.
    std::signal(SIGXFSZ, SIG_IGN);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(private_folder, ignored)) fs::remove_all(entry.path(), ignored);
    for (const auto& [name, bytes] : inputs) {
        std::ofstream out(private_folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

std::string private_path(const std::string& name) { return (private_folder / name).string(); }

void run_twice(const InputFiles& inputs, Main1 main1, BeforeCall before_call) {
    const auto call = [&](int number) {
        write_inputs(inputs);
        if (before_call) before_call(number);
        const InPrivateFolder here;
        return main1("job.meta");
    };
    const int first = call(0);
    const FolderContent after_first = folder_content();
    const int second = call(1);
    if (first != 0 && first != -1) stop("main1 returned neither 0 nor -1");
    if (second != first) stop("a second call on the same files returned another status");
    if (folder_content() != after_first) stop("a second call on the same files left other files");
}

bool paths_stay_inside(std::string_view metafile, std::size_t read_limit) {
    for (const std::string& read : metafile_reads(metafile, read_limit)) {
        if (!stays_inside(path_item(read))) return false;
    }
    return true;
}

}  // namespace fuzzing
