// End to end: what the program must refuse before the board is touched, and the runs that must end with
// the one outcome their status says. Every row runs the built program as a process against the board
// simulator on a pty and checks the exit status, the text on standard output and the simulated flash.
// The fixture is a package from our own writer, damaged byte by byte; the encrypted one is made with
// openssl while the test runs.
#include "../programrun.h"
#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The simulator's link name (COM7) and the -com: argument are both built from this number, so the
// program opens the port that StartBoard made.
constexpr int kCom = 7;
// 1 MiB, 1048576 bytes. The highest image ends at 0x80000 + 4096 = 0x81000, so every burn address
// lies inside it, and ExpectFlash demands a flash file of exactly this size.
constexpr int kFlashSize = 1 << 20;
constexpr char kFlashFill = 0x5C;  // the board's flash before each row: any change shows
// The blocks below are built from this value when the program starts, and objects in one source
// file are initialised from top to bottom, so it has to stay above them.
const QByteArray kRule(54, '=');
// Each block holds both of its rules and the text between them, so a match proves the whole block
// was printed. No block contains another, which lets the tests add up their counts and demand
// exactly one.
const QByteArray kSuccessBlock = kRule + "\nAll images burnt successfully.\n" + kRule + "\n";
const QByteArray kFailureBlock = kRule + "\nImages burn failed\n" + kRule + "\n";
const QByteArray kParameterBlock = kRule + "\nParameter error. Check the parameters.\n\n" + kRule + "\n";
// A reason and not a block: the rows put kFileBlock directly behind it, which also checks that
// nothing is printed between the two.
const QByteArray kCutShort("The package is shorter than its entries say: it is cut short or damaged.\n");
const QByteArray kFileBlock = kRule + "\nFailed to open file. Check the file path.\n\n" + kRule + "\n";
// An exit status keeps the low eight bits of the returned value, so -16 arrives as 256 - 16 = 240.
constexpr int kRejected = 240;  // -16
constexpr int kRefusedByBoard = 15;

// One image of the fixture package. Type 0 marks a loader and type 1 an image that ends up in
// flash.
struct Image {
    const char* name;
    uint32_t address;
    int size;
    int type;
};
// The loader has to stay first: ExpectFlash skips index 0 because a loader is not written to
// flash. The ranges must not overlap either; app.bin ends at 0x10000 + 40000 = 0x19C40, well below
// nv.bin at 0x80000.
const Image kImages[] = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 40000, 1},
    {"nv.bin", 0x80000, 4096, 1},
};

// Version-2 package layout, as a reader outside the program sees it.
constexpr int kHeader = 272;
// Entry i starts at kHeader + kEntry * i, so the third one starts at 272 + 560 = 832.
constexpr int kEntry = 280;
// The count and the CRC are two bytes each and sit at fixed places in the package. The CRC at 4
// comes directly before the count at 6, where the bytes it covers begin.
constexpr int kCountAt = 6;
constexpr int kCrcAt = 4;
// This offset and the two below it count from the start of an entry, not of the package; add the
// result of EntryOf first. The field holds the place of the image's data in the package, as four
// little-endian bytes.
constexpr int kFileIndexAt = 260;
constexpr int kFileSizeAt = 264;
constexpr int kBurnSizeAt = 272;

