// The Chinese translation against the sources: every text the program puts through tr() or translate
// has a finished Chinese entry in resources/translations/*.ts; no entry there is unfinished, contradicts
// another, or loses a place marker or the line break its text ends with.
#include "tsmessages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using tscheck::TsEntry;
using tscheck::TsKey;

// EMBERVOX_SOURCE_DIR has to reach the compiler as a string literal, since QStringLiteral takes
// nothing else. Both the program folders and the translation folder are found relative to it.
const QString kSourceRoot = QStringLiteral(EMBERVOX_SOURCE_DIR);
// The folders whose code is the program: every translated text in them is shown to a user.
const QStringList kProgramFolders = {"app", "controllers", "engine", "foundation", "mainwindow",
                                     "multiburn", "platform", "sim", "windows"};

// Texts the program deliberately leaves in English.
const QList<TsKey> kLeftInEnglish = {
    {"BurnCtrlZ9Class::BurnCtrlZ9", "CreateSha256File...Please wait...\n", ""},
};

// Merges the .ts files in name order. A multimap keeps the entries of a text that occurs more than
// once; a plain map would drop the later ones before the tests could compare them.
std::multimap<TsKey, TsEntry> Translations()
{
    std::multimap<TsKey, TsEntry> all;
    const QDir dir(kSourceRoot + QStringLiteral("/resources/translations"));
    for (const QString& name : dir.entryList({QStringLiteral("*.ts")}, QDir::Files, QDir::Name)) {
        QList<QPair<TsKey, TsEntry>> messages;
        QString error;
        // EXPECT rather than ASSERT, because gtest's fatal checks compile only in functions
        // returning void. After a failure the loop goes on, so the other files are still read.
        EXPECT_TRUE(tscheck::ReadTs(dir.filePath(name), messages, error)) << error.toStdString();
        for (const auto& m : messages) {
            all.emplace(m.first, m.second);
        }
    }
    return all;
}

// lupdate's view of the program's sources and forms, plus the texts of the files' translate wrappers.
QList<TsKey> SourceTexts()
{
    // The folder is deleted when this function returns, so sources.ts has to be read before that.
    QTemporaryDir scratch;
    EXPECT_TRUE(scratch.isValid());
    const QString ts = scratch.filePath(QStringLiteral("sources.ts"));
    // The output file does not exist yet, so it holds nothing but what lupdate finds in this run.
    // Its entries carry no translations; only their keys are used below.
    QStringList args = {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                        QStringLiteral("none"), QStringLiteral("-I"), kSourceRoot, QStringLiteral("-extensions"),
                        QStringLiteral("cpp,h,ui")};
    for (const QString& folder : kProgramFolders) {
        args << kSourceRoot + QLatin1Char('/') + folder;
    }
    args << QStringLiteral("-ts") << ts;
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(EMBERVOX_LUPDATE), args);
    // False as well when lupdate could not be started, not just when the 60 seconds ran out.
    EXPECT_TRUE(lupdate.waitForFinished(60000)) << "lupdate did not finish";
    EXPECT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    QList<QPair<TsKey, TsEntry>> messages;
    QString error;
    EXPECT_TRUE(tscheck::ReadTs(ts, messages, error)) << error.toStdString();
    QList<TsKey> texts;
    for (const auto& m : messages) {
        texts.append(m.first);
    }
    // Second pass, for the texts lupdate misses. Each file is scanned by itself, so a wrapper is
    // matched only with calls in the file that defines it. A text called twice is added twice; the
    // caller sorts that out.
    for (const QString& folder : kProgramFolders) {
        QDirIterator it(kSourceRoot + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            texts += tscheck::WrapperTexts(QString::fromUtf8(file.readAll()));
        }
    }
    return texts;
}

