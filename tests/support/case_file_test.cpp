/*
 * Checks parse_cases and parse_case_text against .case texts written into a fresh temporary
 * folder. The tests cover a table whose rows block yields one named case per row, a file without
 * rows that stays one case, malformed tables that must throw, and expect-as blocks that append
 * another case's expected files. Each text goes through write_bytes, which throws when it cannot
 * write, so no parse runs on a file that was not written.
 */
#include "case_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "temp_folder.h"

namespace testsupport {
namespace {

// The text is stored as lib-bad/table.case, so every case name starts with "lib-bad/table". The
// folder and the file are removed on return, after parsing has finished.
std::vector<CaseFile> cases_of(const std::string& text) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "lib-bad");
    write_bytes(folder / "lib-bad" / "table.case", text);
    return parse_cases(folder / "lib-bad" / "table.case");
}

TEST(CaseFileTable, OneCasePerRowWithItsValuesFilledIn) {
    // Row "nul" puts "\0\x20" into {{token}} before the escaped block is read, so "0 {{token}}
    // 1\c" becomes '0', ' ', NUL, ' ', ' ', '1', six bytes with no line end. The kind column picks
    // the block name, keep or absent. The comment and the empty line are not rows.
    const auto cases = cases_of(
        "# a table\n"
        "library grovelink\n"
        "returns {{returns}}\n"
        "--- file data.txt escaped\n"
        "0 {{token}} 1\\c\n"
        "--- {{kind}} out.txt\n"
        "--- rows token returns kind\n"
        "# the first row\n"
        "nan   nan   -1 keep\n"
        "\n"
        "nul   \\0\\x20 0  absent\n");
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0].name, "lib-bad/table/nan");
    EXPECT_EQ(cases[0].returns, -1);
    ASSERT_EQ(cases[0].inputs.size(), 1u);
    EXPECT_EQ(cases[0].inputs[0].second, "0 nan 1");
    EXPECT_EQ(cases[0].kept, std::vector<std::string>{"out.txt"});
    EXPECT_EQ(cases[1].name, "lib-bad/table/nul");
    EXPECT_EQ(cases[1].returns, 0);
    // The length-taking constructor is needed because a plain literal would stop at the NUL.
    EXPECT_EQ(cases[1].inputs[0].second, std::string("0 \0  1", 6));
    EXPECT_EQ(cases[1].absent, std::vector<std::string>{"out.txt"});
}

TEST(CaseFileTable, AFileWithoutRowsIsOneCase) {
    // Single braces are no column reference, and without a rows block nothing is replaced, so the
    // line stays exactly as written.
    const auto cases = cases_of("library netharvest\n--- file job.meta\n{not a column}\n");
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_EQ(cases[0].name, "lib-bad/table");
    EXPECT_EQ(cases[0].inputs[0].second, "{not a column}\n");
}

TEST(CaseFileTable, RefusesMalformedTables) {
    const std::string head = "library grovelink\n--- file data.txt\n{{token}}\n";
    // Each text shares head and its {{token}}, and differs only in how the rows block breaks the
    // table rules.
    for (const std::string& text : {
             head + "--- rows token\n",                         // no rows
             head + "--- rows token\nnan\n",                    // a row without its value
             head + "--- rows token\nnan nan extra\n",          // a value too many
             head + "--- rows other\nnan nan\n",                // {{token}} names no column
             head + "--- rows\nnan nan\n",                      // no columns
             head + "--- rows token\nnan nan\n--- keep x\n",    // a block after the rows
         }) {
        EXPECT_THROW(cases_of(text), std::runtime_error) << text;
    }
}

// Files that several cases expect are stated in one case and named from
// the others, rows of a table included.
TEST(CaseFileExpectAs, TakesTheExpectedFilesOfTheCaseItNames) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "lib");
    write_bytes(folder / "lib" / "shared.case",
                "library grovelink\n--- file job.meta\nx\n--- expect a.txt\n1\n--- expect b.txt\n2\n");
    // Each of the two rows expects own.txt first and then shared's a.txt and b.txt, because the
    // expect-as block comes after own.txt.
    write_bytes(folder / "lib" / "naming.case",
                "library grovelink\n--- file job.meta\n{{line}}\n--- expect own.txt\n0\n--- expect-as lib/shared\n"
                "--- rows line\nfirst 1\nsecond 2\n");
    const auto cases = parse_cases(folder / "lib" / "naming.case");
    ASSERT_EQ(cases.size(), 2u);
    for (const CaseFile& c : cases) {
        const std::vector<std::pair<std::string, std::string>> expected{
            {"own.txt", "0\n"}, {"a.txt", "1\n"}, {"b.txt", "2\n"}};
        EXPECT_EQ(c.expected, expected) << c.name;
        EXPECT_EQ(c.inputs.size(), 1u) << c.name;
    }
}

TEST(CaseFileExpectAs, RefusesACaseThatCannotStateTheFiles) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "lib");
    write_bytes(folder / "lib" / "table.case", "library grovelink\n--- expect a.txt\n{{v}}\n--- rows v\nr 1\n");
    write_bytes(folder / "lib" / "chain.case", "library grovelink\n--- expect-as lib/table\n");
    // lib/missing names no file, lib/table is a table rather than one case, and lib/chain states
    // no expected files itself, only an expect-as. Each of them must throw.
    for (const char* named : {"lib/missing", "lib/table", "lib/chain"}) {
        write_bytes(folder / "lib" / "naming.case", std::string("library grovelink\n--- expect-as ") + named + "\n");
        EXPECT_THROW(parse_cases(folder / "lib" / "naming.case"), std::runtime_error) << named;
    }
    // parse_case_text has no folder to look in, so any expect-as block is refused.
    EXPECT_THROW(parse_case_text("library grovelink\n--- expect-as lib/table\n", "text"), std::runtime_error);
}

}  // namespace
}  // namespace testsupport
