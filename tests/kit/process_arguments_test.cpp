// A program's arguments on a Windows command line: each comes back whole
// from the C runtime's split, blanks, quotes and backslashes included.
#include <gtest/gtest.h>

#include "ProcessArguments.h"

namespace torvasin::host {
namespace {

TEST(ProcessArgumentsTest, EachArgumentComesBackAsItWas) {
    struct Case {
        const char* argument;
        const char* written;
    };
    for (const Case row : {
             Case{"plain.exe", "plain.exe"},
             Case{"C:\\tools\\arena.exe", "C:\\tools\\arena.exe"},  // no quote: kept as it is
             Case{"", "\"\""}, Case{"two words", "\"two words\""},
             Case{"tab\there", "\"tab\there\""}, Case{"line\nbreak", "\"line\nbreak\""},
             Case{"say \"hi\"", "\"say \\\"hi\\\"\""},
             Case{"a\\\"b", "\"a\\\\\\\"b\""},            // a backslash before a quote
             Case{"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // before the closing quote
             Case{"a\\\\b c", "\"a\\\\b c\""},            // elsewhere as they are
         }) {
        EXPECT_EQ(WindowsArgument(row.argument), row.written) << row.argument;
    }
    EXPECT_EQ(QuotedWindowsArgument("plain"), "\"plain\"");
}

}  // namespace
}  // namespace torvasin::host
