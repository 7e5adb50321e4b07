// mkfwpkg: makes a firmware package from plain image files with the program's own package writer, so
// scripts and demos can burn a package without a window.
//
//   mkfwpkg --out PACKAGE --loader FILE@ADDR --image FILE@ADDR[:TYPE] [--image ...]
//
// An image's type is 1 unless given (the serial library family writes types 18, 20, 22, 26, 100-103).
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"
#include "platform/prompt.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr int kLoaderType = 0;
constexpr int kImageType = 1;

bool ParseImage(const QString& spec, int type, BinFileInfo& image, QString& error)
{
    const int at = spec.lastIndexOf(QLatin1Char('@'));
    const QString path = spec.left(at);
    QString address = at < 0 ? QString() : spec.mid(at + 1);
    bool ok = true;
    const int colon = address.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        type = address.mid(colon + 1).toInt(&ok, 0);
        address = address.left(colon);
    }
    bool addressOk = false;
    const uint value = address.toUInt(&addressOk, 0);
    const QFileInfo file(path);
    if (at <= 0 || !ok || !addressOk) {
        error = QStringLiteral("\"%1\": expected FILE@ADDR or FILE@ADDR:TYPE").arg(spec);
        return false;
    }
    if (!file.isFile()) {
        error = QStringLiteral("\"%1\": no such file").arg(path);
        return false;
    }
    image.filePath = file.absoluteFilePath();
    image.fileName = file.fileName();
    image.fileIndex = QStringLiteral("0");
    image.fileSize = QString::number(file.size());
    image.burnAddr = QStringLiteral("0x") + QString::number(value, 16);
    image.burnSize = QString::number(file.size());
    image.fileType = type;
    return true;
}

int Fail(const QString& text)
{
    std::fprintf(stderr, "mkfwpkg: %s\n", qUtf8Printable(text));
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    platform::SetPromptMode(platform::PromptMode::Console);  // the writer's warnings go to stderr

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds a firmware package (version 2) from plain images."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("The package to write."), QStringLiteral("PACKAGE")});
    parser.addOption({QStringLiteral("loader"), QStringLiteral("The loader image and its load address."),
                      QStringLiteral("FILE@ADDR")});
    parser.addOption({QStringLiteral("image"), QStringLiteral("An image, its flash address and type (1 when not given); repeatable."),
                      QStringLiteral("FILE@ADDR[:TYPE]")});
    parser.process(app);

    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty() || !parser.isSet(QStringLiteral("image"))) {
        return Fail(QStringLiteral("give --out and at least one --image (see --help)"));
    }
    BinFileMap images;
    QString error;
    if (parser.isSet(QStringLiteral("loader"))) {
        BinFileInfo loader;
        if (!ParseImage(parser.value(QStringLiteral("loader")), kLoaderType, loader, error)) {
            return Fail(error);
        }
        images.insert(images.size(), loader);
    }
    for (const QString& spec : parser.values(QStringLiteral("image"))) {
        BinFileInfo image;
        if (!ParseImage(spec, kImageType, image, error)) {
            return Fail(error);
        }
        images.insert(images.size(), image);
    }
    // The writer takes the package version and any kept entries from a source package; a plain image
    // as the source contributes nothing and gives a version-2 package.
    if (!CreateFwpkg(images, out, images.first().filePath)) {
        return Fail(QStringLiteral("the package could not be written"));
    }
    std::printf("%s: %d images\n", qUtf8Printable(out), static_cast<int>(images.size()));
    return 0;
}
