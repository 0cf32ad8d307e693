// The typing limit holds for the operator's typing and pasting only.

#include "app/typing_limited_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

// Drives a bare TypingLimitedEdit along two routes: setText() as code calls it, and key clicks or
// paste() as an operator uses them. The first route must leave the text whole at any limit. The
// second may grow the text only up to the limit, or up to the length it already had when that is
// larger. The paste tests share the application's clipboard, so they set it before each paste.
TEST(TypingLimitedEdit, TextSetFromCodeIsNeverCutWhateverThePointerType)
{
    TypingLimitedEdit edit;
    edit.setTypingLimit(8);
    // QLineEdit::setText() is not virtual, so a setText() in the derived class would not be
    // reached through this pointer. A limit made with setMaxLength() would cut the text to 8 here.
    QLineEdit *plain = &edit;
    plain->setText("twelve chars");
    EXPECT_EQ(edit.text(), "twelve chars");
    edit.setText("longer still than that");
    EXPECT_EQ(edit.text(), "longer still than that");
}

TEST(TypingLimitedEdit, TypingStopsAtTheLimit)
{
    TypingLimitedEdit edit;
    edit.setTypingLimit(4);
    QTest::keyClicks(&edit, "abcdef");
    EXPECT_EQ(edit.text(), "abcd");
}

TEST(TypingLimitedEdit, ALongerTextCanBeShortenedButNotLengthened)
{
    TypingLimitedEdit edit;
    edit.setTypingLimit(4);
    edit.setText("abcdefgh");
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "abcdefg");
    // The 7 characters left are still above the limit of 4, so the deletion has made no room for
    // the "x".
    QTest::keyClicks(&edit, "x");
    EXPECT_EQ(edit.text(), "abcdefg") << "typing into an over-long text";
}

TEST(TypingLimitedEdit, PastingOverASelection)
{
    struct Case {
        const char *name;
        QString clipboard;
        QString expected;
    };
    // "abcdefgh" with "cd" selected, limit 4.
    const Case cases[] = {
        {"same length", "XY", "abXYefgh"},
        {"shorter", "X", "abXefgh"},
        {"longer than before: cut to the length before", "XYZ", "abXYefgh"},
    };
    // The ceiling is the length before the paste, 8, and not the limit. Taking out "cd" leaves 6,
    // so two characters fit and "XYZ" goes in as "XY".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TypingLimitedEdit edit;
        edit.setTypingLimit(4);
        edit.setText("abcdefgh");
        edit.setSelection(2, 2);
        QGuiApplication::clipboard()->setText(c.clipboard);
        edit.paste();
        EXPECT_EQ(edit.text(), c.expected);
    }
}

TEST(TypingLimitedEdit, APasteIsCutToTheLimit)
{
    TypingLimitedEdit edit;
    edit.setTypingLimit(6);
    edit.setText("ab");
    // The cursor stands between "a" and "b". A limit of 6 leaves room for 4 characters, so "1234"
    // goes in and the cursor ends at 1 + 4 = 5. The text is then full, and the later "g" changes
    // nothing.
    edit.setCursorPosition(1);
    QGuiApplication::clipboard()->setText("12345");
    edit.paste();
    EXPECT_EQ(edit.text(), "a1234b");
    EXPECT_EQ(edit.cursorPosition(), 5);
    QGuiApplication::clipboard()->setText("g");
    edit.paste();
    EXPECT_EQ(edit.text(), "a1234b");
}

TEST(TypingLimitedEdit, TextSetFromCodeAfterTypingIsStillWhole)
{
    TypingLimitedEdit edit;
    edit.setTypingLimit(4);
    QTest::keyClicks(&edit, "ab");
    edit.setText("a text longer than four");
    EXPECT_EQ(edit.text(), "a text longer than four");
    edit.end(false);
    QTest::keyClicks(&edit, "x");
    EXPECT_EQ(edit.text(), "a text longer than four");
}

} // namespace
