// The four result files as a run's output: the writers' lines, each file
// opened all or none and the four moved into place only once all are
// whole (common/result_files.h).
#pragma once

#include <memory>

#include "output/run_output.h"
#include "output/writers.h"
#include "result_files.h"

namespace grovelink {

class ResultFileOutput final : public RunOutput {
public:
    // `at_write_point` is called at each moment of the writing (for tests
    // that stop a call there); `synced`: the files are put on the disk
    // before they move into place, as main1 always does.
    explicit ResultFileOutput(const common::WritePointHook& at_write_point = {}, bool synced = true)
        : files_(at_write_point,
                 synced ? common::ResultFiles::Durability::synced : common::ResultFiles::Durability::left_to_the_system) {}

    // The writers' tables are made in `open`, before any file is touched.
    bool open(const ClusterJob& job) override;
    void top_clusters(const ClusterTable& clusters, std::int32_t top_count) override;
    void merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) override;
    void membership(const ClusterTable& clusters, std::int32_t object_count) override;
    // Writes the dendrogram file and the leaf order, and moves the four
    // files into place.
    bool finish(const std::vector<MergeRecord>& records, ClusterList leaf_order) override;

private:
    std::unique_ptr<WriterTables> tables_;
    ResultFile membership_;
    ResultFile schedule_;
    ResultFile dendrogram_;
    ResultFile top_clusters_;
    // After the writers, so that it is gone before them.
    common::ResultFiles files_;
};

}  // namespace grovelink
