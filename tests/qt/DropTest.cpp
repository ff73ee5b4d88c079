// Files dropped on the window from a file manager, as Qt hands the drag to
// the window: the drag comes in over a point, is let go there, and Qt picks
// the widget that takes it.
#include "WindowFixture.h"

#include "forms/qt/QtNative.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

using namespace test;

namespace {

// What a file manager writes: every byte outside the unreserved characters
// percent-encoded, whatever the name's encoding.
std::string FileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~/").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 15];
        }
    }
    return uri;
}

std::unique_ptr<QMimeData> UriList(const std::string& list)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(list));
    // File managers offer the names as text too, which an edit box would take.
    data->setText(QString::fromStdString(list));
    return data;
}

struct Dropped {
    bool entered;
    bool taken;
    Qt::DropAction action;
};

constexpr Qt::DropActions AllActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
// Over the key file's panel, which is no target of its own.
const QPoint OverThePanel(100, 84);
// Over the password box.
const QPoint OverThePasswordBox(160, 130);

Dropped DropOn(const TForm1& form, const QMimeData& data, QPoint at = OverThePanel,
               Qt::DropActions offered = AllActions)
{
    QWindow* window = form.Native().widget->windowHandle();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

class DropTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_NE(form->Native().widget->windowHandle(), nullptr);
        WriteFile(dir("a.bin"), Pattern(10));
        WriteFile(dir("b.bin"), Pattern(10, 2));
        WriteFile(dir("caf\xE9.bin"), Pattern(10, 3));
        std::filesystem::create_directory(dir.Path("folder"));
    }

    // The target and what the panel shows of it.
    std::pair<std::string, std::string> Target() const { return {form->TargetPath, form->Edit1->Caption}; }
};

TEST_F(DropTest, OneLocalFileBecomesTheTargetAndNothingElseChangesIt)
{
    struct Row {
        const char* why;
        std::string list;
        Qt::DropActions offered;
        QPoint at;
        bool taken;                        // the window takes the drag
        std::optional<std::string> target; // nullopt: the target stays
        Qt::DropAction action = Qt::CopyAction;
    };
    const std::string a = dir("a.bin"), b = dir("b.bin"), latin1 = dir("caf\xE9.bin"), folder = dir("folder");
    const Row rows[] = {
        {"one file", FileUri(a) + "\r\n", AllActions, OverThePanel, true, a},
        // Qt's own URLs would turn byte E9 into U+FFFD.
        {"a name that is not UTF-8", FileUri(latin1) + "\r\n", AllActions, OverThePanel, true, latin1},
        {"on the password box, which does not take it as text", FileUri(b), AllActions, OverThePasswordBox, true, b},
        {"a source that offers only a link", FileUri(a), Qt::LinkAction, OverThePanel, true, a, Qt::LinkAction},
        {"two files", FileUri(a) + "\r\n" + FileUri(b) + "\r\n", AllActions, OverThePanel, true, std::nullopt},
        {"a folder", FileUri(folder) + "\r\n", AllActions, OverThePanel, true, std::nullopt},
        {"a web address", "https://example.org/a.bin\r\n", AllActions, OverThePanel, false, std::nullopt},
        {"another machine's file", "file://fileserver" + a + "\r\n", AllActions, OverThePanel, false, std::nullopt},
        // Taken as a move, the file manager might delete the file.
        {"a source that offers only a move", FileUri(a), Qt::MoveAction, OverThePanel, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts from a target that no row drops.
        form->TargetPath = "start.bin";
        form->Edit1->Caption = "start.bin";
        const std::unique_ptr<QMimeData> data = UriList(row.list);
        const Dropped dropped = DropOn(*form, *data, row.at, row.offered);
        EXPECT_EQ(dropped.entered, row.taken);
        EXPECT_EQ(dropped.taken, row.taken);
        if (row.taken) {
            EXPECT_EQ(dropped.action, row.action);
        }
        const std::string expected = row.target.value_or("start.bin");
        EXPECT_EQ(Target(), std::make_pair(expected, expected));
        EXPECT_EQ(std::string(form->Edit3->Text), "") << "nothing typed into the password box";
    }
}

TEST_F(DropTest, AQtUrlListIsReadAsWell)
{
    // Qt programs hand over a list of QUrls, not the bytes.
    const std::string name = dir("\xC3\xA9t\xC3\xA9.bin"); // UTF-8 "été.bin"
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromUtf8(name.c_str()))});
    EXPECT_TRUE(DropOn(*form, data).taken);
    EXPECT_EQ(Target(), std::make_pair(name, name));
}

TEST_F(DropTest, ADropWhileTheQuestionIsUpChangesNothing)
{
    const std::string a = dir("a.bin"), b = dir("b.bin");
    const Bytes original = ReadFile(a);
    form->TargetPath = a;
    answerer.Expect("Tesmody", "Proceed?", Press::Yes, [&](NativeBox) {
        const std::unique_ptr<QMimeData> data = UriList(FileUri(b));
        const Dropped dropped = DropOn(*form, *data);
        EXPECT_FALSE(dropped.entered);
        EXPECT_FALSE(dropped.taken);
        EXPECT_EQ(form->TargetPath, a);
    });
    answerer.Expect("Morvane", Completed, Press::Ok);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(a), RefInvert(original)) << "Yes ran on the file asked about";
    EXPECT_EQ(ReadFile(b), Pattern(10, 2));
}

TEST_F(DropTest, ADropDuringARunChangesNothing)
{
    const std::string a = dir("big.bin"), b = dir("b.bin");
    const Bytes original = Pattern(8 * 65536, 7);
    WriteFile(a, original);
    form->TargetPath = a;
    bool droppedMidRun = false;
    Ticker ticker([&] {
        const std::string done = form->Label1->Caption;
        if (done == "0" || done == std::to_string(original.size()))
            return false;
        const std::unique_ptr<QMimeData> data = UriList(FileUri(b));
        DropOn(*form, *data);
        droppedMidRun = true;
        return true;
    });
    RunToCompletion(form->Button2, std::int64_t(original.size()));
    EXPECT_TRUE(droppedMidRun);
    EXPECT_EQ(form->TargetPath, a);
    EXPECT_EQ(std::string(form->Edit1->Caption), "Target file path");
    EXPECT_EQ(ReadFile(a), RefInvert(original));
}

} // namespace
