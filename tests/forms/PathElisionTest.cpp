// How a path panel shortens a path that is wider than itself: which bytes of
// the path stay in view.
#include "forms/PathElision.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// One unit of width per UTF-16 unit, so the cases read as character counts.
int Units(std::u16string_view text)
{
    return static_cast<int>(text.size());
}

struct Row {
    const char* why;
    std::u16string path;
    int width;
    std::u16string shown;
};

TEST(ElidePath, KeepsTheStartAndTheWholeFileName)
{
    const Row rows[] = {
        {"a path that fits is left alone", u"/tmp/a.bin", 10, u"/tmp/a.bin"},
        {"the folders give way, the name stays whole", u"/tmp/morvane-demo/Documents/report.pdf", 20,
         u"/tmp/mor\u2026/report.pdf"},
        {"Windows separators", u"C:\\Users\\ann\\Documents\\report.pdf", 18, u"C:\\Use\u2026\\report.pdf"},
        {"mixed separators: the last one counts", u"C:\\Users\\ann/x.bin", 10, u"C:\\\u2026/x.bin"},
        {"one unit of the start at the least", u"/home/ann/report.pdf", 13, u"/\u2026/report.pdf"},
        {"a name too wide for that: both ends of the path", u"/home/ann/report.pdf", 12,
         u"/home/\u2026t.pdf"},
        {"no folder to cut", u"averyveryverylongname.bin", 9, u"aver\u2026.bin"},
        {"the root's own separator is no folder", u"/averyveryverylongname.bin", 9, u"/ave\u2026.bin"},
        {"room for the ellipsis alone", u"/home/ann/report.pdf", 1, u"\u2026"},
        {"no room at all", u"/home/ann/report.pdf", 0, u""},
    };
    for (const Row& row : rows) {
        const std::u16string shown = forms::ElidePath(row.path, row.width, Units);
        EXPECT_EQ(shown, row.shown) << row.why;
        EXPECT_LE(Units(shown), row.width) << row.why;
    }
}

TEST(ElidePath, NeverSplitsASurrogatePair)
{
    // U+1F4C4 (a page) as its pair; a cut between the halves would draw two
    // broken characters.
    const std::u16string page = u"\U0001F4C4";
    const std::u16string folders = u"/" + page + page + page + u"/x";
    // Five units would hold "/", half a pair, the ellipsis and "/x".
    const std::u16string shown = forms::ElidePath(folders, 5, Units);
    EXPECT_EQ(shown, u"/\u2026/x");
    const std::u16string name = u"/" + page + page + page + page;
    const std::u16string shownName = forms::ElidePath(name, 5, Units);
    for (std::size_t k = 0; k < shownName.size(); ++k) {
        const bool high = shownName[k] >= 0xD800 && shownName[k] <= 0xDBFF;
        const bool low = shownName[k] >= 0xDC00 && shownName[k] <= 0xDFFF;
        if (high) {
            ASSERT_TRUE(k + 1 < shownName.size() && shownName[k + 1] >= 0xDC00 && shownName[k + 1] <= 0xDFFF)
                << "a high half without its low half at " << k;
        }
        if (low) {
            ASSERT_TRUE(k > 0 && shownName[k - 1] >= 0xD800 && shownName[k - 1] <= 0xDBFF)
                << "a low half without its high half at " << k;
        }
    }
    EXPECT_NE(shownName.find(page), std::u16string::npos) << "room for a whole pair keeps one";
}

} // namespace