TEST(TranslationCheck, EveryTextOfTheProgramHasAFinishedChineseEntry)
{
    const std::multimap<TsKey, TsEntry> translations = Translations();
    const QList<TsKey> texts = SourceTexts();
    // Without texts the reading of the sources is broken, not the translation complete.
    ASSERT_GT(texts.size(), 400);
    QStringList missing;
    std::set<TsKey> seen;
    for (const TsKey& key : texts) {
        // insert() reports false for a key met before, so a text used in many places is listed as
        // missing once at most.
        if (!seen.insert(key).second || key.source.isEmpty() || kLeftInEnglish.contains(key)) {
            continue;
        }
        // One finished entry among several is enough here; the unfinished ones are reported by the
        // next test. The comment is part of the key, so an entry with another comment does not
        // count.
        const auto range = translations.equal_range(key);
        const bool finished = std::any_of(range.first, range.second, [](const auto& e) { return e.second.finished; });
        if (!finished) {
            missing << key.Text();
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " texts have no finished Chinese entry:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(TranslationCheck, EveryEntryIsFinishedConsistentAndKeepsMarkersAndLineEnds)
{
    const std::multimap<TsKey, TsEntry> translations = Translations();
    ASSERT_FALSE(translations.empty());
    QStringList faults;
    std::map<TsKey, QStringList> firstSeen;
    for (const auto& [key, entry] : translations) {
        const QString where = QFileInfo(entry.file).fileName() + QStringLiteral(": ") + key.Text();
        if (!entry.finished) {
            // Leaving here keeps an unfinished entry out of firstSeen, where it would make a
            // finished entry of another file look contradictory.
            faults << where + QStringLiteral(" -- unfinished or empty");
            continue;
        }
        // lrelease keeps one of two entries for a text: they must agree.
        const auto seen = firstSeen.find(key);
        // Whole lists are compared, so numerus forms must agree in number, order and wording.
        if (seen != firstSeen.end() && seen->second != entry.translations) {
            faults << where + QStringLiteral(" -- translated differently in another file");
        }
        // emplace leaves an existing key alone, so the first finished entry stays the yardstick:
        // of three entries A, B, B, both B's are reported.
        firstSeen.emplace(key, entry.translations);
        for (const QString& translation : entry.translations) {
            // Markers are compared as sets: "%1 of %2" may become "%2 / %1", but dropping %2 or
            // adding %3 is a fault.
            if (tscheck::PlaceMarkers(translation) != tscheck::PlaceMarkers(key.source)) {
                faults << where + QStringLiteral(" -- place markers differ: ") + translation;
            }
            // The longer ending goes first and the break stops after one report. For a source
            // ending in \r\n and a translation ending in \n, the first round already differs; for
            // \n against no line break, the second one does.
            for (const char* end : {"\r\n", "\n"}) {
                if (key.source.endsWith(QLatin1String(end)) != translation.endsWith(QLatin1String(end))) {
                    faults << where + QStringLiteral(" -- line end differs: ") + translation;
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Tests the reader on a sample with three calls: one with escapes and a marker, one with two
// adjacent literals, and one with a name, which is no literal and must yield nothing. Hence two
// texts.
TEST(TranslationCheck, WrapperTextsAndLiteralsAreRead)
{
    const QString code = QStringLiteral(
        "namespace {\nQString Text(const char* source)\n{\n    return QCoreApplication::translate(\"Ctx\", source);\n}\n}\n"
        "void F() { Log(Text(\"Burn \\\"%1\\\"\\r\\n\").arg(1)); Log(Text(\"a\"\n   \"b\\n\")); Log(Text(kName)); }\n");
    const QList<TsKey> texts = tscheck::WrapperTexts(code);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].context, QStringLiteral("Ctx"));
    EXPECT_EQ(texts[0].source, QStringLiteral("Burn \"%1\"\r\n"));
    EXPECT_EQ(texts[1].source, QStringLiteral("ab\n"));
    EXPECT_EQ(tscheck::PlaceMarkers(QStringLiteral("%2 of %1, %1%")), (QList<int>{1, 2}));
}

}  // namespace
