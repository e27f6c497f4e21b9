// The run's last resort on raw rows: where no search over the rows that
// the plan allows can serve the distances, the literal loop over a triangle
// measured then, or, with no room for that triangle, a refusal that touches
// no result file.
#include "run/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "input/cluster_job.h"
#include "input/proximities.h"
#include "run/planning.h"
#include "run_call.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using testsupport::TempFolder;

const char* const outputs[] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};

std::string results(const TempFolder& folder) {
    std::string all;
    for (const char* name : outputs) all += folder.read(name) + "|";
    return all;
}

TEST(Engine, RowsNoSearchServesFallToTheLiteralLoopWhereItsTriangleFits) {
    TempFolder folder;
    // Distances near 1e37: too large for sums held as floats, the one form
    // over the rows that this plan leaves (as a plan with room for no more
    // would).
    folder.write("data.txt", "0\n1e37\n-1e37\n2\n5e36\n");
    std::string meta;
    for (const char* name : {"data.txt", "memb.txt", "sched.txt", "dend.txt", "top.txt"}) meta += folder.text(name) + "\n";
    meta += "0\n5\n1\n0\n3\n2\n5\n";
    folder.write("job.meta", meta);
    ASSERT_EQ(run_call(folder.text("job.meta").c_str(), CallOptions{SearchMode::literal, 1}), 0);
    const std::string literal = results(folder);

    ClusterJob job;
    ASSERT_EQ(read_metafile(folder.text("job.meta").c_str(), job), MetafileStatus::ok);
    // Asked for on the rows: so small a job would otherwise run over the triangle.
    RunPlan plan = plan_run(job, CallOptions{SearchMode::fast, 1, DataForm::rows}, std::uint64_t{1} << 30);
    ASSERT_TRUE(plan.on_rows());
    ASSERT_TRUE(plan.triangle_after_rows);
    plan.forms = {SearchForm::averaging_rows_float_sums};
    for (const char* name : outputs) folder.write(name, "earlier result\n");
    {
        Proximities proximities;
        ASSERT_EQ(load_data_rows(job, proximities.rows), LoadStatus::ok);
        EXPECT_EQ(agglomerate(job, proximities, plan), RunStatus::ok);
        EXPECT_EQ(results(folder), literal);
    }
    plan.triangle_after_rows = false;
    for (const char* name : outputs) folder.write(name, "earlier result\n");
    Proximities proximities;
    ASSERT_EQ(load_data_rows(job, proximities.rows), LoadStatus::ok);
    EXPECT_EQ(agglomerate(job, proximities, plan), RunStatus::too_large);
    for (const char* name : outputs) EXPECT_EQ(folder.read(name), "earlier result\n") << name;
}

}  // namespace
}  // namespace grovelink