// CRC-16 with polynomial 0x1021, start value 0, highest bit first and no final inversion. The
// single byte 0x01 enters as 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the
// top bit and gives 0x1021. Empty input gives 0.
uint16_t Crc16Xmodem(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (const char c : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Reads four bytes at `at`, the lowest one first, by starting at the highest and shifting it up:
// 00 00 01 00 gives 0x10000. All four bytes must lie inside the array.
uint32_t Le32(const QByteArray& b, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        // Without the cast a byte of 0x80 or more could be sign-extended, and the OR would then
        // set every bit above it.
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    }
    return v;
}

// Writes the low `bytes` bytes of the value, lowest first, and drops the rest: 200 in two bytes
// becomes C8 00, and 256 becomes 00 01. The field must already exist in the array.
void PutLe(QByteArray& b, int at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        b[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// Recomputes the header CRC for the count the header now holds.
void FixCrc(QByteArray& package)
{
    // The count is 16 bits wide but Le32 reads 32, so the mask removes the two bytes that follow
    // it.
    const int count = static_cast<int>(Le32(package, kCountAt) & 0xFFFF);
    // The CRC runs from the count to the end of the entry table and leaves the image data out: for
    // three entries that is 272 + 840 - 6 = 1106 bytes. Damage to the table or the count needs
    // this call when the row is about a check behind the CRC; without it the reader would stop at
    // the CRC error.
    PutLe(package, kCrcAt, Crc16Xmodem(package.mid(kCountAt, kHeader + kEntry * count - kCountAt)), 2);
}

// Finds an entry by the name at its start and returns its offset in the package. The terminating
// zero is part of the comparison, so a longer name that merely begins the same way does not match.
int EntryOf(const QByteArray& package, const char* name)
{
    const int count = static_cast<int>(Le32(package, kCountAt) & 0xFFFF);
    for (int i = 0; i < count; ++i) {
        if (package.mid(kHeader + kEntry * i, kEntry).startsWith(QByteArray(name) + '\0')) {
            return kHeader + kEntry * i;
        }
    }
    // A value has to be returned, so a missing name is recorded as a failure and the first entry
    // stands in; the caller's writes then still land inside the package.
    ADD_FAILURE() << "no entry " << name;
    return kHeader;
}

// Result of a helper process. A status of -1 means that it did not start, did not end in time or
// crashed, which no real exit code from 0 to 255 can be mistaken for.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects both output streams. Trouble is recorded as a test
// failure and the result is still returned, so the caller can print what the program had written.
ToolRun RunTool(const QString& program, const QStringList& args, int timeoutMs = 30000,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    // This is also false when the program could not be started, so a missing executable is
    // reported here too.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone, so that it is no longer running when the
        // QProcess object is destroyed.
        p.waitForFinished(2000);
        ADD_FAILURE() << program.toStdString() << " did not end";
    } else {
        // After a crash exitCode is not meaningful, hence the -1.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Untouched asks for a flash without a single changed byte and a port that was not opened. Burnt
// asks for the contents of every image but the loader.
enum class Flash { Untouched, Burnt };

// Members are public: the rows' set-up functions reach them through a reference.
class Refusals : public ::testing::TestWithParam<int> {
public:
    // Builds the good package anew for each test. The images are generated, written as files,
    // described in a table and packed by the writer; their bytes are kept in `contents` for the
    // comparison after a burn. A fatal failure in here keeps the test body from running.
    void SetUp() override
    {
        BinFileMap table;
        for (const Image& image : kImages) {
            QByteArray bytes(image.size, '\0');
            // The seed is derived from the address, so an image has the same bytes in every run
            // and the three images differ from one another.
            QRandomGenerator rng(image.address + 1);
            for (char& b : bytes) {
                b = static_cast<char>(rng.bounded(256));
            }
            const QString path = work.filePath(QString::fromLatin1(image.name));
            Write(path, bytes);
            // Appended in the order of kImages, so that one index serves both lists in
            // ExpectFlash.
            contents.append(bytes);
            BinFileInfo info;
            info.filePath = path;
            info.fileName = QString::fromLatin1(image.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.size);
            // Gives the address as prefixed hexadecimal text, for example 0x10000 for app.bin.
            info.burnAddr = QStringLiteral("0x%1").arg(image.address, 0, 16);
            // Burn size and file size are equal, the smallest burn size that is still accepted.
            // The row for an image larger than its burn size lowers this by one.
            info.burnSize = QString::number(image.size);
            info.fileType = image.type;
            // The size is read before the insertion, so the keys become 0, 1 and 2 and the table
            // keeps the order of kImages.
            table.insert(table.size(), info);
        }
        const QString package = work.filePath(QStringLiteral("sample.fwpkg"));
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        good = testsupport::ReadAll(package);
        // More than 272 + 840 = 1112 bytes: the header and all three entries are present, so the
        // offsets that the rows damage exist.
        ASSERT_GT(good.size(), kHeader + 3 * kEntry);
        flash = work.filePath(QStringLiteral("flash.bin"));
        journal = work.filePath(QStringLiteral("journal.jsonl"));
    }
    void TearDown() override { StopBoard(); }

    // Creates the parent folders and replaces the file. It is static so that the other fixture can
    // use it without an object of this one. The assertion leaves only this function; the caller
    // goes on with the failure recorded.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // Each row gets its own application folder, board and flash.
    void PrepareRow(const QStringList& faults)
    {
        // The folders come first: the configuration is copied into one, and the simulator puts its
        // port link into the other. Replacing the pointers also removes the folders of an earlier
        // call.
        app = std::make_unique<QTemporaryDir>();
        comDir = std::make_unique<QTemporaryDir>();
        programrun::CopyShippedConfiguration(app->path());
        ASSERT_NO_FATAL_FAILURE(StartBoard(faults));
    }
    void StartBoard(const QStringList& faults)
    {
        // An earlier simulator has to be gone before its flash file and journal are replaced
        // underneath it.
        StopBoard();
        Write(flash, QByteArray(kFlashSize, kFlashFill));
        // A host-open event left from an earlier run would be taken for a port opened in this one.
        QFile::remove(journal);
        QStringList args{QStringLiteral("--pty-link"), comDir->path() + QStringLiteral("/COM%1").arg(kCom),
                         QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-file"), flash,
                         QStringLiteral("--log"), journal};
        // Each fault gets a --fault option of its own, for example refuse@reset for the row whose
        // reset is refused.
        for (const QString& fault : faults) {
            args << QStringLiteral("--fault") << fault;
        }
        // Waits for the simulator's READY line, so the program is not started against a port that
        // is still being set up. The error output is printed if anything else arrives.
        ASSERT_TRUE(testsupport::StartSimulator(board, QStringLiteral(BOARDSIM_EXECUTABLE), args).startsWith("READY"))
            << board.readAllStandardError().constData();
    }
    // Does nothing when no simulator runs, so StartBoard, the test body and TearDown may each call
    // it. The polite request comes first because it lets the simulator finish its flash file; the
    // kill is for one that does not react within three seconds.
    void StopBoard()
    {
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            if (!board.waitForFinished(3000)) {
                board.kill();
                board.waitForFinished(2000);
            }
        }
    }

    QString Package(const QString& name, const QByteArray& bytes) const
    {
        const QString path = work.filePath(QStringLiteral("pkgs/") + name);
        // The folder is emptied first, because a key file left beside the package would send the
        // run down the decryption path.
        QDir(work.filePath(QStringLiteral("pkgs"))).removeRecursively();
        Write(path, bytes);
        return path;
    }

    QString ConfigureDir() const { return app->path() + QStringLiteral("/configure"); }

    // An RSA key of this run, readable by its owner only.
    QString StationKey(const QString& name)
    {
        // Creates the key on the first call for a name and returns the same file afterwards.
        // EncryptedPackage and the token setting both ask for "station" and must get one key,
        // while "other" gives a key that does not fit the package.
        const QString path = keys.filePath(name + QStringLiteral(".pem"));
        if (!QFileInfo::exists(path)) {
            const ToolRun r = RunTool(QStringLiteral("openssl"),
                                      {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path});
            EXPECT_EQ(r.status, 0) << r.err.constData();
            // Read and write for the owner alone. The program refuses a key that group or others
            // can access, and without this line that refusal could hide the outcome a row is
            // about.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        }
        return path;
    }
    void WriteToken(const QString& key)
    {
        // The part before the slash becomes the section, so this writes KEY under [TOKEN]. The
        // value is the path of the key file, not the key itself.
        QSettings ini(ConfigureDir() + QStringLiteral("/token.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("TOKEN/KEY"), key);
        // Puts the setting on disk, where the separate process will read it.
        ini.sync();
    }
    // The good package encrypted with AES-128-CBC, its key and IV wrapped for the station key beside it.
    QString EncryptedPackage()
    {
        // 32 bytes: the first 16 are the AES key and the last 16 the IV. Fixed test values
        // suffice, since the rows are about how the program handles the wrapped key.
        const QByteArray material = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                        "f0e0d0c0b0a090807060504030201000");
        const QString pkgs = work.filePath(QStringLiteral("pkgs"));
        QDir(pkgs).removeRecursively();
        // The plain package and the unwrapped key material stay outside pkgs, so the encrypted
        // package has nothing but the wrapped key beside it.
        Write(work.filePath(QStringLiteral("plain.fwpkg")), good);
        Write(work.filePath(QStringLiteral("material.bin")), material);
        QDir().mkpath(pkgs);
        const QString encrypted = pkgs + QStringLiteral("/release.fwpkg");
        // The enc command takes key and IV as hexadecimal text here. CBC pads the data to whole
        // 16-byte blocks, which the row with the shortened ciphertext relies on.
        ToolRun r = RunTool(QStringLiteral("openssl"),
                            {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv", material.mid(16).toHex(),
                             "-in", work.filePath(QStringLiteral("plain.fwpkg")), "-out", encrypted});
        // An ASSERT cannot be used in a function that returns a value, so a failed openssl is
        // recorded and the row goes on.
        EXPECT_EQ(r.status, 0) << r.err.constData();
        // Encrypts with the public half of the station key, so unwrapping needs the private key
        // file that token.ini names.
        r = RunTool(QStringLiteral("openssl"),
                    {"pkeyutl", "-encrypt", "-inkey", StationKey(QStringLiteral("station")), "-in",
                     work.filePath(QStringLiteral("material.bin")), "-out", pkgs + QStringLiteral("/k.produce.ciphertext")});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        return encrypted;
    }

    // Puts the console switch and the port in front of the row's own arguments and points the
    // program at this row's application and port folders.
    programrun::Outcome Run(const QStringList& args)
    {
        QStringList all{QStringLiteral("-console"), QStringLiteral("-com:%1").arg(kCom)};
        return programrun::Run(all + args, programrun::Environment(app->path(), comDir->path()), 60000);
    }

    // The program through a shell, for a path whose bytes are no valid text: the shell builds it.
    programrun::Outcome RunWithRawPath(const QString& source, const QByteArray& rawTarget)
    {
        // printf turns the octal escapes in the target into raw bytes, which a QString argument
        // could not carry. $0 is the program and $1 the source package, in the order they follow
        // the script below. exec replaces the shell, so the exit status and a kill after the
        // timeout belong to the program itself.
        const QString script = QStringLiteral("target=$(printf '%1') && cp \"$1\" \"$target\" && "
                                              "exec \"$0\" -console -com:%2 \"-bin:$target\"")
                                   .arg(QString::fromLatin1(rawTarget))
                                   .arg(kCom);
        const ToolRun r = RunTool(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), script, QStringLiteral(EMBERVOX_EXECUTABLE), source}, 60000,
                                  programrun::Environment(app->path(), comDir->path()));
        // Brings the result into the form that Run returns, so the test body treats both ways
        // alike. RunTool's -1 for a crash or timeout becomes finished = false.
        programrun::Outcome o;
        o.finished = r.status >= 0;
        o.status = r.status;
        o.out = r.out;
        o.err = r.err;
        return o;
    }

    // Compares the simulated flash, and for a refusal also the simulator's journal, with what the
    // row expects. For Burnt the board must have been stopped first.
    void ExpectFlash(Flash expected)
    {
        const QByteArray bytes = testsupport::ReadAll(flash);
        ASSERT_EQ(bytes.size(), kFlashSize);
        const QByteArray events = testsupport::ReadAll(journal);
        if (expected == Flash::Untouched) {
            EXPECT_EQ(bytes, QByteArray(kFlashSize, kFlashFill)) << "the flash changed";
            // An unchanged flash is not enough for a refusal: a program that opened the port and
            // then gave up would pass the comparison above.
            EXPECT_FALSE(events.contains("\"host-open\"")) << "the port was opened:\n" << events.constData();
            return;
        }
        // Starts at 1 because index 0 is the loader, which runs from RAM and leaves no copy in
        // flash to compare.
        for (int i = 1; i < contents.size(); ++i) {
            EXPECT_EQ(bytes.mid(static_cast<int>(kImages[i].address), kImages[i].size), contents.at(i)) << kImages[i].name;
        }
    }

    // Holds the images, packages, flash file and journal of one test. The keys have a folder of
    // their own, so clearing pkgs does not touch them.
    QTemporaryDir work;
    QTemporaryDir keys;
    // Pointers, because PrepareRow makes both folders anew; they are null until it has run.
    std::unique_ptr<QTemporaryDir> app;
    std::unique_ptr<QTemporaryDir> comDir;
    QByteArray good;
    QString flash;
    QString journal;
    // The image bytes as generated, with the same index as kImages.
    QList<QByteArray> contents;
    QProcess board;
};

// One case of the table: how to prepare it and what the run must then show.
struct Row {
    const char* name;
    // Prepares the row (files, settings) and returns the program's arguments; an empty list runs the
    // row's own way (the raw-path row).
    std::function<QStringList(Refusals&)> arguments;
    int status;
    // Reason and block joined in one text must follow each other directly in the output. As
    // separate texts each must merely appear somewhere, which suits messages whose ending depends
    // on the environment.
    QList<QByteArray> out;  // each must be on standard output
    Flash flash;
    QStringList faults = {};
};

// The table: one row per fault, each run as its own test so the rows spread over the test runners.
const std::vector<Row>& Rows()
{
    // Turns a change to the package bytes into a row's set-up function. The change is applied to a
    // copy, so t.good stays intact. The inner lambda captures by value because it runs long after
    // this call's parameter is gone; the two helpers below do the same for the same reason.
    const auto damaged = [](const std::function<void(QByteArray&)>& damage) {
        return [damage](Refusals& t) {
            QByteArray bytes = t.good;
            damage(bytes);
            return QStringList{QStringLiteral("-bin:") + t.Package(QStringLiteral("damaged.fwpkg"), bytes)};
        };
    };
    // For rows where the package is good and the arguments are what matters, so a refusal cannot
    // come from the file.
    const auto sample = [](const QStringList& more) {
        return [more](Refusals& t) {
            return QStringList{QStringLiteral("-bin:") + t.Package(QStringLiteral("sample.fwpkg"), t.good)} + more;
        };
    };
    // Builds the encrypted package and leaves the token setting to the row, which decides whether
    // and with which key it can be opened.
    const auto encrypted = [](const std::function<void(Refusals&)>& token) {
        return [token](Refusals& t) {
            const QString package = t.EncryptedPackage();
            token(t);
            return QStringList{QStringLiteral("-bin:") + package};
        };
    };

    // Built once, on the first call, and kept until the program ends, so references to a row stay
    // valid throughout a test.
    static const std::vector<Row> rows = {
        // 1: whatever the reader refuses ends the run with its reason and the file-error block.
        {"CRC damaged", damaged([](QByteArray& b) { b[kCrcAt] = static_cast<char>(b[kCrcAt] ^ 0x01); }), kRejected,
         {"CRC error.\n" + kFileBlock}, Flash::Untouched},
        {"cut inside the last image", damaged([](QByteArray& b) { b.chop(1000); }), kRejected,
         {kCutShort + kFileBlock}, Flash::Untouched},
        {"cut inside the entry table", damaged([](QByteArray& b) { b.truncate(kHeader + kEntry + 10); }), kRejected,
         {kCutShort + kFileBlock}, Flash::Untouched},
        {"more entries than the file holds", damaged([](QByteArray& b) { PutLe(b, kCountAt, 200, 2); }), kRejected,
         {kCutShort + kFileBlock}, Flash::Untouched},
        // The count alone is refused, with the format's limit.
        {"256 entries", damaged([](QByteArray& b) { PutLe(b, kCountAt, 256, 2); }), kRejected,
         {"Too many images: a package holds at most 255.\n" + kFileBlock}, Flash::Untouched},
        {"an entry's offset past the end", damaged([](QByteArray& b) {
             // The offset equals the package size, the first position behind the last byte, so not
             // one byte of the image can be read there.
             PutLe(b, EntryOf(b, "nv.bin") + kFileIndexAt, static_cast<uint32_t>(b.size()), 4);
             FixCrc(b);
         }),
         kRejected, {kCutShort + kFileBlock}, Flash::Untouched},
        {"an entry's size past the end", damaged([](QByteArray& b) {
             // The size of the whole package is too much for any image, since its data starts
             // behind the header and the entry table.
             PutLe(b, EntryOf(b, "app.bin") + kFileSizeAt, static_cast<uint32_t>(b.size()), 4);
             FixCrc(b);
         }),
         kRejected, {kCutShort + kFileBlock}, Flash::Untouched},
        {"no images at all", damaged([](QByteArray& b) {
             PutLe(b, kCountAt, 0, 2);
             // With no entries the CRC covers the rest of the header alone, 272 - 6 = 266 bytes.
             // It has to match for the run to get as far as the message about no images.
             FixCrc(b);
         }),
         kRejected, {"damaged.fwpkg holds no image to burn.\n" + kFileBlock}, Flash::Untouched},
        // 2: a package-named file with a damaged magic is no plain image.
        {"magic damaged", damaged([](QByteArray& b) { b[3] = static_cast<char>(b[3] ^ 0x01); }), kRejected,
         {"damaged.fwpkg is not a valid firmware package.\n" + kFileBlock}, Flash::Untouched},
        // 3: a key file beside the package makes every failure to decrypt a refusal.
        {"encrypted, no key in the settings", encrypted([](Refusals&) {}), kRejected,
         {"release.fwpkg cannot be decrypted with the key file k.produce.ciphertext: the key cannot be unwrapped: "
          "no KEY in [TOKEN] of token.ini",
          kFileBlock},
         Flash::Untouched},
        {"encrypted, another station's key", encrypted([](Refusals& t) { t.WriteToken(t.StationKey("other")); }),
         kRejected, {"release.fwpkg cannot be decrypted with the key file k.produce.ciphertext: ", kFileBlock},
         Flash::Untouched},
        {"encrypted, key readable by others", encrypted([](Refusals& t) {
             const QString open = t.keys.filePath(QStringLiteral("open.pem"));
             // QFile::copy does not overwrite an existing file, so an old copy is removed first.
             QFile::remove(open);
             QFile::copy(t.StationKey("station"), open);
             // Works on a copy, so the station key keeps its strict permissions. One extra read
             // bit for others must be enough for the refusal, although the key itself fits the
             // package.
             QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
             t.WriteToken(open);
         }),
         kRejected, {"not be accessible by group or others", kFileBlock}, Flash::Untouched},
        {"encrypted, ciphertext cut short", [](Refusals& t) {
             const QString package = t.EncryptedPackage();
             // The fitting key is set, so the shortened ciphertext is the one thing that can go
             // wrong.
             t.WriteToken(t.StationKey("station"));
             QFile file(package);
             // Five bytes less leaves a length that is no multiple of 16, and CBC decryption needs
             // whole blocks.
             EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(file.size() - 5));
             return QStringList{QStringLiteral("-bin:") + package};
         },
         kRejected, {"release.fwpkg cannot be decrypted with the key file k.produce.ciphertext: it does not decrypt",
                     kFileBlock},
         Flash::Untouched},
        {"encrypted and decryptable", encrypted([](Refusals& t) { t.WriteToken(t.StationKey("station")); }), 0,
         {kSuccessBlock}, Flash::Burnt},
        // 4: a file of 4 GiB or more.
        {"4 GiB", [](Refusals& t) {
             const QString path = t.work.filePath(QStringLiteral("pkgs/huge.bin"));
             // Creates the folder and an empty file, which the resize below then stretches.
             Refusals::Write(path, QByteArray());
             QFile file(path);
             // 0x100000000 is 4294967296, one more than the largest 32-bit size, so this tests the
             // limit itself.
             EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(0x100000000LL));  // sparse
             return QStringList{QStringLiteral("-bin:") + path};
         },
         kRejected, {"huge.bin is 4 GiB or larger: too large to burn.\n" + kFileBlock}, Flash::Untouched},
        // 5: a filter that matches nothing is a typo, not a burn of nothing.
        {"-onlyburn: matching no image", sample({QStringLiteral("-onlyburn:app.bim")}), kRejected,
         {"-onlyburn:app.bim matches no image of the firmware package.\n" + kParameterBlock}, Flash::Untouched},
        {"-checkhash: matching no image", sample({QStringLiteral("-checkhash:nv.bim")}), kRejected,
         {"-checkhash:nv.bim matches no image of the firmware package.\n" + kParameterBlock}, Flash::Untouched},
        {"-checkhash: naming a loader", sample({QStringLiteral("-checkhash:loader.bin")}), kRejected,
         {"-checkhash:loader.bin names a loader: it runs from RAM and is never in flash, so its hash cannot be "
          "checked.\n" +
          kParameterBlock},
         Flash::Untouched},
        // Two boot modes at once are refused in either order, never one of them dropped.
        {"-flashboot: then -romboot", sample({QStringLiteral("-flashboot:"), QStringLiteral("-romboot")}), kRejected,
         {"-flashboot: and -romboot ask for two boot modes at once: the pair is refused.\n" + kParameterBlock},
         Flash::Untouched},
        {"-romboot then -flashboot:", sample({QStringLiteral("-romboot"), QStringLiteral("-flashboot:")}), kRejected,
         {"-flashboot: and -romboot ask for two boot modes at once: the pair is refused.\n" + kParameterBlock},
         Flash::Untouched},
        // 6: the shipped settings check every image but the loader.
        {"-checkhash with the shipped settings", sample({QStringLiteral("-checkhash")}), 0,
         {"check hash successful.", kSuccessBlock}, Flash::Burnt},
        // 7: a reset refused after a good burn: one outcome, the failure.
        {"reset refused after the burn", sample({QStringLiteral("-reset")}), kRefusedByBoard, {kFailureBlock},
         Flash::Burnt, {QStringLiteral("refuse@reset")}},
        // 8: numbers that do not fit their field.
        {"-baud:-1", sample({QStringLiteral("-baud:-1")}), kRejected,
         {"Invalid value in \"-baud:-1\".\n" + kParameterBlock}, Flash::Untouched},
        {"-baud:0", sample({QStringLiteral("-baud:0")}), kRejected, {"Invalid value in \"-baud:0\".\n" + kParameterBlock},
         Flash::Untouched},
        {"-baud: not a number", sample({QStringLiteral("-baud:fast")}), kRejected,
         {"Invalid value in \"-baud:fast\".\n" + kParameterBlock}, Flash::Untouched},
        {"-timeout:0", sample({QStringLiteral("-timeout:0")}), kRejected,
         {"Invalid value in \"-timeout:0\".\n" + kParameterBlock}, Flash::Untouched},
        {"-timeout: negative", sample({QStringLiteral("-timeout:-5")}), kRejected,
         {"Invalid value in \"-timeout:-5\".\n" + kParameterBlock}, Flash::Untouched},
        {"-addr: above 32 bits", sample({QStringLiteral("-export"), QStringLiteral("-addr:0x1ffffffff")}), kRejected,
         {"Invalid value in \"-addr:0x1ffffffff\".\n" + kParameterBlock}, Flash::Untouched},
        {"-size: above 32 bits", sample({QStringLiteral("-export"), QStringLiteral("-size:0x100000000")}), kRejected,
         {"Invalid value in \"-size:0x100000000\".\n" + kParameterBlock}, Flash::Untouched},
        // An argument no option takes, or in a form its option refuses, is named as a refused value is.
        {"an unknown argument", sample({QStringLiteral("-frobnicate:3")}), kRejected,
         {"Unknown argument \"-frobnicate:3\".\n" + kParameterBlock}, Flash::Untouched},
        {"-reset: in a form it refuses", sample({QStringLiteral("-reset:yes")}), kRejected,
         {"Invalid value in \"-reset:yes\".\n" + kParameterBlock}, Flash::Untouched},
        // 9: an image larger than the flash area erased for it.
        {"an image larger than its burn size", damaged([](QByteArray& b) {
             const int entry = EntryOf(b, "app.bin");
             // One byte short is the tightest case: 40000 bytes of app.bin against a burn size of
             // 39999. The CRC is made to match again so that this check is the one reached.
             PutLe(b, entry + kBurnSizeAt, Le32(b, entry + kFileSizeAt) - 1, 4);
             FixCrc(b);
         }),
         kRejected, {"Image \"app.bin\" is larger than its burn size.\n" + kFileBlock}, Flash::Untouched},
        // 10: the export's target is checked with the other arguments.
        {"-export without -target:",
         sample({QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:0x100")}), kRejected,
         {"-export needs -target: to name the file the flash is read into.\n" + kParameterBlock}, Flash::Untouched},
        {"-export into the burn file", [](Refusals& t) {
             // One path serves as the source of the burn and as the target of the read-back. The
             // test body afterwards checks that the package still has its bytes.
             const QString package = t.Package(QStringLiteral("sample.fwpkg"), t.good);
             return QStringList{QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:0x100"),
                                QStringLiteral("-target:") + package, QStringLiteral("-bin:") + package};
         },
         kRejected, {"is the firmware file; the read-back would overwrite it.\n" + kParameterBlock}, Flash::Untouched},
        {"-export into a folder that does not exist", [](Refusals& t) {
             const QString package = t.Package(QStringLiteral("sample.fwpkg"), t.good);
             return QStringList{QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:0x100"),
                                QStringLiteral("-target:") + t.work.filePath(QStringLiteral("gone/flash.bin")),
                                QStringLiteral("-bin:") + package};
         },
         kRejected, {"flash.bin does not exist.\n" + kParameterBlock}, Flash::Untouched},
        // A read-only target is kept: refused before the burn that comes first, with its reason.
        {"-export into a read-only file", [](Refusals& t) {
             const QString target = t.work.filePath(QStringLiteral("kept.bin"));
             QFile file(target);
             // The content is known, five bytes, so the test body can tell a kept file from a
             // replaced one.
             EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("kept\n") == 5);
             // Flushes the text to disk before the file is made read-only and the program looks at
             // it.
             file.close();
             EXPECT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
             return QStringList{QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:0x100"),
                                QStringLiteral("-target:") + target,
                                QStringLiteral("-bin:") + t.Package(QStringLiteral("sample.fwpkg"), t.good)};
         },
         kRejected, {"kept.bin is read-only: a read-back does not replace a file kept read-only.", kParameterBlock},
         Flash::Untouched},
        // 11: the smaller ones.
        {"an empty burn file", [](Refusals& t) {
             return QStringList{QStringLiteral("-bin:") + t.Package(QStringLiteral("empty.bin"), QByteArray())};
         },
         kRejected, {"empty.bin is empty.\n" + kFileBlock}, Flash::Untouched},
        {"a settings file that is a folder", [](Refusals& t) {
             // A folder takes the place of the settings file under the same name: the path exists,
             // yet it cannot be read as a file. That differs from a file that is simply absent.
             const QString chipTypes = t.ConfigureDir() + QStringLiteral("/config_chip_type.ini");
             QFile::remove(chipTypes);
             QDir().mkpath(chipTypes);
             return QStringList{QStringLiteral("-bin:") + t.Package(QStringLiteral("sample.fwpkg"), t.good)};
         },
         kRejected, {"config_chip_type.ini cannot be read.\n" + kFileBlock}, Flash::Untouched},
        {"a burn-file name that is no valid text", [](Refusals&) { return QStringList(); }, 0, {kSuccessBlock},
         Flash::Burnt},
    };

    return rows;
}

// Runs one row: a fresh board, the row's set-up, the program, then the status, the texts, the
// single block and the flash. Most checks are EXPECTs, so one failing row shows everything that is
// wrong with it at once.
TEST_P(Refusals, EndsWithTheOneOutcomeItsStatusSaysAndRefusalsLeaveTheBoardUntouched)
{
    const Row& row = Rows().at(static_cast<size_t>(GetParam()));
    // Has to come before the row's own set-up, which may write token.ini or replace a settings
    // file in the application folder created here.
    PrepareRow(row.faults);
    const QStringList args = row.arguments(*this);
    // An empty list marks the raw-path row. The doubled backslashes hand the text \377\376 to the
    // shell's printf, which makes the bytes FF FE of it, the same ones that the C++ literal below
    // spells in hexadecimal.
    const programrun::Outcome o =
        args.isEmpty() ? RunWithRawPath(Package(QStringLiteral("sample.fwpkg"), good),
                                        work.path().toUtf8() + "/pkgs/f\\377\\376.fwpkg")
                       : Run(args);
    if (args.isEmpty()) {
        // The file itself is left where and as it was.
        const QByteArray raw = work.path().toUtf8() + "/pkgs/f\xff\xfe.fwpkg";
        // Asks the system directly with the raw bytes, as a QString path could not name this file.
        EXPECT_EQ(::access(raw.constData(), R_OK), 0);
        ::unlink(raw.constData());  // QDir cannot name it, so the temporary folder could not remove it
    }
    EXPECT_EQ(o.status, row.status) << o.out.constData() << o.err.constData();
    for (const QByteArray& text : row.out) {
        EXPECT_TRUE(o.out.contains(text)) << "missing: " << text.constData() << "\nin:\n" << o.out.constData();
    }
    // One outcome, one block.
    const int blocks = o.out.count(kSuccessBlock) + o.out.count(kFailureBlock) + o.out.count(kParameterBlock) +
                       o.out.count(kFileBlock);
    // The total is taken over all four kinds, so a success followed by a failure counts as two and
    // fails, and so does a run that ends without a block.
    EXPECT_EQ(blocks, 1) << o.out.constData();
    if (QByteArray(row.name).startsWith("-checkhash with")) {
        // The row's text list is satisfied by one occurrence. The count shows that both flash
        // images were checked and the loader was left out.
        EXPECT_EQ(o.out.count("check hash successful."), 2) << "app.bin and nv.bin, not the loader";
    }
    // Fits the three rows that name an unusable target. Each of them uses sample.fwpkg as burn
    // file, and a refused export must leave it unchanged.
    if (QByteArray(row.name).startsWith("-export into")) {
        EXPECT_EQ(testsupport::ReadAll(work.filePath(QStringLiteral("pkgs/sample.fwpkg"))), good);
    }
    if (QByteArray(row.name) == "-export into a read-only file") {
        const QString kept = work.filePath(QStringLiteral("kept.bin"));
        EXPECT_EQ(testsupport::ReadAll(kept), QByteArray("kept\n"));
        // Masks out everything but the three write bits; none of them may have come back.
        EXPECT_EQ(static_cast<int>(QFileInfo(kept).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)), 0)
            << "the target is no longer read-only";
    }
    if (row.flash == Flash::Burnt) {
        StopBoard();  // the flash file is complete once the board has ended
    }
    ExpectFlash(row.flash);
}

// A test name may hold letters, digits and underscores, so every other character becomes an
// underscore: "-baud:-1" turns into "_baud__1". Two rows must differ in more than punctuation, or
// their names collide and the test library rejects them.
std::string RowName(const ::testing::TestParamInfo<int>& info)
{
    std::string name;
    for (const char c : std::string(Rows().at(static_cast<size_t>(info.param)).name)) {
        // isalnum is undefined for negative values, which a plain char can have; hence the cast.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// The range excludes its end, so each row gets one test, and a row added to the table is picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::Range(0, static_cast<int>(Rows().size())), RowName);

}  // namespace

namespace {

// The families beyond Wi-Fi on their own simulated boards: a request the family cannot carry out, a
// filter or hash-check name it cannot honour, and a package the reader refuses all end before the
// board is touched, with the reason, the one block their status says and -16 (240); the board's flash
// mirror is byte for byte what it was and no read-back file appears.
constexpr char kMirrorFill = 0x5C;
// Must equal flash_size in the bench text of McuBoard, because the mirror file is created and
// compared with this size.
constexpr int kMcuFlashSize = 0x48000;
// Must equal flash_size in the bench text of ComDfuBoard; the test expects that many erased bytes.
constexpr int kUsbFlashSize = 0x100000;
// Used for the simulated board and for the -address: argument, so both name the same device.
const QString kSleAddress = QStringLiteral("0a:1b:2c:3d:4e:5f");

// Fixture for the other chip families. A test describes its boards in a bench file, which the
// program finds through EMBERVOX_SIM, and then runs the program against them. ExpectRefused checks
// the output, while each test checks on its own that its board was left alone.
class FamilyRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        // Just a path: the file is not created, so that its existence after a run shows a
        // read-back took place.
        target = work.filePath(QStringLiteral("read.bin"));
    }
    // Has work to do only after ComDfuBoard, which starts a simulator process; the other boards
    // are described in the bench file.
    void TearDown() override
    {
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            if (!board.waitForFinished(3000)) {
                board.kill();
                board.waitForFinished(2000);
            }
        }
    }

    QString File(const QString& name) const { return work.filePath(name); }

    // A package of our own writer with two images at `base` and `base` + 0x10000, the first one a loader
    // when asked.
    QString Package(uint32_t base, bool withLoader)
    {
        BinFileMap table;
        const char* names[] = {"loader.bin", "app.bin"};
        for (int i = 0; i < 2; ++i) {
            // 4096 bytes for the first image and 5096 for the second, so the two differ in length
            // as well as content.
            QByteArray bytes(4096 + 1000 * i, '\0');
            QRandomGenerator rng(base + static_cast<uint32_t>(i));
            for (char& b : bytes) {
                b = static_cast<char>(rng.bounded(256));
            }
            BinFileInfo info;
            info.filePath = File(QLatin1String(names[i]));
            Refusals::Write(info.filePath, bytes);
            info.fileName = QLatin1String(names[i]);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(bytes.size());
            // With a base of 0x08000000 the images go to 0x08000000 and 0x08010000. The distance
            // of 0x10000 is far more than the first image's 4096 bytes, so they do not overlap.
            info.burnAddr = QStringLiteral("0x%1").arg(base + 0x10000u * static_cast<uint32_t>(i), 0, 16);
            info.burnSize = info.fileSize;
            info.fileType = (i == 0 && withLoader) ? 0 : 1;
            table.insert(table.size(), info);
        }
        const QString package = File(QStringLiteral("fw.fwpkg"));
        EXPECT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        return package;
    }
    void Mirror(const QString& name, int size) { Refusals::Write(File(name), QByteArray(size, kMirrorFill)); }
    void ExpectMirrorUntouched(const QString& name, int size)
    {
        EXPECT_EQ(testsupport::ReadAll(File(name)), QByteArray(size, kMirrorFill)) << name.toStdString() << " changed";
    }
    // Replaces the bench file and points the environment of later runs at it, so it must be called
    // before Run. The file names inside the text are plain, and the tests look for those files in
    // the same work folder.
    void Bench(const QByteArray& text)
    {
        Refusals::Write(File(QStringLiteral("bench.ini")), text);
        env.insert(QStringLiteral("EMBERVOX_SIM"), File(QStringLiteral("bench.ini")));
    }

    // The shipped MCU model on COM3 (the board needs no settling pauses).
    void McuBoard()
    {
        // Changes the copy in this test's application folder, not the shipped file. The pauses are
        // cut to 1 to keep the test short.
        QSettings settings(app.path() + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
        for (const char* delay : {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect",
                                  "reopenAfterUnprotect", "verifyPerBlock"}) {
            settings.setValue(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);
        }
        // Written out before the program is started, since another process reads it.
        settings.sync();
        // The fill pattern must be in place before the run; keep_flash = 1 below goes with it, as
        // the final comparison is against this prepared content.
        Mirror(QStringLiteral("mcu.flash"), kMcuFlashSize);
        // The regions fit together: main flash is 0x40000 bytes from 0x08000000, so the info area
        // starts at 0x08040000, and the parameter page at 0x0803F800 with 0x800 bytes ends exactly
        // there. Keep these numbers consistent when changing one.
        Bench("[mcu]\ntype = mcu\ncom = 3\nchip_code = 131073\nflash = mcu.flash\nflash_base = 0x08000000\n"
              "flash_size = 0x48000\nmain_size = 0x40000\ninfo_start = 0x08040000\nparam_address = 0x0803F800\n"
              "param_size = 0x800\nkeep_flash = 1\njournal = mcu.jsonl\nhandshake_default_ms = 500\n");
    }
    // Chip type 41: the board simulator on COM7 for the serial stage, a bench board for the USB side.
    void ComDfuBoard()
    {
        // present_file is the same file that the simulator below gets as --usb-file; it ties the
        // serial stage and the USB side together into one device.
        Bench("[usb41]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEF\nflash_size = 0x100000\nflash = usb.flash\n"
              "present_file = usb.present\nreenumerate_ms = 20\n");
        board.start(QStringLiteral(BOARDSIM_EXECUTABLE),
                    {QStringLiteral("--pty-link"), com.filePath(QStringLiteral("COM7")), QStringLiteral("--chip"),
                     QStringLiteral("41"), QStringLiteral("--log"), File(QStringLiteral("serial.jsonl")),
                     QStringLiteral("--usb-file"), File(QStringLiteral("usb.present"))});
        ASSERT_TRUE(board.waitForStarted(5000));
        // Waits for a whole line, because readLine would otherwise return a fragment and the READY
        // check could fail by chance.
        ASSERT_TRUE(testsupport::WaitFor([this] { return board.canReadLine(); }, 10000));
        ASSERT_TRUE(board.readLine().startsWith("READY")) << board.readAllStandardError().constData();
    }
    // Chip type 21 configured, the dongle and a board in its range.
    void SleBoard()
    {
        // Selects the chip type through the settings, which is why the SLE test passes no
        // -chiptype: argument.
        Refusals::Write(app.path() + QStringLiteral("/configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=21\n");
        Bench("[dongle]\ntype = sle_dongle\njournal = dongle.jsonl\n[board]\ntype = sle_board\naddress = " +
              kSleAddress.toUtf8() + "\naddress_type = 1\nimage = board.img\nrequest_size = 1000\n");
    }

    // Unlike the other fixture's Run this adds no port, since the port or address differs from
    // family to family and comes from the test.
    programrun::Outcome Run(const QStringList& args)
    {
        return programrun::Run(QStringList{QStringLiteral("-console")} + args, env, 60000);
    }
    // A complete and valid read-back request, so that a refusal is about the family and not about
    // a faulty export argument.
    QStringList ExportArgs() const
    {
        return {QStringLiteral("-export"), QStringLiteral("-addr:0x0"), QStringLiteral("-size:0x100"),
                QStringLiteral("-target:") + target};
    }

    // One outcome, the one its status says: the refusal's block and nothing else.
    void ExpectRefused(const programrun::Outcome& o, const QByteArray& block, const QByteArray& reason)
    {
        // Without a finished run the status and output mean nothing, so the remaining checks are
        // skipped.
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, kRejected) << o.out.constData() << o.err.constData();
        // The newline belongs to the match: the reason must end its line, with nothing added
        // behind it.
        EXPECT_TRUE(o.out.contains(reason + "\n")) << "missing: " << reason.constData() << "\nin:\n" << o.out.constData();
        // The block has to be the very last output, so the program may not go on to print anything
        // after its refusal.
        EXPECT_TRUE(o.out.endsWith(block)) << o.out.constData();
        EXPECT_EQ(o.out.count(kSuccessBlock) + o.out.count(kFailureBlock) + o.out.count(kParameterBlock) +
                      o.out.count(kFileBlock),
                  1)
            << o.out.constData();
        EXPECT_FALSE(QFileInfo::exists(target)) << "a read-back file appeared";
    }

    QTemporaryDir work;
    QTemporaryDir app;
    QTemporaryDir com;
    // Members are initialised in the order of their declaration. This one uses the paths of app
    // and com and must therefore stay below both.
    QProcessEnvironment env = programrun::Environment(app.path(), com.path());
    QString target;
    QProcess board;
};

// A bench value that is no number, or out of its key's range, stops the program with status 3 before
// any board exists, whatever the board type; before, such a value quietly became the key's default and
// the run went on against a board that was not the one described. The USB DFU and SLE board types have
// their rows beside their families' command-line tests.
TEST_F(FamilyRefusals, ABenchWithAMalformedNumberStopsTheProgramWithStatus3ForTheBurnLibraryBoards)
{
    struct Case {
        const char* chipType;
        QByteArray bench;
        const char* named;  // the section and key the message names
    };
    // Each bench has one bad number: the letter O at the end of 0x10000O, a port of 70000 where
    // 65535 is the highest possible, and the letter l inside 13l073. The other keys are well
    // formed, so the message must name the key listed here.
    const QList<Case> cases = {
        {"-chiptype:serlib9", "[b7]\ntype = serlib\ncom = 7\nflash = b7.flash\nflash_size = 0x10000O\n",
         "[b7]: flash_size"},
        {"-chiptype:netboot26", "[u7]\ntype = uboot\ncom = 7\nflash = u7.flash\ntftp_port = 70000\n", "[u7]: tftp_port"},
        {"-chiptype:mcu", "[m3]\ntype = mcu\ncom = 3\nflash = m3.flash\nchip_code = 13l073\n", "[m3]: chip_code"},
    };
    const QString package = Package(0x10000, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chipType);
        // Replaces the bench of the previous case; the package is shared, as no run gets as far as
        // burning it.
        Bench(c.bench);
        const programrun::Outcome o = Run({QLatin1String(c.chipType), QStringLiteral("-com:7"), QStringLiteral("-bin:") + package});
        ASSERT_TRUE(o.finished);
        // Status 3 sets a bad bench apart from a refused request, which ends with 240.
        EXPECT_EQ(o.status, 3) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.err.contains(c.named)) << o.err.constData();
        EXPECT_EQ(o.out.count(kSuccessBlock) + o.out.count(kFailureBlock), 0) << o.out.constData();
        // A board that had been set up would have left its flash file in this folder; all three
        // benches use names ending in .flash.
        EXPECT_TRUE(QDir(work.path()).entryList({QStringLiteral("*.flash")}).isEmpty()) << "a board was made";
    }
}

