// A grovelink run's results taken as numbers into the caller's arrays, as
// the four result files would give them when read back: the merges, each
// merge's value (exact, and as the schedule file prints it), the leaf
// order, the membership, the top-level clusters and the dendrogram's
// points (as the dendrogram file prints them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "companion.h"
#include "output/run_output.h"
#include "output/writers.h"

namespace companion {

// The value of a double's "%f" text (six decimals): what reading a result
// file's number gives back.
double as_printed(double value);

class MemoryResults final : public grovelink::RunOutput {
public:
    // `arrays` must have room for the job's counts (companion.h).
    explicit MemoryResults(CompanionResults& arrays) : arrays_(arrays) {}

    bool open(const grovelink::ClusterJob& job) override;
    void top_clusters(const grovelink::ClusterTable& clusters, std::int32_t top_count) override;
    void merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) override;
    void membership(const grovelink::ClusterTable& clusters, std::int32_t object_count) override;
    bool finish(const std::vector<grovelink::MergeRecord>& records, grovelink::ClusterList leaf_order) override;

private:
    CompanionResults& arrays_;
    std::unique_ptr<grovelink::WriterTables> tables_;
};

// Hands every result to two outputs: the memory first, which touches no
// file, then the result files.
class BothOutputs final : public grovelink::RunOutput {
public:
    BothOutputs(grovelink::RunOutput& first, grovelink::RunOutput& second) : first_(first), second_(second) {}

    bool open(const grovelink::ClusterJob& job) override { return first_.open(job) && second_.open(job); }
    void top_clusters(const grovelink::ClusterTable& clusters, std::int32_t top_count) override {
        first_.top_clusters(clusters, top_count);
        second_.top_clusters(clusters, top_count);
    }
    void merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) override {
        first_.merge(step, receiving, absorbed, value);
        second_.merge(step, receiving, absorbed, value);
    }
    void membership(const grovelink::ClusterTable& clusters, std::int32_t object_count) override {
        first_.membership(clusters, object_count);
        second_.membership(clusters, object_count);
    }
    bool finish(const std::vector<grovelink::MergeRecord>& records, grovelink::ClusterList leaf_order) override {
        const bool first = first_.finish(records, leaf_order);
        return second_.finish(records, leaf_order) && first;
    }

private:
    grovelink::RunOutput& first_;
    grovelink::RunOutput& second_;
};

}  // namespace companion
