// Building a package from the table and splitting one into files, against the firmware-file code.
#include "files_fixtures.h"

#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using filetest::FilesWindow;
using filetest::ReadFile;
using fwfixtures::ListTree;
using fwfixtures::RandomBytes;

// Drives the window's package build and split through scripted dialogs and checks what lands on
// disk. The fixture sets up the application folder, the registration of the fake controller and
// the prompt, then builds the window on top of them. A test queues its dialog answers first, calls
// the window, then looks at the recorded boxes and captions and compares files byte by byte. A
// build joins the entries of a source package with the rows of the table, and the refusal tests
// check that no output file appears.
class FwpkgTableTest : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_unique<FilesWindow>(3); }

    // Three plain files added through the plus icon.
    void AddInputs()
    {
        // Row i goes in after row i - 1, so the table keeps the order of `inputs`. For i = 0 the
        // row wraps to the largest unsigned value, which lies beyond the empty table and so
        // appends. The sizes are 300, 1077 and 1854 bytes, so swapped images differ in length too.
        for (int i = 0; i < 3; ++i) {
            inputs << RandomBytes(300 + 777 * i, 40 + static_cast<quint32>(i));
            inputPaths << app.File(QStringLiteral("in/img%1.bin").arg(i), inputs.last());
            window->AddBurnFileToTable(inputPaths.last(), static_cast<unsigned>(i) - 1);
        }
        // A failed ASSERT leaves just this helper; the calling test goes on after it.
        ASSERT_EQ(window->Rows().size(), 3);
        // Apart in flash, as a user sets them: the writer refuses flash images that overlap.
        QMap<int, BinFileInfo> rows = window->Model()->GetFileInfoMap();
        int n = 0;
        // Gives 0x10000, 0x20000 and 0x30000 in row order. The largest input has 1854 bytes, far
        // less than the step of 0x10000, so the images stay apart. The map is edited as a local
        // copy and takes effect with SetFileInfoMap below.
        for (BinFileInfo& row : rows) {
            row.burnAddr = QStringLiteral("0x%1").arg(0x10000 * ++n, 0, 16);
        }
        window->Model()->SetFileInfoMap(rows);
    }

    // Reads a package with the reader directly, not through the window, so the check does not lean
    // on the table code. The name and the memory image are dropped, and a plain package must not
    // come back as decrypted.
    QVector<BinFileInfo> Load(const QString& path)
    {
        QVector<BinFileInfo> images;
        QString name;
        bool decrypted = false;
        MemoryImage memory;
        LoadBurnFile(path, images, name, decrypted, memory);
        EXPECT_FALSE(decrypted);
        return images;
    }

    // Clears the messages after a successful check, so that the next call counts just the boxes
    // shown since.
    void ExpectOnlyBox(const QString& title, const QString& text)
    {
        ASSERT_EQ(prompt.messages.size(), 1) << prompt.Texts().join('\n').toStdString();
        EXPECT_EQ(prompt.messages.first().title, title);
        EXPECT_EQ(prompt.messages.first().text, text);
        prompt.messages.clear();
    }

    // Members are destroyed in reverse order: the window goes before the prompt, the controller
    // registration and the folder it was built on.
    filetest::ChipAppDir app{3};
    filetest::FakeCtrlCreators creators;
    filetest::PromptScript prompt;
    std::unique_ptr<FilesWindow> window;
    QVector<QByteArray> inputs;
    QStringList inputPaths;
};

