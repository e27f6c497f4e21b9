#include "output/result_file_output.h"

namespace grovelink {

bool ResultFileOutput::open(const ClusterJob& job) {
    tables_ = std::make_unique<WriterTables>(std::max(job.row_count, 0), mirrored_top_count(job));
    // When one file cannot be opened, written or moved, every result file
    // not yet replaced is left as it was; whatever opened is closed again,
    // and whatever was staged removed, on every path.
    return files_.open({{membership_, job.membership_path},
                        {schedule_, job.schedule_path},
                        {dendrogram_, job.dendrogram_path},
                        {top_clusters_, job.top_cluster_path}});
}

void ResultFileOutput::top_clusters(const ClusterTable& clusters, std::int32_t top_count) {
    write_top_clusters(top_clusters_, clusters, top_count);
}

void ResultFileOutput::merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) {
    write_merge_line(schedule_, step, receiving, absorbed, value);
}

void ResultFileOutput::membership(const ClusterTable& clusters, std::int32_t object_count) {
    write_membership(membership_, clusters, object_count, *tables_);
}

bool ResultFileOutput::finish(const std::vector<MergeRecord>& records, ClusterList leaf_order) {
    write_dendrogram(dendrogram_, records, leaf_order, *tables_);
    write_leaf_order(schedule_, leaf_order);
    return files_.commit();
}

}  // namespace grovelink
