// Names after an existing archive select its members: a file, everything below a directory,
// less what --exclude leaves out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/archive/MemberSelection.h"

namespace lumox {
namespace {

TEST(MemberSelection, ANameSelectsItsFileOrEverythingBelowItLessTheExcluded) {
    const std::vector<std::string> members = {"docs/a.txt", "docs/sub/b.txt", "docsextra/c", "top",
                                              "/abs/d"};
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> selected;
        std::vector<std::string> unmatched;
        std::vector<std::string> excludes = {};
    } cases[] = {
        {{}, members, {}},
        {{"top"}, {"top"}, {}},
        {{"docs"}, {"docs/a.txt", "docs/sub/b.txt"}, {}},  // not docsextra
        {{"docs/", "./top"}, {"docs/a.txt", "docs/sub/b.txt", "top"}, {}},
        {{"docs/sub/b.txt", "missing", "doc"}, {"docs/sub/b.txt"}, {"missing", "doc"}},
        {{"abs"}, {"/abs/d"}, {}},  // stored names restore without their leading '/'
        {{"/abs/d"}, {"/abs/d"}, {}},
        {{"."}, members, {}},
        // --exclude leaves members out; a name that selects only excluded ones selects nothing.
        {{}, {"docsextra/c", "top", "/abs/d"}, {}, {"*.txt"}},
        {{"docs"}, {"docs/a.txt"}, {}, {"sub"}},
        {{"top", "docs"}, {"docs/a.txt", "docs/sub/b.txt"}, {"top"}, {"top"}},
    };
    for (const auto& c : cases) {
        MemberSelection selection(c.names, ExcludePatterns(c.excludes));
        std::vector<std::string> selected;
        for (const std::string& member : members) {
            if (selection.selects(member)) selected.push_back(member);
        }
        EXPECT_EQ(selected, c.selected) << ::testing::PrintToString(c.names);
        EXPECT_EQ(selection.unmatched(), c.unmatched) << ::testing::PrintToString(c.names);
    }
}

}  // namespace
}  // namespace lumox