TEST_F(FwpkgTableTest, BuildAndSplitRoundTripByteExact)
{
    AddInputs();
    const QByteArray kept = RandomBytes(64, 1);
    const QByteArray tail = RandomBytes(33, 2);
    const QString source = app.File(QStringLiteral("src/source.fwpkg"),
                                    fwfixtures::EncodePackage(true, {{"kept.bin", kept, 0, 64, 28},
                                                                     {"tail.bin", tail, 0, 33, 16}}));

    // Build: the same bytes as the package writer gives for the table, and the images read back.
    const QString built = app.path() + QStringLiteral("/out/new.fwpkg");
    QDir().mkpath(app.path() + QStringLiteral("/out"));
    // The answer has to be queued before the call, because the dialog is answered while
    // CreateNewFwpkgFile runs.
    prompt.fileAnswers << built;
    window->CreateNewFwpkgFile(source);
    EXPECT_EQ(prompt.fileCaptions, QStringList{QStringLiteral("Create new file")});
    EXPECT_EQ(prompt.fileFilters, QStringList{QStringLiteral("*.fwpkg;;*.*")});
    ExpectOnlyBox(QStringLiteral("Embervox"), QStringLiteral("Create new fwpkg file success."));
    const QString direct = app.path() + QStringLiteral("/out/direct.fwpkg");
    ASSERT_TRUE(CreateFwpkg(window->Model()->GetFileInfoMap(), direct, source));
    EXPECT_EQ(ReadFile(built), ReadFile(direct));

    const QVector<BinFileInfo> images = Load(built);
    // The source's kept.bin comes first, then the table's rows in their order. tail.bin is in the
    // package too, but the reader does not report it as an image, so four are expected and not
    // five.
    const QVector<QByteArray> expected{kept, inputs[0], inputs[1], inputs[2]};
    ASSERT_EQ(images.size(), expected.size());
    const QByteArray package = ReadFile(built);
    for (int i = 0; i < images.size(); ++i) {
        // The file index is the image's offset in the package, so this cuts the image straight out
        // of the file.
        EXPECT_EQ(package.mid(static_cast<int>(images[i].GetFileIndex()), static_cast<int>(images[i].GetFileSize())),
                  expected[i])
            << i;
    }

    // Split the new package from a table filled with it: every image comes back as it went in.
    window->SetRows({});
    window->AddBurnFileToTable(built, 0);
    ASSERT_EQ(window->Rows().size(), 4);
    const QString folder = app.path() + QStringLiteral("/split");
    QDir().mkpath(folder);
    prompt.fileAnswers << folder;
    window->SplitFwpkgFile(built);
    ExpectOnlyBox(QStringLiteral("Embervox"), QStringLiteral("Save spilt file success."));
    // tail.bin had no row in the table, so the split has to take it from the package itself.
    EXPECT_EQ(ListTree(folder), (QStringList{"img0.bin", "img1.bin", "img2.bin", "kept.bin", "tail.bin"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/img%1.bin").arg(i)), inputs[i]) << i;
    }
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/kept.bin")), kept);
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/tail.bin")), tail);
}

TEST_F(FwpkgTableTest, SplitIntoTheFolderOfAnInputRefuses)
{
    AddInputs();
    const QString source = app.File(QStringLiteral("src/source.fwpkg"), fwfixtures::EncodePackage(true, {}));
    const QString inputFolder = QFileInfo(inputPaths.first()).absolutePath();
    const QStringList before = ListTree(inputFolder);
    // The table's inputs lie in this very folder, so a split into it could write over the files it
    // reads from.
    prompt.fileAnswers << inputFolder;

    window->SplitFwpkgFile(source);

    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.first().title, QStringLiteral("warning"));
    EXPECT_NE(prompt.messages.first().text, QStringLiteral("Save spilt file success."));
    EXPECT_EQ(ListTree(inputFolder), before);
    // The listing would miss a file overwritten under its own name, so the contents are compared
    // as well.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(inputPaths[i]), inputs[i]) << i;
    }
}

