// The settings of one grovelink call, and the reading of the metafile that
// gives them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace grovelink {

// What the data file holds, by its metafile code: 0 raw data rows, 1 a
// similarity matrix, every other code a distance matrix.
enum class InputKind { raw_rows, similarity_matrix, distance_matrix };

// The proximity measure of raw data rows, by its metafile code: 1 squared
// Euclidean, 2 simple matching, 3 Russell-Rao, every other code Euclidean.
enum class Measure { euclidean, squared_euclidean, simple_matching, russell_rao };

InputKind input_kind_of_code(std::int32_t code);
Measure measure_of_code(std::int32_t code);

struct ClusterJob {
    std::string data_path;
    std::string membership_path;
    std::string schedule_path;
    std::string dendrogram_path;
    std::string top_cluster_path;
    InputKind input_kind = InputKind::raw_rows;
    std::int32_t row_count = 0;
    std::int32_t column_count = 0;
    Measure measure = Measure::euclidean;
    std::int32_t method = 0;
    std::int32_t cluster_count = 0;
    std::int32_t top_count = 0;
};

// The data file holds a matrix of the objects rather than rows of variables.
inline bool is_matrix_input(const ClusterJob& job) { return job.input_kind != InputKind::raw_rows; }

// Top-level clusters that a run mirrors: top_count, but never more than
// there are objects, and none for a negative count.
inline std::int32_t mirrored_top_count(const ClusterJob& job) {
    return std::clamp(job.top_count, 0, std::max(job.row_count, 0));
}

enum class MetafileStatus { ok, cannot_open, too_few_lines };

// One read of a metafile line holds at most this many characters, the line
// end (LF, or CR LF taken as one) included; a longer line spills into the
// next read.
inline constexpr int metafile_read_limit = 259;

// Reads the twelve items of the metafile at `path` into `job`: five path
// lines, then seven integer lines.
MetafileStatus read_metafile(const char* path, ClusterJob& job);

}  // namespace grovelink
