// The four result files as a run's output: the writers' lines, each file
// opened all or none.
#pragma once

#include <memory>

#include "output/run_output.h"
#include "output/writers.h"

namespace grovelink {

class ResultFiles final : public RunOutput {
public:
    // The writers' tables are made in `open`, before any file is emptied.
    bool open(const ClusterJob& job) override;
    void top_clusters(const ClusterTable& clusters, std::int32_t top_count) override;
    void merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) override;
    void membership(const ClusterTable& clusters, std::int32_t object_count) override;
    // Writes the dendrogram file and the leaf order, and closes every file.
    bool finish(const std::vector<MergeRecord>& records, ClusterList leaf_order) override;

private:
    std::unique_ptr<WriterTables> tables_;
    ResultFile membership_;
    ResultFile schedule_;
    ResultFile dendrogram_;
    ResultFile top_clusters_;
};

}  // namespace grovelink