TEST_F(FwpkgTableTest, SplitKeepsOnlyTheFileNamePartOfEntryNames)
{
    // The names carry a step up, nested folders and a backslash (one character once C++ has read
    // the escape). Cutting at both kinds of separator leaves up.bin, deep.bin and x.bin.
    const QString package = app.File(
        QStringLiteral("pkgs/names.fwpkg"),
        fwfixtures::EncodePackage(true, {{"../up.bin", "UP", 0, 2, 1},
                                         {"sub/dir/deep.bin", "DEEP", 0, 4, 1},
                                         {"win\\x.bin", "X", 0, 1, 1}}));
    window->AddBurnFileToTable(package, 0);
    ASSERT_EQ(window->Rows().size(), 3);
    // The target lies one level below the folder that is listed, so "../up.bin" taken literally
    // would show up as names/up.bin.
    const QString parent = app.path() + QStringLiteral("/names");
    const QString folder = parent + QStringLiteral("/inner");
    QDir().mkpath(folder);
    prompt.fileAnswers << folder;

    window->SplitFwpkgFile(package);

    ExpectOnlyBox(QStringLiteral("Embervox"), QStringLiteral("Save spilt file success."));
    EXPECT_EQ(ListTree(parent), (QStringList{"inner", "inner/deep.bin", "inner/up.bin", "inner/x.bin"}));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/up.bin")), QByteArray("UP"));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/deep.bin")), QByteArray("DEEP"));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/x.bin")), QByteArray("X"));
}

TEST_F(FwpkgTableTest, SplitRefusesEntryNamesWithoutAFileNamePart)
{
    // The first four leave nothing usable as a file name after the last slash. "x:y" has no slash
    // at all, yet a name with a colon is refused too.
    for (const QByteArray& bad : {QByteArray(".."), QByteArray("."), QByteArray("dir/"), QByteArray("a/.."),
                                  QByteArray("x:y")}) {
        SCOPED_TRACE(bad.constData());
        const QString package =
            app.File(QStringLiteral("pkgs/bad.fwpkg"),
                     fwfixtures::EncodePackage(true, {{"fine.bin", "F", 0, 1, 1}, {bad, "B", 0, 1, 1}}));
        window->SetRows({});
        window->AddBurnFileToTable(package, 0);
        ASSERT_EQ(window->Rows().size(), 2);
        const QString folder = app.path() + QStringLiteral("/refused");
        QDir().mkpath(folder);
        prompt.fileAnswers << folder;

        window->SplitFwpkgFile(package);

        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.messages.first().title, QStringLiteral("warning"));
        prompt.messages.clear();
        // Even fine.bin, the good entry ahead of the bad one, must be absent: one bad name refuses
        // the whole split.
        EXPECT_TRUE(ListTree(folder).isEmpty()) << ListTree(folder).join(' ').toStdString();
    }
}

TEST_F(FwpkgTableTest, CancelledDialogsWriteNothing)
{
    AddInputs();
    const QString source = app.File(QStringLiteral("src/source.fwpkg"), fwfixtures::EncodePackage(true, {}));
    const QStringList before = ListTree(app.path());
    window->CreateNewFwpkgFile(source);
    window->SplitFwpkgFile(source);
    // The captions prove that both dialogs were reached, so the unchanged tree is not the result
    // of an earlier refusal.
    EXPECT_EQ(prompt.fileCaptions, (QStringList{"Create new file", "Select save file directory"}));
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_EQ(ListTree(app.path()), before);
}

TEST_F(FwpkgTableTest, ImagesOfAnEncryptedPackageAreNeverSaved)
{
    AddInputs();
    const QString source = app.File(QStringLiteral("src/source.fwpkg"), fwfixtures::EncodePackage(true, {}));
    // Set by hand in place of loading an encrypted package, since build and split go by this flag.
    window->useMemoryImage = true;
    window->CreateNewFwpkgFile(source);
    window->SplitFwpkgFile(source);
    // The refusal comes before the dialog, so no target is asked for.
    EXPECT_TRUE(prompt.fileCaptions.isEmpty());
    ASSERT_EQ(prompt.messages.size(), 2);
    for (const platform::PromptRequest& box : prompt.messages) {
        EXPECT_EQ(box.icon, platform::PromptIcon::Warning);
        EXPECT_EQ(box.title, QStringLiteral("warning"));
        EXPECT_EQ(box.text, QStringLiteral("Images of an encrypted package cannot be saved."));
    }
}

}  // namespace
