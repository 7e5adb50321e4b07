// The burn's images as taken when it began. A burn's first job, once the board has answered and before
// anything is written to it, reads every file the burn's images come from whole into memory (the
// images it sends and those it checks by hash), checked against the table the images were listed
// from. Every transfer, hash and comparison of that burn then reads the taken bytes: a package rebuilt,
// replaced, truncated or deleted meanwhile changes nothing the board gets, and a pass never leaves a
// flash that is half one package and half another. A file that cannot be taken (gone, unreadable,
// shorter than listed, its images no longer where they were listed) fails the burn at once, naming the
// file and why, with the result of an image that cannot be opened; so does a list the burn-list check
// refuses, however the burn was started.
#include "controllers/wifi/wifiburnctrl.h"

#include "foundation/fwpkg_checks.h"

#include <QBuffer>

namespace {
constexpr int kFailedToOpenImage = 16;
constexpr int kEmptyImage = 51;
constexpr int kDoing = -2;
}  // namespace

QMap<int, BinFileInfo> WifiBurnCtrl::ImagesToTake() const
{
    QMap<int, BinFileInfo> images = binFileMap;
    int key = images.isEmpty() ? 0 : images.lastKey() + 1;
    for (const BinFileInfo& image : hashJobs) {
        images.insert(key++, image);
    }
    return images;
}

bool WifiBurnCtrl::TakeSourcesOfBurn(QString& error)
{
    // The reader may still point into the sources of an ended burn.
    CloseImageSource();
    if (hashJobs.isEmpty() || burnSourcesHandedIn || UsesMemoryImage()) {
        return TakeBurnSources(error);
    }
    // Images checked by hash only (chip type 7 burns none of them) come from the same snapshot.
    burnSources.reset();
    auto taken = std::make_shared<BurnSources>();
    if (!taken->Take(ImagesToTake(), error)) {
        return false;
    }
    burnSources = std::move(taken);
    return true;
}

bool WifiBurnCtrl::BeginBurnWithSources()
{
    // A two-stage controller's serial stage sends only loaders: its owner checks the whole list.
    QString error = isSubCtrl ? QString() : BurnListProblemAtStart(binFileMap);
    if (error.isEmpty() && TakeSourcesOfBurn(error)) {
        return true;
    }
    FailBurnAtStart(error);
    return false;
}

void WifiBurnCtrl::FailBurnAtStart(const QString& reason)
{
    BeginBurnRecord();
    // The board's turn begins and ends here: a station counts it in its batch like any failed board.
    SetResult(kDoing);
    endedBoardUntouched = true;
    PrintLine(reason);
    SetBurnRecordReason(reason);
    currentImageIndex = 0;
    SetResult(kFailedToOpenImage);
    EndRunOnFailure(true);
}

int WifiBurnCtrl::CheckBeforeBurn()
{
    const int check = BurnCtrl::CheckBeforeBurn();
    const QByteArray* taken = UsesMemoryImage() || !burnSources ? nullptr : burnSources->Source(currentFilePath);
    if (check != 0 && check != kEmptyImage) {
        return check;
    }
    if (taken == nullptr && burnSourcesHandedIn && !UsesMemoryImage()) {
        // A stage's owner hands it the board's files as it took them when the board answered; a file
        // they do not hold was not taken (the board's burn is refused): not even its name goes out.
        return kFailedToOpenImage;
    }
    if (taken == nullptr) {
        return check;
    }
    // The file as the burn took it counts, not the file as it is now.
    currentFileSize = taken->size();
    currentFileSizeText = QString::number(currentFileSize);
    return currentFileSize == 0 ? kEmptyImage : 0;
}

bool WifiBurnCtrl::LoaderFitsBoard(const BinFileInfo& loader) const
{
    const QByteArray* taken = burnSources ? burnSources->Source(loader.filePath) : nullptr;
    if (loader.fileType != 0 || (!UsesMemoryImage() && taken == nullptr)) {
        return CheckFileProductType(loader, replyProductType);
    }
    QBuffer source;
    source.setData(UsesMemoryImage()
                       ? QByteArray::fromRawData(reinterpret_cast<const char*>(memoryImageData), memoryImageSize)
                       : *taken);
    source.open(QIODevice::ReadOnly);
    return CheckLoaderProductType(source, loader.GetFileIndex(), replyProductType);
}