TEST_F(FamilyRefusals, McuFilterAndHashNamesTheRunCannotHonourAreRefusedBeforeTheBoard)
{
    McuBoard();
    // The images lie inside the simulated main flash, the second ending at 0x08010000 + 5096, so
    // their addresses give no ground for a refusal.
    const QString package = Package(0x08000000, false);
    const QStringList mcu{QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:3"), QStringLiteral("-bin:") + package};
    // One name matches an image, the other none: burning the one would pass for both.
    ExpectRefused(Run(mcu + QStringList{QStringLiteral("-onlyburn:app.bin"), QStringLiteral("-onlyburn:app.bim")}),
                  kParameterBlock, "-onlyburn:app.bim matches no image of the firmware package.");
    // The MCU route checks no hashes: a name, matching or not, is a request it would drop.
    ExpectRefused(Run(mcu + QStringList{QStringLiteral("-checkhash:app.bim")}), kParameterBlock,
                  "The MCU family (chip type 28) offers no hash check: -checkhash is refused.");
    // Checked once after both runs: had either of them written, the mirror would still show it
    // here.
    ExpectMirrorUntouched(QStringLiteral("mcu.flash"), kMcuFlashSize);
    EXPECT_FALSE(testsupport::ReadAll(File(QStringLiteral("mcu.jsonl"))).contains("OpenSerialPort"))
        << "the board was opened";
}

TEST_F(FamilyRefusals, AnMcuPackageTheReaderRefusesEndsWithTheFileErrorBeforeTheChipIdIsRead)
{
    McuBoard();
    QByteArray damaged = testsupport::ReadAll(Package(0x08000000, false));
    // Flips one bit of the stored CRC and leaves the covered bytes alone, so the CRC check is the
    // one that must object.
    damaged[kCrcAt] = static_cast<char>(damaged[kCrcAt] ^ 0x01);
    Refusals::Write(File(QStringLiteral("damaged.fwpkg")), damaged);
    ExpectRefused(Run({QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:3"),
                       QStringLiteral("-bin:") + File(QStringLiteral("damaged.fwpkg"))}),
                  kFileBlock, "CRC error.");
    ExpectMirrorUntouched(QStringLiteral("mcu.flash"), kMcuFlashSize);
    EXPECT_FALSE(testsupport::ReadAll(File(QStringLiteral("mcu.jsonl"))).contains("OpenSerialPort"))
        << "the board was opened";
}

TEST_F(FamilyRefusals, ComDfuCannotReadBackAndSaysSoInsteadOfUpgrading)
{
    ComDfuBoard();
    const QString package = Package(0, true);
    ExpectRefused(Run(QStringList{QStringLiteral("-chiptype:comdfu41"), QStringLiteral("-com:7"),
                                  QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + package} +
                      ExportArgs()),
                  kParameterBlock, "The COM-then-DFU family (chip type 41) offers no read-back: -export is refused.");
    // The USB board starts erased each run.
    EXPECT_EQ(testsupport::ReadAll(File(QStringLiteral("usb.flash"))), QByteArray(kUsbFlashSize, '\xFF'));
    // The flash check above covers the USB side. This one shows that the serial stage, which comes
    // first in this family, was not begun either.
    EXPECT_FALSE(testsupport::ReadAll(File(QStringLiteral("serial.jsonl"))).contains("\"host-open\""))
        << "the serial board was opened";
}

TEST_F(FamilyRefusals, SleCannotReadBackAndSaysSoInsteadOfUpgrading)
{
    SleBoard();
    // The package is a good one, and an upgrade with these device arguments would be a plausible
    // request; what makes it refusable is the export added to them.
    const QString package = Package(0x10000, false);
    ExpectRefused(Run(QStringList{QStringLiteral("-address:") + kSleAddress, QStringLiteral("-addresstype:1"),
                                  QStringLiteral("-vid:0xfff1"), QStringLiteral("-pid:0x5e1e"), QStringLiteral("-usage:0x1"),
                                  QStringLiteral("-usagepage:0xff00"), QStringLiteral("-bin:") + package} +
                      ExportArgs()),
                  kParameterBlock, "The SLE family (chip type 21) offers no read-back: -export is refused.");
    // The simulated board stores a received image under this name, so its absence shows that no
    // upgrade arrived.
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("board.img")))) << "the board was upgraded";
    // A refusal has to come before any radio contact, so the dongle's journal may hold no connect
    // entry.
    EXPECT_FALSE(testsupport::ReadAll(File(QStringLiteral("dongle.jsonl"))).contains("connect"))
        << "the dongle connected";
}

}  // namespace
